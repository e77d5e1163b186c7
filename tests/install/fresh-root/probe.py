#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Run by Debian's python3 in a fresh root where the packages are installed,
without a network: builds PROBE.c with pkg-config and runs it, then makes the
same calls through the installed Python package. Both must load the
installed library, score a password locally, and fail a login with the text
libcurl itself gives for the failure (asked of the libcurl at hand).

    probe.py PROBE.c
"""
import ctypes
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import auth_client

LIBRARY = "libauth-client.so.1"
# A refused connection, or a name that cannot be looked up: which one depends
# on the service address compiled in.
CURL_CODES = (7, 6)


def libcurl_texts():
    curl = ctypes.CDLL("libcurl.so.4")
    curl.curl_easy_strerror.restype = ctypes.c_char_p
    curl.curl_easy_strerror.argtypes = [ctypes.c_int]
    return [curl.curl_easy_strerror(code).decode() for code in CURL_CODES]


def check(what, strength, result, error, failures):
    if strength != 5:
        failures.append(f"{what}: strength {strength}, expected 5")
    if result != -1:
        failures.append(f"{what}: login gave {result}, expected -1")
    if not any(text in error for text in libcurl_texts()):
        failures.append(f"{what}: {error!r} holds none of libcurl's {libcurl_texts()}")


def check_installed(what, paths, failures):
    """The library loaded is the one the runtime package installed."""
    files = subprocess.run(["dpkg-query", "-L", "libauth-client1"], check=True,
                           capture_output=True, text=True).stdout.split()
    installed = {os.path.realpath(f) for f in files if LIBRARY in f}
    loaded = {os.path.realpath(p) for p in paths}
    if not loaded or loaded != installed:
        failures.append(f"{what}: loaded {sorted(loaded)}, installed {sorted(installed)}")


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        program = Path(work) / "probe"
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "auth-client"],
                               check=True, capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", sys.argv[1], "-o", program, *flags],
                       check=True)
        lines = subprocess.run([program], check=True, capture_output=True,
                               text=True).stdout.splitlines()
        check("C", int(lines[0]), int(lines[1]), lines[2], failures)
        linked = subprocess.run(["ldd", program], check=True, capture_output=True,
                                text=True).stdout
        check_installed("C", re.findall(rf"{re.escape(LIBRARY)} => (\S+)", linked), failures)

    client = auth_client.Client()
    if not auth_client.__file__.startswith("/usr/lib/python3/dist-packages/"):
        failures.append(f"Python: auth_client comes from {auth_client.__file__}")
    try:
        client.login("ada@example.com", "correct-horse-7")
        failures.append("Python: the login raised nothing")
        error = auth_client.AuthError(0, "")
    except auth_client.AuthError as raised:
        error = raised
    check("Python", client.password_strength("Ab1-xyz"), error.code, error.message, failures)
    maps = Path("/proc/self/maps").read_text()
    check_installed("Python", set(re.findall(r"(/\S*libauth-client\.so\S*)$", maps, re.M)),
                    failures)
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print(f"the C program and Python use the installed library: {error.message}")


if __name__ == "__main__":
    main()
