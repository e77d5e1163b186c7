// SPDX-License-Identifier: MIT
// Transports written in JavaScript: the flows over Node's https client with
// its trust given explicitly, what reaches a transport, and a transport that
// fails or answers what no exchange gives.
import assert from 'node:assert/strict';
import tls from 'node:tls';
import { after, beforeEach, describe, test } from 'node:test';
import { describeFlows } from './flows.mjs';
import { byNode, client, httpsTransport, requests, reset } from './support.mjs';

const { AuthError, findUser, login, sendPasscode, setTransport } = client;

describeFlows('https transport of Node', () => setTransport(httpsTransport()), byNode);

after(() => client.close());

// A transport that records each request and answers with `answer(request)`.
function recording(answer) {
  const seen = [];
  const transport = async (request) => {
    seen.push(request);
    return answer(request);
  };
  return { seen, transport };
}

const failsWith = (promise, message) => assert.rejects(promise, (error) =>
  error instanceof AuthError && error.code === 'AUTH_FAILED' &&
  (message instanceof RegExp ? message.test(error.message) : error.message === message));

describe('a JavaScript transport', () => {
  beforeEach(() => reset());

  test('trusts only what it is given', async () => {
    setTransport(httpsTransport(tls.rootCertificates[0]));
    await failsWith(login('ada@example.com', 'pw'), /certificate/);
    assert.deepEqual(await requests(), []);
  });

  test('gets the request\'s bytes as the library made them', async () => {
    const { seen, transport } = recording(() => ({ status: 200, body: '{"token":"tk-1"}' }));
    setTransport(transport);
    await login('ada@example.com', 'pw-\u00e9"\n');
    await sendPasscode('a+b@example.com');
    const [post, get] = seen;
    assert.equal(post.method, 'POST');
    assert.match(post.url, /^https:\/\/[^/]+\/api\/User\/LogIn$/);
    assert.equal(post.contentType, 'application/json');
    assert.ok(Buffer.isBuffer(post.body));
    assert.deepEqual(post.body, Buffer.from('{"u":"ada@example.com","p":"pw-\u00e9\\"\\n"}'));
    assert.equal(get.method, 'GET');
    assert.match(get.url, /\/api\/AAA\/SentPassCode\?username=a%2Bb%40example\.com$/);
    assert.equal(get.body, null);
    assert.equal(get.contentType, null);
    assert.ok(post.signal instanceof AbortSignal && !post.signal.aborted);
  });

  test('answers are taken as the built-in transport\'s are', async () => {
    const long = '{"token":"tk-long","pad":"' + 'x'.repeat(100000) + '"}'; // cut: not JSON
    const cases = [ // the answer, the session or the rejection it gives
      [{ status: 200, body: Buffer.from('{"token":"tk-2","userId":"u-2"}') },
        { token: 'tk-2', userId: 'u-2', answer: '{"token":"tk-2","userId":"u-2"}' }],
      [{ status: 200, body: long },
        { token: '', userId: '', answer: long.slice(0, client.KEPT_ANSWER_BYTES) }],
      [{ status: 400, body: 'wrong e-mail or password' },
        new AuthError()], // refused: checked below
      [{ status: 503 }, 'LogIn: unexpected HTTP 503'],
    ];
    for (const [answer, outcome] of cases) {
      setTransport(async () => answer);
      const result = login('ada@example.com', 'pw');
      if (typeof outcome === 'string') {
        await failsWith(result, outcome);
      } else if (outcome instanceof AuthError) {
        await assert.rejects(result, { code: 'AUTH_REFUSED', message: answer.body });
      } else {
        assert.deepEqual(await result, outcome);
      }
    }
  });

  test('that throws, or answers no exchange, fails the call with its message', async () => {
    const cases = [ // the transport, the call's message
      [() => { throw new Error('no route to the service'); }, 'no route to the service'],
      [async () => { throw new TypeError('socket hang up'); }, 'socket hang up'],
      [async () => { throw 'refused by policy'; }, 'refused by policy'], // eslint-disable-line
      [async () => null, /without \{ status, body \}/],
      [async () => ({ status: '200', body: '{}' }), /invalid status \(200\)/],
      [async () => ({ status: 200, body: { token: 'x' } }), /body that is not a string/],
    ];
    for (const [transport, message] of cases) {
      setTransport(transport);
      await failsWith(login('ada@example.com', 'pw'), message);
      await failsWith(findUser('ada@example.com'), message);
    }
    setTransport(null);
    await assert.rejects(login('ada@example.com', 'pw'), { code: 'AUTH_REFUSED' });
  });

  test('serves the calls made after it was installed, and only those', async () => {
    const first = recording(() => ({ status: 200, body: '{"token":"tk-first"}' }));
    const second = recording(() => ({ status: 200, body: '{"token":"tk-second"}' }));
    setTransport(first.transport);
    const before = login('ada@example.com', 'pw');
    setTransport(second.transport);
    const afterwards = login('ada@example.com', 'pw');
    setTransport(null);
    const builtIn = login('ada@example.com', 'pw');
    assert.equal((await before).token, 'tk-first');
    assert.equal((await afterwards).token, 'tk-second');
    await assert.rejects(builtIn, { code: 'AUTH_REFUSED' });
    assert.deepEqual([first.seen.length, second.seen.length], [1, 1]);
    assert.equal((await requests()).length, 1);
  });
});
