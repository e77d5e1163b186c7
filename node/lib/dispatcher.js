// SPDX-License-Identifier: MIT
// The process's one dispatcher, on the main thread: it keeps the jobs of
// every client in the order they were made and hands them to the library
// worker one at a time (the library's calls must not overlap), answers the
// worker's transport requests through the transport of the job under way,
// and cancels a job whose signal aborts.
'use strict';

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { load } = require('./library.js');
const { KEPT_ANSWER_BYTES } = require('./limits.js');
const { ANSWERED, CANCEL, WORDS } = require('./control.js');

// Shared by every copy of this package that the main thread loads (two
// copies of the package in one application must not run two library workers
// side by side).
const STATE = Symbol.for('auth-client.dispatcher');

function state() {
  if (globalThis[STATE] === undefined) {
    globalThis[STATE] = {
      path: undefined, // the library's path: the first client of the main thread chose it
      worker: null,
      port: null,
      control: null, // the Int32Array shared with the worker (control.js)
      ids: 0,
      queue: [], // the jobs not yet handed to the worker, oldest first
      current: null, // the job the worker has
      requests: new Map(), // a transport's request under way -> { job, controller }
    };
  }
  return globalThis[STATE];
}

function startWorker(s) {
  const { port1, port2 } = new MessageChannel();
  const shared = new SharedArrayBuffer(WORDS * Int32Array.BYTES_PER_ELEMENT);
  const worker = new Worker(path.join(__dirname, 'worker.js'), {
    workerData: { path: s.path, port: port2, control: shared },
    transferList: [port2],
  });
  worker.on('message', (reply) => settle(s, worker, reply));
  worker.on('error', (error) => fail(s, worker, error));
  worker.on('exit', (status) => fail(s, worker,
    new Error(`auth-client: the library worker exited (status ${status})`)));
  port1.on('message', (request) => answerRequest(s, request));
  port1.unref();
  s.worker = worker;
  s.port = port1;
  s.control = new Int32Array(shared);
}

function stopWorker(s) {
  const { worker } = s;
  s.worker = null;
  s.port.close();
  for (const { controller } of s.requests.values()) controller.abort();
  s.requests.clear();
  return worker.terminate();
}

function fail(s, worker, error) {
  if (s.worker !== worker) return;
  const jobs = [s.current, ...s.queue].filter((job) => job !== null);
  s.current = null;
  s.queue = [];
  stopWorker(s);
  for (const job of jobs) finish(job, () => job.reject(error));
}

// Settles a job once: the first of its reply, its abort or a failure.
function finish(job, outcome) {
  if (job.settled) return;
  job.settled = true;
  job.signal?.removeEventListener('abort', job.onAbort);
  outcome();
}

/**
 * Queues a job of a client: `op` with `args` through `transport` (a
 * function, or null for the built-in one), cancelled when `signal` aborts.
 * Resolves to the worker's reply; rejects with the signal's reason when it
 * aborts first.
 */
function submit(op, args, transport, signal) {
  const s = state();
  if (signal?.aborted) return Promise.reject(signal.reason); // nothing is sent
  return new Promise((resolve, reject) => {
    s.ids = (s.ids % 0x7fffffff) + 1; // an Int32 of the shared memory, never 0
    const job = { id: s.ids, op, args, transport, signal, resolve, reject, settled: false };
    if (signal) {
      job.onAbort = () => cancel(s, job);
      signal.addEventListener('abort', job.onAbort, { once: true });
    }
    s.queue.push(job);
    next(s);
  });
}

// Hands the oldest queued job to the worker, once it has none.
function next(s) {
  if (s.current !== null) return;
  const job = s.queue.shift();
  if (job === undefined) {
    if (s.worker !== null) s.worker.unref(); // the process may end
    return;
  }
  if (s.worker === null) {
    try {
      startWorker(s);
    } catch (error) {
      finish(job, () => job.reject(error));
      next(s);
      return;
    }
  }
  s.current = job;
  s.worker.ref(); // a call under way keeps the process alive
  s.worker.postMessage({ id: job.id, op: job.op, args: job.args,
    javascript: job.transport !== null });
}

function settle(s, worker, reply) {
  const job = s.current;
  if (s.worker !== worker || job === null || job.id !== reply.id) return;
  s.current = null;
  finish(job, () => job.resolve(reply));
  next(s);
}

// An aborted job rejects at once with the signal's reason. A queued one is
// dropped; the one under way is ended through auth_cancel(), and the wait of
// its JavaScript transport, if any, at once.
function cancel(s, job) {
  finish(job, () => job.reject(job.signal.reason));
  const queued = s.queue.indexOf(job);
  if (queued >= 0) {
    s.queue.splice(queued, 1);
    return;
  }
  if (s.current !== job) return;
  Atomics.store(s.control, CANCEL, job.id);
  for (const [id, request] of s.requests) {
    if (request.job === job) {
      s.requests.delete(id);
      request.controller.abort(job.signal.reason);
    }
  }
  Atomics.add(s.control, ANSWERED, 1);
  Atomics.notify(s.control, ANSWERED);
  interrupt(s, job);
}

// auth_cancel() ends the call under way, if one is; between the worker's
// taking the job and the library's starting the call it finds none, so it is
// asked again until the job's reply comes. No other job can be under way
// meanwhile: the next one is handed over only after this one's reply.
function interrupt(s, job) {
  if (s.current !== job) return;
  if (load(s.path).auth_cancel() === 1) return;
  setTimeout(interrupt, 1, s, job);
}

// A request from the library worker, answered through the transport of the
// job it serves.
async function answerRequest(s, request) {
  const { id, gaveUp } = request;
  if (gaveUp) {
    // The library stopped waiting: the request ran out of time.
    s.requests.get(id)?.controller.abort(
      new DOMException('the request ran out of time', 'TimeoutError'));
    s.requests.delete(id);
    return;
  }
  const job = s.current;
  const body = request.body === null ? null : Buffer.from(request.body.buffer,
    request.body.byteOffset, request.body.byteLength);
  if (job === null || job.id !== request.job || job.settled) {
    body?.fill(0); // cancelled: the worker stops waiting by itself
    return;
  }
  const controller = new AbortController();
  const entry = { job, controller };
  s.requests.set(id, entry);
  let answer;
  try {
    const result = await job.transport({
      method: request.method, url: request.url, body, contentType: request.contentType,
      signal: controller.signal,
    });
    answer = { id, ...checkedAnswer(result) };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    answer = { id, error: message || 'JavaScript transport failed' };
  } finally {
    body?.fill(0); // the request's bytes hold the password
  }
  if (s.requests.get(id) !== entry) {
    answer.body?.fill(0);
    return; // too late: the worker gave up on it
  }
  s.requests.delete(id);
  s.port.postMessage(answer);
  answer.body?.fill(0); // posted as a copy
  Atomics.add(s.control, ANSWERED, 1);
  Atomics.notify(s.control, ANSWERED);
}

// What a transport answered, as the library takes it: an integer status and
// a copy of the body's bytes (at most the kept limit), or null. The copy has
// an ArrayBuffer of its own, since posting a typed array copies its whole
// buffer (Buffer.from() takes small ones from a pool shared by others).
function checkedAnswer(result) {
  if (result === null || typeof result !== 'object') {
    throw new TypeError('JavaScript transport answered without { status, body }');
  }
  const { status, body } = result;
  if (!Number.isSafeInteger(status) || status < 0) {
    throw new TypeError(`JavaScript transport answered an invalid status (${String(status)})`);
  }
  if (body === null || body === undefined) return { status, body: null };
  if (typeof body === 'string') {
    const bytes = Buffer.from(body, 'utf8');
    const kept = Uint8Array.from(bytes.subarray(0, KEPT_ANSWER_BYTES));
    bytes.fill(0);
    return { status, body: kept };
  }
  if (!(body instanceof Uint8Array)) {
    throw new TypeError('JavaScript transport answered a body that is not a string, ' +
      'a Uint8Array or null');
  }
  // The transport's own bytes stay as they are; the copy is the package's.
  return { status, body: Uint8Array.from(body.subarray(0, KEPT_ANSWER_BYTES)) };
}

/** Ends the worker once the jobs queued so far are done, when no later one waits. */
async function closeWorker(s) {
  if (s.worker === null || s.current !== null || s.queue.length > 0) return;
  await stopWorker(s);
}

module.exports = { state, submit, closeWorker };
