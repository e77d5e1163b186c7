# SPDX-License-Identifier: MIT
"""ctypes binding of the auth-client library, with an IO backend in Python.

    import auth_client
    client = auth_client.AuthClient.load()   # libauth-client.so.1, or a path
    if client.login("ada@example.com", password) == auth_client.OK:
        token, user_id = client.token, client.user_id

    client.install_io(auth_client.PythonIO())   # optional: HTTP done by Python

AuthClient.load() with no path loads the file named by the environment
variable AUTH_CLIENT_LIBRARY, or else libauth-client.so.1 through the
loader's search path. The constants below are the header's codes, without
their AUTH_CLIENT_ prefix.

Only the standard library is used. What a binding must get right:

* Every function gets its argtypes and restype. ctypes otherwise assumes
  an int result, which would cut the getters' 64-bit pointers to 32 bits.
* The getters return pointers into the library's own static buffers. Read
  with restype c_char_p, ctypes copies the text into a bytes object and
  frees nothing; the library's buffers must never be freed.
* The IO table and its callbacks must stay alive as long as the table is
  installed: the library keeps only its address. AuthClient holds them.
* Texts a backend hands to the library (bodies, error messages) must be
  released by the table's free_buf. PythonIO allocates them with the
  process's malloc and frees them with its free.
* Calls must not overlap; all state in the library is process-wide.
"""
# The standard modules under private names: they are not this package's API.
import ctypes as _ctypes
import http.client as _http_client
import os as _os
import ssl as _ssl
import time as _time
import typing as _typing
from urllib.parse import urlsplit as _urlsplit

__all__ = [
    "LIBRARY_NAME", "OK", "REFUSED", "FAILURE", "STRENGTH_MAX", "PASSWORD_ACCEPTABLE",
    "PASSWORD_TOO_SHORT", "PASSWORD_LETTERS_ONLY", "EMAIL_PLAUSIBLE", "EMAIL_INVALID",
    "ERROR_SIZE", "RESULT_SIZE", "TOKEN_SIZE", "USER_ID_SIZE", "CREDENTIALS_BODY_SIZE",
    "FIND_USER_BODY_SIZE", "URL_SIZE",
    "HTTP_GET", "HTTP_POST", "FREE_BUF", "AuthIO", "SIGNATURES", "AuthClient", "masked",
    "TransportError", "PythonIO",
]

# The library's file name (SONAME): loaded by it when no path is given.
LIBRARY_NAME = "libauth-client.so.1"

# Results of the operations that talk to a service.
OK = 0
REFUSED = 1
FAILURE = -1
# auth_password_strength() scores from 0 to this.
STRENGTH_MAX = 5
# auth_password_validate()
PASSWORD_ACCEPTABLE = 0
PASSWORD_TOO_SHORT = 1
PASSWORD_LETTERS_ONLY = 2
# auth_check_email()
EMAIL_PLAUSIBLE = 0
EMAIL_INVALID = 1
# The session buffers' sizes in bytes, terminator included.
ERROR_SIZE = 1024
RESULT_SIZE = 65536
TOKEN_SIZE = 4096
USER_ID_SIZE = 256
# The request buffers' sizes in bytes, terminator included.
CREDENTIALS_BODY_SIZE = 1024
FIND_USER_BODY_SIZE = 512
URL_SIZE = 2048

_c_char_pp = _ctypes.POINTER(_ctypes.c_void_p)  # char ** as seen by a callback

HTTP_GET = _ctypes.CFUNCTYPE(_ctypes.c_int32, _ctypes.c_void_p, _ctypes.c_char_p, _c_char_pp,
                            _ctypes.POINTER(_ctypes.c_int64), _c_char_pp)
HTTP_POST = _ctypes.CFUNCTYPE(_ctypes.c_int32, _ctypes.c_void_p, _ctypes.c_char_p, _ctypes.c_char_p,
                             _ctypes.c_char_p, _c_char_pp, _ctypes.POINTER(_ctypes.c_int64),
                             _c_char_pp)
FREE_BUF = _ctypes.CFUNCTYPE(None, _ctypes.c_void_p, _ctypes.c_void_p)


class AuthIO(_ctypes.Structure):
    """The auth_io table: its four members in the header's order."""
    _fields_ = [("ctx", _ctypes.c_void_p), ("http_get", HTTP_GET), ("http_post", HTTP_POST),
                ("free_buf", FREE_BUF)]


_text = _ctypes.c_char_p
_int32 = _ctypes.c_int32
# What the methods take as a text: str (sent as UTF-8), bytes as they are, or None.
_Text = _typing.Union[str, bytes, None]
# An out-parameter of a callback: a ctypes pointer, set through [0].
_Out = _typing.Any
# name: (restype, argtypes), for every function the header declares.
SIGNATURES = {
    "auth_init": (_int32, []),
    "auth_cleanup": (None, []),
    "auth_set_io": (None, [_ctypes.POINTER(AuthIO)]),
    "auth_set_error": (None, [_text]),
    "auth_parse_error": (_int32, [_text]),
    "auth_get_token": (_text, []),
    "auth_get_user_id": (_text, []),
    "auth_last_error": (_text, []),
    "auth_result": (_text, []),
    "auth_login": (_int32, [_text, _text]),
    "auth_register": (_int32, [_text, _text]),
    "auth_parse_login_response": (_int32, [_text]),
    "auth_find_user": (_int32, [_text]),
    "auth_send_passcode": (_int32, [_text]),
    "auth_check_passcode": (_int32, [_text, _text]),
    "auth_update_password": (_int32, [_text, _text, _text]),
    "auth_password_strength": (_int32, [_text]),
    "auth_password_validate": (_int32, [_text]),
    "auth_check_email": (_int32, [_text]),
}


def _bytes(text: str | bytes | None) -> bytes | None:
    return None if text is None else text.encode("utf-8") if isinstance(text, str) else text


class AuthClient:
    """The library's functions with Python texts. Results are the library's
    codes; texts are decoded as UTF-8 (undecodable bytes replaced)."""

    def __init__(self, lib: _ctypes.CDLL) -> None:
        self.lib = lib
        self._io: "PythonIO | None" = None  # the installed table, kept alive while installed

    @classmethod
    def load(cls, path: str | None = None) -> "AuthClient":
        """Loads the library from `path`, or from AUTH_CLIENT_LIBRARY, or by
        its SONAME, and declares every function's types."""
        lib = _ctypes.CDLL(path or _os.environ.get("AUTH_CLIENT_LIBRARY") or LIBRARY_NAME)
        for name, (restype, argtypes) in SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        return cls(lib)

    def install_io(self, io: "PythonIO | None") -> None:
        """Installs a PythonIO (or None: the built-in backend) for later calls."""
        self.lib.auth_set_io(_ctypes.byref(io.table) if io is not None else None)
        self._io = io  # the old table may go only now that it is no longer installed

    def login(self, email: _Text, password: _Text) -> int:
        return self.lib.auth_login(_bytes(email), _bytes(password))

    def register(self, email: _Text, password: _Text) -> int:
        return self.lib.auth_register(_bytes(email), _bytes(password))

    def parse_login_response(self, json_text: _Text) -> int:
        return self.lib.auth_parse_login_response(_bytes(json_text))

    def find_user(self, email: _Text) -> int:
        return self.lib.auth_find_user(_bytes(email))

    def send_passcode(self, email: _Text) -> int:
        return self.lib.auth_send_passcode(_bytes(email))

    def check_passcode(self, email: _Text, passcode: _Text) -> int:
        return self.lib.auth_check_passcode(_bytes(email), _bytes(passcode))

    def update_password(self, email: _Text, new_password: _Text, passcode: _Text) -> int:
        return self.lib.auth_update_password(_bytes(email), _bytes(new_password),
                                             _bytes(passcode))

    def password_strength(self, password: _Text) -> int:
        return self.lib.auth_password_strength(_bytes(password))

    def password_validate(self, password: _Text) -> int:
        return self.lib.auth_password_validate(_bytes(password))

    def check_email(self, email: _Text) -> int:
        return self.lib.auth_check_email(_bytes(email))

    def cleanup(self) -> None:
        self.lib.auth_cleanup()

    # The getters give copies of the library's buffers; nothing is freed.
    @property
    def token(self) -> str:
        return self.lib.auth_get_token().decode("utf-8", "replace")

    @property
    def user_id(self) -> str:
        return self.lib.auth_get_user_id().decode("utf-8", "replace")

    @property
    def last_error(self) -> str:
        return self.lib.auth_last_error().decode("utf-8", "replace")

    @property
    def result(self) -> str:
        return self.lib.auth_result().decode("utf-8", "replace")


def masked(token: str) -> str:
    """A token as it may be shown: its first 4 characters and its length."""
    if len(token) <= 8:
        return "(%d characters)" % len(token)
    return "%s... (%d characters)" % (token[:4], len(token))


class TransportError(Exception):
    """No HTTP exchange took place; the message goes to auth_last_error()."""


class PythonIO:
    """An auth_io table whose GET and POST are done with http.client.

    Only https URLs are requested, with the server's certificate and name
    checked (ssl.create_default_context() unless a context is given).
    Redirects are not followed: the library sees their status. Each request
    gets 30 seconds in all, and at most the first 65535 bytes of an answer
    are kept (what the library keeps), the rest read and dropped."""

    TIMEOUT_SECONDS = 30.0
    KEPT_BYTES = RESULT_SIZE - 1

    # The process's own malloc and free, those the library's free() is.
    _libc = _ctypes.CDLL(None)
    _libc.malloc.restype = _ctypes.c_void_p
    _libc.malloc.argtypes = [_ctypes.c_size_t]
    _libc.free.restype = None
    _libc.free.argtypes = [_ctypes.c_void_p]

    def __init__(self, context: _ssl.SSLContext | None = None) -> None:
        self.context = context or _ssl.create_default_context()
        self.outstanding: set[int] = set()  # addresses handed out and not yet freed
        self.foreign_frees: list[int] = []   # addresses free_buf got that were not ours
        # The callback objects are attributes, so they live as long as self.
        self._get = HTTP_GET(self._http_get)
        self._post = HTTP_POST(self._http_post)
        self._free = FREE_BUF(self._free_buf)
        self.table = AuthIO(None, self._get, self._post, self._free)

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
        address = self._libc.malloc(len(data) + 1)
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
