#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""N logins through the Python binding, one after the other, timed as a
whole after one warm, untimed login, with the built-in transport:

    binding-login.py PACKAGE-DIR LIBRARY sync|async COUNT EMAIL PASSWORD

sync calls auth_client.Client.login; async awaits AsyncClient.login in one
event loop (each call hops to the package's worker thread and back).
Prints the seconds the COUNT logins took; exits 1 if one brought no token.
"""
import asyncio
import sys
import time


def main():
    package, library, mode, count, email, password = sys.argv[1:7]
    sys.path.insert(0, package)
    import auth_client
    count = int(count)

    async def log_in_async():
        async with auth_client.AsyncClient(library) as client:
            await client.login(email, password)
            start = time.perf_counter()
            tokens = [(await client.login(email, password)).token for _ in range(count)]
            return tokens, time.perf_counter() - start

    def log_in():
        with auth_client.Client(library) as client:
            client.login(email, password)
            start = time.perf_counter()
            tokens = [client.login(email, password).token for _ in range(count)]
            return tokens, time.perf_counter() - start

    tokens, took = asyncio.run(log_in_async()) if mode == "async" else log_in()
    if not all(tokens):
        sys.exit("binding-login: no token in an answer")
    print(f"{took:.6f}")


if __name__ == "__main__":
    main()
