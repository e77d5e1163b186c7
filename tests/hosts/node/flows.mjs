// SPDX-License-Identifier: MIT
// The account flows, the same through any transport: a login, a refusal, a
// failure and the recovery flow, each answered by the stand-in service.
import assert from 'node:assert/strict';
import { after, beforeEach, describe, test } from 'node:test';
import { client, lastPasscode, requests, reset, script } from './support.mjs';

const TOKEN = /^[0-9a-f]{32}$/; // the stand-in's tokens

// A rejection: its code, message, HTTP status and whether a retry may help.
const rejects = (promise, code, message, status, retryable) => assert.rejects(promise,
  (error) => {
    assert.ok(error instanceof client.AuthError && error instanceof Error);
    assert.deepEqual([error.code, error.message, error.status, error.retryable],
      [code, message, status, retryable]);
    assert.equal(error.kind, code === 'AUTH_REFUSED' ? 'none' : code.slice(5).toLowerCase());
    return true;
  });

/** The flows through the client that `make` makes; `check(record)` tells
 * whether its transport made a recorded request. */
export function describeFlows(name, make, check) {
  describe(`through the ${name}`, () => {
    const c = make();
    beforeEach(() => reset());
    after(() => c.close());

    test('a registration and a login resolve to sessions', async () => {
      const registered = await c.register('ada@example.com', 'correct-horse-7');
      assert.match(registered.token, TOKEN);
      assert.equal(registered.userId, 'u-1');
      const session = await c.login('ada@example.com', 'correct-horse-7');
      assert.ok(session instanceof client.Session);
      assert.deepEqual(Object.keys(session).sort(), ['answer', 'token', 'userId']);
      assert.match(session.token, TOKEN);
      assert.notEqual(session.token, registered.token);
      assert.deepEqual(JSON.parse(session.answer), { token: session.token, userId: 'u-1' });
      const records = await requests();
      assert.ok(records.length >= 2 && records.every(check));
    });

    test('a refusal rejects with the service\'s answer, a failure with the library\'s text',
      async () => {
        await c.register('ada@example.com', 'correct-horse-7');
        await rejects(c.login('ada@example.com', 'wrong'), 'AUTH_REFUSED',
          'wrong e-mail or password', 400, false);
        await rejects(c.login('ada@unavailable.test', 'correct-horse-7'), 'AUTH_STATUS',
          'LogIn: unexpected HTTP 500', 500, true);
        await rejects(c.login('', 'x'), 'AUTH_ARGUMENT', 'email is required', null, false);
        await script({ status: 200, body: 'not json' });
        const session = await c.login('ada@example.com', 'correct-horse-7');
        assert.deepEqual({ ...session }, { token: '', userId: '', answer: 'not json' });
      });

    test('the recovery flow sets a new password', async () => {
      const email = 'a+b@example.com';
      await c.register(email, 'correct-horse-7');
      assert.deepEqual(JSON.parse(await c.findUser(email)), { found: true });
      await rejects(c.findUser('nobody@example.com'), 'AUTH_REFUSED', 'no such account', 400,
        false);
      await rejects(c.sendPasscode('nobody@example.com'), 'AUTH_STATUS', 'SentPassCode: HTTP 400',
        400, false);
      await c.sendPasscode(email);
      const passcode = lastPasscode(email);
      await rejects(c.checkPasscode(email, passcode === '000000' ? '111111' : '000000'),
        'AUTH_REFUSED', 'wrong passcode', 400, false);
      assert.deepEqual(JSON.parse(await c.checkPasscode(email, passcode)), { valid: true });
      await c.updatePassword(email, 'battery-9', passcode);
      await rejects(c.login(email, 'correct-horse-7'), 'AUTH_REFUSED', 'wrong e-mail or password',
        400, false);
      assert.equal((await c.login(email, 'battery-9')).userId, 'u-1');
      const gets = (await requests()).filter((r) => r.method === 'GET').map((r) => r.target);
      assert.ok(gets.includes('/api/AAA/CheckPassCode?username=a%2Bb%40example.com' +
        `&passcode=${passcode}`), gets.join(' '));
    });
  });
}
