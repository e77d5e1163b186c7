# SPDX-License-Identifier: MIT
"""The table of logins through the Python and C# bindings, from the lines
bench/bindings.py prints (read with report.py's load_pairs)."""

# The most each binding's login may cost, as a share of the same login from C.
TARGETS = {"sync": 1.10, "async": 1.20}
# The longest the end of a call may take after its cancelling, in seconds.
CANCEL_TARGET = 0.150
CANCELLED = [
    ("python-sync", "Python: Ctrl-C (SIGINT) during `Client.login`"),
    ("python-async", "Python: `task.cancel()` of `AsyncClient.login`"),
]
CLIENTS = [
    ("python-sync", "Python `auth_client.Client.login`", "sync"),
    ("python-async", "Python `await auth_client.AsyncClient.login`", "async"),
    ("csharp-sync", "C# `AuthClient.Login` (Mono)", "sync"),
    ("csharp-async", "C# `AuthClient.LoginAsync` (Mono), waited for in turn", "async"),
]


def bindings_section(b, verdict):
    c = b["bindings-c"]
    lines = [f"`bench/bindings.py` in the same sandbox: {int(b['bindings-logins'])} logins per "
             "process through each binding's built-in transport after one warm, untimed login "
             "(from C: `bench/login-loop.cpp`'s N + 1 logins less its one), every client in "
             f"turn, round after round (the same login from C: {1e3 * c:.2f} ms):", "",
             "| Client | time per login | / the same login from C, median of the rounds' ratios "
             "| Target | |", "|---|---|---|---|---|"]
    for key, name, form in CLIENTS:
        if f"bindings-{key}" not in b:
            lines.append(f"| {name} | not measured (no Mono) | - | at most {TARGETS[form]:.2f} | - |")
            continue
        ratio = b[f"bindings-{key}-per-c"]
        lines.append(f"| {name} | {1e3 * b[f'bindings-{key}']:.2f} ms | {ratio:.3f} | "
                     f"at most {TARGETS[form]:.2f} | {verdict(ratio <= TARGETS[form])} |")
    if "bindings-cancels" in b:
        lines += ["", f"A login whose answer the stand-in holds back, cancelled "
                  f"{int(b['bindings-cancels'])} times once the stand-in has its request: the "
                  "time from the cancelling to the end of the library's call (when the binding's "
                  "worker thread is free for the next call):", "",
                  "| Cancelling | median | longest | Target | |", "|---|---|---|---|---|"]
        for key, name in CANCELLED:
            median, most = b[f"bindings-{key}-cancel-median"], b[f"bindings-{key}-cancel-max"]
            lines.append(f"| {name} | {1e3 * median:.1f} ms | {1e3 * most:.1f} ms | "
                         f"at most {1e3 * CANCEL_TARGET:.0f} ms | "
                         f"{verdict(median <= CANCEL_TARGET and most <= CANCEL_TARGET)} |")
    return "\n".join(lines)
