// SPDX-License-Identifier: MIT
// Run by Node.js in a project where the packed auth-client was installed
// with npm: the package loads the library, scores a password locally and
// talks to the service.
//   node node-probe.cjs standin   inside the sandbox: registers and logs in
//   node node-probe.cjs offline   without a network, the library found by its
//                                 SONAME: a login fails as a network failure
//                                 with libcurl's own words (asked of the
//                                 libcurl at hand), and the library loaded is
//                                 the one installed under /usr
'use strict';
const fs = require('node:fs');
const client = require('auth-client');

const failures = [];
const expect = (ok, message) => { if (!ok) failures.push(message); };

async function main(mode) {
  expect(require.resolve('auth-client').includes('/node_modules/auth-client/'),
    `auth-client comes from ${require.resolve('auth-client')}`);
  expect(client.passwordStrength('Ab1-xyz') === 5, 'a strong password does not score 5');
  if (mode === 'standin') {
    const session = await client.register('ada@example.com', 'correct-horse-7');
    expect(/^[0-9a-f]{32}$/.test(session.token) && session.userId === 'u-1',
      `registration gave ${JSON.stringify(session)}`);
  } else {
    const koffi = require('koffi');
    const strerror = koffi.load('libcurl.so.4').func('const char *curl_easy_strerror(int)');
    const words = [7, 6].map((code) => strerror(code)); // refused, or no such name
    const error = await client.login('ada@example.com', 'pw').then(() => null, (e) => e);
    expect(error instanceof client.AuthError && error.code === 'AUTH_NETWORK' &&
      error.status === null && words.some((text) => error.message.includes(text)),
      `login gave ${error && error.code} ${error && error.message}, expected AUTH_NETWORK ` +
      `and one of ${words.join(' | ')}`);
    const loaded = fs.readFileSync('/proc/self/maps', 'utf8').match(/\/\S*libauth-client\.so\S*/g);
    expect(loaded !== null && loaded.every((file) => file.startsWith('/usr/lib/')),
      `the library loaded is ${loaded}`);
  }
  await client.close();
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  if (failures.length > 0) process.exit(1);
  console.log(`the packed Node.js package works (${mode}, Node ${process.version})`);
}

main(process.argv[2]);
