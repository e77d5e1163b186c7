// SPDX-License-Identifier: MIT
// Cancelling with an AbortSignal: a call whose signal aborts while it waits
// for the service (or, queued, for its turn) rejects with the signal's
// reason, and the next call does not wait for the stalled one; a signal
// aborted beforehand sends nothing; a JavaScript transport sees the abort;
// a signal that aborts after its call ended cancels no other call.
import assert from 'node:assert/strict';
import { after, beforeEach, describe, test } from 'node:test';
import { client, requests, reset, script } from './support.mjs';

const { Client, codes } = client;
// Longer than the library's time limit: a next call that waited for the
// stalled one would come after the test's own bound.
const STALL = 2 * codes.TIMEOUT_SECONDS;
const HANG = { timeout: codes.TIMEOUT_SECONDS * 1000 / 2 }; // catches a next call that waited

const c = new Client();
after(() => c.close());
beforeEach(() => reset());

// Resolves once the stand-in has received one more request than `before`.
async function sent(before) {
  while ((await requests()).length <= before) await new Promise((r) => setTimeout(r, 20));
}

describe('a call of the built-in transport', () => {
  const stalls = [ // how the service stalls, the scripted answer
    ['its answer', { status: 200, body: '{"token":"tk-late"}', delay: STALL }],
    ['its TLS handshake', { status: 307,
      headers: { Location: `${process.env.STANDIN_SILENT}/api/User/LogIn` } }],
  ];
  for (const [phase, answer] of stalls) {
    test(`aborted while the service stalls ${phase} rejects with the reason, and the next ` +
      'call goes ahead', HANG, async () => {
      await c.register('ada@example.com', 'correct-horse-7');
      const before = (await requests()).length;
      await script(answer);
      const controller = new AbortController();
      const stalled = c.login('ada@example.com', 'correct-horse-7',
        { signal: controller.signal });
      const queued = c.findUser('ada@example.com'); // waits for its turn behind it
      await sent(before);
      controller.abort();
      await assert.rejects(stalled, (error) => error === controller.signal.reason &&
        error.name === 'AbortError');
      assert.deepEqual(JSON.parse(await queued), { found: true });
      assert.match((await c.login('ada@example.com', 'correct-horse-7')).token,
        /^[0-9a-f]{32}$/);
    });
  }
});

test('a signal aborted beforehand rejects with its reason, with nothing sent', async () => {
  const reason = new Error('the user went away');
  const signal = AbortSignal.abort(reason);
  for (const call of [c.login('ada@example.com', 'pw', { signal }),
    client.sendPasscode('ada@example.com', { signal })]) {
    await assert.rejects(call, (error) => error === reason);
  }
  assert.deepEqual(await requests(), []);
});

test('a queued call aborted before its turn is never sent', HANG, async () => {
  await script({ status: 200, body: '{"token":"tk-1"}', delay: 1 });
  const first = c.login('ada@example.com', 'pw');
  const controller = new AbortController();
  const second = c.findUser('ada@example.com', { signal: controller.signal });
  controller.abort();
  await assert.rejects(second, { name: 'AbortError' });
  assert.equal((await first).token, 'tk-1');
  assert.deepEqual((await requests()).map((r) => r.target), ['/api/User/LogIn']);
});

test('a JavaScript transport gets the abort, and its late answer goes nowhere', HANG,
  async () => {
    let request;
    const asked = new Promise((resolve) => { request = resolve; });
    const held = new Client({
      transport: ({ signal }) => new Promise((resolve) => {
        request(signal);
        signal.addEventListener('abort', () => resolve({ status: 200, body: '{"token":"x"}' }));
      }),
    });
    const controller = new AbortController();
    const call = held.login('ada@example.com', 'pw', { signal: controller.signal });
    const signal = await asked;
    const reason = new Error('cancelled by the test');
    controller.abort(reason);
    await assert.rejects(call, (error) => error === reason);
    assert.ok(signal.aborted);
    assert.equal(signal.reason, reason);
    await held.close();
    await assert.rejects(c.login('ada@example.com', 'pw'), { code: 'AUTH_REFUSED' });
  });

test('a signal that aborts after its call ended cancels no later call', HANG, async () => {
  await c.register('ada@example.com', 'correct-horse-7');
  const controller = new AbortController();
  await c.login('ada@example.com', 'correct-horse-7', { signal: controller.signal });
  const before = (await requests()).length;
  await script({ status: 200, body: '{"token":"tk-slow"}', delay: 1 });
  const later = c.login('ada@example.com', 'correct-horse-7');
  await sent(before);
  controller.abort();
  assert.equal((await later).token, 'tk-slow');
});
