# SPDX-License-Identifier: MIT
"""Reads the public header's function declarations."""
import re

# An exported function's declaration: AUTH_API, its result type, its name.
_DECLARATION = re.compile(r"^AUTH_API\b[^;(]*?\b(auth_\w+)\s*\(", re.M)


def declared_functions(header_path):
    """The names of the functions the header at `header_path` declares."""
    with open(header_path, encoding="utf-8") as header:
        return set(_DECLARATION.findall(header.read()))
