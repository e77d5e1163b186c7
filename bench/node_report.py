# SPDX-License-Identifier: MIT
"""The Node.js package's rows of BENCHMARKS.md, from bench/node-bench.sh's
output (bench/report.py --node FILE)."""

# Time per login through the package / from C, at most.
BUILTIN_TARGET = 1.10
TRANSPORT_TARGET = 1.5


def node_section(path):
    figures, version = {}, "?"
    for line in open(path):
        name, _, value = line.strip().partition(" ")
        if name == "node-version":
            version = value
        elif value:
            figures[name] = float(value)
    c = figures["c-builtin"]
    rows = [
        ("with the built-in transport", "node-builtin", BUILTIN_TARGET),
        ("with a transport written in JavaScript (Node's https client, one agent, "
         "TLS sessions resumed)", "node-transport", TRANSPORT_TARGET),
    ]
    lines = ["### Through the Node.js package", "",
             f"`bench/node-bench.sh`, in a sandbox of its own: the package (Node {version}) "
             "awaiting one login after another (`bench/node-login.mjs`) and the same "
             "logins from C (`bench/login-loop.cpp`, the library's login: "
             f"{1e3 * c:.2f} ms), in turn, round after round; the median of the rounds' "
             "ratios:", "",
             "| Login through the package | time per login / C's | Target | |",
             "|---|---|---|---|"]
    for what, name, target in rows:
        ratio = figures[f"{name}-per-c"]
        ok = "met" if ratio <= target else "**missed**"
        lines.append(f"| {what} | {ratio:.3f} | at most {target:.2f} | {ok} |")
    return "\n".join(lines)
