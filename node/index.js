// SPDX-License-Identifier: MIT
// auth-client for Node.js: the library's operations as promises, run on one
// worker thread of the package's own, so that the event loop never waits for
// the network; the local checks as plain functions; and transports written
// in JavaScript. index.d.ts documents the interface.
'use strict';

const path = require('node:path');
const { Worker, isMainThread } = require('node:worker_threads');
const { codes, libraryPath, load } = require('./lib/library.js');
const { TRANSPORT_TIME_LIMIT_MS, KEPT_ANSWER_BYTES } = require('./lib/limits.js');

/** A call the library refused (code 'AUTH_REFUSED') or that failed ('AUTH_FAILED'). */
class AuthError extends Error {
  constructor(code, message, result) {
    super(message);
    this.name = 'AuthError';
    this.code = code;
    this.result = result; // the library's own code: REFUSED (1) or FAILURE (-1)
  }
}

// Texts go to the library NUL-terminated: a NUL inside would silently cut
// them (a password would become another one), and anything but a string
// (a number or a BigInt would be read as an address) has no place there.
function checkText(name, value) {
  if (typeof value !== 'string') {
    throw new TypeError(`auth-client: ${name} must be a string (got ${describe(value)})`);
  }
  if (value.includes('\0')) {
    throw new TypeError(`auth-client: ${name} must not contain a NUL character`);
  }
  return value;
}

function describe(value) {
  if (value === null) return 'null';
  if (Buffer.isBuffer(value)) return 'a Buffer';
  return typeof value;
}

let explicitLibrary; // set by configure()

function configure(options) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError('auth-client: configure() takes an object such as { library: PATH }');
  }
  if (options.library !== undefined) {
    checkText('library', options.library);
    const wanted = options.library;
    if (state().path !== undefined && state().path !== wanted) {
      throw new Error(`auth-client: the library is already loaded from ${state().path}`);
    }
    explicitLibrary = wanted;
  }
}

// The process's one dispatcher, shared by every copy of this package that the
// main thread loads (two copies of the package in one application must not
// run two library workers side by side).
const STATE = Symbol.for('auth-client.dispatcher');
function state() {
  if (globalThis[STATE] === undefined) {
    globalThis[STATE] = {
      path: undefined, // the library's path, once loaded
      worker: null,
      port: null,
      jobs: 0,
      pending: new Map(), // job id -> { resolve, reject }
      transports: new Map(), // generation -> the transport function
      requests: new Map(), // a JavaScript transport's request under way -> its AbortController
      generation: 0, // the transport of calls made from now on (0: built-in)
    };
  }
  return globalThis[STATE];
}

function chosenPath() {
  const s = state();
  if (s.path === undefined) s.path = libraryPath(explicitLibrary);
  return s.path;
}

// The library's functions in this thread, for the local checks.
function local() {
  return load(isMainThread ? chosenPath() : libraryPath(explicitLibrary));
}

function startWorker(s) {
  load(chosenPath()); // a library that cannot be loaded fails the call here, with its path
  const { port1, port2 } = new MessageChannel();
  const signal = new SharedArrayBuffer(4);
  const worker = new Worker(path.join(__dirname, 'lib', 'worker.js'), {
    workerData: { path: chosenPath(), port: port2, signal },
    transferList: [port2],
  });
  worker.on('message', (reply) => settle(s, reply));
  worker.on('error', (error) => fail(s, worker, error));
  worker.on('exit', (status) => fail(s, worker,
    new Error(`auth-client: the library worker exited (status ${status})`)));
  port1.on('message', (request) => answerRequest(s, port1, signal, request));
  port1.unref();
  s.worker = worker;
  s.port = port1;
  if (s.generation !== 0) post(s, 'transport', [s.generation]);
}

function fail(s, worker, error) {
  if (s.worker !== worker) return;
  s.worker = null;
  s.port.close();
  for (const { reject } of s.pending.values()) reject(error);
  s.pending.clear();
  s.requests.clear();
}

function post(s, op, args) {
  if (s.worker === null) startWorker(s);
  const id = ++s.jobs;
  const done = new Promise((resolve, reject) => s.pending.set(id, { resolve, reject }));
  s.worker.ref(); // a call under way keeps the process alive
  s.worker.postMessage({ id, op, args });
  return done;
}

function settle(s, reply) {
  const job = s.pending.get(reply.id);
  if (job === undefined) return;
  s.pending.delete(reply.id);
  unrefWhenIdle(s);
  job.resolve(reply);
}

// The worker keeps the process alive while a call is under way, or a
// transport's request whose end the worker has yet to say.
function unrefWhenIdle(s) {
  if (s.pending.size === 0 && s.requests.size === 0 && s.worker !== null) s.worker.unref();
}

// A request from the library worker, answered through the transport that was
// in force when its call was made.
async function answerRequest(s, port, signal, request) {
  const { id, generation, method, url, body, contentType, gaveUp } = request;
  if (gaveUp) {
    // The library stopped waiting: the request ran out of time.
    s.requests.get(id)?.abort(new DOMException('the request ran out of time', 'TimeoutError'));
    s.requests.delete(id);
    unrefWhenIdle(s);
    return;
  }
  const controller = new AbortController();
  s.requests.set(id, controller);
  let answer;
  try {
    const transport = s.transports.get(generation);
    const result = await transport({
      method, url, body: body === null ? null : Buffer.from(body.buffer, body.byteOffset,
        body.byteLength), contentType, signal: controller.signal,
    });
    answer = { id, ...checkedAnswer(result) };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    answer = { id, error: message || 'JavaScript transport failed' };
  }
  if (s.requests.get(id) !== controller) return; // too late: the worker gave up on it
  s.requests.delete(id);
  unrefWhenIdle(s);
  port.postMessage(answer);
  const words = new Int32Array(signal);
  Atomics.add(words, 0, 1);
  Atomics.notify(words, 0);
}

// What a transport answered, as the library takes it: an integer status and
// the body's bytes (at most the kept limit), or null.
function checkedAnswer(result) {
  if (result === null || typeof result !== 'object') {
    throw new TypeError('JavaScript transport answered without { status, body }');
  }
  const { status, body } = result;
  if (!Number.isSafeInteger(status) || status < 0) {
    throw new TypeError(`JavaScript transport answered an invalid status (${String(status)})`);
  }
  let bytes;
  if (body === null || body === undefined) {
    bytes = null;
  } else if (typeof body === 'string') {
    bytes = Buffer.from(body, 'utf8');
  } else if (body instanceof Uint8Array) {
    bytes = body;
  } else {
    throw new TypeError('JavaScript transport answered a body that is not a string, ' +
      'a Uint8Array or null');
  }
  if (bytes !== null && bytes.length > KEPT_ANSWER_BYTES) {
    bytes = bytes.subarray(0, KEPT_ANSWER_BYTES);
  }
  return { status, body: bytes === null ? null : Uint8Array.from(bytes) };
}

function dispatcher() {
  if (!isMainThread) {
    throw new Error('auth-client: calls to the service are made from the main thread ' +
      '(the process has one library worker, which the main thread owns); ' +
      'only the local checks may be called from other threads');
  }
  return state();
}

// Runs one operation on the library worker: the reply, or an AuthError.
async function call(op, args) {
  const reply = await post(dispatcher(), op, args);
  if (reply.rc === codes.OK) return reply;
  if (reply.rc === codes.REFUSED) {
    // The service's answer: the body of a refused login stands in the last
    // error, that of a refused recovery step in the result.
    throw new AuthError('AUTH_REFUSED', reply.error || reply.result, reply.rc);
  }
  throw new AuthError('AUTH_FAILED', reply.error, reply.rc);
}

// An async wrapper that checks the arguments first: a bad one rejects the
// promise with a TypeError, and nothing reaches the library.
function operation(op, names, shape) {
  return async (...args) => {
    names.forEach((name, i) => checkText(name, args[i]));
    return shape(await call(op, names.map((_, i) => args[i])));
  };
}

const session = (reply) => ({ token: reply.token, userId: reply.userId, answer: reply.result });
const answer = (reply) => reply.result;

const login = operation('login', ['email', 'password'], session);
const register = operation('register', ['email', 'password'], session);
const parseLoginResponse = operation('parseLoginResponse', ['json'], session);
const findUser = operation('findUser', ['email'], answer);
const sendPasscode = operation('sendPasscode', ['email'], answer);
const checkPasscode = operation('checkPasscode', ['email', 'passcode'], answer);
const updatePassword = operation('updatePassword', ['email', 'newPassword', 'passcode'], answer);

function setTransport(transport) {
  if (transport !== null && typeof transport !== 'function') {
    throw new TypeError('auth-client: setTransport() takes an async function or null');
  }
  const s = dispatcher();
  if (transport === null) {
    s.generation = 0;
  } else {
    s.generation = s.jobs + 1; // unique: the id of the job that installs it
    s.transports.set(s.generation, transport);
  }
  const installed = s.generation;
  post(s, 'transport', [installed]).then(() => {
    // Calls made before this one have all ended: earlier transports are unused.
    for (const generation of s.transports.keys()) {
      if (generation < installed) s.transports.delete(generation);
    }
  }, () => {});
}

async function close() {
  const s = dispatcher();
  if (s.worker === null) return;
  const worker = s.worker;
  await post(s, 'close', []);
  if (s.worker === worker) {
    s.worker = null;
    s.port.close();
    await worker.terminate();
  }
}

const verdicts = new Map([
  [codes.PASSWORD_ACCEPTABLE, 'acceptable'],
  [codes.PASSWORD_TOO_SHORT, 'too-short'],
  [codes.PASSWORD_LETTERS_ONLY, 'letters-only'],
]);

function passwordStrength(password) {
  return local().auth_password_strength(checkText('password', password));
}

function passwordValidate(password) {
  return verdicts.get(local().auth_password_validate(checkText('password', password)));
}

function checkEmail(email) {
  return local().auth_check_email(checkText('email', email)) === codes.EMAIL_PLAUSIBLE;
}

const { STRENGTH_MAX } = codes;

// Named one by one, so that ES modules can import each by name (index.mjs).
module.exports = {
  AuthError,
  configure,
  login,
  register,
  parseLoginResponse,
  findUser,
  sendPasscode,
  checkPasscode,
  updatePassword,
  setTransport,
  close,
  passwordStrength,
  passwordValidate,
  checkEmail,
  STRENGTH_MAX,
  TRANSPORT_TIME_LIMIT_MS,
  KEPT_ANSWER_BYTES,
  codes,
};
