// SPDX-License-Identifier: MIT
// auth-client for Node.js. Every call that talks to the service runs on the
// package's one library worker thread, in the order the calls were made, with
// those of every client, and settles with the outcome of that call alone (the
// library's session buffers are read in the same step as the call). Calls
// that talk to the service are made from the main thread: another thread that
// tries gets an Error (the process has one library worker, which the main
// thread owns). The local checks may be called from any thread, at any time.

/**
 * A login's outcome. The token is a credential, and the service's answer
 * holds it too: util.inspect() (and so console.log) shows neither, and
 * JSON.stringify() gives `{ userId }` alone, so that no log holds them. Read
 * `token` itself where it must go.
 */
export class Session {
  constructor(token: string, userId: string, answer: string);
  /** The session token ("" when the answer held none). */
  readonly token: string;
  /** The user id ("" when the answer held none). */
  readonly userId: string;
  /** The service's answer, as text. */
  readonly answer: string;
  toJSON(): { userId: string };
}

/** What went wrong: the header's AUTH_CLIENT_KIND_ macros, in lower case. */
export type FailureKind = 'none' | 'argument' | 'network' | 'timeout' | 'tls' | 'certificate' |
  'status' | 'answer' | 'transport' | 'cancelled' | 'internal';

/** 'AUTH_REFUSED' for a refusal, else 'AUTH_' and the failure's kind in upper case. */
export type AuthErrorCode = 'AUTH_REFUSED' | `AUTH_${Uppercase<Exclude<FailureKind, 'none'>>}`;

/**
 * Why a call was rejected. A refusal (`code` 'AUTH_REFUSED', `kind` 'none',
 * `status` 400) is the service's no: `message` is its answer (wrong
 * password, unknown account, wrong passcode). Any other failure has the
 * library's text (or the JavaScript transport's) as `message`, and its kind
 * in `kind` and `code` ('network', 'AUTH_NETWORK').
 */
export class AuthError extends Error {
  constructor(message: string, details?: { result?: number; kind?: FailureKind;
    status?: number | null });
  readonly name: 'AuthError';
  readonly code: AuthErrorCode;
  readonly kind: FailureKind;
  /** The HTTP status of the answer the call received last, or null when none came. */
  readonly status: number | null;
  /**
   * Whether the same call may succeed later: after 'network' and 'timeout',
   * and 'status' with 408, 429 or 5xx; never after a refusal.
   */
  readonly retryable: boolean;
  /** The library's own result code: codes.REFUSED (1) or codes.FAILURE (-1). */
  readonly result: number;
}

/**
 * A call's last argument. When `signal` aborts, the call rejects at once with
 * the signal's reason (an AbortError DOMException unless abort() was given
 * another), and the library's call ends at once (auth_cancel()); a signal
 * already aborted rejects the call with nothing sent.
 */
export interface CallOptions {
  signal?: AbortSignal;
}

/** A request of the library, handed to a transport written in JavaScript. */
export interface TransportRequest {
  readonly method: 'GET' | 'POST';
  /** A full https URL built from the service addresses compiled into the library. */
  readonly url: string;
  /**
   * The request body's bytes (POST), or null (GET). They hold the password:
   * the package wipes them once the transport's promise settles.
   */
  readonly body: Buffer | null;
  /** The body's content type (POST), or null (GET). */
  readonly contentType: string | null;
  /**
   * Aborts when the call's own signal aborts (with its reason), or when the
   * library stopped waiting for the answer (a TimeoutError): its time,
   * TRANSPORT_TIME_LIMIT_MS, ran out.
   */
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
 * reject) when no exchange took place: the call then fails with kind
 * 'transport' and the error's message. A transport that has not answered
 * within TRANSPORT_TIME_LIMIT_MS fails the call. It must not wait for the
 * package's own calls, which queue behind the one it serves.
 */
export type Transport = (request: TransportRequest) => Promise<TransportAnswer>;

export interface ClientOptions {
  /**
   * The library's path. Without it the client loads the file that
   * AUTH_CLIENT_LIBRARY names, or else libauth-client.so.1 through the
   * loader's search path (what the Debian package libauth-client1 installs).
   * The main thread's clients share one library: a later client takes the
   * first one's, and naming another is an Error.
   */
  library?: string;
  /** The client's transport; the built-in one (libcurl) without it, or with null. */
  transport?: Transport | null;
}

// Every text argument must be a string without a NUL character: anything
// else rejects the call's promise with a TypeError, and nothing is sent.

/**
 * A client: its calls to the service, through its own transport, take their
 * turn with those of every other client of the process.
 */
export class Client {
  /** Throws at once when the library cannot be loaded, saying how to name its file. */
  constructor(options?: ClientOptions);
  login(email: string, password: string, options?: CallOptions): Promise<Session>;
  /** Registers an account, and logs in with it when the answer held no token. */
  register(email: string, password: string, options?: CallOptions): Promise<Session>;
  /** Reads a login answer fetched by other means. */
  parseLoginResponse(json: string, options?: CallOptions): Promise<Session>;
  /** The service's answer; rejected with 'AUTH_REFUSED' when there is no such account. */
  findUser(email: string, options?: CallOptions): Promise<string>;
  sendPasscode(email: string, options?: CallOptions): Promise<string>;
  /** The service's answer; rejected with 'AUTH_REFUSED' when the passcode is wrong. */
  checkPasscode(email: string, passcode: string, options?: CallOptions): Promise<string>;
  updatePassword(email: string, newPassword: string, passcode: string, options?: CallOptions):
    Promise<string>;
  /** Scores a password from 0 to STRENGTH_MAX. */
  passwordStrength(password: string): number;
  passwordValidate(password: string): 'acceptable' | 'too-short' | 'letters-only';
  /** Whether the text has the shape of an e-mail address. */
  checkEmail(email: string): boolean;
  /**
   * Once the calls made before it have settled, wipes the library's session
   * buffers and ends the library worker unless another call waits (a later
   * call of another client starts a new one). The client takes no more calls.
   */
  close(): Promise<void>;
}

// The module's functions are those of a default client, made at the first
// call from what configure() and setTransport() gave.

/** The default client's library, before its first call (see ClientOptions.library). */
export function configure(options: { library?: string }): void;

export function login(email: string, password: string, options?: CallOptions): Promise<Session>;
export function register(email: string, password: string, options?: CallOptions):
  Promise<Session>;
export function parseLoginResponse(json: string, options?: CallOptions): Promise<Session>;
export function findUser(email: string, options?: CallOptions): Promise<string>;
export function sendPasscode(email: string, options?: CallOptions): Promise<string>;
export function checkPasscode(email: string, passcode: string, options?: CallOptions):
  Promise<string>;
export function updatePassword(email: string, newPassword: string, passcode: string,
  options?: CallOptions): Promise<string>;

/**
 * Installs the default client's transport for the calls made from now on;
 * null goes back to the built-in one (libcurl).
 */
export function setTransport(transport: Transport | null): void;

/** Closes the default client (see Client.close); a later call makes a new one. */
export function close(): Promise<void>;

export function passwordStrength(password: string): number;
export function passwordValidate(password: string): 'acceptable' | 'too-short' | 'letters-only';
export function checkEmail(email: string): boolean;

export const STRENGTH_MAX: number;
/** The time a JavaScript transport has for one request, in milliseconds. */
export const TRANSPORT_TIME_LIMIT_MS: number;
/** The bytes of a transport's answer that are kept. */
export const KEPT_ANSWER_BYTES: number;
/** The header's macros, under their names without the AUTH_CLIENT_ prefix. */
export const codes: {
  readonly OK: number; readonly REFUSED: number; readonly FAILURE: number;
  readonly ERROR_SIZE: number; readonly RESULT_SIZE: number; readonly TOKEN_SIZE: number;
  readonly USER_ID_SIZE: number; readonly CREDENTIALS_BODY_SIZE: number;
  readonly FIND_USER_BODY_SIZE: number; readonly URL_SIZE: number; readonly KIND_NONE: number;
  readonly KIND_ARGUMENT: number; readonly KIND_NETWORK: number; readonly KIND_TIMEOUT: number;
  readonly KIND_TLS: number; readonly KIND_CERTIFICATE: number; readonly KIND_STATUS: number;
  readonly KIND_ANSWER: number; readonly KIND_TRANSPORT: number; readonly KIND_CANCELLED: number;
  readonly KIND_INTERNAL: number; readonly TIMEOUT_SECONDS: number;
  readonly MAX_REDIRECTS: number; readonly STRENGTH_MAX: number;
  readonly PASSWORD_MIN_LENGTH: number; readonly PASSWORD_ACCEPTABLE: number;
  readonly PASSWORD_TOO_SHORT: number; readonly PASSWORD_LETTERS_ONLY: number;
  readonly EMAIL_PLAUSIBLE: number; readonly EMAIL_INVALID: number;
};
