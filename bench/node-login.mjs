// SPDX-License-Identifier: MIT
// Through the Node.js package, as a host would use it:
//
//   builtin|transport COUNT   COUNT logins awaited one after the other, by a
//       client with the library's built-in transport, or with a transport
//       written in JavaScript over Node's https client (one agent, trusting
//       the test CA alone, no connection kept; TLS sessions resumed as the
//       agent does by default, as the built-in transport resumes its own).
//       One untimed login first: the first request of a process reads the
//       CA bundle, and the package starts its worker. Prints the seconds the
//       COUNT logins took.
//   cancel COUNT   COUNT logins whose answer the stand-in holds back longer
//       than the library's time limit, each aborted through its signal once
//       the request has been waiting for its answer a while. Prints, in
//       seconds, the median and the largest time from abort() to the call's
//       rejection ("cancel-reject"), and to the end of a call queued behind
//       it, which runs once the library's cancelled call has returned
//       ("cancel-next": a parseLoginResponse, which sends nothing).
//
//     node node-login.mjs MODE COUNT EMAIL PASSWORD
//
// AUTH_CLIENT_NODE_PACKAGE names the package's folder, AUTH_CLIENT_LIBRARY
// the library; cancel needs the stand-in's control address, STANDIN_CONTROL.
// Exits 1 if a login brought no token.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const [mode, count, email, password] = process.argv.slice(2);
const { Client, codes } = await import(path.join(process.env.AUTH_CLIENT_NODE_PACKAGE,
  'index.mjs'));

function nodeTransport() {
  const agent = new https.Agent({ ca: fs.readFileSync(process.env.STANDIN_CA), keepAlive: false });
  return ({ method, url, body, contentType, signal }) => new Promise((resolve, reject) => {
    const headers = contentType === null ? {} : { 'content-type': contentType };
    https.request(url, { method, agent, headers, signal }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode,
        body: Buffer.concat(chunks) }));
      response.on('error', reject);
    }).on('error', reject).end(body ?? undefined);
  });
}

if (!['builtin', 'transport', 'cancel'].includes(mode)) {
  console.error('usage: node-login.mjs builtin|transport|cancel COUNT EMAIL PASSWORD');
  process.exit(64);
}
const client = new Client({ transport: mode === 'transport' ? nodeTransport() : null });

const once = async () => {
  if ((await client.login(email, password)).token === '') {
    console.error('node-login: no token in the answer');
    process.exit(1);
  }
};
await once();

const control = (target, body) => fetch(process.env.STANDIN_CONTROL + target,
  { method: body === undefined ? 'GET' : 'POST', body }).then((answer) => answer.json());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Aborts one held-back login: the seconds from abort() to its rejection, and
// to the end of the call queued behind it.
async function cancelOnce() {
  await control('/reset', '');
  await control('/script', JSON.stringify([{ status: 200, body: '{"token":"tk-late"}',
    delay: codes.TIMEOUT_SECONDS + 5 }]));
  const controller = new AbortController();
  const held = client.login(email, password, { signal: controller.signal });
  const next = client.parseLoginResponse('{"token":"tk-next"}');
  while ((await control('/requests')).length === 0) await sleep(5);
  await sleep(100); // the request is now waiting for its answer
  const start = process.hrtime.bigint();
  controller.abort();
  const seconds = () => Number(process.hrtime.bigint() - start) / 1e9;
  const [rejected, ended] = await Promise.all([
    held.then(() => { throw new Error('the held-back login was not cancelled'); },
      () => seconds()),
    next.then(() => seconds()),
  ]);
  return { rejected, ended };
}

if (mode === 'cancel') {
  const runs = [];
  for (let i = 0; i < Number(count); i += 1) runs.push(await cancelOnce());
  const line = (name, values) => {
    values.sort((a, b) => a - b);
    const median = values[Math.floor((values.length - 1) / 2)];
    console.log(`${name} ${median.toFixed(6)} ${values[values.length - 1].toFixed(6)}`);
  };
  line('node-cancel-reject', runs.map((run) => run.rejected));
  line('node-cancel-next', runs.map((run) => run.ended));
} else {
  const start = process.hrtime.bigint();
  for (let i = 0; i < Number(count); i += 1) await once();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(seconds.toFixed(6));
}
await client.close();
