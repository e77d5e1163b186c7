// SPDX-License-Identifier: MIT
// The package with the library's built-in transport: the flows, calls that
// overlap in JavaScript but not in the library, the event loop during a slow
// call, the arguments refused before they reach the library, sessions that
// never show their token, the local checks, and the limits taken from the
// header.
import assert from 'node:assert/strict';
import util from 'node:util';
import { after, beforeEach, describe, test } from 'node:test';
import { describeFlows } from './flows.mjs';
import { client, headerNumbers, requests, reset, script } from './support.mjs';

const { login, register, setTransport } = client;
// libcurl says it accepts anything; Node's client says nothing of the kind.
const byLibcurl = (record) => record.headers.some(([name, value]) =>
  name.toLowerCase() === 'accept' && value === '*/*');

describeFlows('built-in transport', () => new client.Client(), byLibcurl);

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
      [[42, 'pw'], /email must be a text \(a string\), got a number$/],
      [[123n, 'pw'], /email must be a text \(a string\), got a bigint$/],
      [['ada@example.com', Buffer.from('pw')], /password must be a text .*, got a Buffer$/],
      [['ada@example.com', null], /password must be a text .*, got null$/],
      [['ada@example.com'], /password must be a text .*, got undefined$/],
      [['ada@example.com', 'new-horse-8\0junk'], /password must not contain a NUL/],
      [['ada@example.com', 'pw', 5], /options are an object such as \{ signal \}/],
      [['ada@example.com', 'pw', { signal: 'abort' }], /options.signal must be an AbortSignal/],
    ];
    const other = new client.Client();
    for (const [args, message] of cases) {
      for (const call of [login, other.login.bind(other)]) {
        await assert.rejects(call(...args), (error) => error instanceof TypeError &&
          message.test(error.message));
      }
    }
    assert.throws(() => client.checkEmail({}), /email must be a text .*, got an object$/);
    assert.throws(() => setTransport('https://example.com'), TypeError);
    assert.throws(() => new client.Client({ transport: {} }), TypeError);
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

test('a session never shows its token, nor the answer that holds it', async () => {
  await reset();
  await register('ada@example.com', 'correct-horse-7');
  const session = await login('ada@example.com', 'correct-horse-7');
  const shown = [ // what inspecting, printing and serialising give
    util.inspect(session), util.inspect({ nested: [session] }, { depth: 5 }),
    util.format('%s %o %O %j', session, session, session, session), String(session),
    `${session}`, JSON.stringify(session), JSON.stringify({ session }),
  ];
  for (const text of shown) {
    assert.ok(!text.includes(session.token), text);
    assert.ok(!text.includes(session.answer), text);
  }
  assert.equal(util.inspect(session),
    "Session { userId: 'u-1', token: [32 characters, hidden], answer: [" +
    `${session.answer.length} characters, hidden] }`);
  assert.deepEqual(JSON.parse(JSON.stringify(session)), { userId: 'u-1' });
  assert.throws(() => { session.token = 'other'; }, TypeError);
});

test('the limits the package holds a transport to are the header\'s', () => {
  const header = headerNumbers();
  assert.equal(client.TRANSPORT_TIME_LIMIT_MS, header.TIMEOUT_SECONDS * 1000);
  assert.equal(client.KEPT_ANSWER_BYTES, header.RESULT_SIZE - 1);
});
