// SPDX-License-Identifier: MIT
// The package's library worker: the one thread of the process that calls the
// library's account operations. It takes one job at a time from the main
// thread, in the order they were posted, and answers each with the call's
// result and the session buffers read right after it, before the next job
// can start.
//
// A transport written in JavaScript runs on the main thread, where the
// user's code lives: the library calls this thread's callback inside its
// call, the callback posts the request to the main thread and waits for the
// answer with Atomics.wait (the library's call cannot return to this
// thread's event loop), within the same time limit as the built-in transport.
'use strict';

const { parentPort, workerData, receiveMessageOnPort } = require('node:worker_threads');
const { koffi, load } = require('./library.js');
const { TRANSPORT_TIME_LIMIT_MS, transportTimeoutMessage } = require('./limits.js');

const native = load(workerData.path);
const { port, signal } = workerData;
const answered = new Int32Array(signal); // bumped by the main thread after each answer

const libc = koffi.load('libc.so.6');
const malloc = libc.func('void *malloc(size_t size)');
const free = libc.func('void free(void *ptr)');
const strlen = libc.func('size_t strlen(const void *text)');

// A text from the library as the bytes it holds (a password need not be UTF-8).
function bytesAt(pointer) {
  if (pointer === null) return null;
  const length = Number(strlen(pointer));
  return Buffer.from(koffi.view(pointer, length)); // a copy
}

// A NUL-terminated copy of `bytes` in memory from malloc, for free_buf.
function allocated(bytes) {
  const pointer = malloc(bytes.length + 1);
  if (pointer === null) return null;
  const view = new Uint8Array(koffi.view(pointer, bytes.length + 1));
  view.set(bytes);
  view[bytes.length] = 0;
  return pointer;
}

let generation = 0; // the main thread's transport in force, 0 for the built-in one
let exchanges = 0;

// One request through the main thread's transport: its answer, or a failure
// message when it failed or did not answer in time.
function exchange(request) {
  const id = ++exchanges;
  port.postMessage({ id, generation, ...request });
  const deadline = Date.now() + TRANSPORT_TIME_LIMIT_MS;
  for (;;) {
    const seen = Atomics.load(answered, 0);
    for (let message; (message = receiveMessageOnPort(port)) !== undefined;) {
      // An answer to an earlier request that ran out of time is dropped.
      if (message.message.id === id) return message.message;
    }
    const left = deadline - Date.now();
    if (left <= 0) {
      port.postMessage({ id, gaveUp: true }); // after the request, on the same channel
      return { id, error: transportTimeoutMessage };
    }
    Atomics.wait(answered, 0, seen, left);
  }
}

// The callbacks' common part: hands the answer to the library through the
// out-parameters, as the header's auth_io says.
function perform(request, bodyOut, statusOut, errorOut) {
  const answer = exchange(request);
  if (answer.error !== undefined) {
    koffi.encode(errorOut, 'void *', allocated(Buffer.from(answer.error, 'utf8')));
    return 1;
  }
  koffi.encode(statusOut, 'int64_t', answer.status);
  koffi.encode(bodyOut, 'void *', answer.body === null ? null : allocated(answer.body));
  return 0;
}

// A failure inside a callback must not reach the library as 0 ("an exchange
// took place"): koffi turns an exception into 0, so nothing may escape.
function guarded(run, errorOut) {
  try {
    return run();
  } catch (error) {
    try {
      koffi.encode(errorOut, 'void *', allocated(Buffer.from(`auth-client: ${error.message}`)));
    } catch {
      // Out of memory: the library reports a failure without a text.
    }
    return 1;
  }
}

let table = null; // the auth_io table, built at the first JavaScript transport and kept

function transportTable() {
  if (table !== null) return table;
  const get = koffi.proto('int32_t auth_http_get(void *ctx, const char *url, void *body_out, ' +
    'void *status_out, void *error_out)');
  const post = koffi.proto('int32_t auth_http_post(void *ctx, const char *url, void *body, ' +
    'const char *content_type, void *body_out, void *status_out, void *error_out)');
  const release = koffi.proto('void auth_free_buf(void *ctx, void *text)');
  const layout = koffi.struct('auth_io', {
    ctx: 'void *',
    http_get: koffi.pointer(get),
    http_post: koffi.pointer(post),
    free_buf: koffi.pointer(release),
  });
  const callbacks = {
    ctx: null,
    http_get: koffi.register((ctx, url, bodyOut, statusOut, errorOut) => guarded(
      () => perform({ method: 'GET', url, body: null, contentType: null },
        bodyOut, statusOut, errorOut), errorOut), koffi.pointer(get)),
    http_post: koffi.register((ctx, url, body, contentType, bodyOut, statusOut, errorOut) =>
      guarded(() => perform({ method: 'POST', url, body: bytesAt(body), contentType },
        bodyOut, statusOut, errorOut), errorOut), koffi.pointer(post)),
    free_buf: koffi.register((ctx, text) => free(text), koffi.pointer(release)),
  };
  const pointer = koffi.alloc(layout, 1); // lives as long as this thread
  koffi.encode(pointer, layout, callbacks);
  const setIo = native.lib.func('void auth_set_io(const void *io)');
  table = { pointer, setIo };
  return table;
}

function useTransport(next) {
  if (next === generation) return;
  if (next === 0) {
    table.setIo(null);
  } else if (generation === 0) {
    const { pointer, setIo } = transportTable();
    setIo(pointer);
  }
  generation = next;
}

const operations = {
  login: native.auth_login,
  register: native.auth_register,
  parseLoginResponse: native.auth_parse_login_response,
  findUser: native.auth_find_user,
  sendPasscode: native.auth_send_passcode,
  checkPasscode: native.auth_check_passcode,
  updatePassword: native.auth_update_password,
};

parentPort.on('message', ({ id, op, args }) => {
  if (op === 'transport') {
    useTransport(args[0]);
    parentPort.postMessage({ id });
    return;
  }
  if (op === 'close') {
    if (generation !== 0) useTransport(0);
    native.auth_cleanup();
    parentPort.postMessage({ id });
    return;
  }
  const rc = operations[op](...args);
  parentPort.postMessage({
    id,
    rc,
    token: native.auth_get_token(),
    userId: native.auth_get_user_id(),
    result: native.auth_result(),
    error: native.auth_last_error(),
  });
});
