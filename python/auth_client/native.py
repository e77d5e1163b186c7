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
  LOCK around a call and the reads of its results; Client does.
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
    "FIND_USER_BODY_SIZE", "URL_SIZE",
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

# Held around every call of the library and the reads of its buffers, by
# whoever calls it in this process: the library's state is process-wide.
LOCK = _threading.Lock()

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

# The table installed in the library, kept alive while it is (None: the
# built-in transport). Process-wide, like the library's own state.
_installed: _typing.Optional[Transport] = None


def installed() -> _typing.Optional[Transport]:
    """The transport install_io() last installed, or None for the built-in one."""
    return _installed


def _bytes(text: Text) -> bytes | None:
    return None if text is None else text.encode("utf-8") if isinstance(text, str) else text


def _decoded(text: bytes | None) -> str:
    return text.decode("utf-8", "replace") if text else ""


class Library:
    """The library's functions with Python texts. Results are the library's
    codes; texts are decoded as UTF-8 (undecodable bytes replaced). Nothing
    here takes LOCK."""

    def __init__(self, lib: _ctypes.CDLL) -> None:
        self.lib = lib

    @classmethod
    def load(cls, path: str | None = None) -> "Library":
        """Loads the library from `path`, or from AUTH_CLIENT_LIBRARY, or by
        its SONAME, and declares every function's types."""
        lib = _ctypes.CDLL(path or _os.environ.get("AUTH_CLIENT_LIBRARY") or LIBRARY_NAME)
        for name, (restype, argtypes) in SIGNATURES.items():
            function = getattr(lib, name)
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

    # The getters give copies of the library's buffers; nothing is freed.
    @property
    def token(self) -> str:
        return _decoded(self.lib.auth_get_token())

    @property
    def user_id(self) -> str:
        return _decoded(self.lib.auth_get_user_id())

    @property
    def last_error(self) -> str:
        return _decoded(self.lib.auth_last_error())

    @property
    def result(self) -> str:
        return _decoded(self.lib.auth_result())
