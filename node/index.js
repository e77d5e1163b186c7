// SPDX-License-Identifier: MIT
// auth-client for Node.js: clients whose operations are promises, run on one
// worker thread of the package's own so that the event loop never waits for
// the network, each client with its transport; the local checks as plain
// functions; and the module's functions, a default client. index.d.ts
// documents the interface.
'use strict';

const { inspect } = require('node:util');
const { isMainThread } = require('node:worker_threads');
const codes = require('./lib/codes.js');
const { libraryPath, load } = require('./lib/library.js');
const { state, submit, closeWorker } = require('./lib/dispatcher.js');
const { TRANSPORT_TIME_LIMIT_MS, KEPT_ANSWER_BYTES } = require('./lib/limits.js');

// The failure kinds by their codes: the header's KIND_ macros, in lower case.
const kinds = new Map(Object.entries(codes).filter(([name]) => name.startsWith('KIND_'))
  .map(([name, value]) => [value, name.slice('KIND_'.length).toLowerCase()]));

// Whether the same call may succeed later: the header's rule.
function mayRetry(kind, status) {
  return kind === 'network' || kind === 'timeout' || (kind === 'status' &&
    (status === 408 || status === 429 || (status >= 500 && status <= 599)));
}

/**
 * A call that the service refused (code 'AUTH_REFUSED', kind 'none') or that
 * failed (code 'AUTH_' and the kind in upper case).
 */
class AuthError extends Error {
  constructor(message, { result = codes.FAILURE, kind = 'internal', status = null } = {}) {
    super(message);
    this.name = 'AuthError';
    const refused = result === codes.REFUSED;
    this.code = refused ? 'AUTH_REFUSED' : `AUTH_${kind.toUpperCase()}`;
    this.kind = refused ? 'none' : kind;
    this.status = status; // the HTTP status of the answer, or null when none came
    this.retryable = !refused && mayRetry(kind, status);
    this.result = result; // the library's own code: REFUSED (1) or FAILURE (-1)
  }
}

/**
 * A login's outcome. Its token is a credential, and the service's answer
 * holds it too: util.inspect() (and so console.log) shows neither, and
 * JSON.stringify() gives the user id alone, so that a log never holds them.
 * The fields themselves are plain properties.
 */
class Session {
  constructor(token, userId, answer) {
    this.token = token;
    this.userId = userId;
    this.answer = answer;
    Object.freeze(this);
  }

  toJSON() {
    return { userId: this.userId };
  }

  [inspect.custom](depth, options) {
    const hidden = (text) => options.stylize(`[${text.length} characters, hidden]`, 'special');
    return `Session { userId: ${inspect(this.userId, options)}, token: ${hidden(this.token)}, ` +
      `answer: ${hidden(this.answer)} }`;
  }
}

// Texts go to the library NUL-terminated: a NUL inside would silently cut
// them (a password would become another one), and anything but a string
// (a number or a BigInt would be read as an address) has no place there.
function checkText(name, value) {
  if (typeof value !== 'string') {
    throw new TypeError(`auth-client: ${name} must be a text (a string), got ${describe(value)}`);
  }
  if (value.includes('\0')) {
    throw new TypeError(`auth-client: ${name} must not contain a NUL character`);
  }
  return value;
}

function describe(value) {
  if (value === null || value === undefined) return String(value);
  if (Buffer.isBuffer(value)) return 'a Buffer';
  return typeof value === 'object' ? 'an object' : `a ${typeof value}`;
}

// A call's last argument: undefined, or { signal } with an AbortSignal.
function checkOptions(options) {
  if (options === undefined) return undefined;
  if (options === null || typeof options !== 'object') {
    throw new TypeError('auth-client: a call\'s options are an object such as { signal }');
  }
  const { signal } = options;
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw new TypeError('auth-client: options.signal must be an AbortSignal');
  }
  return signal;
}

function checkTransport(transport) {
  if (transport !== null && transport !== undefined && typeof transport !== 'function') {
    throw new TypeError('auth-client: a transport is an async function, or null for the ' +
      'built-in one');
  }
  return transport ?? null;
}

// The library this thread's new client loads. The main thread's clients
// share one library, as they share its worker: the first client's choice.
function chosenPath(explicit) {
  if (explicit !== undefined) checkText('library', explicit);
  if (!isMainThread) return libraryPath(explicit);
  const loadedFrom = state().path;
  if (loadedFrom === undefined) return libraryPath(explicit);
  if (explicit !== undefined && explicit !== loadedFrom) {
    throw new Error(`auth-client: the library is already loaded from ${loadedFrom}, ` +
      `not ${explicit}`);
  }
  return loadedFrom;
}

const verdicts = new Map([
  [codes.PASSWORD_ACCEPTABLE, 'acceptable'],
  [codes.PASSWORD_TOO_SHORT, 'too-short'],
  [codes.PASSWORD_LETTERS_ONLY, 'letters-only'],
]);

const session = (reply) => new Session(reply.token, reply.userId, reply.result);
const answer = (reply) => reply.result;

// The service calls: the name of the worker's operation, its texts, and what
// its reply gives.
const operations = {
  login: ['email', 'password', session],
  register: ['email', 'password', session],
  parseLoginResponse: ['json', session],
  findUser: ['email', answer],
  sendPasscode: ['email', answer],
  checkPasscode: ['email', 'passcode', answer],
  updatePassword: ['email', 'newPassword', 'passcode', answer],
};

const setClientTransport = Symbol('setTransport');

/**
 * A client of the library: its calls to the service run on the package's
 * worker one at a time, with those of every other client, each through its
 * own client's transport.
 */
class Client {
  #path;
  #transport;
  #closed = false;

  constructor(options = {}) {
    if (options === null || typeof options !== 'object') {
      throw new TypeError('auth-client: new Client() takes an object such as ' +
        '{ library: PATH, transport }');
    }
    this.#transport = checkTransport(options.transport);
    this.#path = chosenPath(options.library);
    load(this.#path); // a library that cannot be loaded is an error here, with its path
    if (isMainThread) state().path ??= this.#path;
  }

  [setClientTransport](transport) {
    this.#transport = transport;
  }

  async #call(op, args) {
    const [...names] = operations[op];
    const shape = names.pop();
    names.forEach((name, i) => checkText(name, args[i]));
    const signal = checkOptions(args[names.length]);
    if (this.#closed) throw new Error('auth-client: this client is closed');
    if (!isMainThread) {
      throw new Error('auth-client: calls to the service are made from the main thread ' +
        '(the process has one library worker, which the main thread owns); ' +
        'only the local checks may be called from other threads');
    }
    const reply = await submit(op, args.slice(0, names.length), this.#transport, signal);
    if (reply.rc === codes.OK) return shape(reply);
    const status = reply.status === -1 ? null : reply.status;
    const kind = kinds.get(reply.kind);
    // The service's answer: the body of a refused login stands in the last
    // error, that of a refused recovery step in the result.
    const message = reply.rc === codes.REFUSED ? reply.error || reply.result : reply.error;
    throw new AuthError(message, { result: reply.rc, kind, status });
  }

  login(email, password, options) { return this.#call('login', [email, password, options]); }
  register(email, password, options) {
    return this.#call('register', [email, password, options]);
  }
  parseLoginResponse(json, options) { return this.#call('parseLoginResponse', [json, options]); }
  findUser(email, options) { return this.#call('findUser', [email, options]); }
  sendPasscode(email, options) { return this.#call('sendPasscode', [email, options]); }
  checkPasscode(email, passcode, options) {
    return this.#call('checkPasscode', [email, passcode, options]);
  }
  updatePassword(email, newPassword, passcode, options) {
    return this.#call('updatePassword', [email, newPassword, passcode, options]);
  }

  passwordStrength(password) {
    return load(this.#path).auth_password_strength(checkText('password', password));
  }

  passwordValidate(password) {
    return verdicts.get(load(this.#path).auth_password_validate(checkText('password', password)));
  }

  checkEmail(email) {
    return load(this.#path).auth_check_email(checkText('email', email)) === codes.EMAIL_PLAUSIBLE;
  }

  /**
   * Once the calls made before it have settled, wipes the library's session
   * buffers (auth_cleanup()) and ends the worker if no other call waits.
   * The client takes no more calls.
   */
  async close() {
    if (this.#closed) return;
    this.#closed = true;
    if (!isMainThread || state().worker === null) return;
    await submit('close', [], null, undefined);
    await closeWorker(state());
  }
}

// The module's functions: a default client, made at the first call, from the
// library configure() names and the transport setTransport() installs.
let defaults = { library: undefined, transport: null };
let defaultClient = null;

function client() {
  defaultClient ??= new Client(defaults);
  return defaultClient;
}

function configure(options) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError('auth-client: configure() takes an object such as { library: PATH }');
  }
  if (options.library !== undefined) {
    chosenPath(options.library); // refused when the library is loaded from elsewhere
    defaults = { ...defaults, library: options.library };
  }
}

function setTransport(transport) {
  if (transport !== null && typeof transport !== 'function') {
    throw new TypeError('auth-client: setTransport() takes an async function or null');
  }
  defaults = { ...defaults, transport };
  defaultClient?.[setClientTransport](transport);
}

async function close() {
  const closing = defaultClient;
  defaultClient = null; // a later call makes a new one
  if (closing !== null) await closing.close();
}

// A service call of the default client: a promise, rejected also when the
// default client cannot be made. A local check: thrown at once.
const service = (name) => async (...args) => client()[name](...args);
const check = (name) => (...args) => client()[name](...args);

const login = service('login');
const register = service('register');
const parseLoginResponse = service('parseLoginResponse');
const findUser = service('findUser');
const sendPasscode = service('sendPasscode');
const checkPasscode = service('checkPasscode');
const updatePassword = service('updatePassword');
const passwordStrength = check('passwordStrength');
const passwordValidate = check('passwordValidate');
const checkEmail = check('checkEmail');
const { STRENGTH_MAX } = codes;

// Named one by one, so that ES modules can import each by name (index.mjs).
module.exports = {
  AuthError,
  Client,
  Session,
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
