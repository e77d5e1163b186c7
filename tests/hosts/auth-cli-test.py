#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""auth-cli against the stand-in service: secrets on standard input or typed
on a pseudo-terminal, the printed outcome and the exit statuses.

    auth-cli-test.py PATH-TO-AUTH-CLI    (run inside tests/fixtures/sandbox.sh)
"""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

import standin_control

CLI = None
FULL_TOKEN = re.compile(r"[0-9a-f]{32}")  # the stand-in's tokens
SUBCOMMANDS = ["login", "register", "find-user", "send-passcode", "check-passcode",
               "update-password", "password-strength", "validate-password", "check-email"]
# Those that read a password or passcode, and those that print a token.
READ_SECRETS = {"login", "register", "check-passcode", "update-password", "password-strength",
                "validate-password"}
SHOW_TOKEN = {"login", "register"}
LOCAL_CHECKS = {"password-strength", "validate-password", "check-email"}


def cli(*args, stdin=""):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True)


class Base(unittest.TestCase):
    def setUp(self):
        standin_control.reset()

    def register(self, email, password):
        run = cli("register", email, stdin=password + "\n")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def check(self, run, status, *lines):
        """The exit status, and each of `lines` as a whole line of the output."""
        self.assertEqual(run.returncode, status, run.stdout + run.stderr)
        for line in lines:
            self.assertIn(line, run.stdout.splitlines(), run.stdout)


class Help(Base):
    def test_overall_help_lists_every_subcommand_and_the_exit_statuses(self):
        for flag in ("--help", "-h"):
            run = cli(flag)
            self.assertEqual(run.returncode, 0)
            for name in SUBCOMMANDS:
                self.assertRegex(run.stdout, r"(?m)^  %s\b" % re.escape(name))
            self.assertEqual(run.stdout.count("Exit status:"), 1)
            for status in ("1 refused by the service", "64 bad command", "66 a password",
                           "70 internal error", "130 the request was cancelled with Ctrl-C"):
                self.assertIn(status, " ".join(run.stdout.split()))

    def test_each_subcommand_has_its_own_help(self):
        for name in SUBCOMMANDS:
            with self.subTest(name):
                run = cli(name, "--help")
                self.assertEqual(run.returncode, 0)
                self.assertTrue(run.stdout.startswith("Usage: auth-cli " + name), run.stdout)
                # One exit-status block, and only what applies to this subcommand.
                self.assertEqual(run.stdout.count("Exit status:"), 1, run.stdout)
                self.assertIn("Exit status: 0", run.stdout)
                self.assertIn("64 bad command line", run.stdout)
                reads = name in READ_SECRETS
                self.assertEqual("never taken from the command line" in run.stdout, reads)
                self.assertEqual(bool(re.search(r"(?m)^  66 ", run.stdout)), reads)
                self.assertEqual("--show-token" in run.stdout, name in SHOW_TOKEN)
                self.assertEqual("130 the request was cancelled" in run.stdout,
                                 name not in LOCAL_CHECKS)
        self.assertEqual(standin_control.requests(), [])

    def test_version_names_the_library_and_the_service_addresses(self):
        run = cli("--version")
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertRegex(lines[0], r"^auth-cli, built with auth-client \d+\.\d+\.\d+$")
        # The sandbox's stand-in listens where this build sends its requests.
        self.assertEqual(lines[1:], ["account service: " + os.environ["STANDIN_ACCOUNT"],
                                     "AAA service:     " + os.environ["STANDIN_AAA"]])


class CommandLine(Base):
    def test_secrets_and_other_mistakes_on_the_command_line_are_refused(self):
        cases = [
            ["login", "ada@example.com", "hunter2"],
            ["login", "--password=hunter2", "ada@example.com"],
            ["login", "-p", "hunter2", "ada@example.com"],
            ["register", "ada@example.com", "hunter2"],
            ["check-passcode", "ada@example.com", "hunter2"],
            ["update-password", "ada@example.com", "hunter2", "123456"],
            ["validate-password", "hunter2"],
            ["password-strength", "--password", "hunter2"],
            ["find-user", "--show-token", "ada@example.com"],
            ["login"],
            ["no-such-subcommand"],
            [],
        ]
        for args in cases:
            with self.subTest(args):
                # Standard input holds a password, so a tool that fell back
                # to it would go ahead and send something.
                run = cli(*args, stdin="correct-horse-7\n")
                self.assertEqual(run.returncode, 64, run.stdout + run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertNotIn("hunter2", run.stderr)
        self.assertEqual(standin_control.requests(), [])

    def test_refusal_names_where_secrets_come_from(self):
        run = cli("login", "ada@example.com", "hunter2")
        self.assertIn("never taken from the command line", run.stderr)

    def test_an_unknown_option_is_named_when_it_looks_like_one(self):
        cases = [  # the word, whether it is named
            ("--frobnicate", True),
            ("-x", True),
            ("--password=hunter2", False),  # may be a secret: never echoed
            ("-hunter2", False),
        ]
        for word, named in cases:
            with self.subTest(word):
                run = cli("find-user", word, "ada@example.com")
                self.assertEqual(run.returncode, 64)
                self.assertEqual(f'unknown option "{word}"' in run.stderr, named, run.stderr)
                if not named:
                    self.assertNotIn(word, run.stderr)
        self.assertEqual(standin_control.requests(), [])


class Account(Base):
    def test_register_then_login_shows_a_masked_token_and_the_user_id(self):
        for args in (["register", "ada@example.com"], ["login", "ada@example.com"]):
            with self.subTest(args):
                run = cli(*args, stdin="correct-horse-7\n")
                self.check(run, 0, "result: 0", 'error: ""', 'user id: "u-1"')
                self.assertRegex(run.stdout, r"(?m)^token: [0-9a-f]{4}\.\.\. \(32 characters\)$")
                self.assertNotRegex(run.stdout, FULL_TOKEN)
        posted = [r["body_b64"] for r in standin_control.requests()]
        self.assertEqual(len(set(posted)), 1)  # the same e-mail and password each time

    def test_show_token_prints_the_token_the_service_issued(self):
        self.register("ada@example.com", "correct-horse-7")
        run = cli("login", "--show-token", "ada@example.com", stdin="correct-horse-7\n")
        self.check(run, 0, "result: 0")
        self.assertRegex(run.stdout, r'(?m)^token: "[0-9a-f]{32}"$')

    def test_outcomes_map_to_exit_statuses(self):
        self.register("ada@example.com", "correct-horse-7")
        cases = [  # args, standard input, status, lines
            (["login", "ada@example.com"], "wrong-one\n", 1,
             ["result: 1", 'error: "wrong e-mail or password"']),
            (["register", "ada@example.com"], "other-pw-1\n", 1,
             ["result: 1", 'error: "an account with this e-mail address already exists"']),
            (["login", "ada@unavailable.test"], "correct-horse-7\n", 2,
             ["result: -1", 'error: "LogIn: unexpected HTTP 500"']),
            (["login", "ada@example.com"], "\n", 2,
             ["result: -1", 'error: "password is required"']),
            # Without a line end the password is taken as it is.
            (["login", "ada@example.com"], "correct-horse-7", 0, ["result: 0"]),
            # Only the line end is taken off: a trailing space is part of it.
            (["login", "ada@example.com"], "correct-horse-7 \n", 1, ["result: 1"]),
        ]
        for args, stdin, status, lines in cases:
            with self.subTest(args=args, stdin=stdin):
                run = cli(*args, stdin=stdin)
                self.check(run, status, *lines)
                if status != 0:
                    self.assertNotIn("token:", run.stdout)

    def test_unreadable_secrets_end_with_status_66_and_send_nothing(self):
        for stdin in ("", "x" * 5000 + "\n"):
            with self.subTest(length=len(stdin)):
                run = cli("login", "ada@example.com", stdin=stdin)
                self.assertEqual(run.returncode, 66, run.stderr)
                self.assertEqual(run.stdout, "")
        self.assertEqual(standin_control.requests(), [])


class Interrupt(Base):
    """Ctrl-C while a request waits for the service ends it at once."""

    def test_ctrl_c_cancels_the_request_and_exits_with_130(self):
        standin_control.script([{"delay": 60, "body": '{"token":"late"}'}])
        proc = subprocess.Popen([CLI, "login", "--show-token", "ada@example.com"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        proc.stdin.write("correct-horse-7\n")
        proc.stdin.close()
        deadline = time.monotonic() + 20
        while not standin_control.requests() and time.monotonic() < deadline:
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=20)
        out, err = proc.stdout.read(), proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        self.assertEqual(proc.returncode, 130, out + err)
        self.assertEqual(err, "auth-cli: cancelled\n")
        self.assertEqual(out, "")

    def test_ctrl_c_before_the_request_ends_the_tool_as_before(self):
        # Waiting for the password on a pipe: nothing to cancel yet.
        proc = subprocess.Popen([CLI, "login", "ada@example.com"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(proc.stdin.close)
        time.sleep(0.3)
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertEqual(standin_control.requests(), [])


class Recovery(Base):
    def test_forgot_password_flow(self):
        email = "ada@example.com"
        self.register(email, "correct-horse-7")
        self.check(cli("find-user", email), 0, "result: 0", 'error: ""')
        self.check(cli("find-user", "nobody@example.com"), 1, "result: 1")
        # A refusal ends with status 1 in every subcommand, also where the
        # library reports it as -1.
        self.check(cli("send-passcode", "nobody@example.com"), 1,
                   "result: -1", 'error: "SentPassCode: HTTP 400"')
        self.check(cli("send-passcode", email), 0, "result: 0")
        passcode = standin_control.last_passcode(email)
        self.assertIsNotNone(passcode)
        self.check(cli("check-passcode", email, stdin="000000x\n"), 1, "result: 1")
        self.check(cli("check-passcode", email, stdin=passcode + "\n"), 0, "result: 0")
        self.check(cli("update-password", email, stdin="battery-9\n" + "000000x\n"), 1,
                   "result: -1", 'error: "UpdatePassword: HTTP 400"')
        self.check(cli("update-password", email, stdin="battery-9\n" + passcode + "\n"), 0,
                   "result: 0")
        self.check(cli("login", email, stdin="correct-horse-7\n"), 1, "result: 1")
        self.check(cli("login", email, stdin="battery-9\n"), 0, "result: 0")

    def test_update_password_needs_both_lines(self):
        run = cli("update-password", "ada@example.com", stdin="battery-9\n")
        self.assertEqual(run.returncode, 66)
        self.assertEqual(standin_control.requests(), [])


class LocalChecks(Base):
    def test_checks_print_their_code_and_exit_with_pass_or_fail(self):
        cases = [  # args, standard input, status, line
            (["password-strength"], "Abcdef1!\n", 0, "strength: 5"),
            (["password-strength"], "abcdef\n", 0, "strength: 2"),
            (["password-strength"], "\n", 0, "strength: 0"),
            (["validate-password"], "abcde1\n", 0, "result: 0 (acceptable)"),
            (["validate-password"], "abc12\n", 1, "result: 1 (too short)"),
            (["validate-password"], "abcdefg\n", 1, "result: 2 (letters only)"),
            (["check-email", "a@b.c"], "", 0, "result: 0 (plausible)"),
            (["check-email", "a.b@c"], "", 1, "result: 1 (not an e-mail address)"),
        ]
        for args, stdin, status, line in cases:
            with self.subTest(args=args, stdin=stdin):
                self.check(cli(*args, stdin=stdin), status, line)
        self.assertEqual(standin_control.requests(), [])


class Terminal(Base):
    """Secrets typed on a (pseudo-)terminal: asked for, never echoed, and
    the terminal's echo back on afterwards however the tool ends."""

    def spawn(self, *args):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        # A process group of its own, like a shell's job: the kernel drops a
        # Ctrl-Z sent to an orphaned process group, which this test's own
        # group may be, depending on how the test run was started.
        proc = subprocess.Popen([CLI, *args], stdin=slave, stdout=subprocess.PIPE,
                                stderr=slave, text=True, process_group=0)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)  # first, should a test fail with it still running
        self.addCleanup(proc.stdout.close)
        return proc, master, slave

    def read_until(self, master, text, seen):
        while text not in seen:
            select.select([master], [], [])
            seen += os.read(master, 4096).decode()
        return seen

    def drain(self, master):
        seen = ""
        while select.select([master], [], [], 0)[0]:
            seen += os.read(master, 4096).decode()
        return seen

    def type_secrets(self, args, secrets):
        proc, master, slave = self.spawn(*args)
        screen = ""
        for prompt, secret in secrets:
            screen = self.read_until(master, prompt, screen)
            screen = screen.replace(prompt, "", 1)
            os.write(master, (secret + "\n").encode())
        out = proc.stdout.read()
        proc.wait()
        screen += self.drain(master)
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "echo left off")
        return proc.returncode, out, screen

    def test_typed_secrets_are_not_echoed(self):
        cases = [  # args, prompts and what is typed, status, output line
            (["register", "ada@example.com"],
             [("New password: ", "correct-horse-7"), ("New password again: ", "correct-horse-7")],
             0, "result: 0"),
            (["login", "ada@example.com"], [("Password: ", "correct-horse-7")], 0, "result: 0"),
            (["register", "bob@example.com"],
             [("New password: ", "correct-horse-7"), ("New password again: ", "correct-horse-8")],
             66, None),
            (["validate-password"], [("Password: ", "abcdefg")], 1, "result: 2 (letters only)"),
        ]
        for args, secrets, status, line in cases:
            with self.subTest(args):
                code, out, screen = self.type_secrets(args, secrets)
                self.assertEqual(code, status, out + screen)
                if line:
                    self.assertIn(line, out.splitlines())
                for _, secret in secrets:
                    self.assertNotIn(secret, screen)
                    self.assertNotIn(secret, out)
        self.assertEqual(len(standin_control.requests()), 3)  # register (with its login), login

    def test_interrupted_typing_puts_echo_back(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal_number):
                proc, master, slave = self.spawn("login", "ada@example.com")
                self.read_until(master, "Password: ", "")
                self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO)
                proc.send_signal(signal_number)
                proc.wait()
                self.assertEqual(proc.returncode, -signal_number)
                self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "echo left off")
        self.assertEqual(standin_control.requests(), [])

    def test_ctrl_z_stops_only_once_echo_is_back_on(self):
        self.register("ada@example.com", "correct-horse-7")
        proc, master, slave = self.spawn("login", "ada@example.com")
        self.read_until(master, "Password: ", "")
        proc.send_signal(signal.SIGTSTP)
        os.write(master, b"correct-horse-7\n")
        _, how = os.waitpid(proc.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(how))
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "stopped with echo off")
        unread = struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0" * 4))[0]
        self.assertEqual(unread, 0, "stopped before the password was read")
        proc.send_signal(signal.SIGCONT)
        self.assertIn("result: 0", proc.stdout.read().splitlines())
        self.assertEqual(proc.wait(), 0)
        self.assertNotIn("correct-horse-7", self.drain(master))


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
