#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Logs in through the auth-client package from Node.js and shows the session.
//
//     login.mjs [--library PATH] [--register] EMAIL
//
// The library is the file given with --library, or named by the environment
// variable AUTH_CLIENT_LIBRARY, or libauth-client.so.1 from the loader's
// search path. The password is asked for without echo on a terminal, or read
// as one line from standard input. Exit status: 0 logged in, 1 refused by the
// service, 2 failed, 64 bad command line, 66 no password.
import { parseArgs } from 'node:util';
import { AuthError, Client } from 'auth-client';

const usage = 'usage: login.mjs [--library PATH] [--register] EMAIL';

// One line of standard input, or null at its end; without echo on a terminal.
async function readPassword() {
  const input = process.stdin;
  if (input.isTTY) {
    process.stderr.write('Password: ');
    input.setRawMode(true);
  }
  const chunks = [];
  for await (const chunk of input) {
    chunks.push(chunk);
    const text = Buffer.concat(chunks).toString('utf8');
    const end = text.search(/[\r\n]/);
    if (end >= 0 || chunk.includes(3)) { // Enter, or Ctrl-C on a terminal
      if (input.isTTY) { input.setRawMode(false); process.stderr.write('\n'); }
      input.pause();
      return chunk.includes(3) ? null : text.slice(0, end);
    }
  }
  const text = Buffer.concat(chunks).toString('utf8');
  return text === '' ? null : text;
}

// A token is a credential: never shown whole.
const masked = (token) => `${token.slice(0, 4)}... (${token.length} characters)`;

async function main() {
  let options;
  try {
    options = parseArgs({
      options: {
        library: { type: 'string' },
        register: { type: 'boolean' },
        help: { type: 'boolean', short: 'h' },
      },
      allowPositionals: true,
    });
  } catch (error) {
    console.error(`${error.message}\n${usage}`);
    return 64;
  }
  const { values, positionals } = options;
  if (values.help) {
    console.log(`${usage}\nLogs in (after registering, with --register) and shows the session.`);
    return 0;
  }
  if (positionals.length !== 1) {
    console.error(usage);
    return 64;
  }
  const password = await readPassword();
  if (password === null) {
    console.error('login.mjs: no password on standard input');
    return 66;
  }
  const client = new Client({ library: values.library });
  const [email] = positionals;
  try {
    const session = await (values.register ? client.register(email, password) :
      client.login(email, password));
    // The session as examples/demo.c shows one.
    console.log(`  token       : ${masked(session.token)}`);
    console.log(`  user id     : "${session.userId}"`);
    return 0;
  } catch (error) {
    if (!(error instanceof AuthError)) throw error;
    console.log(`${error.code === 'AUTH_REFUSED' ? 'refused' : 'failed'}: ${error.message}`);
    return error.code === 'AUTH_REFUSED' ? 1 : 2;
  } finally {
    await client.close();
  }
}

process.exitCode = await main();
