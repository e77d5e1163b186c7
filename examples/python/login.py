#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Logs in through the auth-client library from Python, with the HTTP done by
Python's own transport (auth_client.PythonIO), and shows the session.

    login.py [--library PATH] [--register] [--async] EMAIL

It imports the installed auth_client package, or the source tree's when
none is installed. The library is the file given with --library, or named by
the environment variable AUTH_CLIENT_LIBRARY, or libauth-client.so.1 from
the loader's search path. With --async the call goes through
auth_client.AsyncClient inside an asyncio event loop. The password is asked
for without echo on a terminal, or read as one line from standard input.
Exit status: 0 logged in, 1 refused by the service, 2 failed, 64 bad
command line, 66 no password, 130 interrupted (Ctrl-C ends the call at once).
"""
import argparse
import asyncio
import getpass
import os
import sys

# Last on the search path, so that an installed package comes first.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import auth_client  # noqa: E402


def read_password() -> str | None:
    if sys.stdin.isatty():
        return getpass.getpass("Password: ")
    line = sys.stdin.readline()
    return line[:-1] if line.endswith("\n") else line or None


def log_in(library: str | None, email: str, password: str, register: bool) -> auth_client.Session:
    with auth_client.Client(library, transport=auth_client.PythonIO()) as client:
        return client.register(email, password) if register else client.login(email, password)


async def log_in_async(library: str | None, email: str, password: str,
                       register: bool) -> auth_client.Session:
    async with auth_client.AsyncClient(library, transport=auth_client.PythonIO()) as client:
        if register:
            return await client.register(email, password)
        return await client.login(email, password)


def main() -> int:
    description = (__doc__ or "").split("\n\n")[0]
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--library", help="the library file (default: AUTH_CLIENT_LIBRARY, "
                                           "or libauth-client.so.1 by the loader's search)")
    parser.add_argument("--register", action="store_true",
                        help="register the account first (the library then logs in)")
    parser.add_argument("--async", dest="use_async", action="store_true",
                        help="call through auth_client.AsyncClient in an event loop")
    parser.add_argument("email")
    try:
        args = parser.parse_args()
    except SystemExit as stop:
        return 0 if stop.code == 0 else 64

    password = read_password()
    if password is None:
        print("login.py: no password on standard input", file=sys.stderr)
        return 66

    try:
        if args.use_async:
            session = asyncio.run(log_in_async(args.library, args.email, password, args.register))
        else:
            session = log_in(args.library, args.email, password, args.register)
    except auth_client.Refused as refusal:  # before AuthError: it is one
        print("refused: %r" % refusal.message)
        return 1
    except auth_client.AuthError as error:
        print("failed: %r" % error.message)
        return 2
    except KeyboardInterrupt:
        return 130
    # The session as examples/demo.c shows one; a token is a credential: never shown whole.
    print("  token       : %s" % auth_client.masked(session.token))
    print('  user id     : "%s"' % session.user_id)
    return 0


if __name__ == "__main__":
    sys.exit(main())
