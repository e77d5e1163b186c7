# SPDX-License-Identifier: MIT
"""Python binding of the auth-client library: calls return their results
and raise their errors, from any thread, with an asyncio form.

    import auth_client
    with auth_client.Client() as client:            # libauth-client.so.1, or Client(path)
        try:
            session = client.login("ada@example.com", password)
        except auth_client.Refused as refusal:      # the service said no
            print(refusal.message, refusal.status)
        except auth_client.AuthError as error:      # any other failure
            print(error.kind.name, error.status, error.retryable, error.message)
        else:
            use(session.token, session.user_id)

    async with auth_client.AsyncClient() as client:
        session = await client.login("ada@example.com", password)

Client() and AsyncClient() load the library from the path given, or the
file named by the environment variable AUTH_CLIENT_LIBRARY, or
libauth-client.so.1 through the loader's search path. transport=PythonIO()
has the HTTP done by Python instead of the library's built-in transport;
transport=MockTransport(handler) answers from a function of the
application's, for its tests.

Errors: a refusal raises Refused (the service's answer, its status); every
other failure an AuthError of the class of its kind (FailureKind), which
has its HTTP status (None when no answer came) and whether a retry may
help. A text argument that is not str or bytes raises TypeError, one
holding a NUL character ValueError, before anything is sent.

Cancelling: cancelling the task that awaits an AsyncClient call raises
CancelledError at once and ends the library's call (auth_cancel()); so
does Ctrl-C (KeyboardInterrupt) during a Client call on the main thread,
whose calls run on the package's worker thread while the main thread waits
for them, as signals reach only the main thread.

The library's state is process-wide and its calls must not overlap: every
call of every client in the process, with the reads of its results, runs
under one lock (auth_client.native.LOCK), so threads may share a client.
AsyncClient, and Client on the main thread, run their calls one after
another on one worker thread of this package's own, so an event loop never
waits for the network. The local checks (password_strength,
password_validate, check_email) read only their argument: they take no lock
and are plain functions in both clients. After os.fork() the child's lock
and worker thread are made anew.

auth_client.native is the library's own interface, with its codes.
Only the standard library is used.
"""
# The standard modules under private names: they are not this package's API.
import asyncio as _asyncio
import concurrent.futures as _futures
import ctypes as _ctypes
import dataclasses as _dataclasses
import enum as _enum
import functools as _functools
import http.client as _http_client
import os as _os
import queue as _queue
import socket as _socket
import ssl as _ssl
import sys as _sys
import threading as _threading
import time as _time
import typing as _typing
from urllib.parse import urlsplit as _urlsplit

from . import native

__all__ = [
    "Client", "AsyncClient", "Session", "AuthError", "Refused", "FailureKind", "ArgumentError",
    "NetworkError", "TimeLimitError", "TLSError", "CertificateError", "StatusError",
    "AnswerError", "TransportError", "CancelledCallError", "InternalError", "PasswordVerdict",
    "STRENGTH_MAX", "PASSWORD_MIN_LENGTH", "PythonIO", "MockTransport", "Request", "masked",
    "native",
]

# password_strength() scores from 0 to this.
STRENGTH_MAX = native.STRENGTH_MAX
# The shortest password password_validate() accepts, in bytes.
PASSWORD_MIN_LENGTH = native.PASSWORD_MIN_LENGTH

_T = _typing.TypeVar("_T")
# What the methods take as a text: str (sent as UTF-8) or bytes as they are.
_Text = _typing.Union[str, bytes]
# An out-parameter of a transport callback: a ctypes pointer, set through [0].
_Out = _typing.Any


class PasswordVerdict(_enum.IntEnum):
    """What password_validate() says of a new password."""
    ACCEPTABLE = native.PASSWORD_ACCEPTABLE      # long enough, not letters only
    TOO_SHORT = native.PASSWORD_TOO_SHORT        # empty or under PASSWORD_MIN_LENGTH bytes
    LETTERS_ONLY = native.PASSWORD_LETTERS_ONLY  # letters only


class FailureKind(_enum.IntEnum):
    """What went wrong: the library's failure kinds (auth_last_error_kind()),
    under the header's names without their AUTH_CLIENT_KIND_ prefix."""
    NONE = native.KIND_NONE                # no failure (a success, or a refusal)
    ARGUMENT = native.KIND_ARGUMENT        # refused before anything was sent
    NETWORK = native.KIND_NETWORK          # no whole exchange took place
    TIMEOUT = native.KIND_TIMEOUT          # the request's time limit passed
    TLS = native.KIND_TLS                  # the TLS handshake failed, not over trust
    CERTIFICATE = native.KIND_CERTIFICATE  # the service's certificate was not trusted
    STATUS = native.KIND_STATUS            # an answer with a status the call does not expect
    ANSWER = native.KIND_ANSWER            # an answer the library cannot use
    TRANSPORT = native.KIND_TRANSPORT      # the application's transport failed
    CANCELLED = native.KIND_CANCELLED      # auth_cancel() ended the call
    INTERNAL = native.KIND_INTERNAL        # the library could not go on


@_dataclasses.dataclass(frozen=True, repr=False)
class Session:
    """What a login gives: the session token, the user id, and the service's
    answer as it came (token and user id are "" when it lacked them). Shown
    with repr() or str(), it names the token's length, never the token."""
    token: str
    user_id: str
    answer: str

    def __repr__(self) -> str:  # the token is a credential, and the answer holds it
        return "Session(token=%r, user_id=%r)" % (masked(self.token), self.user_id)


class AuthError(Exception):
    """A call that failed. code is the library's (FAILURE, or REFUSED for
    Refused); message its text, or the service's answer for a refusal; kind
    a FailureKind; status the HTTP status of the answer that came, or None;
    retryable whether the same call may succeed later (the header's rule:
    NETWORK, TIMEOUT, and STATUS with 408, 429 or 5xx). Each kind has its
    subclass: ArgumentError, NetworkError, and so on."""

    def __init__(self, code: int, message: str, kind: int = FailureKind.NONE,
                 status: int | None = None) -> None:
        super().__init__(code, message, kind, status)
        self.code = code
        self.message = message
        self.kind = FailureKind(kind)
        self.status = status

    @property
    def retryable(self) -> bool:
        if self.kind in (FailureKind.NETWORK, FailureKind.TIMEOUT):
            return True
        return (self.kind == FailureKind.STATUS and self.status is not None
                and (self.status in (408, 429) or 500 <= self.status <= 599))

    def __str__(self) -> str:
        return self.message or "failed, with no message"


class Refused(AuthError):
    """The service refused (a wrong password, an unknown account, a wrong
    passcode): message is the service's answer, status its HTTP status (400);
    kind is NONE, as the library's is."""

    def __init__(self, message: str, status: int | None = None) -> None:
        super().__init__(native.REFUSED, message, FailureKind.NONE, status)
        self.args = (message, status)  # what copy and pickle make it again from

    def __str__(self) -> str:
        return self.message or "refused by the service"


class _Failure(AuthError):
    """A failure of the kind KIND: made from its message and status."""
    KIND: _typing.ClassVar[FailureKind]

    def __init__(self, message: str, status: int | None = None) -> None:
        super().__init__(native.FAILURE, message, self.KIND, status)
        self.args = (message, status)


class ArgumentError(_Failure):
    """Refused before anything was sent: a missing argument, a request too long."""
    KIND = FailureKind.ARGUMENT


class NetworkError(_Failure):
    """No whole exchange took place: no name, no connection, an answer cut short."""
    KIND = FailureKind.NETWORK


class TimeLimitError(_Failure):
    """The request's time limit (native.TIMEOUT_SECONDS) passed."""
    KIND = FailureKind.TIMEOUT


class TLSError(_Failure):
    """The TLS handshake failed for a reason other than trust."""
    KIND = FailureKind.TLS


class CertificateError(_Failure):
    """The service's certificate was not trusted."""
    KIND = FailureKind.CERTIFICATE


class StatusError(_Failure):
    """An answer came with a status the call does not expect (in status)."""
    KIND = FailureKind.STATUS


class AnswerError(_Failure):
    """An answer the library cannot use: not JSON, ill-framed, bad redirects."""
    KIND = FailureKind.ANSWER


class TransportError(_Failure):
    """The application's transport failed (no HTTP exchange took place). A
    transport raises it, or any exception, to fail the call; the call then
    raises TransportError with that exception's text."""
    KIND = FailureKind.TRANSPORT


class CancelledCallError(_Failure):
    """auth_cancel() ended the call, from somewhere other than the call's
    own cancelling (which raises CancelledError or KeyboardInterrupt)."""
    KIND = FailureKind.CANCELLED


class InternalError(_Failure):
    """The library could not go on: memory ran out, libcurl could not be set up."""
    KIND = FailureKind.INTERNAL


_FAILURES: dict[int, type[_Failure]] = {
    cls.KIND: cls for cls in (ArgumentError, NetworkError, TimeLimitError, TLSError,
                              CertificateError, StatusError, AnswerError, TransportError,
                              CancelledCallError, InternalError)}


def _error(code: int, message: str, kind: int, status: int) -> AuthError:
    """The error of a call that returned `code`, with what the library says of it."""
    answered = status if status >= 0 else None
    if code == native.REFUSED:
        return Refused(message, answered)
    failure = _FAILURES.get(kind)
    return failure(message, answered) if failure else AuthError(code, message, kind, answered)


def _text(name: str, value: object) -> _Text | None:
    """An argument as the library reads it: a text, whole (C stops at a NUL)."""
    if value is None:  # the library's own check says it is required
        return None
    if not isinstance(value, (str, bytes)):
        raise TypeError("%s must be a text (str or bytes), not %s" % (name, type(value).__name__))
    if ("\0" in value) if isinstance(value, str) else (b"\0" in value):
        raise ValueError("%s holds a NUL character; the library would read only what precedes it"
                         % name)
    return value


# --- calls and their cancelling ----------------------------------------------

class _Call:
    """One call of the library, as the thread that runs it and the one that
    cancels it see it: cancelled before it began, or running."""
    __slots__ = ("cancelled", "running")

    def __init__(self) -> None:
        self.cancelled = False
        self.running = False


# Taken to begin a call and to cancel one, so that no other call can begin
# while auth_cancel() is being asked to end this one.
_calls_lock = _threading.Lock()


def _begin(call: _Call) -> bool:
    """Marks `call` as running, unless it was cancelled before it began."""
    with _calls_lock:
        if call.cancelled:
            return False
        call.running = True
        return True


def _cancel(call: _Call, lib: native.Library) -> None:
    """Ends `call`: before it begins, or through auth_cancel() while it runs.
    auth_cancel() says 0 until the C call has begun, hence the asking again
    (for the few microseconds between _begin and the C function)."""
    with _calls_lock:
        call.cancelled = True
        while call.running:
            if lib.cancel():
                transport = native.installed()  # the running call's
                stop = getattr(transport, "cancel", None)
                if callable(stop):
                    stop()  # a transport of the application's: the library cannot stop it
                return
            _time.sleep(0.0001)


class _Job:
    """A function to run on the worker thread for a caller that waits on
    `done`, a lock held until the function has run: the cheapest hand-off
    there and back, and a wait that a signal's exception ends."""
    __slots__ = ("run", "done", "result", "error")

    def __init__(self, run: _typing.Callable[[], _typing.Any]) -> None:
        self.run = run
        self.result: _typing.Any = None
        self.error: BaseException | None = None
        self.done = _threading.Lock()
        self.done.acquire()

    def __call__(self) -> None:
        try:
            self.result = self.run()
        except BaseException as error:  # the waiter raises it
            self.error = error
        self.done.release()


class _Worker(_futures.Executor):
    """The package's worker thread: runs what it is given in order, a _Job
    put on `jobs` or a function given to submit() (for asyncio's
    run_in_executor). A daemon thread, so that it never holds up the
    interpreter's exit."""

    def __init__(self) -> None:
        self.jobs: _queue.SimpleQueue[_typing.Callable[[], None]] = _queue.SimpleQueue()
        _threading.Thread(target=self._work, args=(self.jobs,), name="auth_client",
                          daemon=True).start()

    @staticmethod
    def _work(jobs: "_queue.SimpleQueue[_typing.Callable[[], None]]") -> None:
        while True:
            job = jobs.get()
            job()  # raises nothing: _Job and submit's function keep what they raise
            del job

    def submit(self, fn: _typing.Callable[..., _T], /, *args: _typing.Any,
               **kwargs: _typing.Any) -> "_futures.Future[_T]":
        future: _futures.Future[_T] = _futures.Future()

        def run() -> None:
            if not future.set_running_or_notify_cancel():
                return
            try:
                result = fn(*args, **kwargs)
            except BaseException as error:
                future.set_exception(error)
            else:
                future.set_result(result)
        self.jobs.put(run)
        return future


# AsyncClient's calls, and Client's on the main thread, run on the worker,
# in order. Made anew in a child after fork().
_worker: _Worker | None = None
_worker_lock = _threading.Lock()


def _worker_pool() -> _Worker:
    global _worker
    with _worker_lock:
        if _worker is None:
            _worker = _Worker()
        return _worker


def _after_fork_in_child() -> None:
    # The parent's locks may have been held by threads that the child lacks,
    # and its worker thread is not in the child, while the executor thinks so.
    global _worker, _worker_lock, _calls_lock
    _worker, _worker_lock, _calls_lock = None, _threading.Lock(), _threading.Lock()


_os.register_at_fork(after_in_child=_after_fork_in_child)


class _Pending(_typing.Generic[_T]):
    """A call made ready to run: run() runs it under the lock on any thread."""
    __slots__ = ("call", "lib", "run")

    def __init__(self, lib: native.Library, run: _typing.Callable[[_Call], _T]) -> None:
        self.call = _Call()
        self.lib = lib
        self.run = _functools.partial(run, self.call)

    def now(self) -> _T:
        """Runs it and returns its outcome. On the main thread it runs on the
        worker while the main thread waits for it, so that a signal's
        exception (KeyboardInterrupt) ends the wait, and the call, at once."""
        if _threading.current_thread() is not _threading.main_thread() or _sys.is_finalizing():
            return self.run()  # finishing: the worker may be stopped, or not startable
        try:
            worker = _worker_pool()
        except RuntimeError:  # the interpreter is finishing: no new thread
            return self.run()
        job = _Job(self.run)
        worker.jobs.put(job)
        try:
            job.done.acquire()  # waits, interruptibly
        except BaseException:
            _cancel(self.call, self.lib)  # before it began, or while it runs
            raise
        if job.error is None:
            return _typing.cast(_T, job.result)
        try:
            raise job.error
        finally:
            del job  # no cycle through the traceback

    async def later(self) -> _T:
        """Runs it on the worker, the event loop going on meanwhile; the
        awaiting task's cancelling ends it."""
        loop = _asyncio.get_running_loop()
        future = loop.run_in_executor(_worker_pool(), self.run)
        try:
            return await future
        except _asyncio.CancelledError:
            _cancel(self.call, self.lib)
            raise


def _session(lib: native.Library) -> Session:
    return Session(lib.token, lib.user_id, lib.result)


def _answer(lib: native.Library) -> str:
    return lib.result


class Client:
    """The library's calls with results returned and errors raised. login,
    register and parse_login_response return a Session; find_user,
    send_passcode, check_passcode and update_password the service's answer
    text. A refusal raises Refused, any other failure the AuthError of its
    kind. transport: None for the library's built-in one, or an object with
    a filled-in native.AuthIO table (PythonIO, MockTransport); when a call
    is cancelled while its transport runs, the transport's cancel() method,
    if it has one, is called from the cancelling thread, as the library
    cannot stop a transport of the application's."""

    def __init__(self, library: str | None = None,
                 transport: native.Transport | None = None) -> None:
        self.native = native.Library.load(library)
        self.transport = transport  # None: the library's built-in one
        self._closed = False

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Wipes the library's session buffers (the token among them); the
        client takes no more calls."""
        with native.LOCK:
            self._closed = True
            self.native.cleanup()

    def login(self, email: _Text, password: _Text) -> Session:
        return self._pending("login", _session, email=email, password=password).now()

    def register(self, email: _Text, password: _Text) -> Session:
        return self._pending("register", _session, email=email, password=password).now()

    def parse_login_response(self, json_text: _Text) -> Session:
        return self._pending("parse_login_response", _session, json_text=json_text).now()

    def find_user(self, email: _Text) -> str:
        return self._pending("find_user", _answer, email=email).now()

    def send_passcode(self, email: _Text) -> str:
        return self._pending("send_passcode", _answer, email=email).now()

    def check_passcode(self, email: _Text, passcode: _Text) -> str:
        return self._pending("check_passcode", _answer, email=email, passcode=passcode).now()

    def update_password(self, email: _Text, new_password: _Text, passcode: _Text) -> str:
        return self._pending("update_password", _answer, email=email, new_password=new_password,
                             passcode=passcode).now()

    def password_strength(self, password: _Text) -> int:
        return self.native.password_strength(_text("password", password))

    def password_validate(self, password: _Text) -> PasswordVerdict:
        return PasswordVerdict(self.native.password_validate(_text("password", password)))

    def check_email(self, email: _Text) -> bool:
        return self.native.check_email(_text("email", email)) == native.EMAIL_PLAUSIBLE

    def _pending(self, name: str, outcome: _typing.Callable[[native.Library], _T],
                 **named: object) -> _Pending[_T]:
        texts = [_text(argument, value) for argument, value in named.items()]
        function: _typing.Callable[..., int] = getattr(self.native, name)
        def run(call: _Call) -> _T:
            return self._run(function, texts, outcome, call)
        return _Pending(self.native, run)

    def _run(self, function: _typing.Callable[..., int], texts: list[_Text | None],
             outcome: _typing.Callable[[native.Library], _T], call: _Call) -> _T:
        """Runs one call and reads what it left in one step under the lock,
        with this client's transport installed."""
        lib = self.native
        with native.LOCK:
            if self._closed:
                raise RuntimeError("the auth_client.Client is closed")
            if native.installed() is not self.transport:
                lib.install_io(self.transport)
            if isinstance(self.transport, _Transport):
                self.transport._begin_call()
            if not _begin(call):
                raise CancelledCallError("cancelled")  # before it began; nobody waits for it
            try:
                code = function(*texts)
            finally:
                call.running = False
            if code == native.OK:
                return outcome(lib)
            # A refused login leaves the answer in the last error, a refused
            # find_user or check_passcode in the result.
            message = lib.last_error or (lib.result if code == native.REFUSED else "")
            kind, status = lib.last_error_kind, lib.last_http_status
        raise _error(code, message, kind, status)


class AsyncClient:
    """Client's calls as coroutines, each run on the package's worker thread
    (the event loop goes on meanwhile). The local checks are plain functions.
    Cancelling the task that awaits a call (task.cancel(), asyncio.timeout(),
    wait_for) raises CancelledError at once and ends the library's call."""

    def __init__(self, library: str | None = None,
                 transport: native.Transport | None = None) -> None:
        self.client = Client(library, transport)

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()

    async def aclose(self) -> None:
        loop = _asyncio.get_running_loop()
        await loop.run_in_executor(_worker_pool(), self.client.close)

    async def login(self, email: _Text, password: _Text) -> Session:
        return await self.client._pending("login", _session, email=email,
                                          password=password).later()

    async def register(self, email: _Text, password: _Text) -> Session:
        return await self.client._pending("register", _session, email=email,
                                          password=password).later()

    async def parse_login_response(self, json_text: _Text) -> Session:
        return await self.client._pending("parse_login_response", _session,
                                          json_text=json_text).later()

    async def find_user(self, email: _Text) -> str:
        return await self.client._pending("find_user", _answer, email=email).later()

    async def send_passcode(self, email: _Text) -> str:
        return await self.client._pending("send_passcode", _answer, email=email).later()

    async def check_passcode(self, email: _Text, passcode: _Text) -> str:
        return await self.client._pending("check_passcode", _answer, email=email,
                                          passcode=passcode).later()

    async def update_password(self, email: _Text, new_password: _Text, passcode: _Text) -> str:
        return await self.client._pending("update_password", _answer, email=email,
                                          new_password=new_password, passcode=passcode).later()

    def password_strength(self, password: _Text) -> int:
        return self.client.password_strength(password)

    def password_validate(self, password: _Text) -> PasswordVerdict:
        return self.client.password_validate(password)

    def check_email(self, email: _Text) -> bool:
        return self.client.check_email(email)


def masked(token: str) -> str:
    """A token as it may be shown: its first 4 characters and its length."""
    if len(token) <= 8:
        return "(%d characters)" % len(token)
    return "%s... (%d characters)" % (token[:4], len(token))


class _Transport:
    """What a transport written in Python shares: the native.AuthIO table
    whose callbacks hand each request to answer(), and hand its answer to
    the library in a malloc'd copy, wiped when the library gives it back.
    An exception raised in answer() fails the call with its text (kind
    TRANSPORT); nothing passes as an answer. The callbacks run on the thread
    of the library's call."""

    # The process's own malloc and free, those the library's free() is.
    _libc = _ctypes.CDLL(None)
    _libc.malloc.restype = _ctypes.c_void_p
    _libc.malloc.argtypes = [_ctypes.c_size_t]
    _libc.free.restype = None
    _libc.free.argtypes = [_ctypes.c_void_p]

    def __init__(self) -> None:
        self.outstanding: dict[int, int] = {}  # address: size, handed out and not yet freed
        self.foreign_frees: list[int | None] = []  # addresses free_buf got that were not ours
        # The callback objects are attributes, so they live as long as self.
        self._get = native.HTTP_GET(self._http_get)
        self._post = native.HTTP_POST(self._http_post)
        self._free = native.FREE_BUF(self._free_buf)
        self.table = native.AuthIO(None, self._get, self._post, self._free)

    def answer(self, method: str, url: str, body: bytes | None,
               content_type: bytes | None) -> tuple[int, bytes | bytearray]:
        raise NotImplementedError

    def _begin_call(self) -> None:
        """A call that may use this transport is about to begin (under the lock)."""

    # --- the callbacks: no exception may leave them -------------------------
    def _http_get(self, ctx: int | None, url: bytes, body_out: _Out, status_out: _Out,
                  error_out: _Out) -> int:
        return self._exchange("GET", url, None, None, body_out, status_out, error_out)

    def _http_post(self, ctx: int | None, url: bytes, body: bytes, content_type: bytes,
                   body_out: _Out, status_out: _Out, error_out: _Out) -> int:
        return self._exchange("POST", url, body, content_type, body_out, status_out, error_out)

    def _free_buf(self, ctx: int | None, address: int | None) -> None:
        size = self.outstanding.pop(address, None) if address else None
        if address is None or size is None:
            self.foreign_frees.append(address)  # never free what is not ours
            return
        _ctypes.memset(address, 0, size)  # answers carry tokens
        self._libc.free(address)

    def _exchange(self, method: str, url: bytes, body: bytes | None, content_type: bytes | None,
                  body_out: _Out, status_out: _Out, error_out: _Out) -> int:
        try:
            status, answer = self.answer(method, url.decode("utf-8", "replace"), body,
                                         content_type)
            address = self._hand_out(answer)
            if isinstance(answer, bytearray):
                answer[:] = bytes(len(answer))  # copied: wiped
        except BaseException as error:  # Ctrl-C too: nothing may unwind into C
            message = str(error) or type(error).__name__
            error_out[0] = self._hand_out(message.encode("utf-8", "replace"))
            return 1
        status_out[0] = status
        body_out[0] = address
        return 0

    def _hand_out(self, data: bytes | bytearray) -> int | None:
        """A malloc'd NUL-terminated copy of `data`, for free_buf to release."""
        size = len(data)
        address: int | None = self._libc.malloc(size + 1)
        if not address:
            return None  # the library then reports no body or a generic failure
        if isinstance(data, bytearray):
            _ctypes.memmove(address, (_ctypes.c_char * size).from_buffer(data), size)
        else:
            _ctypes.memmove(address, data, size)
        _ctypes.memset(address + size, 0, 1)
        self.outstanding[address] = size + 1
        return address


@_dataclasses.dataclass(frozen=True, repr=False)
class Request:
    """A request of the library, as a MockTransport's handler gets it: body
    is a POST's (None for a GET), content_type its content type. Shown with
    repr(), it names its method and URL only, as a body holds a password."""
    method: str
    url: str
    body: bytes | None
    content_type: str | None

    def __repr__(self) -> str:
        return "Request(%r, %r)" % (self.method, self.url)


class MockTransport(_Transport):
    """A transport for an application's tests, answering in-process:
    handler(request) gets a Request and returns (status, body), the body a
    str (sent as UTF-8) or bytes. An exception it raises fails the call as
    TransportError with its text. The handler runs on the thread of the
    library's call (the package's worker thread for AsyncClient, and for
    Client on the main thread)."""

    def __init__(self, handler: _typing.Callable[[Request], tuple[int, str | bytes]]) -> None:
        super().__init__()
        self.handler = handler

    def answer(self, method: str, url: str, body: bytes | None,
               content_type: bytes | None) -> tuple[int, bytes | bytearray]:
        kind = content_type.decode("latin-1") if content_type is not None else None
        status, text = self.handler(Request(method, url, body, kind))
        if isinstance(status, bool) or not isinstance(status, int):
            raise TypeError("the handler's status must be an int, not %s"
                            % type(status).__name__)
        if isinstance(text, str):
            return status, text.encode("utf-8")  # the str stays Python's: nothing to wipe
        if isinstance(text, bytes):
            return status, text
        raise TypeError("the handler's body must be a text (str or bytes), not %s"
                        % type(text).__name__)


class PythonIO(_Transport):
    """A transport written in Python, given to a client as
    Client(transport=PythonIO()): the library's requests go to request(),
    which does them with http.client; a subclass may do them otherwise. An
    exception raised there fails the call with its message (nothing passes
    as an answer).

    Only https URLs are requested, with the server's certificate and name
    checked (ssl.create_default_context() unless a context is given).
    Redirects are not followed: the library sees their status. Each request
    gets native.TIMEOUT_SECONDS in all, and at most the first
    native.RESULT_SIZE - 1 bytes of an answer are kept (what the library
    keeps), the rest read and dropped. The answer is read into a bytearray,
    which is wiped once the library has its copy. Cancelling the call (see
    Client) shuts the request's connection down once it is connected."""

    TIMEOUT_SECONDS = float(native.TIMEOUT_SECONDS)
    KEPT_BYTES = native.RESULT_SIZE - 1

    def __init__(self, context: _ssl.SSLContext | None = None) -> None:
        super().__init__()
        self.context = context or _ssl.create_default_context()
        self._lock = _threading.Lock()  # guards the two below, for cancel()
        self._socket: _socket.socket | None = None  # the request's, once connected
        self._cancelled = False

    def answer(self, method: str, url: str, body: bytes | None,
               content_type: bytes | None) -> tuple[int, bytes | bytearray]:
        try:
            return self.request(method, url, body, content_type)
        finally:
            with self._lock:
                self._socket = None

    def _begin_call(self) -> None:
        with self._lock:
            self._cancelled = False

    def cancel(self) -> None:
        """Ends the request in progress (from any thread): its connection is
        shut down, so its reads and writes fail at once."""
        with self._lock:
            self._cancelled = True
            if self._socket is not None:
                try:
                    self._socket.shutdown(_socket.SHUT_RDWR)
                except OSError:
                    pass  # already closed

    # --- HTTP ----------------------------------------------------------------
    def request(self, method: str, url: str, body: bytes | None = None,
                content_type: bytes | None = None) -> tuple[int, bytes | bytearray]:
        """One exchange; returns (status, first bytes of the body)."""
        parts = _urlsplit(url)
        if parts.scheme != "https" or not parts.hostname:
            raise TransportError("only https URLs are requested: %s" % url)
        deadline = _time.monotonic() + self.TIMEOUT_SECONDS
        connection = _http_client.HTTPSConnection(parts.hostname, parts.port,
                                                 timeout=self.TIMEOUT_SECONDS,
                                                 context=self.context)
        try:
            connection.connect()
            sock = connection.sock  # the response reads from it, even once
            with self._lock:  # the connection lets go of it
                if self._cancelled:
                    raise TransportError("cancelled")
                self._socket = sock
            target = parts.path or "/"
            if parts.query:
                target += "?" + parts.query
            headers = {"Content-Type": content_type.decode("latin-1")} if content_type else {}
            connection.request(method, target, body=body, headers=headers)
            self._limit(sock, deadline)
            response = connection.getresponse()
            return response.status, self._read_kept(sock, response, deadline)
        finally:
            connection.close()

    def _limit(self, sock: _socket.socket, deadline: float) -> None:
        remaining = deadline - _time.monotonic()
        if remaining <= 0:
            raise TransportError("timed out after %d seconds" % self.TIMEOUT_SECONDS)
        sock.settimeout(remaining)

    def _read_kept(self, sock: _socket.socket, response: _http_client.HTTPResponse,
                   deadline: float) -> bytearray:
        kept = bytearray()
        chunk = bytearray(16384)
        try:
            with memoryview(chunk) as view:
                while not response.isclosed():  # it closes itself after the last byte
                    self._limit(sock, deadline)
                    got = response.readinto(view)
                    if not got:
                        break
                    kept += view[:min(got, self.KEPT_BYTES - len(kept))]
        except BaseException:
            kept[:] = bytes(len(kept))
            raise
        finally:
            chunk[:] = bytes(len(chunk))
        return kept
