// SPDX-License-Identifier: MIT
// The failure kinds that the stand-in's answers give through the built-in
// transport, each with its HTTP status and whether a retry may help (the
// time limit among them, which takes that long: a file of its own, so that
// it runs beside the others).
import assert from 'node:assert/strict';
import { after, beforeEach, test } from 'node:test';
import { client, reset, script } from './support.mjs';

const { AuthError, Client, codes } = client;
const c = new Client();
after(() => c.close());
beforeEach(() => reset());

// A port of the sandbox's loopback where nothing listens (tests/fixtures/ports).
const UNUSED_PORT = 18450;
const redirect = (to) => ({ status: 307, headers: { Location: `${to}/api/User/LogIn` } });

test('each kind of failure rejects with its kind, status and retry verdict', async () => {
  const cases = [ // the stand-in's answer, the code, the status, retryable
    [{ status: 503, body: 'busy' }, 'AUTH_STATUS', 503, true],
    [{ status: 429, body: 'slow down' }, 'AUTH_STATUS', 429, true],
    [{ status: 408, body: '' }, 'AUTH_STATUS', 408, true],
    [{ status: 404, body: 'no such page' }, 'AUTH_STATUS', 404, false],
    // Failures of the exchange itself: no answer counts, so no status.
    [{ status: 200, body: '{"token":"tk-cut"}', reset_after: 4 }, 'AUTH_NETWORK', null, true],
    [redirect(`https://127.0.0.1:${UNUSED_PORT}`), 'AUTH_NETWORK', null, true],
    [redirect(process.env.STANDIN_UNTRUSTED), 'AUTH_CERTIFICATE', null, false],
    [redirect(process.env.STANDIN_EXPIRED), 'AUTH_CERTIFICATE', null, false],
    [redirect(process.env.STANDIN_LEGACY_TLS), 'AUTH_TLS', null, false],
    [redirect(process.env.STANDIN_PLAIN), 'AUTH_ANSWER', null, false],
    [{ raw: 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}' },
      'AUTH_ANSWER', null, false],
    [{ status: 200, body: '{}', delay: codes.TIMEOUT_SECONDS + 5 }, 'AUTH_TIMEOUT', null, true],
  ];
  for (const [answer, code, status, retryable] of cases) {
    await script(answer);
    await assert.rejects(c.login('ada@example.com', 'pw'), (error) => {
      assert.ok(error instanceof AuthError);
      assert.deepEqual([error.code, error.kind, error.status, error.retryable],
        [code, code.slice('AUTH_'.length).toLowerCase(), status, retryable],
        `${JSON.stringify(answer)}: ${error.message}`);
      assert.notEqual(error.message, '');
      return true;
    });
  }
});
