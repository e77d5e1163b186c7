// SPDX-License-Identifier: MIT
// A JavaScript transport that never answers: the call fails once the
// transport's time is up (which takes that long: a file of its own, so that
// it runs beside the others), and its late answer reaches no later call.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { client } from './support.mjs';

const { AuthError, TRANSPORT_TIME_LIMIT_MS, login, setTransport } = client;

after(() => client.close());

test('a transport that never answers fails the call at the time limit', async () => {
  let abortSeen;
  const aborted = new Promise((resolve) => { abortSeen = resolve; });
  setTransport(({ signal }) => new Promise((resolve) => {
    signal.addEventListener('abort', () => {
      // Too late: the call is over, and this answer must go nowhere.
      resolve({ status: 200, body: '{"token":"tk-late"}' });
      abortSeen(signal.reason);
    });
  }));
  await assert.rejects(login('ada@example.com', 'pw'), (error) => {
    assert.ok(error instanceof AuthError);
    assert.deepEqual([error.code, error.status, error.retryable], ['AUTH_TRANSPORT', null, false]);
    assert.equal(error.message,
      `JavaScript transport gave no answer within ${TRANSPORT_TIME_LIMIT_MS / 1000} seconds`);
    return true;
  });
  assert.equal((await aborted).name, 'TimeoutError');
  await new Promise((resolve) => setImmediate(resolve)); // the late answer is posted
  setTransport(async () => ({ status: 200, body: '{"token":"tk-next"}' }));
  assert.equal((await login('ada@example.com', 'pw')).token, 'tk-next');
});
