# SPDX-License-Identifier: MIT
"""The library's own interface from Python: its functions, codes and
transport table, declared for ctypes, with nothing added.

    from auth_client import native
    lib = native.Library.load()                # libauth-client.so.1, or a path
    with native.LOCK:                          # when other threads use the library
        if lib.login("ada@example.com", password) == native.OK:
            token, user_id = lib.token, lib.user_id

Most programs want auth_client.Client, which returns sessions and raises
errors. This module is for those who want the library's codes. The
constants below are the header's, without their AUTH_CLIENT_ prefix.

What a binding must get right:

* Every function gets its argtypes and restype. ctypes otherwise assumes
  an int result, which would cut the getters' 64-bit pointers to 32 bits.
* The getters return pointers into the library's own static buffers. Read
  with restype c_char_p, ctypes copies the text into a bytes object and
  frees nothing; the library's buffers must never be freed.
* The transport table and its callbacks must stay alive as long as the
  table is installed: the library keeps only its address. This module holds
  the installed one.
* Calls must not overlap: all state in the library is process-wide. Hold
  LOCK around a call and the reads of its results; Client does. cancel()
  (auth_cancel()) and the local checks are the exception: they may be
  called at any time from any thread, without LOCK.
* After os.fork() the child gets a new LOCK (the parent's may have been
  held by a thread that the child does not have).

The getters are declared returning the buffer's address (c_void_p, as wide
as a pointer) and read through read_text(), which decodes the text where it
lies in the library's buffer: no bytes object holding a token is made and
left behind for the garbage collector (the str returned is Python's, and
immutable).
"""
import ctypes as _ctypes
import os as _os
import threading as _threading
import typing as _typing

__all__ = [
    "LIBRARY_NAME", "OK", "REFUSED", "FAILURE", "STRENGTH_MAX", "PASSWORD_MIN_LENGTH",
    "PASSWORD_ACCEPTABLE",
    "PASSWORD_TOO_SHORT", "PASSWORD_LETTERS_ONLY", "EMAIL_PLAUSIBLE", "EMAIL_INVALID",
    "ERROR_SIZE", "RESULT_SIZE", "TOKEN_SIZE", "USER_ID_SIZE", "CREDENTIALS_BODY_SIZE",
    "FIND_USER_BODY_SIZE", "URL_SIZE", "KIND_NONE", "KIND_ARGUMENT", "KIND_NETWORK",
    "KIND_TIMEOUT", "KIND_TLS", "KIND_CERTIFICATE", "KIND_STATUS", "KIND_ANSWER", "KIND_TRANSPORT",
    "KIND_CANCELLED", "KIND_INTERNAL", "TIMEOUT_SECONDS", "MAX_REDIRECTS", "read_text",
    "HTTP_GET", "HTTP_POST", "FREE_BUF", "AuthIO", "SIGNATURES", "LOCK", "Transport", "Library",
]

# The library's file name (SONAME): loaded by it when no path is given.
LIBRARY_NAME = "libauth-client.so.1"

# Results of the operations that talk to a service.
OK = 0
REFUSED = 1
FAILURE = -1
# auth_password_strength() scores from 0 to this.
STRENGTH_MAX = 5
# The shortest password auth_password_validate() accepts, in bytes.
PASSWORD_MIN_LENGTH = 6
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
# auth_last_error_kind(): what the last call's failure was.
KIND_NONE = 0
KIND_ARGUMENT = 1
KIND_NETWORK = 2
KIND_TIMEOUT = 3
KIND_TLS = 4
KIND_CERTIFICATE = 5
KIND_STATUS = 6
KIND_ANSWER = 7
KIND_TRANSPORT = 8
KIND_CANCELLED = 9
KIND_INTERNAL = 10
# The built-in transport's limits for one request: seconds in all, redirects.
TIMEOUT_SECONDS = 30
MAX_REDIRECTS = 30

# Held around every call of the library and the reads of its buffers, by
# whoever calls it in this process: the library's state is process-wide.
LOCK = _threading.Lock()


def _new_lock_in_child() -> None:
    global LOCK
    LOCK = _threading.Lock()


_os.register_at_fork(after_in_child=_new_lock_in_child)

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


class Transport(_typing.Protocol):
    """What install_io() takes: an object holding a filled-in table."""
    table: AuthIO


_text = _ctypes.c_char_p
_address = _ctypes.c_void_p  # a getter's text, read with read_text()
_int32 = _ctypes.c_int32
# What the methods take as a text: str (sent as UTF-8), bytes as they are, or None.
Text = _typing.Union[str, bytes, None]
# name: (restype, argtypes), for every function the header declares.
SIGNATURES = {
    "auth_init": (_int32, []),
    "auth_cleanup": (None, []),
    "auth_set_io": (None, [_ctypes.POINTER(AuthIO)]),
    "auth_set_error": (None, [_text]),
    "auth_parse_error": (_int32, [_text]),
    "auth_get_token": (_address, []),
    "auth_get_user_id": (_address, []),
    "auth_last_error": (_address, []),
    "auth_result": (_address, []),
    "auth_last_error_kind": (_int32, []),
    "auth_last_http_status": (_ctypes.c_int64, []),
    "auth_cancel": (_int32, []),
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

# The table installed in the library, kept alive while it is (None: the
# built-in transport). Process-wide, like the library's own state.
_installed: _typing.Optional[Transport] = None


def installed() -> _typing.Optional[Transport]:
    """The transport install_io() last installed, or None for the built-in one."""
    return _installed


def _bytes(text: Text) -> bytes | None:
    return None if text is None else text.encode("utf-8") if isinstance(text, str) else text


_libc = _ctypes.CDLL(None)
_libc.strlen.restype = _ctypes.c_size_t
_libc.strlen.argtypes = [_ctypes.c_void_p]


def read_text(address: int | None) -> str:
    """The NUL-terminated text at `address` (a getter's result), decoded as
    UTF-8 with undecodable bytes replaced, straight from the buffer there:
    no copy is made on the way, so none is left to wipe."""
    if not address:
        return ""
    return str((_ctypes.c_char * _libc.strlen(address)).from_address(address), "utf-8",
               "replace")


class Library:
    """The library's functions with Python texts. Results are the library's
    codes; texts are decoded as UTF-8 (undecodable bytes replaced). Nothing
    here takes LOCK."""

    def __init__(self, lib: _ctypes.CDLL) -> None:
        self.lib = lib

    @classmethod
    def load(cls, path: str | None = None) -> "Library":
        """Loads the library from `path`, or from AUTH_CLIENT_LIBRARY, or by
        its SONAME, and declares every function's types. OSError when it
        cannot, saying which file it tried and how to point at another."""
        if path is not None and not isinstance(path, (str, _os.PathLike)):
            raise TypeError("the library's path must be a text (str or os.PathLike), not %s"
                            % type(path).__name__)
        named = _os.environ.get("AUTH_CLIENT_LIBRARY")
        file = _os.fspath(path) if path else named or LIBRARY_NAME
        where = ("the path given" if path else "AUTH_CLIENT_LIBRARY" if named
                 else "the loader's search path")
        hint = ("give the library's path as the first argument of Client() or AsyncClient() "
                "(or native.Library.load()), or name it in the environment variable "
                "AUTH_CLIENT_LIBRARY")
        try:
            lib = _ctypes.CDLL(file)
        except OSError as error:
            raise OSError("cannot load the auth-client library %r (from %s): %s; %s"
                          % (file, where, error, hint)) from None
        for name, (restype, argtypes) in SIGNATURES.items():
            try:
                function = getattr(lib, name)
            except AttributeError:
                raise OSError("%r (from %s) is not the auth-client library this package needs: "
                              "it has no %s; %s" % (file, where, name, hint)) from None
            function.restype = restype
            function.argtypes = argtypes
        return cls(lib)

    def install_io(self, io: Transport | None) -> None:
        """Installs a transport (or None: the built-in one) for later calls."""
        global _installed
        self.lib.auth_set_io(_ctypes.byref(io.table) if io is not None else None)
        _installed = io  # the old table may go only now that it is no longer installed

    def login(self, email: Text, password: Text) -> int:
        return int(self.lib.auth_login(_bytes(email), _bytes(password)))

    def register(self, email: Text, password: Text) -> int:
        return int(self.lib.auth_register(_bytes(email), _bytes(password)))

    def parse_login_response(self, json_text: Text) -> int:
        return int(self.lib.auth_parse_login_response(_bytes(json_text)))

    def parse_error(self, message: Text) -> int:
        return int(self.lib.auth_parse_error(_bytes(message)))

    def set_error(self, message: Text) -> None:
        self.lib.auth_set_error(_bytes(message))

    def find_user(self, email: Text) -> int:
        return int(self.lib.auth_find_user(_bytes(email)))

    def send_passcode(self, email: Text) -> int:
        return int(self.lib.auth_send_passcode(_bytes(email)))

    def check_passcode(self, email: Text, passcode: Text) -> int:
        return int(self.lib.auth_check_passcode(_bytes(email), _bytes(passcode)))

    def update_password(self, email: Text, new_password: Text, passcode: Text) -> int:
        return int(self.lib.auth_update_password(_bytes(email), _bytes(new_password),
                                                 _bytes(passcode)))

    def password_strength(self, password: Text) -> int:
        return int(self.lib.auth_password_strength(_bytes(password)))

    def password_validate(self, password: Text) -> int:
        return int(self.lib.auth_password_validate(_bytes(password)))

    def check_email(self, email: Text) -> int:
        return int(self.lib.auth_check_email(_bytes(email)))

    def cleanup(self) -> None:
        self.lib.auth_cleanup()

    def cancel(self) -> int:
        """auth_cancel(): 1 when a call was running and will end, 0 when none
        was. Any thread, at any time, without LOCK."""
        return int(self.lib.auth_cancel())

    # The getters give copies of the library's buffers; nothing is freed.
    @property
    def token(self) -> str:
        return read_text(self.lib.auth_get_token())

    @property
    def user_id(self) -> str:
        return read_text(self.lib.auth_get_user_id())

    @property
    def last_error(self) -> str:
        return read_text(self.lib.auth_last_error())

    @property
    def result(self) -> str:
        return read_text(self.lib.auth_result())

    @property
    def last_error_kind(self) -> int:
        """A KIND_ constant: what the last call's failure was."""
        return int(self.lib.auth_last_error_kind())

    @property
    def last_http_status(self) -> int:
        """The status of the last answer the last call got, or -1."""
        return int(self.lib.auth_last_http_status())
