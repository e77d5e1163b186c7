// SPDX-License-Identifier: MIT
// The package with the library's built-in transport: the flows, calls that
// overlap in JavaScript but not in the library, the event loop during a slow
// call, the arguments refused before they reach the library, the local
// checks, and the codes copied from the header.
import assert from 'node:assert/strict';
import { after, beforeEach, describe, test } from 'node:test';
import { describeFlows } from './flows.mjs';
import { client, headerNumbers, requests, reset, script } from './support.mjs';

const { login, register, setTransport } = client;
// libcurl says it accepts anything; Node's client says nothing of the kind.
const byLibcurl = (record) => record.headers.some(([name, value]) =>
  name.toLowerCase() === 'accept' && value === '*/*');

describeFlows('built-in transport', () => setTransport(null), byLibcurl);

after(() => client.close());

describe('calls', () => {
  beforeEach(() => reset());

  test('ten logins at once each get their own session', async () => {
    const emails = Array.from({ length: 10 }, (_, i) => `user-${i}@example.com`);
    const ids = [];
    for (const email of emails) ids.push((await register(email, `pw-${email}`)).userId);
    const sessions = await Promise.all(emails.map((email) => login(email, `pw-${email}`)));
    assert.deepEqual(sessions.map((s) => s.userId), ids);
    assert.equal(new Set(sessions.map((s) => s.token)).size, 10);
    for (const session of sessions) {
      assert.equal(JSON.parse(session.answer).token, session.token);
    }
  });

  test('the event loop runs while a call waits for the service', async () => {
    await script({ status: 200, body: '{"token":"tk-slow"}', delay: 2 });
    let ticks = 0;
    const timer = setInterval(() => { ticks += 1; }, 10);
    try {
      const session = await login('ada@example.com', 'pw');
      assert.equal(session.token, 'tk-slow');
    } finally {
      clearInterval(timer);
    }
    assert.ok(ticks >= 2, `the timer ticked ${ticks} times during a 2-second call`);
  });

  test('arguments that are not plain texts are refused before anything is sent', async () => {
    const cases = [ // the arguments, what the TypeError says
      [[42, 'pw'], /email must be a string \(got number\)/],
      [[123n, 'pw'], /email must be a string \(got bigint\)/],
      [['ada@example.com', Buffer.from('pw')], /password must be a string \(got a Buffer\)/],
      [['ada@example.com', null], /password must be a string \(got null\)/],
      [['ada@example.com'], /password must be a string \(got undefined\)/],
      [['ada@example.com', 'new-horse-8\0junk'], /password must not contain a NUL/],
    ];
    for (const [args, message] of cases) {
      await assert.rejects(login(...args), (error) => error instanceof TypeError &&
        message.test(error.message));
    }
    assert.throws(() => client.checkEmail({}), TypeError);
    assert.throws(() => setTransport('https://example.com'), TypeError);
    assert.deepEqual(await requests(), []);
  });
});

test('the local checks answer at once in JavaScript terms', () => {
  const cases = [ // password, strength, verdict
    ['', 0, 'too-short'],
    ['abcde', 1, 'too-short'],
    ['abcdefgh', 2, 'letters-only'],
    ['Abcdef1!', client.STRENGTH_MAX, 'acceptable'],
    ['\u00e9\u00e9\u00e9', 2, 'acceptable'], // six bytes in UTF-8, none a letter
  ];
  for (const [password, strength, verdict] of cases) {
    assert.equal(client.passwordStrength(password), strength, password);
    assert.equal(client.passwordValidate(password), verdict, password);
  }
  for (const [email, plausible] of [['ada@example.com', true], ['ada@example', false],
    ['@example.com', false], ['', false]]) {
    assert.equal(client.checkEmail(email), plausible, email);
  }
});

test('the codes the package copies are the header\'s', () => {
  const header = headerNumbers();
  for (const [name, value] of Object.entries(client.codes)) {
    assert.equal(value, header[name], name);
  }
  assert.equal(client.KEPT_ANSWER_BYTES, header.RESULT_SIZE - 1);
});
