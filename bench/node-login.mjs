// SPDX-License-Identifier: MIT
// COUNT logins through the Node.js package, as a host would await them one
// after the other: with the library's built-in transport, or with a
// transport written in JavaScript over Node's https client (one agent,
// trusting the test CA alone, no connection kept; TLS sessions resumed as
// the agent does by default, as the built-in transport resumes its own).
// One untimed login first: the first request of a process reads the CA
// bundle, and the package starts its worker.
//
//     node node-login.mjs builtin|transport COUNT EMAIL PASSWORD
//
// AUTH_CLIENT_NODE_PACKAGE names the package's folder, AUTH_CLIENT_LIBRARY
// the library. Prints the seconds the COUNT logins took; exits 1 if one
// brought no token.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const [mode, count, email, password] = process.argv.slice(2);
const client = await import(path.join(process.env.AUTH_CLIENT_NODE_PACKAGE, 'index.mjs'));

if (mode === 'transport') {
  const agent = new https.Agent({ ca: fs.readFileSync(process.env.STANDIN_CA), keepAlive: false });
  client.setTransport(({ method, url, body, contentType, signal }) =>
    new Promise((resolve, reject) => {
      const headers = contentType === null ? {} : { 'content-type': contentType };
      https.request(url, { method, agent, headers, signal }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode,
          body: Buffer.concat(chunks) }));
        response.on('error', reject);
      }).on('error', reject).end(body ?? undefined);
    }));
} else if (mode !== 'builtin') {
  console.error('usage: node-login.mjs builtin|transport COUNT EMAIL PASSWORD');
  process.exit(64);
}

const once = async () => {
  if ((await client.login(email, password)).token === '') {
    console.error('node-login: no token in the answer');
    process.exit(1);
  }
};
await once();
const start = process.hrtime.bigint();
for (let i = 0; i < Number(count); i += 1) await once();
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(seconds.toFixed(6));
await client.close();
