// SPDX-License-Identifier: MIT
// The process's one library worker: other threads get the local checks and a
// clear error for the rest, the local checks answer while a call is under
// way, and close() ends the worker after the calls made before it.
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { after, beforeEach, test } from 'node:test';
import { client, packageDir, reset, script } from './support.mjs';

const { close, login, passwordValidate, setTransport } = client;

beforeEach(() => reset());
after(() => close());

test('another thread gets the local checks, and an error for calls to the service', async () => {
  const code = `
    const { parentPort, workerData } = require('node:worker_threads');
    const client = require(workerData);
    client.login('ada@example.com', 'pw').then(
      () => parentPort.postMessage({ verdict: client.passwordValidate('abcdefgh') }),
      (error) => parentPort.postMessage({ verdict: client.passwordValidate('abcdefgh'),
                                          message: error.message }));`;
  const worker = new Worker(code, { eval: true, workerData: packageDir });
  const reply = await new Promise((resolve, reject) =>
    worker.once('message', resolve).once('error', reject));
  await worker.terminate();
  assert.equal(reply.verdict, 'letters-only');
  assert.match(reply.message, /made from the main thread/);
});

test('the local checks answer while a call waits for the service', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  setTransport(async () => {
    await held;
    return { status: 200, body: '{"token":"tk-held"}' };
  });
  const pending = login('ada@example.com', 'pw');
  assert.equal(passwordValidate('abc'), 'too-short'); // the library's call is under way
  release();
  assert.equal((await pending).token, 'tk-held');
  setTransport(null);
});

test('close() lets the calls made before it finish, and a later call starts afresh', async () => {
  await script({ status: 200, body: '{"token":"tk-1"}', delay: 0.5 },
    { status: 200, body: '{"token":"tk-2"}' }, { status: 200, body: '{"token":"tk-3"}' });
  const other = new client.Client();
  const first = login('ada@example.com', 'pw');
  const closed = close();
  const meanwhile = other.login('ada@example.com', 'pw'); // the worker is not ended under it
  assert.equal((await first).token, 'tk-1');
  await closed;
  assert.equal((await meanwhile).token, 'tk-2');
  assert.equal((await login('ada@example.com', 'pw')).token, 'tk-3');
  await close();
  await close(); // nothing to end
  await other.close();
});

test('a library that cannot be loaded is an error that says how to name it', async () => {
  const code = `
    const client = require(process.argv[1]);
    const missing = '/nonexistent/libauth-client.so.1';
    try {
      new client.Client({ library: missing });
    } catch (error) {
      console.log(error.message);
    }
    client.configure({ library: missing });
    client.login('ada@example.com', 'pw').catch((error) => console.log(error.message));`;
  const { execFileSync } = await import('node:child_process');
  const env = { ...process.env };
  delete env.AUTH_CLIENT_LIBRARY;
  const output = execFileSync(process.execPath, ['-e', code, packageDir],
    { encoding: 'utf8', env });
  const lines = output.trim().split('\n');
  assert.equal(lines.length, 2, output);
  for (const line of lines) {
    assert.match(line, /cannot load the library \/nonexistent\/libauth-client\.so\.1/);
    assert.match(line, /library option .*AUTH_CLIENT_LIBRARY/);
  }
});

test('the main thread\'s clients share one library', () => {
  const library = process.env.AUTH_CLIENT_LIBRARY;
  assert.doesNotThrow(() => new client.Client({ library }));
  assert.throws(() => new client.Client({ library: `${library}.copy` }),
    /already loaded from .*, not .*\.copy$/);
  assert.throws(() => client.configure({ library: `${library}.copy` }), /already loaded/);
});
