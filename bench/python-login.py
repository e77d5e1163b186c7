#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""N logins with Python's standard library, as a host would write them:
urllib.request with a JSON body, one request (and connection) per login,
the default certificate checks and a 30-second timeout.

    python-login.py URL COUNT EMAIL PASSWORD

Prints the seconds the COUNT logins took; exits 1 if one brought no token.
"""
import json
import sys
import time
import urllib.request


def login(url, email, password):
    body = json.dumps({"u": email, "p": password}).encode()
    request = urllib.request.Request(url, data=body,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read()).get("token")


def main():
    url, count, email, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    start = time.perf_counter()
    for _ in range(count):
        if not isinstance(login(url, email, password), str):
            sys.exit("python-login: no token in the answer")
    print(f"{time.perf_counter() - start:.6f}")


if __name__ == "__main__":
    main()
