#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The C++ example host against the stand-in service, through the library's
built-in HTTPS backend.

    cpp-host-test.py PATH-TO-CPP-HOST   (inside tests/fixtures/sandbox.sh)
"""
import re
import subprocess
import sys
import unittest

import standin_control

HOST = None


class CppHost(unittest.TestCase):
    def test_register_and_log_in(self):
        standin_control.reset()
        cases = [  # args, standard input, status, lines
            (["--register", "ada@example.com"], "correct-horse-7\n", 0,
             ["result: 0", 'error: ""', 'user id: "u-1"']),
            (["ada@example.com"], "correct-horse-7\n", 0, ["result: 0", 'user id: "u-1"']),
            (["ada@example.com"], "wrong-one\n", 1,
             ["result: 1", 'error: "wrong e-mail or password"']),
            (["ada@unavailable.test"], "correct-horse-7\n", 2,
             ["result: -1", 'error: "LogIn: unexpected HTTP 500"']),
            (["ada@example.com"], "", 66, []),
            (["--register"], "correct-horse-7\n", 64, []),
        ]
        for args, stdin, status, lines in cases:
            with self.subTest(args=args, stdin=stdin):
                run = subprocess.run([HOST, *args], input=stdin, capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                for line in lines:
                    self.assertIn(line, run.stdout.splitlines())
                self.assertNotRegex(run.stdout, r"[0-9a-f]{32}")  # the token never whole
                if status == 0:
                    self.assertRegex(run.stdout, r"(?m)^token: [0-9a-f]{4}\.\.\. \(32 characters\)$")
        # The built-in backend did the HTTP (libcurl sends Accept: */*).
        records = standin_control.requests()
        self.assertEqual(len(records), 5)
        for record in records:
            self.assertIn(["Accept", "*/*"], record["headers"])

    def test_help_is_asked_for_and_given(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag):
                run = subprocess.run([HOST, flag], input="", capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(run.stdout.startswith("Usage: cpp-host [--register] EMAIL"))
                self.assertIn("Exit status:", run.stdout)


if __name__ == "__main__":
    HOST = sys.argv.pop(1)
    unittest.main()
