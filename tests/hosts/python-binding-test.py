#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python binding against the stand-in service: the ctypes binding, its
IO backend (HTTP done by Python, certificates checked) and the login script.

    python-binding-test.py LIBRARY PACKAGE-DIR EXAMPLE-DIR HEADER   (inside tests/fixtures/sandbox.sh)

PACKAGE-DIR holds the auth_client package; the installed copy is checked by
tests/install/.
"""
import base64
import ctypes
import gc
import json
import os
import re
import ssl
import subprocess
import sys
import unittest

import standin_control
from declarations import declared_functions

LIBRARY = PACKAGE_DIR = EXAMPLE_DIR = HEADER = None
FULL_TOKEN = re.compile(r"[0-9a-f]{32}")  # the stand-in's tokens


def script(*answers):
    import urllib.request
    request = urllib.request.Request(os.environ["STANDIN_CONTROL"] + "/script",
                                     data=json.dumps(answers).encode(), method="POST")
    urllib.request.urlopen(request, timeout=30).close()


def by_python(record):
    """True for a request that http.client made (libcurl sends Accept: */*)."""
    names = {name.lower(): value for name, value in record["headers"]}
    return names.get("accept-encoding") == "identity" and "accept" not in names


class LoginScript(unittest.TestCase):
    def setUp(self):
        standin_control.reset()

    def run_script(self, args, stdin, library_in_env=False):
        search = [PACKAGE_DIR, os.environ.get("PYTHONPATH", "")]
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, search)))
        if library_in_env:
            env["AUTH_CLIENT_LIBRARY"] = LIBRARY
        else:
            args = ["--library", LIBRARY, *args]
        return subprocess.run([sys.executable, os.path.join(EXAMPLE_DIR, "login.py"), *args],
                              input=stdin, capture_output=True, text=True, env=env)

    def test_register_and_log_in_with_the_python_backend(self):
        cases = [  # args, standard input, library from the environment, status, lines
            (["--register", "ada@example.com"], "correct-horse-7\n", False, 0,
             ["result: 0", "error: ''", "user id: 'u-1'"]),
            (["ada@example.com"], "correct-horse-7\n", True, 0, ["result: 0", "user id: 'u-1'"]),
            (["ada@example.com"], "wrong-one\n", False, 1,
             ["result: 1", "error: 'wrong e-mail or password'"]),
            (["ada@unavailable.test"], "correct-horse-7\n", False, 2,
             ["result: -1", "error: 'LogIn: unexpected HTTP 500'"]),
            (["ada@example.com"], "", False, 66, []),
            ([], "correct-horse-7\n", False, 64, []),
        ]
        for args, stdin, in_env, status, lines in cases:
            with self.subTest(args=args, stdin=stdin):
                run = self.run_script(args, stdin, in_env)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                for line in lines:
                    self.assertIn(line, run.stdout.splitlines())
                self.assertNotRegex(run.stdout + run.stderr, FULL_TOKEN)
                if status == 0:
                    self.assertRegex(run.stdout, r"(?m)^token: [0-9a-f]{4}\.\.\. \(32 characters\)$")
        records = standin_control.requests()
        self.assertEqual(len(records), 5)  # register (and its login), three logins
        for record in records:
            self.assertTrue(by_python(record), record["headers"])

    def test_help_is_asked_for_and_given(self):
        run = self.run_script(["--help"], "")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("shows the session", " ".join(run.stdout.split()))


class Binding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.client = AuthClient.load(LIBRARY)

    def setUp(self):
        standin_control.reset()
        self.io = PythonIO()
        self.client.install_io(self.io)
        self.client.cleanup()

    def tearDown(self):
        self.client.install_io(None)
        self.assertEqual(self.io.outstanding, set(), "texts handed out and never freed")
        self.assertEqual(self.io.foreign_frees, [])

    def test_every_function_of_the_header_is_declared(self):
        self.assertEqual(set(SIGNATURES), declared_functions(HEADER))

    def test_login_answer_reaches_the_getters(self):
        script({"body": json.dumps({"token": "tk-" + "7" * 40, "userId": "u-42", "x": 1})})
        self.assertEqual(self.client.login("ada@example.com", "pw\"1"), 0)
        self.assertEqual(self.client.token, "tk-" + "7" * 40)
        self.assertEqual(self.client.user_id, "u-42")
        self.assertEqual(self.client.last_error, "")
        [record] = standin_control.requests()
        self.assertTrue(by_python(record))
        self.assertEqual((record["method"], record["target"]), ("POST", "/api/User/LogIn"))
        self.assertIn(["Content-Type", "application/json"], record["headers"])
        self.assertEqual(base64.b64decode(record["body_b64"]),
                         b'{"u":"ada@example.com","p":"pw\\"1"}')

    def test_recovery_requests_and_statuses(self):
        email = "a+b@example.com"
        self.assertEqual(self.client.register(email, "correct-horse-7"), 0)
        self.assertEqual(self.client.find_user(email), 0)
        self.assertEqual(self.client.find_user("nobody@example.com"), 1)
        self.assertEqual(self.client.send_passcode(email), 0)
        passcode = standin_control.last_passcode(email)
        self.assertEqual(self.client.check_passcode(email, passcode), 0)
        self.assertEqual(self.client.update_password(email, "battery-9", passcode), 0)
        self.assertEqual(self.client.login(email, "battery-9"), 0)
        gets = [r["target"] for r in standin_control.requests() if r["method"] == "GET"]
        self.assertEqual(gets, ["/api/AAA/SentPassCode?username=a%2Bb%40example.com",
                                "/api/AAA/CheckPassCode?username=a%2Bb%40example.com"
                                "&passcode=" + passcode])

    def test_no_exchange_reaches_an_unchecked_or_plain_server(self):
        cases = [  # URL, what the error says
            (os.environ["STANDIN_UNTRUSTED"] + "/api/User/LogIn", "CERTIFICATE_VERIFY_FAILED"),
            (os.environ["STANDIN_PLAIN"] + "/api/User/LogIn", "only https URLs"),
            ("ftp://127.0.0.1/api/User/LogIn", "only https URLs"),
        ]
        table = self.io.table
        for url, says in cases:
            with self.subTest(url):
                body, error = ctypes.c_void_p(), ctypes.c_void_p()
                status = ctypes.c_int64(-1)
                rc = table.http_post(None, url.encode(), b"{}", b"application/json",
                                     ctypes.byref(body), ctypes.byref(status),
                                     ctypes.byref(error))
                self.assertEqual((rc, status.value, body.value), (1, -1, None))
                self.assertIn(says, ctypes.string_at(error.value).decode())
                table.free_buf(None, error.value)
        self.assertEqual(standin_control.requests(), [])

    def test_certificate_failure_through_the_library(self):
        self.io.context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)  # trusts no CA
        self.assertEqual(self.client.login("ada@example.com", "pw"), -1)
        self.assertIn("CERTIFICATE_VERIFY_FAILED", self.client.last_error)
        self.assertEqual(standin_control.requests(), [])

    def test_answers_the_backend_shapes(self):
        plain = os.environ["STANDIN_PLAIN"]
        cases = [  # scripted answer, result, last error, length of auth_result()
            ({"status": 307, "headers": {"Location": plain + "/api/User/LogIn"}}, -1,
             "LogIn: unexpected HTTP 307", 0),
            ({"status": 500, "stream_bytes": 100000}, -1, "LogIn: unexpected HTTP 500", 65535),
            ({"status": 200, "body": "not json"}, 0, "", 8),
            ({"status": 204}, -1, "LogIn: unexpected HTTP 204", 0),
        ]
        for answer, code, error, kept in cases:
            with self.subTest(answer):
                standin_control.reset()
                script(answer)
                self.assertEqual(self.client.login("ada@example.com", "pw"), code)
                self.assertEqual(self.client.last_error, error)
                self.assertEqual(len(self.client.result), kept)
                self.assertEqual(self.client.token, "")
                self.assertEqual(len(standin_control.requests()), 1)  # no redirect followed

    def test_installed_table_outlives_the_callers_references(self):
        self.client.install_io(PythonIO())
        gc.collect()
        script({"body": '{"token":"tk-1"}'})
        self.assertEqual(self.client.login("ada@example.com", "pw"), 0)
        self.assertEqual(self.client.token, "tk-1")
        self.assertTrue(by_python(standin_control.requests()[0]))

    def test_none_brings_the_built_in_backend_back(self):
        self.client.install_io(None)
        script({"body": '{"token":"tk-2"}'})
        self.assertEqual(self.client.login("ada@example.com", "pw"), 0)
        self.assertEqual(self.client.token, "tk-2")
        self.assertFalse(by_python(standin_control.requests()[0]))


if __name__ == "__main__":
    LIBRARY, PACKAGE_DIR, EXAMPLE_DIR, HEADER = sys.argv[1:5]
    del sys.argv[1:5]
    sys.path.insert(0, PACKAGE_DIR)
    from auth_client import SIGNATURES, AuthClient, PythonIO
    unittest.main()
