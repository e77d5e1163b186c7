# SPDX-License-Identifier: MIT
"""Python binding of the auth-client library: calls return their results
and raise their errors, from any thread, with an asyncio form.

    import auth_client
    with auth_client.Client() as client:            # libauth-client.so.1, or Client(path)
        try:
            session = client.login("ada@example.com", password)
        except auth_client.Refused as refusal:      # the service said no
            print(refusal.message)
        except auth_client.AuthError as error:      # no answer: the library's text
            print(error.message)
        else:
            use(session.token, session.user_id)

    async with auth_client.AsyncClient() as client:
        session = await client.login("ada@example.com", password)

Client() and AsyncClient() load the library from the path given, or the
file named by the environment variable AUTH_CLIENT_LIBRARY, or
libauth-client.so.1 through the loader's search path. transport=PythonIO()
has the HTTP done by Python instead of the library's built-in transport.

The library's state is process-wide and its calls must not overlap: every
call of every client in the process, with the reads of its results, runs
under one lock (auth_client.native.LOCK), so threads may share a client.
An AsyncClient runs its calls, one after another, on one worker thread of
this package's own, so an event loop never waits for the network. The local
checks (password_strength, password_validate, check_email) read only their
argument: they take no lock and are plain functions in both clients.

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
import ssl as _ssl
import threading as _threading
import time as _time
import typing as _typing
from urllib.parse import urlsplit as _urlsplit

from . import native

__all__ = [
    "Client", "AsyncClient", "Session", "AuthError", "Refused", "PasswordVerdict",
    "STRENGTH_MAX", "PASSWORD_MIN_LENGTH", "PythonIO", "TransportError", "masked", "native",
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
    ACCEPTABLE = native.PASSWORD_ACCEPTABLE      # 6 bytes or more, not letters only
    TOO_SHORT = native.PASSWORD_TOO_SHORT        # empty or under 6 bytes
    LETTERS_ONLY = native.PASSWORD_LETTERS_ONLY  # letters only


@_dataclasses.dataclass(frozen=True, repr=False)
class Session:
    """What a login gives: the session token, the user id, and the service's
    answer as it came (token and user id are "" when it lacked them)."""
    token: str
    user_id: str
    answer: str

    def __repr__(self) -> str:  # the token is a credential, and the answer holds it
        return "Session(token=%r, user_id=%r)" % (masked(self.token), self.user_id)


class AuthError(Exception):
    """A call that failed: code is the library's (FAILURE, or REFUSED for
    Refused), message its text, or the service's answer for a refusal."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(code, message)
        self.code = code
        self.message = message

    def __str__(self) -> str:
        return self.message or "failed, with no message"


class Refused(AuthError):
    """The service refused (a wrong password, an unknown account, a wrong
    passcode): message is the service's answer."""

    def __init__(self, message: str) -> None:
        super().__init__(native.REFUSED, message)
        self.args = (message,)  # what copy and pickle make it again from

    def __str__(self) -> str:
        return self.message or "refused by the service"


def _arg(text: _Text | None) -> _Text | None:
    """A text as the library reads it: whole, since C stops at a NUL."""
    if text is not None and ("\0" in text if isinstance(text, str) else b"\0" in text):
        raise ValueError("a text given to auth_client holds a NUL character")
    return text


class Client:
    """The library's calls with results returned and errors raised. login,
    register and parse_login_response return a Session; find_user,
    send_passcode, check_passcode and update_password the service's answer
    text. A refusal raises Refused, any other failure AuthError."""

    def __init__(self, library: str | None = None, transport: "PythonIO | None" = None) -> None:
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
        return self._session(self.native.login, email, password)

    def register(self, email: _Text, password: _Text) -> Session:
        return self._session(self.native.register, email, password)

    def parse_login_response(self, json_text: _Text) -> Session:
        return self._session(self.native.parse_login_response, json_text)

    def find_user(self, email: _Text) -> str:
        return self._answer(self.native.find_user, email)

    def send_passcode(self, email: _Text) -> str:
        return self._answer(self.native.send_passcode, email)

    def check_passcode(self, email: _Text, passcode: _Text) -> str:
        return self._answer(self.native.check_passcode, email, passcode)

    def update_password(self, email: _Text, new_password: _Text, passcode: _Text) -> str:
        return self._answer(self.native.update_password, email, new_password, passcode)

    def password_strength(self, password: _Text) -> int:
        return self.native.password_strength(_arg(password))

    def password_validate(self, password: _Text) -> PasswordVerdict:
        return PasswordVerdict(self.native.password_validate(_arg(password)))

    def check_email(self, email: _Text) -> bool:
        return self.native.check_email(_arg(email)) == native.EMAIL_PLAUSIBLE

    def _session(self, call: _typing.Callable[..., int], *args: _Text) -> Session:
        lib = self.native
        return self._guarded(call, args, lambda: Session(lib.token, lib.user_id, lib.result))

    def _answer(self, call: _typing.Callable[..., int], *args: _Text) -> str:
        return self._guarded(call, args, lambda: self.native.result)

    def _guarded(self, call: _typing.Callable[..., int], args: tuple[_Text, ...],
                 outcome: _typing.Callable[[], _T]) -> _T:
        """Runs one call and reads what it left in one step under the lock,
        with this client's transport installed."""
        texts = [_arg(text) for text in args]
        with native.LOCK:
            if self._closed:
                raise RuntimeError("the auth_client.Client is closed")
            if native.installed() is not self.transport:
                self.native.install_io(self.transport)
            code = call(*texts)
            if code == native.OK:
                return outcome()
            # A refused login leaves the answer in the last error, a refused
            # find_user or check_passcode in the result.
            message = self.native.last_error or (self.native.result if code == native.REFUSED
                                                 else "")
        raise Refused(message) if code == native.REFUSED else AuthError(code, message)


# The package's worker thread: AsyncClient's calls run there, in order.
_worker: _futures.ThreadPoolExecutor | None = None
_worker_lock = _threading.Lock()


def _worker_pool() -> _futures.ThreadPoolExecutor:
    global _worker
    with _worker_lock:
        if _worker is None:
            _worker = _futures.ThreadPoolExecutor(max_workers=1, thread_name_prefix="auth_client")
        return _worker


class AsyncClient:
    """Client's calls as coroutines, each run on the package's worker thread
    (the event loop goes on meanwhile). The local checks are plain functions.
    A call whose awaiting task is cancelled still runs to its end."""

    def __init__(self, library: str | None = None, transport: "PythonIO | None" = None) -> None:
        self.client = Client(library, transport)

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()

    async def aclose(self) -> None:
        await self._run(self.client.close)

    async def login(self, email: _Text, password: _Text) -> Session:
        return await self._run(self.client.login, email, password)

    async def register(self, email: _Text, password: _Text) -> Session:
        return await self._run(self.client.register, email, password)

    async def parse_login_response(self, json_text: _Text) -> Session:
        return await self._run(self.client.parse_login_response, json_text)

    async def find_user(self, email: _Text) -> str:
        return await self._run(self.client.find_user, email)

    async def send_passcode(self, email: _Text) -> str:
        return await self._run(self.client.send_passcode, email)

    async def check_passcode(self, email: _Text, passcode: _Text) -> str:
        return await self._run(self.client.check_passcode, email, passcode)

    async def update_password(self, email: _Text, new_password: _Text, passcode: _Text) -> str:
        return await self._run(self.client.update_password, email, new_password, passcode)

    def password_strength(self, password: _Text) -> int:
        return self.client.password_strength(password)

    def password_validate(self, password: _Text) -> PasswordVerdict:
        return self.client.password_validate(password)

    def check_email(self, email: _Text) -> bool:
        return self.client.check_email(email)

    @staticmethod
    async def _run(call: _typing.Callable[..., _T], *args: _Text) -> _T:
        loop = _asyncio.get_running_loop()
        return await loop.run_in_executor(_worker_pool(), _functools.partial(call, *args))


def masked(token: str) -> str:
    """A token as it may be shown: its first 4 characters and its length."""
    if len(token) <= 8:
        return "(%d characters)" % len(token)
    return "%s... (%d characters)" % (token[:4], len(token))


class TransportError(Exception):
    """No HTTP exchange took place: the call fails with this message."""


class PythonIO:
    """A transport written in Python, given to a client as
    Client(transport=PythonIO()): the library's requests go to request(),
    which does them with http.client; a subclass may do them otherwise. An
    exception raised there fails the call with its message (nothing passes
    as an answer).

    Only https URLs are requested, with the server's certificate and name
    checked (ssl.create_default_context() unless a context is given).
    Redirects are not followed: the library sees their status. Each request
    gets 30 seconds in all, and at most the first 65535 bytes of an answer
    are kept (what the library keeps), the rest read and dropped."""

    TIMEOUT_SECONDS = 30.0
    KEPT_BYTES = native.RESULT_SIZE - 1

    # The process's own malloc and free, those the library's free() is.
    _libc = _ctypes.CDLL(None)
    _libc.malloc.restype = _ctypes.c_void_p
    _libc.malloc.argtypes = [_ctypes.c_size_t]
    _libc.free.restype = None
    _libc.free.argtypes = [_ctypes.c_void_p]

    def __init__(self, context: _ssl.SSLContext | None = None) -> None:
        self.context = context or _ssl.create_default_context()
        self.outstanding: set[int] = set()  # addresses handed out and not yet freed
        self.foreign_frees: list[int | None] = []  # addresses free_buf got that were not ours
        # The callback objects are attributes, so they live as long as self.
        self._get = native.HTTP_GET(self._http_get)
        self._post = native.HTTP_POST(self._http_post)
        self._free = native.FREE_BUF(self._free_buf)
        self.table = native.AuthIO(None, self._get, self._post, self._free)

    # --- the callbacks: no exception may leave them -------------------------
    def _http_get(self, ctx: int | None, url: bytes, body_out: _Out, status_out: _Out,
                  error_out: _Out) -> int:
        return self._exchange("GET", url, None, None, body_out, status_out, error_out)

    def _http_post(self, ctx: int | None, url: bytes, body: bytes, content_type: bytes,
                   body_out: _Out, status_out: _Out, error_out: _Out) -> int:
        return self._exchange("POST", url, body, content_type, body_out, status_out, error_out)

    def _free_buf(self, ctx: int | None, address: int | None) -> None:
        if address in self.outstanding:
            self.outstanding.discard(address)
            self._libc.free(address)
        else:
            self.foreign_frees.append(address)  # never free what is not ours

    def _exchange(self, method: str, url: bytes, body: bytes | None, content_type: bytes | None,
                  body_out: _Out, status_out: _Out, error_out: _Out) -> int:
        try:
            status, answer = self.request(method, url.decode("utf-8", "replace"), body,
                                          content_type)
        except BaseException as error:  # Ctrl-C too: nothing may unwind into C
            message = str(error) or type(error).__name__
            error_out[0] = self._hand_out(message.encode("utf-8", "replace"))
            return 1
        status_out[0] = status
        body_out[0] = self._hand_out(answer)
        return 0

    def _hand_out(self, data: bytes) -> int | None:
        """A malloc'd NUL-terminated copy of `data`, for free_buf to release."""
        address: int | None = self._libc.malloc(len(data) + 1)
        if not address:
            return None  # the library then reports no body or a generic failure
        _ctypes.memmove(address, data, len(data))
        _ctypes.memset(address + len(data), 0, 1)
        self.outstanding.add(address)
        return address

    # --- HTTP ----------------------------------------------------------------
    def request(self, method: str, url: str, body: bytes | None = None,
                content_type: bytes | None = None) -> tuple[int, bytes]:
        """One exchange; returns (status, first bytes of the body)."""
        parts = _urlsplit(url)
        if parts.scheme != "https" or not parts.hostname:
            raise TransportError("only https URLs are requested: %s" % url)
        deadline = _time.monotonic() + self.TIMEOUT_SECONDS
        connection = _http_client.HTTPSConnection(parts.hostname, parts.port,
                                                 timeout=self.TIMEOUT_SECONDS,
                                                 context=self.context)
        try:
            target = parts.path or "/"
            if parts.query:
                target += "?" + parts.query
            headers = {"Content-Type": content_type.decode("latin-1")} if content_type else {}
            connection.request(method, target, body=body, headers=headers)
            sock = connection.sock  # the response reads from it, even once
            self._limit(sock, deadline)  # the connection lets go of it
            response = connection.getresponse()
            return response.status, self._read_kept(sock, response, deadline)
        finally:
            connection.close()

    def _limit(self, sock: _ssl.SSLSocket, deadline: float) -> None:
        remaining = deadline - _time.monotonic()
        if remaining <= 0:
            raise TransportError("timed out after %d seconds" % self.TIMEOUT_SECONDS)
        sock.settimeout(remaining)

    def _read_kept(self, sock: _ssl.SSLSocket, response: _http_client.HTTPResponse,
                   deadline: float) -> bytes:
        kept = bytearray()
        while not response.isclosed():  # it closes itself after the last byte
            self._limit(sock, deadline)
            chunk = response.read(16384)
            if not chunk:
                break
            kept += chunk[:self.KEPT_BYTES - len(kept)]
        return bytes(kept)
