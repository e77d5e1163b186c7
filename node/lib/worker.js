// SPDX-License-Identifier: MIT
// The package's library worker: the one thread of the process that calls the
// library's account operations. The main thread hands it one job at a time;
// it answers each with the call's result, its failure kind and HTTP status
// and the session buffers, all read right after the call, before the next
// job can start.
//
// A transport written in JavaScript runs on the main thread, where the
// user's code lives: the library calls this thread's callback inside its
// call, the callback posts the request to the main thread and waits for the
// answer with Atomics.wait (the library's call cannot return to this
// thread's event loop), within the same time limit as the built-in transport.
//
// Cancelling: the main thread writes the job's id into the control word
// CANCEL and calls auth_cancel() itself (the library allows it from any
// thread). A job cancelled before it started is not called; a JavaScript
// transport's wait ends at once, as the main thread wakes it.
'use strict';

const { parentPort, workerData, receiveMessageOnPort } = require('node:worker_threads');
const codes = require('./codes.js');
const { koffi, load } = require('./library.js');
const { TRANSPORT_TIME_LIMIT_MS, transportTimeoutMessage } = require('./limits.js');
const { ANSWERED, CANCEL } = require('./control.js');

const native = load(workerData.path);
const { port } = workerData;
const control = new Int32Array(workerData.control);

const libc = koffi.load('libc.so.6');
const malloc = libc.func('void *malloc(size_t size)');
const free = libc.func('void free(void *ptr)');
const strlen = libc.func('size_t strlen(const void *text)');

// A copy of a text from the library as the bytes it holds (a password need
// not be UTF-8), in an ArrayBuffer of its own: posting it copies the whole
// buffer.
function bytesAt(pointer) {
  if (pointer === null) return null;
  const length = Number(strlen(pointer));
  return Uint8Array.from(new Uint8Array(koffi.view(pointer, length)));
}

// The texts handed to the library, by address, with their sizes: free_buf
// wipes each one whole (a body may hold a NUL) before it frees it.
const handedOut = new Map();

// A NUL-terminated copy of `bytes` in memory from malloc, for free_buf.
function allocated(bytes) {
  const pointer = malloc(bytes.length + 1);
  if (pointer === null) return null;
  const view = new Uint8Array(koffi.view(pointer, bytes.length + 1));
  view.set(bytes);
  view[bytes.length] = 0;
  handedOut.set(pointer, bytes.length + 1);
  return pointer;
}

function release(pointer) {
  if (pointer === null) return;
  const size = handedOut.get(pointer);
  if (size !== undefined) {
    handedOut.delete(pointer);
    new Uint8Array(koffi.view(pointer, size)).fill(0);
  }
  free(pointer);
}

let job = 0; // the job under way
let exchanges = 0;

// One request through the main thread's transport: its answer, or a failure
// message when it failed, did not answer in time, or its call was cancelled.
function exchange(request) {
  const id = ++exchanges;
  if (Atomics.load(control, CANCEL) === job) return { id, error: 'cancelled' };
  port.postMessage({ id, job, ...request });
  request.body?.fill(0); // posted as a copy
  const deadline = Date.now() + TRANSPORT_TIME_LIMIT_MS;
  for (;;) {
    const seen = Atomics.load(control, ANSWERED);
    for (let message; (message = receiveMessageOnPort(port)) !== undefined;) {
      // An answer to an earlier request that ran out of time is dropped.
      if (message.message.id === id) return message.message;
      message.message.body?.fill(0);
    }
    if (Atomics.load(control, CANCEL) === job) return { id, error: 'cancelled' };
    const left = deadline - Date.now();
    if (left <= 0) {
      port.postMessage({ id, gaveUp: true }); // after the request, on the same channel
      return { id, error: transportTimeoutMessage };
    }
    Atomics.wait(control, ANSWERED, seen, left);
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
  answer.body?.fill(0); // copied for the library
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
  const freeBuf = koffi.proto('void auth_free_buf(void *ctx, void *text)');
  const layout = koffi.struct('auth_io', {
    ctx: 'void *',
    http_get: koffi.pointer(get),
    http_post: koffi.pointer(post),
    free_buf: koffi.pointer(freeBuf),
  });
  const callbacks = {
    ctx: null,
    http_get: koffi.register((ctx, url, bodyOut, statusOut, errorOut) => guarded(
      () => perform({ method: 'GET', url, body: null, contentType: null },
        bodyOut, statusOut, errorOut), errorOut), koffi.pointer(get)),
    http_post: koffi.register((ctx, url, body, contentType, bodyOut, statusOut, errorOut) =>
      guarded(() => perform({ method: 'POST', url, body: bytesAt(body), contentType },
        bodyOut, statusOut, errorOut), errorOut), koffi.pointer(post)),
    free_buf: koffi.register((ctx, text) => release(text), koffi.pointer(freeBuf)),
  };
  table = koffi.alloc(layout, 1); // lives as long as this thread
  koffi.encode(table, layout, callbacks);
  return table;
}

let installed = false; // whether the JavaScript transport's table is installed

function useTransport(javascript) {
  if (javascript === installed) return;
  native.auth_set_io(javascript ? transportTable() : null);
  installed = javascript;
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

parentPort.on('message', ({ id, op, args, javascript }) => {
  job = id;
  if (op === 'close') {
    useTransport(false);
    native.auth_cleanup();
    parentPort.postMessage({ id });
    return;
  }
  if (Atomics.load(control, CANCEL) === id) { // cancelled before it began: nothing is sent
    parentPort.postMessage({ id, rc: codes.FAILURE, kind: codes.KIND_CANCELLED });
    return;
  }
  useTransport(javascript);
  const rc = operations[op](...args);
  parentPort.postMessage({
    id,
    rc,
    kind: native.auth_last_error_kind(),
    status: native.auth_last_http_status(),
    token: native.auth_get_token(),
    userId: native.auth_get_user_id(),
    result: native.auth_result(),
    error: native.auth_last_error(),
  });
});
