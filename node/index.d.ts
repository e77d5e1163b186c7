// SPDX-License-Identifier: MIT
// auth-client for Node.js. Every call that talks to the service runs on the
// package's one library worker thread, in the order the calls were made, and
// settles with the outcome of that call alone (the library's session buffers
// are read in the same step as the call). Calls that talk to the service are
// made from the main thread: another thread that tries gets an Error (the
// process has one library worker, which the main thread owns). The local
// checks may be called from any thread, at any time.

/** A login's outcome. */
export interface Session {
  /** The session token ("" when the answer held none). */
  readonly token: string;
  /** The user id ("" when the answer held none). */
  readonly userId: string;
  /** The service's answer, as text. */
  readonly answer: string;
}

/**
 * Why a call was rejected. `code` is 'AUTH_REFUSED' when the service refused
 * (`message` is then the service's answer: wrong password, unknown account,
 * wrong passcode) and 'AUTH_FAILED' for any other failure (`message` is the
 * library's text, or the JavaScript transport's).
 */
export class AuthError extends Error {
  readonly name: 'AuthError';
  readonly code: 'AUTH_REFUSED' | 'AUTH_FAILED';
  /** The library's own result code: codes.REFUSED (1) or codes.FAILURE (-1). */
  readonly result: number;
}

/**
 * Where the library is loaded from, before the first call: `library` is a
 * path. Without it the package loads the file that AUTH_CLIENT_LIBRARY names,
 * or else libauth-client.so.1 through the loader's search path (what the
 * Debian package libauth-client1 installs).
 */
export function configure(options: { library?: string }): void;

// Every text argument must be a string without a NUL character: anything
// else rejects the call's promise with a TypeError, and nothing is sent.

export function login(email: string, password: string): Promise<Session>;
/** Registers an account, and logs in with it when the answer held no token. */
export function register(email: string, password: string): Promise<Session>;
/** Reads a login answer fetched by other means. */
export function parseLoginResponse(json: string): Promise<Session>;
/** The service's answer; rejected with 'AUTH_REFUSED' when there is no such account. */
export function findUser(email: string): Promise<string>;
export function sendPasscode(email: string): Promise<string>;
/** The service's answer; rejected with 'AUTH_REFUSED' when the passcode is wrong. */
export function checkPasscode(email: string, passcode: string): Promise<string>;
export function updatePassword(email: string, newPassword: string, passcode: string):
  Promise<string>;

/** A request of the library, handed to a transport written in JavaScript. */
export interface TransportRequest {
  readonly method: 'GET' | 'POST';
  /** A full https URL built from the service addresses compiled into the library. */
  readonly url: string;
  /** The request body's bytes (POST), or null (GET). */
  readonly body: Buffer | null;
  /** The body's content type (POST), or null (GET). */
  readonly contentType: string | null;
  /** Aborts (a TimeoutError) once the library stopped waiting for the answer: its time,
   * TRANSPORT_TIME_LIMIT_MS, ran out. */
  readonly signal: AbortSignal;
}

/** What a transport answers when an HTTP exchange took place, whatever its status. */
export interface TransportAnswer {
  status: number;
  /** Text is sent as UTF-8; only the first KEPT_ANSWER_BYTES bytes are kept. */
  body?: string | Uint8Array | null;
}

/**
 * Does the HTTP of the library's requests. It must check the server's
 * certificate, follow no redirect to anything but https, and throw (or
 * reject) when no exchange took place: the call then fails with the error's
 * message. A transport that has not answered within TRANSPORT_TIME_LIMIT_MS
 * fails the call. It must not wait for the package's own calls, which queue
 * behind the one it serves.
 */
export type Transport = (request: TransportRequest) => Promise<TransportAnswer>;

/**
 * Installs a transport for the calls made from now on; null goes back to the
 * built-in one (libcurl).
 */
export function setTransport(transport: Transport | null): void;

/**
 * Ends the library worker once the calls made so far have settled, and wipes
 * the library's session buffers. A later call starts a new worker.
 */
export function close(): Promise<void>;

/** Scores a password from 0 to STRENGTH_MAX. */
export function passwordStrength(password: string): number;
export function passwordValidate(password: string): 'acceptable' | 'too-short' | 'letters-only';
/** Whether the text has the shape of an e-mail address. */
export function checkEmail(email: string): boolean;

export const STRENGTH_MAX: number;
/** The time a JavaScript transport has for one request, in milliseconds. */
export const TRANSPORT_TIME_LIMIT_MS: number;
/** The bytes of a transport's answer that are kept. */
export const KEPT_ANSWER_BYTES: number;
/** The header's codes that the package reads. */
export const codes: {
  readonly OK: number;
  readonly REFUSED: number;
  readonly FAILURE: number;
  readonly STRENGTH_MAX: number;
  readonly PASSWORD_ACCEPTABLE: number;
  readonly PASSWORD_TOO_SHORT: number;
  readonly PASSWORD_LETTERS_ONLY: number;
  readonly EMAIL_PLAUSIBLE: number;
  readonly EMAIL_INVALID: number;
  readonly RESULT_SIZE: number;
};
