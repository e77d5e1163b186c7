#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes BENCHMARKS.md from one run of the benchmarks (see scripts/bench.sh).

    report.py OUT.md MICRO.json ALLOC.json END_TO_END.txt VERSIONS.txt [FINDINGS.md]
              [--link DELAYED_LINK.txt] [--fresh-elsewhere FRESH.txt]... [--bindings BINDINGS.txt]
              [--node NODE.txt] [--cancel CANCEL.txt [--before BEFORE.txt]]
    report.py --delayed-link DELAYED_LINK.txt

MICRO.json is Google Benchmark's JSON output (median aggregates), ALLOC.json
the line alloc-count prints, END_TO_END.txt what bench/end-to-end.sh prints,
DELAYED_LINK.txt what bench/delayed-link.sh --raw writes (the second form
prints its table alone), FRESH.txt what scripts/bench.sh --fresh-only writes
in another system's root (its one-login processes, reported beside this
system's), BINDINGS.txt what bench/bindings.py prints, CANCEL.txt what
bench/cancel-latency prints, BEFORE.txt what bench/later-logins.sh prints
after a "before-revision REV" line,
VERSIONS.txt "name: value" lines about the machine, FINDINGS.md the text
that follows the tables (bench/findings.md). Every figure is a ratio of two
measurements taken in the same run.
"""
import json
import sys

from bindings_table import bindings_section
from node_report import node_section


def load_micro(path):
    """Median real time in ns and bytes per second by benchmark name."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        out[name] = (b["real_time"] * scale[b["time_unit"]], b.get("bytes_per_second"))
    return out


def load_pairs(path):
    pairs = {}
    for line in open(path):
        parts = line.split()
        if len(parts) == 2:
            pairs[parts[0]] = float(parts[1])
    return pairs


def verdict(ok):
    return "met" if ok else "**missed**"


def size_label(n):
    for shift, unit in ((30, "GiB"), (20, "MiB"), (10, "KiB")):
        if n >= 1 << shift:
            return f"{n >> shift} {unit}"
    return f"{n} B"


def per_call_section(m):
    t = lambda name: m[name][0]
    rows = []
    login = t("BM_Login") / t("BM_LoginFloor")
    rows.append(("`auth_login`, 300-byte answer", "time / (yyjson_read + free + memcpy of the answer)",
                 f"{login:.2f}", "-", "-"))
    rest = (t("BM_Login") - t("BM_LoginBody")) / t("BM_LoginFloor")
    rows.append(("`auth_login` less building its request body (`build_json`)",
                 "(time - build_json's) / the same floor", f"{rest:.2f}", "-", "-"))
    reg = t("BM_RegisterWithFallbackLogin") / t("BM_RegisterWithFallbackLoginFloor")
    rows.append(("`auth_register` with its fall-back login", "time / (the same floor for both answers)",
                 f"{reg:.2f}", "none set (two requests, two bodies built)", "-"))
    for n in (256, 4 << 10, 64 << 10, 1 << 20):
        r = t(f"BM_YyjsonRead/{n}") / t(f"BM_ParseLoginResponse/{n}")
        c = t(f"BM_Memcpy/{n}") / t(f"BM_ParseLoginResponse/{n}")
        target = n >= 64 << 10
        rows.append((f"`auth_parse_login_response`, {size_label(n)}",
                     "throughput / yyjson_read's (memcpy's)", f"{r:.2f} ({c:.3f})",
                     "at least 0.8" if target else "-", verdict(r >= 0.8) if target else "-"))
    for op in ("SendPasscode", "CheckPasscode"):
        for n in (24, 600):
            r = t(f"BM_{op}/{n}") / t(f"BM_Memcpy/{n if n == 600 else 12}")
            name = "auth_send_passcode" if op == "SendPasscode" else "auth_check_passcode"
            rows.append((f"`{name}`, {n}-byte address", "time / memcpy of the address",
                         f"{r:.0f}", "none set", "-"))
    for check, name in (("PasswordStrength", "auth_password_strength"),
                        ("PasswordValidate", "auth_password_validate"),
                        ("CheckEmail", "auth_check_email")):
        for n in (12, 1 << 10):
            r = m[f"BM_{check}/{n}"][1] / m[f"BM_Strlen/{n}"][1]
            rows.append((f"`{name}`, {size_label(n)}", "throughput / strlen's on the same text",
                         f"{r:.3f}", "-", "-"))
    lines = ["| Operation | Ratio | Measured | Target | |", "|---|---|---|---|---|"]
    lines += [f"| {a} | {b} | {c} | {d} | {e} |" for a, b, c, d, e in rows]
    return "\n".join(lines)


def alloc_section(a):
    same = a["least"] == a["most"] == a["first"]
    only_doc = a["most"] <= a["yyjson_read"]
    heap = a["peak_heap_10000"] / a["peak_heap_100"]
    rss = a["max_rss_kib_10000"] / a["max_rss_kib_100"]
    return "\n".join([
        "| Figure | Measured | Target | |", "|---|---|---|---|",
        f"| allocations per login / allocations of yyjson_read on the same answer | "
        f"{a['most']} / {a['yyjson_read']} | only the parsed document's | {verdict(only_doc)} |",
        f"| allocations per login: first call, least and most over {a['logins']:,} calls | "
        f"{a['first']}, {a['least']}, {a['most']} | the same for every call | {verdict(same)} |",
        f"| peak heap after 10,000 logins / after 100 | {heap:.3f} | 1 | {verdict(heap <= 1.0)} |",
        f"| peak resident size after 10,000 logins / after 100 | {rss:.3f} | 1 | {verdict(rss <= 1.01)} |",
    ])


def end_to_end_section(e):
    b = e["builtin"]
    shared = e["handwritten-shared"]
    paired = e["builtin-per-handwritten-shared"]
    rows = [("hand-written libcurl + yyjson, fresh handle, sharing what the library shares "
             "(a CA store read once, DNS answers, TLS sessions, HTTP/1.1 alone, no TCP Fast Open; "
             "`bench/handwritten-login.cpp`)", shared / b, "-", None),
            ("the same, libcurl reading the CA bundle for each handle", e["handwritten"] / b,
             "-", None),
            ("the same through one multi handle (libcurl's CA cache), with the CA path",
             e["multi"] / b, "-", None),
            ("the same through one multi handle, CA path unset (trusts less)",
             e["multi-no-capath"] / b, "-", None),
            ("`curl` command in a loop", e["curl"] / b, "slower than the library", e["curl"] > b),
            ("Python 3 standard library (`bench/python-login.py`)", e["python"] / b,
             "slower than the library", e["python"] > b)]
    lines = ["Time per login of each client divided by the built-in backend's "
             f"(the library's login: {1e3 * b:.2f} ms):", "",
             "| Client | time per login / the library's | Target | |", "|---|---|---|---|"]
    for name, r, target, ok in rows:
        lines.append(f"| {name} | {r:.3f} | {target} | {'-' if ok is None else verdict(ok)} |")
    lines += ["", "The library against that hand-written client, round by round (the two "
              "run one after the other, so that the machine's drift between rounds cancels):", "",
              "| Figure | Measured | Target | |", "|---|---|---|---|",
              f"| the library's time per login / the hand-written client's, median of the "
              f"rounds' ratios | {paired:.3f} | at most 1.05 | {verdict(paired <= 1.05)} |"]
    lines += ["", "Where a login goes: the same exchange with a bundle that holds "
              "only the test CA, bind-mounted over the default bundle, run in turn with the rest, round after round:", "",
              "| Client | time with the test CA alone / with the full default bundle | "
              "share of the login spent on the bundle |", "|---|---|---|"]
    names = {"builtin": "built-in backend (reads the bundle once)",
             "handwritten-shared": "hand-written client, store read once, sharing the same",
             "handwritten": "hand-written client, bundle read for each handle"}
    for c, name in names.items():
        r = e[f"{c}-test-ca-only"] / e[c]
        lines.append(f"| {name} | {r:.3f} | {100 * (1 - r):.0f}% |")
    return "\n".join(lines)


# The most CPU one login in a fresh process may cost, as a share of the
# curl command's same POST, by Debian release.
FRESH_TARGETS = {"12": 0.6, "13": 0.9}


def fresh_section(e, system):
    """One login in a fresh process: the paired table and the first request's parts."""
    target = FRESH_TARGETS.get(str(int(e.get("os-version", 0))))
    ratio = e["fresh-builtin-per-curl-cpu"]
    rows = [("the library, from a host in C (`bench/first-login.c`)", "builtin", None),
            ("`curl` command, the same POST", "curl", "curl"),
            ("Python 3 standard library (`bench/python-login.py`)", "python", "python")]
    lines = [f"{system}: one login in a fresh process, whole processes from start to exit "
             f"(user and system CPU from `wait4`), every client in turn, the median of "
             f"{int(e['fresh-rounds'])} rounds (`bench/fresh-process.py`):", "",
             "| Client | CPU | wall | the library's CPU / this client's, median of the rounds' ratios "
             "| the same, wall | Target | |", "|---|---|---|---|---|---|---|"]
    for name, key, paired in rows:
        cells = [f"{1e3 * e[f'fresh-{key}-cpu']:.1f} ms", f"{1e3 * e[f'fresh-{key}-wall']:.1f} ms"]
        if paired is None:
            cells += ["-", "-", "-", "-"]
        else:
            cells += [f"{e[f'fresh-builtin-per-{paired}-cpu']:.3f}",
                      f"{e[f'fresh-builtin-per-{paired}-wall']:.3f}"]
            if paired == "curl" and target is not None:
                cells += [f"CPU at most {target}", verdict(ratio <= target)]
            else:
                cells += ["-", "-"]
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    if "fresh-instructions-curl" in e:
        mine, curl = e["fresh-instructions-builtin"], e["fresh-instructions-curl"]
        lines += ["", "The same two in instructions, one run each under callgrind, steadier than "
                  "CPU time on a shared machine:", "",
                  "| Client | instructions | the library's / this client's |", "|---|---|---|",
                  f"| the library, from a host in C | {mine / 1e6:.1f} million | - |",
                  f"| `curl` command, the same POST | {curl / 1e6:.1f} million | "
                  f"{mine / curl:.3f} |"]
    full, small = e["split-full-login-cpu"], e["split-small-login-cpu"]
    lines += ["", "The library's first request taken apart (`bench/first-login-split`, which "
              "loads the library with `dlopen`; the median of the same rounds, with the default "
              "bundle and with the test CA alone in turn):", "",
              "| Part | CPU | wall |", "|---|---|---|",
              f"| loading the library with libcurl's dependencies | "
              f"{1e3 * e['split-full-load-cpu']:.2f} ms | {1e3 * e['split-full-load-wall']:.2f} ms |",
              f"| the first login | {1e3 * full:.2f} ms | {1e3 * e['split-full-login-wall']:.2f} ms |",
              f"| the first login with the test CA alone as the bundle | {1e3 * small:.2f} ms | "
              f"{1e3 * e['split-small-login-wall']:.2f} ms |",
              f"| the bundle's share of the first login (the difference) | "
              f"{1e3 * (full - small):.2f} ms | "
              f"{1e3 * (e['split-full-login-wall'] - e['split-small-login-wall']):.2f} ms |"]
    if "split-instructions-total" in e:
        total = e["split-instructions-total"]
        parts = {"load": e["split-instructions-load"], "store": e["split-instructions-store"],
                 "handshake": e["split-instructions-handshake"]}
        parts["rest"] = total - sum(parts.values())
        names = {"load": "loading the library (`dlopen`)",
                 "store": "filling the store from the bundle (`use_shared_trust_store`)",
                 "handshake": "the TLS handshake, with the certificate check and the roots it "
                              "decodes (`SSL_connect`)",
                 "rest": "the rest: the program's start and exit, libcurl's and OpenSSL's "
                         "set-up, the exchange"}
        lines += ["", f"The same run in instructions (callgrind, {total / 1e6:.1f} million in "
                  "all):", "", "| Part | instructions | share |", "|---|---|---|"]
        for part, count in parts.items():
            lines.append(f"| {names[part]} | {count / 1e6:.1f} million | {100 * count / total:.0f}% |")
    return "\n".join(lines)


def load_fresh_elsewhere(path):
    """The figures of scripts/bench.sh --fresh-only and the "# name: value" lines about its system."""
    about = [line[2:].strip() for line in open(path) if line.startswith("# ")]
    return load_pairs(path), about


def https_soak_section(e):
    n = int(e["https-logins"])
    most = int(e["https-allocations-most"])
    rss = (e["soak-rss-kib-last"] - e["soak-rss-kib-100"]) / 1024
    fds_same = e["soak-fds-last"] == e["soak-fds-100"]
    return "\n".join([
        "| Figure | Measured | Target | |", "|---|---|---|---|",
        f"| heap allocations of the first login (libcurl and OpenSSL set up, CA store parsed) | "
        f"{int(e['https-allocations-first']):,} | - | - |",
        f"| heap allocations per later login, least and most over {n - 1:,} | "
        f"{int(e['https-allocations-least']):,}, {most:,} | at most 3,000 | {verdict(most <= 3000)} |",
        f"| resident size growth from login 100 to login {n:,} | {rss:.2f} MiB | at most 2 MiB | "
        f"{verdict(rss <= 2)} |",
        f"| open file descriptors after login 100 and after login {n:,} | "
        f"{int(e['soak-fds-100'])}, {int(e['soak-fds-last'])} | the same | {verdict(fds_same)} |",
    ])


def growth_section(m, e, big):
    per_byte = {n: m[f"BM_ParseLoginResponse/{n}"][0] / n for n in
                (1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20)}
    spread = max(per_byte.values()) / min(per_byte.values())
    cells = " | ".join(f"{per_byte[n] / per_byte[1 << 10]:.2f}" for n in per_byte)
    rss = e[f"peak-rss-{big}"] / e["peak-rss-65536"]
    return "\n".join([
        "Time per byte of `auth_parse_login_response`, divided by the figure at 1 KiB:", "",
        "| " + " | ".join(size_label(n) for n in per_byte) + " |",
        "|" + "---|" * len(per_byte), f"| {cells} |", "",
        "| Figure | Measured | Target | |", "|---|---|---|---|",
        f"| largest / smallest time per byte, 1 KiB to 1 MiB | {spread:.2f} | at most 2 | "
        f"{verdict(spread <= 2)} |",
        f"| peak resident size, {size_label(big)} answer / 64 KiB answer (built-in backend, "
        f"`bench/peak-rss.cpp`) | {rss:.3f} | flat | {verdict(rss <= 1.05)} |",
    ])


LINK_CONFIGS = (("tls13", "TLS 1.3"), ("tls12", "TLS 1.2 with a session cache"))
LINK_CLIENTS = ("library", "shared", "shared-http1", "fast-open", "fresh-store", "fresh")
# The most round trips a call of the library may take, after the first call.
LINK_TARGETS = {"login": 3.2, "recovery": 12.8}


def delayed_link_section(d):
    rtt = (d["rtt-before"] + d["rtt-after"]) / 2
    lines = [f"Round trips per call: the median wall time of {int(d['calls'])} calls after "
             f"one warm call (the median of {int(d['rounds'])} rounds), divided by the round "
             f"trip ping measures across the link ({1e3 * rtt:.1f} ms: "
             f"{1e3 * d['rtt-before']:.1f} before the calls, {1e3 * d['rtt-after']:.1f} after). "
             f"The DNS server behind the link answered {int(d['dns-queries']):,} address queries.",
             "", "| Server (offering Fast Open) | Call | the library | by hand, keeping DNS answers "
             "and TLS sessions | the same, HTTP/1.1 alone (what the library keeps) | the same with "
             "TCP Fast Open | by hand, fresh handle, CA store kept | by hand, fresh handle, "
             "nothing kept | Target for the library | |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for config, server in LINK_CONFIGS:
        for flow, call in (("login", "login"), ("recovery", "recovery flow (4 requests)")):
            cells = [f"{d[f'{flow}-{config}-{c}'] / rtt:.2f}" for c in LINK_CLIENTS]
            target = LINK_TARGETS[flow]
            ours = d[f"{flow}-{config}-library"] / rtt
            lines.append(f"| {server} | {call} | " + " | ".join(cells) +
                         f" | at most {target} | {verdict(ours <= target)} |")
    runs = int(d["library-runs"])
    queries = int(d["library-dns-queries"])
    library_fast_open = int(d["library-fast-open"])
    control = int(d["fast-open-client-fast-open"])
    lines += ["", "What the library's runs asked of the link besides (each run a process of "
              "its own: one warm call, then the timed ones). The TCP Fast Open counters are "
              "the server's and the client's namespaces' (`TcpExt` in `/proc/net/netstat`: "
              "cookie requests, SYNs with data taken or refused, data in the SYN acknowledged "
              "or not), read before and after each run; the rig fails unless the library's "
              "runs leave them unchanged and the Fast Open client's runs do not:", "",
              "| Figure | Measured | Target | |", "|---|---|---|---|",
              f"| TCP Fast Open counted during the library's {runs} runs | {library_fast_open} | "
              f"none | {verdict(library_fast_open == 0)} |",
              f"| TCP Fast Open counted during the Fast Open client's runs (the check sees it) | "
              f"{control:,} | some | {verdict(control > 0)} |",
              f"| address queries at the DNS server during the library's runs / runs | "
              f"{queries} / {runs} | at most 1 per run (the warm call's lookup) | "
              f"{verdict(queries <= runs)} |"]
    return "\n".join(lines)


CANCEL_PHASES = (("resolving", "resolving the name (a name server that never answers)"),
                 ("connecting", "connecting (SYNs that vanish)"),
                 ("handshake", "the TLS handshake (a server that never speaks)"),
                 ("answer", "waiting for the answer (the stand-in holding it back)"),
                 ("body", "reading the body (one byte a second)"))
CANCEL_TARGET_MS = 100


def load_lines(path):
    """The words after the first of each line, by that first word."""
    return {parts[0]: parts[1:] for parts in (line.split() for line in open(path)) if parts}


def cancel_section(cancels, before):
    lines = ["`bench/cancel-latency.cpp` inside `tests/fixtures/sandbox.sh`: a login stalled in "
             "each phase of its request (the cancel tests' own stalls, "
             "`tests/support/stalled-phases.h`), cancelled from another thread once it waits "
             f"there, {int(cancels['cancel-runs'][0])} times; the time from `auth_cancel()` to "
             "the call's return, after one warm, untimed login:", "",
             "| Phase | median | maximum | Target (maximum) | |", "|---|---|---|---|---|"]
    for phase, about in CANCEL_PHASES:
        median, most = (1e3 * float(v) for v in cancels[f"cancel-{phase}"])
        lines.append(f"| {about} | {median:.3f} ms | {most:.3f} ms | at most "
                     f"{CANCEL_TARGET_MS} ms | {verdict(most <= CANCEL_TARGET_MS)} |")
    if before:
        rev = before["before-revision"][0]
        ours = 1e3 * float(before["later-login"][0])
        theirs = 1e3 * float(before["later-login-other"][0])
        ratio = float(before["later-login-per-other"][0])
        lines += ["", f"What the cancel machinery costs the calls nobody cancels: later logins "
                  f"(`bench/later-logins.sh`: `bench/login-loop.cpp`'s N + 1 logins less its "
                  f"one) through this tree's library ({ours:.2f} ms each) and through the "
                  f"library of revision {rev} ({theirs:.2f} ms each), in turn, round after "
                  f"round:", "",
                  "| Figure | Measured | Target | |", "|---|---|---|---|",
                  f"| time per later login / the same with revision {rev}'s library, median of "
                  f"the rounds' ratios | {ratio:.3f} | at most 1.02 | {verdict(ratio <= 1.02)} |"]
    return "\n".join(lines)


def take_option(args, name, load):
    """What `load` reads from the file named after option `name`, which is
    taken out of `args`; None when it is not there."""
    if name not in args:
        return None
    at = args.index(name)
    value = load(args[at + 1])
    del args[at:at + 2]
    return value


def main():
    if sys.argv[1] == "--delayed-link":
        print(delayed_link_section(load_pairs(sys.argv[2])))
        return
    args = sys.argv[1:]
    elsewhere = []
    while "--fresh-elsewhere" in args:
        at = args.index("--fresh-elsewhere")
        elsewhere.append(load_fresh_elsewhere(args[at + 1]))
        del args[at:at + 2]
    bindings = take_option(args, "--bindings", load_pairs)
    link = take_option(args, "--link", load_pairs)
    before = take_option(args, "--before", load_lines)
    cancels = take_option(args, "--cancel", load_lines)
    cancel_text = cancel_section(cancels, before) if cancels else "Not measured in this run."
    node_text = ""
    if "--node" in args:
        at = args.index("--node")
        node_text = "\n\n" + node_section(args[at + 1])
        del args[at:at + 2]
    out, micro, alloc, e2e, versions = args[:5]
    m = load_micro(micro)
    a = json.loads(open(alloc).read())
    e = load_pairs(e2e)
    big = max(int(k[len("peak-rss-"):]) for k in e if k.startswith("peak-rss-"))
    notes = open(args[5]).read() if len(args) > 5 else ""
    link_text = delayed_link_section(link) if link else "Not measured in this run."
    fresh_text = fresh_section(e, "This machine")
    for figures, about in elsewhere:
        system = next((a.split(":", 1)[1].strip() for a in about if a.startswith("OS:")),
                      "Another system")
        fresh_text += ("\n\n" + f"In a fresh root of {system} on the same machine ("
                       + "; ".join(a for a in about if not a.startswith("OS:")) + "):\n\n"
                       + fresh_section(figures, system))
    text = f"""# Benchmarks

Written by `./scripts/bench.sh` from one run on one machine; every figure is
the ratio of two measurements taken side by side in that run. Benchmarks
measure; the tests never time anything.

## The machine

{open(versions).read().strip()}

## 1. Per call, inside the process

Google Benchmark (`bench/auth-bench.cpp`), release build, median of the
repetitions. The IO backend answers from memory
(`tests/support/memory-backend.h`), so no network is timed. Each floor runs in the same binary: `yyjson_read`
plus `yyjson_doc_free` of the same text, `memcpy` and `strlen` of the same
bytes.

{per_call_section(m)}

## 2. Allocations

`bench/alloc-count.cpp` interposes a counting `malloc`, `calloc`, `realloc`
and `free` over the C library's, and logs in through the memory backend
(which allocates nothing).

{alloc_section(a)}

## 3. End to end over loopback HTTPS

`bench/end-to-end.sh` inside `tests/fixtures/sandbox.sh` (private network and mount
namespace, throwaway test CA, certificate checks on), {int(e.get('logins', 0)) or 'N'}
logins per client per round, every client in turn, the median round. The
server is the stand-in service `tests/fixtures/standin.py` (Python), which
closes the connection after each answer; its share is the time that remains
with the small bundle (below), so it is not what limits the fresh-handle
clients.

{end_to_end_section(e)}

### Through the Python and C# bindings

{bindings_section(bindings, verdict) if bindings else "Not measured in this run."}{node_text}

### One login in a fresh process

Most hosts log in once per process (a command-line tool, a launcher, a
script): what counts for them is the whole process. `bench/end-to-end.sh`
runs these in the same sandbox after the loops above.

{fresh_text}

### Later logins

Over HTTPS through the built-in backend (`bench/alloc-count.cpp --https`,
the same counting allocator, in the sandbox), one login after another:

{https_soak_section(e)}

## 4. Growth

{growth_section(m, e, big)}

## 5. Round trips over a delayed link

`bench/delayed-link.sh`: two network namespaces joined by `vde_switch` and
`wirefilter` (a fixed delay each way), nginx behind the link with HTTP/2, a
TLS session cache and TCP Fast Open, the service's names answered by dnsmasq
behind the link as well, so every lookup crosses it. `bench/flow-times.cpp`
runs each client: the library's built-in backend, and libcurl by hand with a
new handle for every request, keeping between requests what a new connection
can use again (one share of DNS answers and TLS sessions; once offering
HTTP/2 and HTTP/1.1 as libcurl does by default, once HTTP/1.1 alone, as the
library does, and once HTTP/1.1 alone with TCP Fast Open, which the library
never asks for), only a CA store read once (as the library keeps it), or
nothing at all.

{link_text}

## 6. Cancelling a call

{cancel_text}

{notes}"""
    open(out, "w").write(text)


if __name__ == "__main__":
    main()
