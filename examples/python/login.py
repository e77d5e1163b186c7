#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Logs in through the auth-client library from Python, with the HTTP done by
Python's own IO backend (auth_client.PythonIO), and shows the session.

    login.py [--library PATH] [--register] EMAIL

It imports the installed auth_client package, or the source tree's when
none is installed. The library is the file given with --library, or named by
the environment variable AUTH_CLIENT_LIBRARY, or libauth-client.so.1 from
the loader's search path. The password is asked for without echo on a
terminal, or read as one line from standard input. Exit status: 0 logged
in, 1 refused by the service, 2 failed, 64 bad command line, 66 no password.
"""
import argparse
import getpass
import os
import sys

# Last on the search path, so that an installed package comes first.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import auth_client  # noqa: E402


def read_password():
    if sys.stdin.isatty():
        return getpass.getpass("Password: ")
    line = sys.stdin.readline()
    return line[:-1] if line.endswith("\n") else line or None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", help="the library file (default: AUTH_CLIENT_LIBRARY, "
                                           "or libauth-client.so.1 by the loader's search)")
    parser.add_argument("--register", action="store_true",
                        help="register the account first (the library then logs in)")
    parser.add_argument("email")
    try:
        args = parser.parse_args()
    except SystemExit as stop:
        return 0 if stop.code == 0 else 64

    password = read_password()
    if password is None:
        print("login.py: no password on standard input", file=sys.stderr)
        return 66

    client = auth_client.AuthClient.load(args.library)
    client.install_io(auth_client.PythonIO())
    code = client.register(args.email, password) if args.register else \
        client.login(args.email, password)
    print("result: %d" % code)
    print("error: %r" % client.last_error)
    if client.token:
        print("token: %s" % auth_client.masked(client.token))  # a credential: never shown whole
    if client.user_id:
        print("user id: %r" % client.user_id)
    client.cleanup()
    client.install_io(None)
    return {auth_client.OK: 0, auth_client.REFUSED: 1}.get(code, 2)


if __name__ == "__main__":
    sys.exit(main())
