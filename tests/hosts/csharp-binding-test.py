#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The C# binding and host under Mono, against the stand-in service: the
binding's own tests (binding-tests.exe) and the example host (login.exe)
run as its users would run it.

    csharp-binding-test.py MONO CSHARP-DIR HEADER   (inside tests/fixtures/sandbox.sh)

CSHARP-DIR holds AuthClient.dll, login.exe and binding-tests.exe; the
library is found through LD_LIBRARY_PATH. Mono's TLS trusts the certificates
of its own store, not the system's CA bundle, so the test CA goes into a
user store of a scratch configuration directory with cert-sync, as a user
would add a CA.
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import standin_control

MONO = CSHARP_DIR = HEADER = None
CONFIG_HOME = tempfile.TemporaryDirectory()
FULL_TOKEN = re.compile(r"[0-9a-f]{32}")  # the stand-in's tokens


def mono_env():
    return dict(os.environ, XDG_CONFIG_HOME=CONFIG_HOME.name)


def script(*answers):
    import urllib.request
    request = urllib.request.Request(os.environ["STANDIN_CONTROL"] + "/script",
                                     data=json.dumps(answers).encode(), method="POST")
    urllib.request.urlopen(request, timeout=30).close()


class BindingTests(unittest.TestCase):
    def test_the_binding_passes_its_own_tests(self):
        run = subprocess.run([MONO, "--debug", os.path.join(CSHARP_DIR, "binding-tests.exe"), HEADER],
                             capture_output=True, text=True, env=mono_env())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("all passed", run.stdout)


class LoadingTheLibrary(unittest.TestCase):
    """Where a client finds the library when the loader's path does not hold
    it: the path argument first, then AUTH_CLIENT_LIBRARY."""

    def load(self, args, library_variable, program="binding-tests.exe"):
        env = mono_env()
        env.pop("LD_LIBRARY_PATH")
        env.pop("AUTH_CLIENT_LIBRARY", None)
        if library_variable is not None:
            env["AUTH_CLIENT_LIBRARY"] = library_variable
        return subprocess.run([MONO, os.path.join(CSHARP_DIR, program), *args],
                              capture_output=True, text=True, env=env)

    def test_the_path_argument_then_the_variable(self):
        library = next(path for path in (os.path.join(folder, "libauth-client.so.1")
                                         for folder in os.environ["LD_LIBRARY_PATH"].split(":"))
                       if os.path.exists(path))
        missing = os.path.join(CONFIG_HOME.name, "libauth-client.so.1")
        cases = [  # path argument, AUTH_CLIENT_LIBRARY, loaded, the file named in the message
            ([library], None, True, None),
            ([library], missing, True, None),
            ([], library, True, None),
            ([missing], library, False, missing),
            ([], missing, False, missing),
        ]
        for args, variable, loaded, named in cases:
            with self.subTest(args=args, variable=variable):
                run = self.load(["--load", *args], variable)
                if loaded:
                    self.assertEqual((run.returncode, run.stdout), (0, "loaded: u-7\n"), run.stderr)
                else:
                    self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
                    for part in (named, "new AuthClient(library: PATH)", "AUTH_CLIENT_LIBRARY"):
                        self.assertIn(part, run.stdout)

    def test_the_host_says_what_is_missing(self):
        missing = os.path.join(CONFIG_HOME.name, "libauth-client.so.1")
        run = self.load(["ada@example.com"], missing, "login.exe")
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)  # one line, no stack trace
        self.assertIn(missing, run.stderr)
        self.assertIn("AUTH_CLIENT_LIBRARY", run.stderr)


class LoginHost(unittest.TestCase):
    def setUp(self):
        standin_control.reset()

    def login(self, args, stdin=""):
        return subprocess.run([MONO, os.path.join(CSHARP_DIR, "login.exe"), *args], input=stdin,
                              capture_output=True, text=True, encoding="utf-8", env=mono_env())

    def check(self, run, status, lines):
        self.assertEqual(run.returncode, status, run.stdout + run.stderr)
        for line in lines:
            self.assertIn(line, run.stdout.splitlines())
        self.assertNotRegex(run.stdout + run.stderr, FULL_TOKEN)

    def test_register_and_log_in(self):
        email, password = "zoë@exämple.com", "pässwörd-7€"
        cases = [  # args, standard input, status, lines
            (["--register", email], password + "\n", 0,
             ["e-mail check: plausible", "password check: acceptable", "password strength: 4/5",
              '  user id     : "u-1"']),
            ([email], password + "\n", 0, ['  user id     : "u-1"']),
            ([email], "wrong-one\n", 1, ['refused: "wrong e-mail or password"']),
            (["ada@unavailable.test"], "correct-horse-7\n", 2,
             ['failed: "LogIn: unexpected HTTP 500"']),
            # Mono matches certificates against host names only, and the
            # stand-in's address is 127.0.0.1.
            (["--https-io", email], password + "\n", 2,
             ['failed: "certificate not accepted (RemoteCertificateNameMismatch)"']),
            (["not-an-address"], "x\n", 1,
             ["e-mail check: not an e-mail address", 'refused: "wrong e-mail or password"']),
            ([email], "", 66, []),
            ([], password + "\n", 64, []),
            (["--bogus", email], password + "\n", 64, []),
        ]
        for args, stdin, status, lines in cases:
            with self.subTest(args=args, stdin=stdin):
                run = self.login(args, stdin)
                self.check(run, status, lines)
                if status == 0:
                    self.assertRegex(run.stdout, r"(?m)^  token       : [0-9a-f]{4}\.\.\. \(32 characters\)$")
        bodies = [base64.b64decode(r["body_b64"]) for r in standin_control.requests()
                  if r["target"] == "/api/User/Register"]
        self.assertEqual(bodies, [json.dumps({"u": email, "p": password}, ensure_ascii=False,
                                             separators=(",", ":")).encode("utf-8")])

    def test_non_ascii_token_and_user_id_come_out_whole(self):
        token = "tökén-€-日本語-" + "x" * 20
        script({"body": json.dumps({"token": token, "userId": "ü-1"}, ensure_ascii=False)})
        run = self.login(["ada@example.com"], "pw\n")
        self.check(run, 0, ["  token       : %s... (%d characters)" % (token[:4], len(token)),
                            '  user id     : "ü-1"'])

    def test_forgot_password_then_reset_it(self):
        email = "a+b@example.com"
        self.check(self.login(["--register", email], "correct-horse-7\n"), 0, ['  user id     : "u-1"'])
        self.check(self.login(["--forgot", email]), 0,
                   ['find user: {"found": true}', 'send passcode: {"sent": true}'])
        passcode = standin_control.last_passcode(email)
        self.assertIsNotNone(passcode)
        cases = [  # standard input, status, lines
            ("000000\nbattery-9\n" if passcode != "000000" else "111111\nbattery-9\n", 1,
             ['refused: "wrong passcode"']),
            (passcode + "\n", 66, []),
            (passcode + "\nbattery-9\n", 0,
             ["password check: acceptable", 'check passcode: {"valid": true}',
              'update password: {"updated": true}']),
        ]
        for stdin, status, lines in cases:
            with self.subTest(stdin=stdin):
                self.check(self.login(["--reset", email], stdin), status, lines)
        self.check(self.login([email], "battery-9\n"), 0, ['  user id     : "u-1"'])
        self.check(self.login(["--forgot", "nobody@example.com"]), 1, ['refused: "no such account"'])

    def test_help_is_asked_for_and_given(self):
        run = self.login(["--help"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("forgot-password flow", run.stdout)


if __name__ == "__main__":
    MONO, CSHARP_DIR, HEADER = sys.argv[1:4]
    del sys.argv[1:4]
    subprocess.run(["cert-sync", "--quiet", "--user", os.environ["STANDIN_CA"]], check=True,
                   env=mono_env(), stdout=subprocess.DEVNULL)
    unittest.main()
