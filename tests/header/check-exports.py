#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a shared library exports exactly the functions its header declares.

    check-exports.py HEADER LIBRARY [--runtime-free]

With --runtime-free, also that the library needs no C++ runtime (libstdc++,
libgcc_s, libm), which would otherwise be loaded into every host's process:
whatever the link line ends up naming, this reads what the library needs.
"""
import re
import subprocess
import sys

from declarations import declared_functions


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library],
                         check=True, capture_output=True, text=True).stdout
    return {line.split()[0].split("@")[0] for line in out.splitlines() if line.strip()}


RUNTIME = ("libstdc++.", "libgcc_s.", "libm.")


def needed(library):
    out = subprocess.run(["readelf", "--dynamic", "--wide", library],
                         check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", out)


def main():
    header, library = sys.argv[1:3]
    want, have = declared_functions(header), exported(library)
    if not want:
        sys.exit(f"no AUTH_API declarations found in {header}")
    ok = True
    if "--runtime-free" in sys.argv[3:]:
        libraries = needed(library)
        for name in libraries:
            if name.startswith(RUNTIME):
                print(f"needs the C++ runtime: {name}")
                ok = False
        if ok:
            print(f"needs: {' '.join(libraries)}")
    for name in sorted(have - want):
        print(f"exported but not declared: {name}")
        ok = False
    for name in sorted(want - have):
        print(f"declared but not exported: {name}")
        ok = False
    if ok:
        print(f"{len(have)} exported functions, all declared: {' '.join(sorted(have))}")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
