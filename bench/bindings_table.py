# SPDX-License-Identifier: MIT
"""The table of logins through the Python and C# bindings, from the lines
bench/bindings.py prints (read with report.py's load_pairs)."""

# The most each binding's login may cost, as a share of the same login from C.
TARGETS = {"sync": 1.10, "async": 1.20}
# The longest a cancelled call may take to end, in seconds.
CANCEL_TARGET = 0.150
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
    cancelled = [(key, name) for key, name, _ in CLIENTS if f"bindings-{key}-cancel-max" in b]
    if cancelled:
        lines += ["", "Cancelling a login that the stand-in holds back, once it is under way "
                  "(Python: once the stand-in has its request; C#: 100 ms into it), "
                  f"{int(b['bindings-cancels'])} times per client: the time from the cancel to the "
                  "call's end (the exception in the caller):", "",
                  "| Client | median | maximum | Target | |", "|---|---|---|---|---|"]
        for key, name in cancelled:
            most = b[f"bindings-{key}-cancel-max"]
            lines.append(f"| {name} | {1e3 * b[f'bindings-{key}-cancel-median']:.1f} ms | "
                         f"{1e3 * most:.1f} ms | at most {1e3 * CANCEL_TARGET:.0f} ms | "
                         f"{verdict(most <= CANCEL_TARGET)} |")
    return "\n".join(lines)
