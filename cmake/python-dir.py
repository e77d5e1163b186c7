# SPDX-License-Identifier: MIT
"""Prints where this Python 3 finds pure modules installed under a prefix,
relative to it: python-dir.py PREFIX.

A directory on the module search path below the prefix is taken (the least
deep one: for /usr on Debian that is lib/python3/dist-packages, not
local/lib/python3.X/dist-packages); without one, the standard layout of a
prefix (lib/python3.X/site-packages), which is also the user site for
~/.local. A prefix that has Debian's lib/python3/dist-packages gets that.
"""
import os
import sys
import sysconfig

DEBIAN_DIR = os.path.join("lib", "python3", "dist-packages")


def main():
    prefix = os.path.normpath(os.path.abspath(sys.argv[1]))
    found = []
    for entry in sys.path:
        entry = os.path.normpath(entry)
        if entry.endswith(("site-packages", "dist-packages")) and \
                os.path.commonpath([entry, prefix]) == prefix and entry != prefix:
            found.append(os.path.relpath(entry, prefix))
    # Debian's python3 looks in lib/python3/dist-packages, whichever Python
    # runs this; a prefix laid out that way (/usr on Debian) gets it.
    if not found and os.path.isdir(os.path.join(prefix, DEBIAN_DIR)):
        found.append(DEBIAN_DIR)
    if not found:
        scheme = sysconfig.get_paths("posix_prefix", vars={"base": prefix, "platbase": prefix})
        found.append(os.path.relpath(scheme["purelib"], prefix))
    print(min(found, key=lambda path: path.count(os.sep)))


if __name__ == "__main__":
    main()
