#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Imports an installed auth_client package as a user's script would and
checks it against the installed header and library.

    python-probe.py HEADER LIBRARY-DIR MODULE-DIR

Run with the package's directory on PYTHONPATH (or installed where Python
looks), the library's directory on LD_LIBRARY_PATH and no
AUTH_CLIENT_LIBRARY, from a directory of its own that also holds a copy of
tests/header/declarations.py. Needs no network.
"""
import os
import re
import sys

import auth_client
from declarations import declared_functions

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def loaded_library():
    """The file of the auth-client library mapped into this process."""
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith("libauth-client.so"):
                return os.path.realpath(path)
    return None


def main():
    header, lib_dir, module_dir = sys.argv[1:4]
    text = open(header, encoding="utf-8").read()

    where = os.path.realpath(os.path.dirname(auth_client.__file__))
    check(where == os.path.realpath(os.path.join(module_dir, "auth_client")),
          f"auth_client imported from {where}, not from {module_dir}")

    # Loaded by its SONAME, through the loader's search path.
    check("AUTH_CLIENT_LIBRARY" not in os.environ, "AUTH_CLIENT_LIBRARY is set")
    client = auth_client.Client()
    lib = client.native
    want = os.path.realpath(os.path.join(lib_dir, "libauth-client.so.1"))
    check(loaded_library() == want, f"library loaded from {loaded_library()}, not {want}")

    declared = declared_functions(header)
    signatures = auth_client.native.SIGNATURES
    check(set(signatures) == declared,
          f"types declared for {sorted(signatures)}, header has {sorted(declared)}")
    for name in declared:
        function = getattr(lib.lib, name)
        check(function.argtypes is not None, f"{name} has no argtypes")

    # The header's codes, under the same names without the prefix.
    codes = dict(re.findall(r"^#define AUTH_CLIENT_(\w+) \(?(-?\d+)\)?$", text, re.M))
    check(set(codes) >= {"OK", "REFUSED", "FAILURE", "EMAIL_INVALID"}, f"codes found: {codes}")
    for name, value in codes.items():
        have = getattr(auth_client.native, name, None)
        check(have == int(value), f"auth_client.native.{name} is {have}, the header {value}")

    # Python texts reach the library whole (a str without argtypes would be
    # sent as wide characters, read as its first letter), and the getters'
    # pointers come back whole.
    verdict = auth_client.PasswordVerdict
    cases = [
        (client.password_strength("Abcdef1!"), auth_client.STRENGTH_MAX),
        (client.password_validate("abc"), verdict.TOO_SHORT),
        (client.password_validate("abcdefg"), verdict.LETTERS_ONLY),
        (client.password_validate("abcde1"), verdict.ACCEPTABLE),
        (client.check_email("ada@example.com"), True),
        (client.check_email("ada.example.com"), False),
        (lib.parse_error("no session yet"), 0),
        (lib.last_error, "no session yet"),
        (client.parse_login_response('{"token":"tk-1","userId":"u-1"}'),
         auth_client.Session("tk-1", "u-1", '{"token":"tk-1","userId":"u-1"}')),
    ]
    for number, (have, want) in enumerate(cases):
        check(have == want, f"case {number}: {have!r}, expected {want!r}")
    client.close()

    for message in failures:
        print("FAIL: " + message)
    if not failures:
        print("the installed auth_client package works")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
