#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Logins through the Python and C# bindings beside the same logins from C,
run inside tests/fixtures/sandbox.sh against the stand-in service (see
scripts/bench.sh, which calls it):

    bench/bindings.py BUILD_DIR LOGINS ROUNDS

Each client is one process timing LOGINS logins after one warm, untimed
login (the first request of a process reads the CA bundle), with the
built-in transport: the library from C (bench/login-loop.cpp, which times
from the first: its LOGINS + 1 logins less its one login), then
auth_client.Client and AsyncClient (bench/binding-login.py), then the C#
AuthClient's Login and LoginAsync under Mono (bench/BindingLogin.cs, left
out when Mono is not installed). Every client in turn, round after round.
Prints "name seconds-per-login" lines (the median round) and "name-per-c
ratio" lines: the median of the rounds' ratios to the C run of the same
round, so that the machine's drift between rounds cancels. Then each
binding cancels CANCELS logins held back by the stand-in (Python: Ctrl-C
during Client.login and task.cancel() of AsyncClient.login; C#: its
CancellationToken, in both forms) and prints "name-cancel-median" and
"name-cancel-max" seconds from the cancel to the end of the library's call.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
EMAIL, PASSWORD = "bench@example.com", "bench-pass-7"
CANCELS = 20


def seconds(command, env=None):
    return float(subprocess.run(command, check=True, capture_output=True, text=True,
                                env=env).stdout)


def c_loop(build, logins):
    """Seconds for `logins` logins from C after a first one."""
    loop = [os.path.join(build, "bench", "login-loop"), "builtin"]
    return (seconds([*loop, str(logins + 1), EMAIL, PASSWORD])
            - seconds([*loop, "1", EMAIL, PASSWORD]))


def main():
    build, logins, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    urllib.request.urlopen(urllib.request.Request(
        os.environ["STANDIN_ACCOUNT"] + "/api/User/Register",
        data=json.dumps({"u": EMAIL, "p": PASSWORD}).encode(),
        headers={"Content-Type": "application/json"}), timeout=30).close()
    args = [logins, EMAIL, PASSWORD]
    python = [sys.executable, os.path.join(HERE, "binding-login.py"),
              os.path.join(HERE, "..", "python"), os.path.join(build, "libauth-client.so.1")]
    clients = {
        "c": lambda: c_loop(build, int(logins)),
        "python-sync": lambda: seconds([*python, "sync", *args]),
        "python-async": lambda: seconds([*python, "async", *args]),
    }
    cancels = {}
    with tempfile.TemporaryDirectory() as csharp:
        if shutil.which("mcs") and shutil.which("mono"):
            library = os.path.join(csharp, "AuthClient.dll")
            program = os.path.join(csharp, "binding-login.exe")
            sources = os.path.join(HERE, "..", "csharp")
            subprocess.run(["mcs", "-nologo", "-warnaserror", "-target:library", "-out:" + library,
                            *sorted(os.path.join(sources, f) for f in os.listdir(sources)
                                    if f.endswith(".cs"))], check=True)
            subprocess.run(["mcs", "-nologo", "-warnaserror", "-r:" + library, "-out:" + program,
                            os.path.join(HERE, "BindingLogin.cs")], check=True)
            env = dict(os.environ, LD_LIBRARY_PATH=build)
            for form in ("sync", "async"):
                clients["csharp-" + form] = (
                    lambda form=form: seconds(["mono", program, form, *args], env))
                cancels["csharp-" + form] = lambda form=form: [float(line) for line in subprocess.run(
                    ["mono", program, "cancel-" + form, str(CANCELS), EMAIL, PASSWORD], env=env,
                    check=True, capture_output=True, text=True).stdout.split()]
        times = {name: [] for name in clients}
        for _ in range(rounds):
            for name, run in clients.items():
                times[name].append(run())
        cancelled = {name: run() for name, run in cancels.items()}
    print(f"bindings-logins {logins}")
    for name, taken in times.items():
        print(f"bindings-{name} {statistics.median(taken) / int(logins):.9f}")
        if name != "c":
            ratios = [t / c for t, c in zip(taken, times["c"])]
            print(f"bindings-{name}-per-c {statistics.median(ratios):.6f}")
    print(f"bindings-cancels {CANCELS}")
    for name, taken in cancelled.items():
        print(f"bindings-{name}-cancel-median {statistics.median(taken):.6f}")
        print(f"bindings-{name}-cancel-max {max(taken):.6f}")
    for form in ("sync", "async"):
        median, most = subprocess.run([*python, "cancel-" + form, str(CANCELS), EMAIL, PASSWORD],
                                      check=True, capture_output=True, text=True).stdout.split()
        print(f"bindings-python-{form}-cancel-median {median}")
        print(f"bindings-python-{form}-cancel-max {most}")


if __name__ == "__main__":
    main()
