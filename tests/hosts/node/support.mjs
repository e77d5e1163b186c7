// SPDX-License-Identifier: MIT
// What the Node.js package's tests share: the package as the build staged it,
// the stand-in's control interface, and a transport doing HTTPS with Node's
// own client, trusting the test CA and nothing else.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

export const stage = process.env.AUTH_CLIENT_NODE_STAGE;
export const packageDir = path.join(stage, 'node_modules', 'auth-client');
export const client = await import(path.join(packageDir, 'index.mjs'));

async function control(method, target, body) {
  const answer = await fetch(process.env.STANDIN_CONTROL + target, { method, body });
  if (!answer.ok) throw new Error(`stand-in control ${target}: HTTP ${answer.status}`);
  const text = await answer.text();
  return text ? JSON.parse(text) : null;
}

/** Forgets accounts, passcodes, scripted answers and recorded requests. */
export const reset = () => control('POST', '/reset', '');
/** Queues answers that the stand-in gives instead of its service, in order. */
export const script = (...answers) => control('POST', '/script', JSON.stringify(answers));
/** The requests its service listeners received since the last reset. */
export const requests = () => control('GET', '/requests');

/** The last passcode the stand-in "mailed" to `email`. */
export function lastPasscode(email) {
  let code;
  for (const line of fs.readFileSync(process.env.STANDIN_MAILBOX, 'utf8').split('\n')) {
    const [to, sent] = line.split(' ');
    if (to === email) code = sent;
  }
  return code;
}

// The header the transport's requests carry, so that a test sees who sent them.
export const NODE_AGENT = 'auth-client-node-test';
export const byNode = (record) =>
  record.headers.some(([name, value]) => name.toLowerCase() === 'user-agent' && value === NODE_AGENT);

/** A transport over Node's https client that trusts `ca` (the test CA by default). */
export function httpsTransport(ca = fs.readFileSync(process.env.STANDIN_CA)) {
  const agent = new https.Agent({ ca, keepAlive: false });
  return ({ method, url, body, contentType, signal }) => new Promise((resolve, reject) => {
    const headers = { 'user-agent': NODE_AGENT };
    if (contentType !== null) headers['content-type'] = contentType;
    const request = https.request(url, { method, agent, headers, signal }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
      response.on('error', reject);
    });
    request.on('error', reject);
    request.end(body ?? undefined);
  });
}

/** The header's #define NAME VALUE lines with a number, by name. */
export function headerNumbers() {
  const numbers = {};
  const text = fs.readFileSync(process.env.AUTH_CLIENT_HEADER, 'utf8');
  for (const [, name, value] of text.matchAll(/^#define AUTH_CLIENT_(\w+) \(?(-?\d+)\)?$/gm)) {
    numbers[name] = Number(value);
  }
  return numbers;
}
