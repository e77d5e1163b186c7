// SPDX-License-Identifier: MIT
// Transports written in JavaScript: the flows over Node's https client with
// its trust given explicitly, what reaches a transport (and is wiped after
// it), a transport that fails or answers what no exchange gives, and clients
// whose transports differ, their calls interleaved.
import assert from 'node:assert/strict';
import tls from 'node:tls';
import { after, beforeEach, describe, test } from 'node:test';
import { describeFlows } from './flows.mjs';
import { byNode, client, httpsTransport, requests, reset } from './support.mjs';

const { AuthError, Client, findUser, login, sendPasscode, setTransport } = client;

describeFlows('https transport of Node', () => new Client({ transport: httpsTransport() }),
  byNode);

after(() => client.close());

// A transport that records each request and answers with `answer(request)`.
function recording(answer) {
  const seen = [];
  const transport = async (request) => {
    // The body as it came, and the Buffer itself, which the package wipes afterwards.
    seen.push({ ...request, body: request.body && Buffer.from(request.body),
      handed: request.body });
    return answer(request);
  };
  return { seen, transport };
}

// A failure of the transport itself: kind 'transport', no status, no retry.
const failsWith = (promise, message, code = 'AUTH_TRANSPORT', status = null) =>
  assert.rejects(promise, (error) => {
    assert.ok(error instanceof AuthError, error);
    assert.deepEqual([error.code, error.status], [code, status]);
    assert.equal(error.retryable, code === 'AUTH_STATUS' && status >= 500);
    assert.ok(message instanceof RegExp ? message.test(error.message) :
      error.message === message, error.message);
    return true;
  });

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
    // The bytes that held the password are wiped once the transport answered.
    assert.ok(post.handed.length > 0 && post.handed.every((byte) => byte === 0));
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
        await failsWith(result, outcome, 'AUTH_STATUS', answer.status);
      } else if (outcome instanceof AuthError) {
        await assert.rejects(result, { code: 'AUTH_REFUSED', kind: 'none', status: 400,
          retryable: false, message: answer.body });
      } else {
        assert.deepEqual({ ...(await result) }, outcome);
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

describe('clients with transports of their own', () => {
  beforeEach(() => reset());

  test('each get their own answers, also when their calls interleave', async () => {
    // Each answers after a while of its own.
    const answering = (name, ms) => async ({ url }) => {
      await new Promise((resolve) => setTimeout(resolve, ms));
      return url.includes('/LogIn') ? { status: 200, body: `{"token":"tk-${name}"}` } :
        { status: 200, body: `{"from":"${name}"}` };
    };
    const clients = [new Client({ transport: answering('a', 5) }),
      new Client({ transport: answering('b', 1) }), new Client()];
    await clients[2].register('ada@example.com', 'pw-builtin');
    const registering = (await requests()).length;
    const calls = [];
    for (let round = 0; round < 5; round += 1) {
      for (const c of clients) {
        calls.push(c.login('ada@example.com', 'pw-builtin').then((s) => s.token));
        calls.push(c.findUser('ada@example.com'));
      }
    }
    setTransport(answering('default', 0)); // another client's transport changes nothing here
    const outcomes = await Promise.all(calls);
    for (let i = 0; i < outcomes.length; i += 2) {
      const which = (i / 2) % 3;
      if (which === 2) {
        assert.match(outcomes[i], /^[0-9a-f]{32}$/);
        assert.deepEqual(JSON.parse(outcomes[i + 1]), { found: true });
      } else {
        const name = 'ab'[which];
        assert.deepEqual([outcomes[i], JSON.parse(outcomes[i + 1])],
          [`tk-${name}`, { from: name }]);
      }
    }
    assert.equal((await requests()).length, registering + 2 * 5); // the built-in client's only
    assert.equal((await login('ada@example.com', 'pw')).token, 'tk-default');
    setTransport(null);
    await Promise.all(clients.map((c) => c.close()));
    await assert.rejects(clients[0].login('ada@example.com', 'pw'), /this client is closed/);
  });
});
