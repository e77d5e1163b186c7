// SPDX-License-Identifier: MIT
// The account flows, the same through any transport: a login, a refusal, a
// failure and the recovery flow, each answered by the stand-in service.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { client, lastPasscode, requests, reset, script } from './support.mjs';

const { AuthError, checkPasscode, findUser, login, register, sendPasscode, updatePassword } =
  client;
const TOKEN = /^[0-9a-f]{32}$/; // the stand-in's tokens

const rejects = (promise, code, message) => assert.rejects(promise, (error) => {
  assert.ok(error instanceof AuthError && error instanceof Error);
  assert.equal(error.code, code);
  assert.equal(error.message, message);
  return true;
});

/** The flows through the transport that `install` installs; `check(record)`
 * tells whether the transport made a recorded request. */
export function describeFlows(name, install, check) {
  describe(`through the ${name}`, () => {
    beforeEach(async () => {
      install();
      await reset();
    });

    test('a registration and a login resolve to sessions', async () => {
      const registered = await register('ada@example.com', 'correct-horse-7');
      assert.match(registered.token, TOKEN);
      assert.equal(registered.userId, 'u-1');
      const session = await login('ada@example.com', 'correct-horse-7');
      assert.deepEqual(Object.keys(session).sort(), ['answer', 'token', 'userId']);
      assert.match(session.token, TOKEN);
      assert.notEqual(session.token, registered.token);
      assert.deepEqual(JSON.parse(session.answer), { token: session.token, userId: 'u-1' });
      const records = await requests();
      assert.ok(records.length >= 2 && records.every(check));
    });

    test('a refusal rejects with the service\'s answer, a failure with the library\'s text',
      async () => {
        await register('ada@example.com', 'correct-horse-7');
        await rejects(login('ada@example.com', 'wrong'), 'AUTH_REFUSED',
          'wrong e-mail or password');
        await rejects(login('ada@unavailable.test', 'correct-horse-7'), 'AUTH_FAILED',
          'LogIn: unexpected HTTP 500');
        await rejects(login('', 'x'), 'AUTH_FAILED', 'email is required');
        await script({ status: 200, body: 'not json' });
        const session = await login('ada@example.com', 'correct-horse-7');
        assert.deepEqual(session, { token: '', userId: '', answer: 'not json' });
      });

    test('the recovery flow sets a new password', async () => {
      const email = 'a+b@example.com';
      await register(email, 'correct-horse-7');
      assert.deepEqual(JSON.parse(await findUser(email)), { found: true });
      await rejects(findUser('nobody@example.com'), 'AUTH_REFUSED', 'no such account');
      await rejects(sendPasscode('nobody@example.com'), 'AUTH_FAILED', 'SentPassCode: HTTP 400');
      await sendPasscode(email);
      const passcode = lastPasscode(email);
      await rejects(checkPasscode(email, passcode === '000000' ? '111111' : '000000'),
        'AUTH_REFUSED', 'wrong passcode');
      assert.deepEqual(JSON.parse(await checkPasscode(email, passcode)), { valid: true });
      await updatePassword(email, 'battery-9', passcode);
      await rejects(login(email, 'correct-horse-7'), 'AUTH_REFUSED', 'wrong e-mail or password');
      assert.equal((await login(email, 'battery-9')).userId, 'u-1');
      const gets = (await requests()).filter((r) => r.method === 'GET').map((r) => r.target);
      assert.ok(gets.includes('/api/AAA/CheckPassCode?username=a%2Bb%40example.com' +
        `&passcode=${passcode}`), gets.join(' '));
    });
  });
}
