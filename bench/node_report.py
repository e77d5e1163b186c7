# SPDX-License-Identifier: MIT
"""The Node.js package's rows of BENCHMARKS.md, from bench/node-bench.sh's
output (bench/report.py --node FILE)."""

# Time per login through the package / from C, at most.
BUILTIN_TARGET = 1.10
TRANSPORT_TARGET = 1.5
# Seconds from abort() to the end of the cancelled call, at most.
CANCEL_TARGET = 0.150


def node_section(path):
    figures, spreads, version = {}, {}, "?"
    for line in open(path):
        name, *values = line.split()
        if name == "node-version":
            version = values[0]
        elif len(values) == 2:
            spreads[name] = [float(value) for value in values]  # median, largest
        elif values:
            figures[name] = float(values[0])
    c = figures["c-builtin"]
    rows = [
        ("with the built-in transport", "node-builtin", BUILTIN_TARGET),
        ("with a transport written in JavaScript (Node's https client, one agent, "
         "TLS sessions resumed)", "node-transport", TRANSPORT_TARGET),
    ]
    lines = ["### Through the Node.js package", "",
             f"`bench/node-bench.sh`, in a sandbox of its own: a `Client` of the package "
             f"(Node {version}) awaiting one login after another (`bench/node-login.mjs`) "
             "and the same logins from C (`bench/login-loop.cpp`, the library's login: "
             f"{1e3 * c:.2f} ms), in turn, round after round; the median of the rounds' "
             "ratios:", "",
             "| Login through the package | time per login / C's | Target | |",
             "|---|---|---|---|"]
    for what, name, target in rows:
        ratio = figures[f"{name}-per-c"]
        ok = "met" if ratio <= target else "**missed**"
        lines.append(f"| {what} | {ratio:.3f} | at most {target:.2f} | {ok} |")
    if "node-cancel-next" in spreads:
        lines += ["", "Then 20 logins whose answer the stand-in holds back past the "
                  "library's time limit, each aborted through its `AbortSignal` once the "
                  "request has waited 100 ms for its answer; the time from `abort()`:", "",
                  "| Until | median | largest | Target | |", "|---|---|---|---|---|"]
        for what, name, target in [
                ("the call rejects with the signal's reason", "node-cancel-reject", None),
                ("a call queued behind it has ended (the cancelled C call returned first)",
                 "node-cancel-next", CANCEL_TARGET)]:
            median, largest = spreads[name]
            verdict = ("- | -" if target is None else
                       f"at most {1e3 * target:.0f} ms | "
                       + ("met" if largest <= target else "**missed**"))
            lines.append(f"| {what} | {1e3 * median:.2f} ms | {1e3 * largest:.2f} ms | "
                         f"{verdict} |")
    return "\n".join(lines)
