#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python binding against the stand-in service: sessions returned and
errors raised through the built-in transport and through one written in
Python (HTTP done by http.client, certificates checked), threads sharing a
client, the asyncio form, and the login script.

    python-binding-test.py LIBRARY PACKAGE-DIR EXAMPLE-DIR HEADER   (inside tests/fixtures/sandbox.sh)

PACKAGE-DIR holds the auth_client package; the installed copy is checked by
tests/install/.
"""
import asyncio
import base64
import copy
import ctypes
import gc
import json
import os
import pickle
import re
import select
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import standin_control
from declarations import declared_functions

if __name__ == "__main__":
    sys.path.insert(0, sys.argv[2])  # PACKAGE-DIR
import auth_client  # noqa: E402
from auth_client import (AnswerError, ArgumentError, AsyncClient, AuthError,  # noqa: E402
                         CancelledCallError, CertificateError, Client, FailureKind,
                         MockTransport, NetworkError, PasswordVerdict, PythonIO, Refused, Session,
                         StatusError, TLSError, TransportError, native)

LIBRARY = PACKAGE_DIR = EXAMPLE_DIR = HEADER = None
FULL_TOKEN = re.compile(r"[0-9a-f]{32}")  # the stand-in's tokens
GATE_SECONDS = 30  # how long a held request waits for its release before failing
# A call that waits behind one the cancelling did not end would wait for its
# time limit: the calls after a cancelled one must end well before that.
HELD_UP_SECONDS = native.TIMEOUT_SECONDS / 2
STALLED = {"delay": 600, "body": '{"token":"tk-late"}'}  # an answer that never comes in time


def script(*answers):
    import urllib.request
    request = urllib.request.Request(os.environ["STANDIN_CONTROL"] + "/script",
                                     data=json.dumps(answers).encode(), method="POST")
    urllib.request.urlopen(request, timeout=30).close()


def wait_for_requests(count):
    """Waits until the stand-in has received `count` requests."""
    deadline = time.monotonic() + GATE_SECONDS
    while len(standin_control.requests()) < count:
        if time.monotonic() > deadline:
            raise AssertionError("the stand-in never got request %d" % count)
        time.sleep(0.01)


def redirect_to(base):
    return {"status": 307, "headers": {"Location": base + "/api/User/LogIn"}}


def in_child(work):
    """Runs work() in a child made by os.fork() and returns what it returned
    (or raises what it raised, as a text); fails when the child hangs."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(reader)
            try:
                outcome = ("returned", work())
            except BaseException as error:  # noqa: B036 - everything goes back to the parent
                outcome = ("raised", "%s: %s" % (type(error).__name__, error))
            os.write(writer, pickle.dumps(outcome))
        finally:
            os._exit(0)
    os.close(writer)
    try:
        ready, _, _ = select.select([reader], [], [], 4 * GATE_SECONDS)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError("the child hangs")
        with os.fdopen(reader, "rb", closefd=False) as pipe:
            data = pipe.read()
    finally:
        os.close(reader)
        os.waitpid(pid, 0)
    kind, value = pickle.loads(data)
    if kind == "raised":
        raise AssertionError("the child raised " + value)
    return value


def by_python(record):
    """True for a request that http.client made (libcurl sends Accept: */*)."""
    names = {name.lower(): value for name, value in record["headers"]}
    return names.get("accept-encoding") == "identity" and "accept" not in names


def transports():
    """The built-in transport (None) and one written in Python."""
    return [("built-in", None), ("python", PythonIO())]


class RaisingIO(PythonIO):
    def __init__(self, error):
        super().__init__()
        self.error = error

    def request(self, method, url, body=None, content_type=None):
        raise self.error


class HeldIO(PythonIO):
    """Holds each request until released, and notes the thread it ran on."""

    def __init__(self):
        super().__init__()
        self.entered, self.release = threading.Event(), threading.Event()
        self.threads = []

    def request(self, method, url, body=None, content_type=None):
        self.threads.append(threading.current_thread())
        self.entered.set()
        if not self.release.wait(GATE_SECONDS):
            raise TransportError("never released")
        return super().request(method, url, body, content_type)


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

    def test_register_and_log_in_with_the_python_transport(self):
        cases = [  # args, standard input, library from the environment, status, lines
            (["--register", "ada@example.com"], "correct-horse-7\n", False, 0, ['  user id     : "u-1"']),
            (["ada@example.com"], "correct-horse-7\n", True, 0, ['  user id     : "u-1"']),
            (["--async", "ada@example.com"], "correct-horse-7\n", False, 0, ['  user id     : "u-1"']),
            (["ada@example.com"], "wrong-one\n", False, 1,
             ["refused: 'wrong e-mail or password'"]),
            (["--async", "ada@example.com"], "wrong-one\n", False, 1,
             ["refused: 'wrong e-mail or password'"]),
            (["ada@unavailable.test"], "correct-horse-7\n", False, 2,
             ["failed: 'LogIn: unexpected HTTP 500'"]),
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
                    self.assertRegex(run.stdout, r"(?m)^  token       : [0-9a-f]{4}\.\.\. \(32 characters\)$")
        records = standin_control.requests()
        self.assertEqual(len(records), 7)  # register (and its login), six logins
        for record in records:
            self.assertTrue(by_python(record), record["headers"])

    def test_help_is_asked_for_and_given(self):
        run = self.run_script(["--help"], "")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("shows the session", " ".join(run.stdout.split()))

    @unittest.skipUnless(shutil.which("mypy"), "mypy is not installed")
    def test_the_example_and_the_package_pass_mypy_strict(self):
        with tempfile.TemporaryDirectory() as cache:
            run = subprocess.run(["mypy", "--strict", "--no-error-summary", "--cache-dir", cache,
                                  os.path.join(EXAMPLE_DIR, "login.py")],
                                 capture_output=True, text=True,
                                 env=dict(os.environ, MYPYPATH=PACKAGE_DIR))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


class Binding(unittest.TestCase):
    def setUp(self):
        standin_control.reset()

    def tearDown(self):
        gc.collect()

    def client(self, transport=None):
        client = Client(LIBRARY, transport)
        self.addCleanup(client.close)
        return client

    def test_every_function_of_the_header_is_declared(self):
        self.assertEqual(set(native.SIGNATURES), declared_functions(HEADER))

    def test_a_login_returns_its_session(self):
        for name, io in transports():
            with self.subTest(name):
                standin_control.reset()
                client = self.client(io)
                registered = client.register("ada@example.com", 'pw"1')
                session = client.login("ada@example.com", 'pw"1')
                for got in (registered, session):
                    self.assertRegex(got.token, FULL_TOKEN)
                    self.assertEqual(got.user_id, "u-1")
                    self.assertEqual(json.loads(got.answer), {"token": got.token, "userId": "u-1"})
                self.assertNotEqual(registered.token, session.token)
                for shown in (repr(session), str(session), "%s" % (session,), f"{[session]}"):
                    self.assertNotIn(session.token, shown)
                    self.assertIn("32 characters", shown)
                records = standin_control.requests()
                self.assertEqual([r["target"] for r in records],
                                 ["/api/User/Register", "/api/User/LogIn", "/api/User/LogIn"])
                self.assertEqual(base64.b64decode(records[-1]["body_b64"]),
                                 b'{"u":"ada@example.com","p":"pw\\"1"}')
                for record in records:
                    self.assertEqual(by_python(record), io is not None)
                if io is not None:
                    self.assertEqual((io.outstanding, io.foreign_frees), ({}, []))

    def test_a_refusal_raises_refused_with_the_services_answer(self):
        client = self.client(PythonIO())
        client.register("ada@example.com", "correct-horse-7")
        cases = [  # call, the service's answer
            (lambda: client.login("ada@example.com", "wrong-one"), "wrong e-mail or password"),
            (lambda: client.register("ada@example.com", "x"),
             "an account with this e-mail address already exists"),
            (lambda: client.find_user("nobody@example.com"), "no such account"),
            (lambda: client.check_passcode("ada@example.com", "000000x"), "wrong passcode"),
        ]
        for call, answer in cases:
            with self.subTest(answer):
                with self.assertRaises(Refused) as caught:
                    call()
                refusal = caught.exception
                self.assertIsInstance(refusal, AuthError)
                self.assertEqual((refusal.code, refusal.message, refusal.status, refusal.kind,
                                  refusal.retryable), (native.REFUSED, answer, 400,
                                                       FailureKind.NONE, False))
                self.assertEqual(str(refusal), answer)

    def test_a_failure_raises_the_error_of_its_kind_with_its_status(self):
        untrusting = PythonIO(ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT))  # trusts no CA

        def failing(request):
            raise OSError("no route to the mock")

        login = lambda c: c.login("ada@example.com", "pw")  # noqa: E731
        cases = [  # transport, scripted answer, call, error, status, retryable, the library's text
            (None, None, lambda c: c.login("ada@unavailable.test", "pw"), StatusError, 500, True,
             "LogIn: unexpected HTTP 500"),
            (None, {"status": 503, "body": "busy"}, login, StatusError, 503, True,
             "LogIn: unexpected HTTP 503"),
            (None, None, lambda c: c.send_passcode("nobody@example.com"), StatusError, 400, False,
             "SentPassCode: HTTP 400"),
            (None, None, lambda c: c.update_password("nobody@example.com", "pw-2", "1"),
             StatusError, 400, False, "UpdatePassword: HTTP 400"),
            (None, None, lambda c: c.login("", "pw"), ArgumentError, None, False,
             "email is required"),
            (None, None, lambda c: c.parse_login_response("not json"), AnswerError, None, False,
             "JSON parse failed"),
            (None, redirect_to(os.environ["STANDIN_UNTRUSTED"]), login, CertificateError, None,
             False, ""),
            (None, redirect_to(os.environ["STANDIN_LEGACY_TLS"]), login, TLSError, None, False,
             ""),
            (None, redirect_to(os.environ["STANDIN_PLAIN"]), login, AnswerError, None, False, ""),
            (None, redirect_to("https://127.0.0.1:1"), login, NetworkError, None, True, ""),
            (None, {"body": "x" * 100, "reset_after": 10}, login, NetworkError, None, True, ""),
            (untrusting, None, login, TransportError, None, False, "CERTIFICATE_VERIFY_FAILED"),
            # A transport that raises fails the call with its message.
            (RaisingIO(TransportError("link down")), None, login, TransportError, None, False,
             "link down"),
            (RaisingIO(KeyboardInterrupt()), None, lambda c: c.find_user("ada@example.com"),
             TransportError, None, False, "KeyboardInterrupt"),
            (MockTransport(failing), None, login, TransportError, None, False,
             "no route to the mock"),
        ]
        for io, answer, call, error, status, retryable, text in cases:
            with self.subTest(error=error.__name__, text=text, answer=answer):
                standin_control.reset()
                if answer:
                    script(answer)
                with self.assertRaises(error) as caught:
                    call(self.client(io))
                failure = caught.exception
                self.assertNotIsInstance(failure, Refused)
                self.assertEqual((failure.code, failure.kind, failure.status, failure.retryable),
                                 (native.FAILURE, error.KIND, status, retryable))
                self.assertIn(text, failure.message)
                self.assertTrue(failure.message)

    def test_the_errors_keep_the_retry_rule_and_survive_pickling(self):
        cases = [  # kind, status, retryable
            (FailureKind.NETWORK, None, True), (FailureKind.TIMEOUT, None, True),
            (FailureKind.STATUS, 408, True), (FailureKind.STATUS, 429, True),
            (FailureKind.STATUS, 500, True), (FailureKind.STATUS, 599, True),
            (FailureKind.STATUS, 400, False), (FailureKind.STATUS, 404, False),
            (FailureKind.STATUS, 600, False), (FailureKind.TLS, None, False),
            (FailureKind.CERTIFICATE, None, False), (FailureKind.ANSWER, 200, False),
            (FailureKind.TRANSPORT, None, False), (FailureKind.CANCELLED, None, False),
            (FailureKind.INTERNAL, None, False), (FailureKind.ARGUMENT, None, False),
        ]
        classes = {k: c for k, c in vars(auth_client).items()
                   if isinstance(c, type) and issubclass(c, AuthError) and hasattr(c, "KIND")}
        self.assertEqual(sorted(c.KIND for c in classes.values()), list(FailureKind)[1:])
        by_kind = {c.KIND: c for c in classes.values()}
        for kind, status, retryable in cases:
            with self.subTest(kind=kind.name, status=status):
                error = by_kind[kind]("text", status)
                self.assertEqual((error.kind, error.status, error.retryable),
                                 (kind, status, retryable))
                for again in (pickle.loads(pickle.dumps(error)), copy.copy(error)):
                    self.assertEqual((type(again), again.message, again.kind, again.status),
                                     (type(error), "text", kind, status))
        again = pickle.loads(pickle.dumps(Refused("wrong passcode", 400)))
        self.assertEqual((type(again), again.message, again.status), (Refused, "wrong passcode", 400))

    def test_a_wrong_argument_type_is_a_type_error_saying_a_text_is_expected(self):
        client = self.client()
        cases = [  # call, the argument named
            (lambda: client.login(5, "pw"), "email"),
            (lambda: client.register("ada@example.com", 1234567), "password"),
            (lambda: client.check_passcode("ada@example.com", 123456), "passcode"),
            (lambda: client.update_password("ada@example.com", bytearray(b"pw-2"), "1"),
             "new_password"),
            (lambda: client.password_strength(3.5), "password"),
            (lambda: client.check_email(["ada@example.com"]), "email"),
            (lambda: Client(5), "path"),
        ]
        for call, name in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, name + ".* must be a text"):
                    call()
        self.assertEqual(standin_control.requests(), [])

    def test_a_library_that_cannot_be_loaded_says_how_to_point_at_it(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir", "libauth-client.so.1")
        saved = os.environ.get("AUTH_CLIENT_LIBRARY")
        self.addCleanup(lambda: os.environ.update(AUTH_CLIENT_LIBRARY=saved) if saved is not None
                        else os.environ.pop("AUTH_CLIENT_LIBRARY", None))
        for given, variable in ((missing, None), (None, missing)):
            with self.subTest(given=given, variable=variable):
                os.environ["AUTH_CLIENT_LIBRARY"] = variable or LIBRARY
                with self.assertRaises(OSError) as caught:
                    AsyncClient(given)
                said = str(caught.exception)
                self.assertIn(repr(missing), said)
                self.assertIn("the path given" if given else "from AUTH_CLIENT_LIBRARY", said)
                self.assertIn("first argument of Client()", said)
                self.assertIn("environment variable AUTH_CLIENT_LIBRARY", said)

    def test_a_mock_transport_answers_from_its_handler(self):
        seen = []

        def handler(request):
            seen.append(request)
            if request.method == "GET":
                return 200, b'{"sent":true}'
            return 200, '{"token":"tk-mock","userId":"u-mock"}'

        io = MockTransport(handler)
        client = self.client(io)
        self.assertEqual(client.login("ada@example.com", 'pw"1'),
                         Session("tk-mock", "u-mock", '{"token":"tk-mock","userId":"u-mock"}'))
        self.assertEqual(json.loads(client.send_passcode("a+b@example.com")), {"sent": True})
        post, get = seen
        self.assertEqual((post.method, post.body, post.content_type),
                         ("POST", b'{"u":"ada@example.com","p":"pw\\"1"}', "application/json"))
        self.assertTrue(post.url.endswith("/api/User/LogIn"), post.url)
        self.assertEqual((get.method, get.body, get.content_type), ("GET", None, None))
        self.assertTrue(get.url.endswith("/api/AAA/SentPassCode?username=a%2Bb%40example.com"))
        self.assertNotIn("pw", repr(post))  # a body holds a password
        refusing = self.client(MockTransport(lambda request: (400, "no such account")))
        with self.assertRaises(Refused) as caught:
            refusing.find_user("ada@example.com")
        self.assertEqual((caught.exception.message, caught.exception.status),
                         ("no such account", 400))
        for answer in ((200, 7), ("200", "{}")):
            with self.subTest(answer=answer), self.assertRaises(TransportError) as caught:
                self.client(MockTransport(lambda request: answer)).login("a@b.c", "pw")
            self.assertIn("must be", caught.exception.message)
        self.assertEqual((io.outstanding, io.foreign_frees), ({}, []))
        self.assertEqual(standin_control.requests(), [])

    def test_a_text_holding_a_nul_is_refused_before_the_library_reads_it(self):
        client = self.client()
        for call in (lambda: client.login("ada@example.com", "pw\0tail"),
                     lambda: client.find_user(b"ada@example.com\0"),
                     lambda: client.password_strength("Ab1\0")):
            with self.assertRaises(ValueError):
                call()
        self.assertEqual(standin_control.requests(), [])

    def test_the_recovery_flow(self):
        email = "a+b@example.com"
        client = self.client(PythonIO())
        client.register(email, "correct-horse-7")
        self.assertEqual(json.loads(client.find_user(email)), {"found": True})
        self.assertEqual(json.loads(client.send_passcode(email)), {"sent": True})
        passcode = standin_control.last_passcode(email)
        self.assertEqual(json.loads(client.check_passcode(email, passcode)), {"valid": True})
        self.assertEqual(json.loads(client.update_password(email, "battery-9", passcode)),
                         {"updated": True})
        self.assertEqual(client.login(email, "battery-9").user_id, "u-1")
        self.assertRaises(Refused, client.login, email, "correct-horse-7")
        gets = [r["target"] for r in standin_control.requests() if r["method"] == "GET"]
        self.assertEqual(gets, ["/api/AAA/SentPassCode?username=a%2Bb%40example.com",
                                "/api/AAA/CheckPassCode?username=a%2Bb%40example.com"
                                "&passcode=" + passcode])

    def test_parse_login_response_and_the_local_checks(self):
        client = self.client()
        session = client.parse_login_response('{"token":"tk-1","userId":"u-9"}')
        self.assertEqual(session, Session("tk-1", "u-9", '{"token":"tk-1","userId":"u-9"}'))
        cases = [  # check, argument, value
            (client.password_strength, "Abcdef1!", auth_client.STRENGTH_MAX),
            (client.password_strength, "", 0),
            (client.password_validate, "abc", PasswordVerdict.TOO_SHORT),
            (client.password_validate, "abcdefg", PasswordVerdict.LETTERS_ONLY),
            (client.password_validate, "abcde1", PasswordVerdict.ACCEPTABLE),
            (client.check_email, "ada@example.com", True),
            (client.check_email, "ada.example.com", False),
        ]
        for check, argument, value in cases:
            with self.subTest(check=check.__name__, argument=argument):
                got = check(argument)
                self.assertEqual((type(got), got), (type(value), value))

    def test_threads_sharing_a_client_each_get_their_own_session(self):
        for name, io in transports():
            with self.subTest(name):
                standin_control.reset()
                client = self.client(io)
                ids = {email: client.register(email, "pw-" + email).user_id
                       for email in ("one@example.com", "two@example.com")}
                sessions = {email: [] for email in ids}
                # A slow service: unguarded calls would overlap inside the library.
                script({"service": True, "delay": 0.02, "repeat": True})

                def log_in(email):
                    for _ in range(25):
                        sessions[email].append(client.login(email, "pw-" + email))

                threads = [threading.Thread(target=log_in, args=(email,)) for email in ids]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                for email, got in sessions.items():
                    self.assertEqual([s.user_id for s in got], [ids[email]] * 25)
                    for session in got:
                        self.assertEqual(json.loads(session.answer)["token"], session.token)
                tokens = [s.token for got in sessions.values() for s in got]
                self.assertEqual(len(set(tokens)), 50)

    def test_a_call_waits_while_another_thread_holds_the_library(self):
        held = HeldIO()
        client, other = self.client(held), self.client()
        script({"body": '{"token":"tk-held"}'}, {"body": '{"token":"tk-other"}'})
        first = threading.Thread(target=lambda: got.append(client.login("a@example.com", "pw")))
        second = threading.Thread(target=lambda: got.append(other.login("b@example.com", "pw")))
        got = []
        first.start()
        self.assertTrue(held.entered.wait(GATE_SECONDS))
        second.start()
        second.join(0.2)  # the lock keeps it out for as long as the first call lasts
        self.assertTrue(second.is_alive())
        self.assertEqual(len(standin_control.requests()), 0)
        held.release.set()
        first.join()
        second.join()
        self.assertEqual([s.token for s in got], ["tk-held", "tk-other"])

    def test_clients_keep_their_own_transports(self):
        python, built_in = self.client(PythonIO()), self.client()
        script(*[{"body": '{"token":"tk-%d"}' % n} for n in range(4)])
        tokens = [client.login("ada@example.com", "pw").token
                  for client in (python, built_in, built_in, python)]
        self.assertEqual(tokens, ["tk-0", "tk-1", "tk-2", "tk-3"])
        self.assertEqual([by_python(r) for r in standin_control.requests()],
                         [True, False, False, True])

    def test_an_installed_transport_outlives_its_client(self):
        client = Client(LIBRARY, PythonIO())
        self.assertRaises(Refused, client.find_user, "nobody@example.com")
        del client
        gc.collect()
        lib = native.Library.load(LIBRARY)  # still installed: the library calls it
        self.assertEqual(lib.find_user("nobody@example.com"), native.REFUSED)
        self.assertEqual([by_python(r) for r in standin_control.requests()], [True, True])
        lib.install_io(None)

    def test_closing_wipes_the_session_and_ends_the_client(self):
        with Client(LIBRARY) as client:
            client.parse_login_response('{"token":"tk-1"}')
        self.assertEqual(native.Library.load(LIBRARY).token, "")
        self.assertRaises(RuntimeError, client.login, "ada@example.com", "pw")

    def test_no_exchange_reaches_an_unchecked_or_plain_server(self):
        cases = [  # URL, what the error says
            (os.environ["STANDIN_UNTRUSTED"] + "/api/User/LogIn", "CERTIFICATE_VERIFY_FAILED"),
            (os.environ["STANDIN_PLAIN"] + "/api/User/LogIn", "only https URLs"),
            ("ftp://127.0.0.1/api/User/LogIn", "only https URLs"),
        ]
        io = PythonIO()
        for url, says in cases:
            with self.subTest(url):
                body, error = ctypes.c_void_p(), ctypes.c_void_p()
                status = ctypes.c_int64(-1)
                rc = io.table.http_post(None, url.encode(), b"{}", b"application/json",
                                        ctypes.byref(body), ctypes.byref(status),
                                        ctypes.byref(error))
                self.assertEqual((rc, status.value, body.value), (1, -1, None))
                self.assertIn(says, ctypes.string_at(error.value).decode())
                io.table.free_buf(None, error.value)
        self.assertEqual(standin_control.requests(), [])
        self.assertEqual(io.outstanding, {})

    def test_answers_the_python_transport_meets(self):
        plain = os.environ["STANDIN_PLAIN"]
        cases = [  # scripted answer, the session's answer or the error's text
            ({"status": 307, "headers": {"Location": plain + "/api/User/LogIn"}},
             AuthError, "LogIn: unexpected HTTP 307"),
            ({"status": 200, "stream_bytes": 100000}, Session, "x" * (native.RESULT_SIZE - 1)),
            ({"status": 200, "body": "not json"}, Session, "not json"),
            ({"status": 204}, AuthError, "LogIn: unexpected HTTP 204"),
        ]
        client = self.client(PythonIO())
        for answer, outcome, text in cases:
            with self.subTest(answer):
                standin_control.reset()
                script(answer)
                if outcome is Session:
                    self.assertEqual(client.login("ada@example.com", "pw"), Session("", "", text))
                else:
                    with self.assertRaises(outcome) as caught:
                        client.login("ada@example.com", "pw")
                    self.assertEqual(caught.exception.message, text)
                self.assertEqual(len(standin_control.requests()), 1)  # no redirect followed


class Async(unittest.TestCase):
    def setUp(self):
        standin_control.reset()

    def test_results_and_errors_of_the_async_client(self):
        async def main():
            async with AsyncClient(LIBRARY) as client:
                await client.register("one@example.com", "pw-1")
                await client.register("two@example.com", "pw-2")
                one, two = await asyncio.gather(client.login("one@example.com", "pw-1"),
                                                client.login("two@example.com", "pw-2"))
                with self.assertRaises(Refused) as refused:
                    await client.login("one@example.com", "pw-2")
                with self.assertRaises(AuthError) as failed:
                    await client.send_passcode("nobody@example.com")
                answer = await client.find_user("two@example.com")
                checks = (client.check_email("a@b.c"), client.password_validate("abc"))
            return one, two, refused.exception, failed.exception, answer, checks

        one, two, refused, failed, answer, checks = asyncio.run(main())
        self.assertEqual((one.user_id, two.user_id), ("u-1", "u-2"))
        self.assertEqual(refused.message, "wrong e-mail or password")
        self.assertEqual((type(failed), failed.message, failed.status),
                         (StatusError, "SentPassCode: HTTP 400", 400))
        self.assertEqual(json.loads(answer), {"found": True})
        self.assertEqual(checks, (True, PasswordVerdict.TOO_SHORT))

    def test_the_event_loop_runs_during_a_slow_call(self):
        # The held request goes on only once a task on the loop releases it,
        # and the local checks answer meanwhile, while the call holds the lock.
        io = HeldIO()

        async def main():
            async with AsyncClient(LIBRARY, io) as client:
                await client.register("ada@example.com", "correct-horse-7")
                io.entered.clear()
                io.release.clear()
                login = asyncio.ensure_future(client.login("ada@example.com", "correct-horse-7"))
                while not io.entered.is_set():
                    await asyncio.sleep(0.01)
                checks = (client.password_strength("Ab1-xyz"), client.check_email("a@b.c"))
                self.assertFalse(login.done())
                io.release.set()
                return await login, checks

        io.release.set()  # the registration goes through at once
        session, checks = asyncio.run(main())
        self.assertEqual((session.user_id, checks), ("u-1", (5, True)))
        self.assertEqual({t.name.startswith("auth_client") for t in io.threads}, {True})
        self.assertEqual(len(set(io.threads)), 1)

    def test_the_event_loop_ticks_during_a_slow_call_of_the_built_in_transport(self):
        script({"delay": 1, "body": '{"token":"tk-slow"}'})

        async def main():
            ticks = 0

            async def tick():
                nonlocal ticks
                while True:
                    await asyncio.sleep(0.01)
                    ticks += 1

            ticker = asyncio.ensure_future(tick())
            async with AsyncClient(LIBRARY) as client:
                session = await client.login("ada@example.com", "pw")
            ticker.cancel()
            return session, ticks

        session, ticks = asyncio.run(main())
        self.assertEqual(session.token, "tk-slow")
        self.assertGreater(ticks, 0)


class Cancelling(unittest.TestCase):
    """Each idiom during a stalled answer ends the library's call at once:
    the next call works, and is not held up behind the cancelled one."""

    def setUp(self):
        standin_control.reset()

    def test_cancelling_the_task_of_an_async_call(self):
        # Each idiom is applied once the stalled request has reached the stand-in.
        async def cancel(task):
            task.cancel()
            await task

        async def timeout(task):
            async with asyncio.timeout(0.05):
                await task

        async def wait_for(task):
            await asyncio.wait_for(task, 0.05)

        cases = [(cancel, asyncio.CancelledError), (timeout, TimeoutError),
                 (wait_for, TimeoutError)]
        for name, io in transports():
            for idiom, raised in cases:
                with self.subTest(transport=name, idiom=idiom.__name__):
                    standin_control.reset()
                    script(STALLED, {"body": '{"token":"tk-next"}'})

                    async def main():
                        async with AsyncClient(LIBRARY, io) as client:
                            task = asyncio.ensure_future(client.login("ada@example.com", "pw"))
                            loop = asyncio.get_running_loop()
                            await loop.run_in_executor(None, wait_for_requests, 1)
                            with self.assertRaises(raised):
                                await idiom(task)
                            async with asyncio.timeout(HELD_UP_SECONDS):
                                return await client.login("ada@example.com", "pw")

                    self.assertEqual(asyncio.run(main()).token, "tk-next")
                    self.assertEqual(len(standin_control.requests()), 2)

    def test_ctrl_c_during_a_call_on_the_main_thread(self):
        for name, io in transports():
            with self.subTest(transport=name):
                standin_control.reset()
                client = Client(LIBRARY, io)
                self.addCleanup(client.close)
                script(STALLED, {"body": '{"token":"tk-next"}'})
                sent = []

                def interrupt():
                    wait_for_requests(1)
                    sent.append(time.monotonic())
                    os.kill(os.getpid(), signal.SIGINT)

                interrupter = threading.Thread(target=interrupt)
                interrupter.start()
                try:
                    with self.assertRaises(KeyboardInterrupt):
                        client.login("ada@example.com", "pw")
                finally:
                    interrupter.join()
                started = time.monotonic()
                self.assertLess(started - sent[0], HELD_UP_SECONDS)  # not at the time limit
                self.assertEqual(client.login("ada@example.com", "pw").token, "tk-next")
                self.assertLess(time.monotonic() - started, HELD_UP_SECONDS)

    def test_auth_cancel_from_another_thread_raises_cancelled_call_error(self):
        client = Client(LIBRARY)
        self.addCleanup(client.close)
        script(redirect_to(os.environ["STANDIN_SILENT"]))  # stalls in the TLS handshake
        raised = []

        def log_in():
            try:
                client.login("ada@example.com", "pw")
            except AuthError as error:
                raised.append(error)

        thread = threading.Thread(target=log_in)
        thread.start()
        wait_for_requests(1)
        while not native.Library.load(LIBRARY).cancel():  # 0 until the call has begun
            time.sleep(0.01)
        thread.join(GATE_SECONDS)
        [error] = raised
        self.assertEqual((type(error), error.kind, error.status, error.retryable, error.message),
                         (CancelledCallError, FailureKind.CANCELLED, None, False, "cancelled"))

    def test_ctrl_c_in_a_child_process(self):
        client = Client(LIBRARY)
        self.addCleanup(client.close)
        client.register("ada@example.com", "pw-1")  # the parent's worker thread is running
        script(STALLED)
        before = len(standin_control.requests())  # the registration and its login

        def child():
            killer = os.fork()
            if killer == 0:  # waits for the child's stalled request, then Ctrl-C
                try:
                    wait_for_requests(before + 1)
                    os.kill(os.getppid(), signal.SIGINT)
                finally:
                    os._exit(0)
            started = time.monotonic()
            try:
                client.login("ada@example.com", "pw-1")
                return "no KeyboardInterrupt"
            except KeyboardInterrupt:
                pass
            finally:
                os.waitpid(killer, 0)
            interrupted = time.monotonic()
            session = client.login("ada@example.com", "pw-1")
            return (session.user_id, interrupted - started < HELD_UP_SECONDS,
                    time.monotonic() - interrupted < HELD_UP_SECONDS)

        self.assertEqual(in_child(child), ("u-1", True, True))


class Forking(unittest.TestCase):
    """A child made by os.fork() can call the library whatever the parent's
    threads were doing."""

    def setUp(self):
        standin_control.reset()

    def child_logs_in(self):
        async def async_login():
            async with AsyncClient(LIBRARY) as client:
                return (await client.login("ada@example.com", "pw-1")).user_id

        with Client(LIBRARY) as client:
            sync = client.login("ada@example.com", "pw-1").user_id
        return sync, asyncio.run(async_login())

    def test_a_fork_while_another_thread_is_inside_a_call(self):
        Client(LIBRARY).register("ada@example.com", "pw-1")
        for name in ("a Python transport", "the built-in transport"):
            with self.subTest(name):
                held = HeldIO() if name == "a Python transport" else None
                if held is None:
                    script(STALLED)
                before = len(standin_control.requests())
                client = Client(LIBRARY, held)
                self.addCleanup(client.close)
                thread = threading.Thread(target=self.find_user_ends, args=(client,))
                thread.start()
                if held is not None:
                    self.assertTrue(held.entered.wait(GATE_SECONDS))  # inside, holding the lock
                else:
                    wait_for_requests(before + 1)  # inside, waiting for the answer
                try:
                    self.assertEqual(in_child(self.child_logs_in), ("u-1", "u-1"))
                finally:
                    if held is not None:
                        held.release.set()
                    else:
                        while thread.is_alive() and not native.Library.load(LIBRARY).cancel():
                            time.sleep(0.01)
                    thread.join()

    @staticmethod
    def find_user_ends(client):
        try:
            client.find_user("ada@example.com")
        except CancelledCallError:
            pass

    def test_a_fork_after_the_parent_used_an_async_client(self):
        async def main():
            async with AsyncClient(LIBRARY) as client:
                return await client.register("ada@example.com", "pw-1")

        self.assertEqual(asyncio.run(main()).user_id, "u-1")
        self.assertEqual(in_child(self.child_logs_in), ("u-1", "u-1"))
        self.assertEqual(self.child_logs_in(), ("u-1", "u-1"))  # the parent's still work

if __name__ == "__main__":
    LIBRARY, PACKAGE_DIR, EXAMPLE_DIR, HEADER = sys.argv[1:5]
    del sys.argv[1:5]
    # The Ctrl-C cases need Python's handler, which it installs only where
    # SIGINT is not ignored: a shell starts background commands with it
    # ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    unittest.main()
