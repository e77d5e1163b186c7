#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""N logins through the Python binding, one after the other, timed as a
whole after one warm, untimed login, with the built-in transport:

    binding-login.py PACKAGE-DIR LIBRARY sync|async COUNT EMAIL PASSWORD

sync calls auth_client.Client.login (from the main thread, so each call
hops to the package's worker thread, where Ctrl-C can end it); async awaits
AsyncClient.login in one event loop (each call hops to the worker and back).
Prints the seconds the COUNT logins took; exits 1 if one brought no token.

    binding-login.py PACKAGE-DIR LIBRARY cancel-sync|cancel-async COUNT EMAIL PASSWORD

COUNT times, a login whose answer the stand-in service (STANDIN_CONTROL)
holds back is cancelled once the stand-in has its request: by SIGINT
(Ctrl-C) during Client.login, or by task.cancel() of AsyncClient.login.
Prints the median and the longest time from the cancelling to the end of
the library's call (when the worker thread, which runs calls in order, is
free for the next one), in seconds.
"""
import asyncio
import os
import signal
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "fixtures"))
import standin_control  # noqa: E402

STALLED = {"delay": 600, "body": "{}"}  # an answer far later than any cancelling


def held_back():
    """Scripts the held-back answer; returns a wait for its request."""
    seen = len(standin_control.requests())
    standin_control.script([STALLED])

    def arrived():
        while len(standin_control.requests()) <= seen:
            time.sleep(0.002)
    return arrived


def worker_free(auth_client):
    """Waits until the package's worker thread has run what came before."""
    auth_client._worker_pool().submit(lambda: None).result()


def cancel_times(auth_client, library, mode, count, email, password):
    taken = []
    if mode == "cancel-async":
        async def runs():
            async with auth_client.AsyncClient(library) as client:
                for _ in range(count):
                    arrived = held_back()
                    task = asyncio.ensure_future(client.login(email, password))
                    await asyncio.get_running_loop().run_in_executor(None, arrived)
                    start = time.perf_counter()
                    task.cancel()
                    try:
                        await task
                    except asyncio.CancelledError:
                        pass
                    await asyncio.get_running_loop().run_in_executor(None, worker_free,
                                                                     auth_client)
                    taken.append(time.perf_counter() - start)
        asyncio.run(runs())
        return taken
    # Python raises KeyboardInterrupt only where SIGINT has its handler: a
    # shell gives a command it starts in the background SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    with auth_client.Client(library) as client:
        for _ in range(count):
            arrived = held_back()
            started = []

            def interrupt():
                arrived()
                started.append(time.perf_counter())
                os.kill(os.getpid(), signal.SIGINT)
            interrupter = threading.Thread(target=interrupt)
            interrupter.start()
            try:
                client.login(email, password)
                sys.exit("binding-login: the held-back login was not interrupted")
            except KeyboardInterrupt:
                pass
            worker_free(auth_client)
            taken.append(time.perf_counter() - started[0])
            interrupter.join()
    return taken


def main():
    package, library, mode, count, email, password = sys.argv[1:7]
    sys.path.insert(0, package)
    import auth_client
    count = int(count)
    if mode.startswith("cancel-"):
        taken = cancel_times(auth_client, library, mode, count, email, password)
        print(f"{statistics.median(taken):.6f} {max(taken):.6f}")
        return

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
