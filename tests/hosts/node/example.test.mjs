// SPDX-License-Identifier: MIT
// examples/node/login.mjs, run as the README runs it: from the build's
// staged folder, where it imports the package by name.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { reset, stage } from './support.mjs';

const FULL_TOKEN = /[0-9a-f]{32}/; // the stand-in's tokens, never shown whole

test('the login example registers, logs in, and says why it could not', async () => {
  await reset();
  const library = process.env.AUTH_CLIENT_LIBRARY;
  const cases = [ // arguments, standard input, library from the environment, status, lines
    [['--register', 'ada@example.com'], 'correct-horse-7\n', false, 0, ['  user id     : "u-1"']],
    [['ada@example.com'], 'correct-horse-7\n', true, 0, ['  user id     : "u-1"']],
    [['ada@example.com'], 'wrong-one\n', false, 1, ['refused: wrong e-mail or password']],
    [['ada@unavailable.test'], 'correct-horse-7', false, 2,
      ['failed: LogIn: unexpected HTTP 500']],
    [['ada@example.com'], '', false, 66, []],
    [[], 'correct-horse-7\n', false, 64, []],
    [['--help'], '', false, 0, []],
  ];
  for (const [args, input, fromEnvironment, status, lines] of cases) {
    const env = { ...process.env };
    delete env.AUTH_CLIENT_LIBRARY;
    if (fromEnvironment) env.AUTH_CLIENT_LIBRARY = library;
    else args.unshift('--library', library);
    const run = spawnSync(process.execPath, [path.join(stage, 'login.mjs'), ...args],
      { input, env, encoding: 'utf8' });
    const shown = run.stdout + run.stderr;
    assert.equal(run.status, status, `${args.join(' ')}: ${shown}`);
    for (const line of lines) assert.ok(run.stdout.split('\n').includes(line), shown);
    assert.doesNotMatch(shown, FULL_TOKEN);
    if (status === 0 && !args.includes('--help')) {
      assert.match(run.stdout, /^  token       : [0-9a-f]{4}\.\.\. \(32 characters\)$/m);
    }
  }
});
