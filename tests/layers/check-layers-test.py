#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/check-layers.py, with the table of src/README.md, passes a small tree
laid out as the library is, and names each include added to it that the table
forbids, by whatever path; and it refuses a table whose arrows do not point
one way or whose faces hand on what their includers may not include.

    check-layers-test.py CHECKER TABLE
"""
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = TABLE = None

# The tree: each part's files with includes of what the table allows it. The
# core and the transport each have an options.h, and each finds its own.
TREE = {
    "include/auth-client.h": ["<stdint.h>", '"auth-client-version.h"'],
    "include/auth-client-version.h.in": [],
    "src/common/owned.h": ["<memory>"],
    "src/common/wipe.h": ["<string.h>"],
    "src/ca-store/include/ca-store.h": ["<openssl/x509_vfy.h>", '"owned.h"'],
    "src/ca-store/bundle-index.h": ["<openssl/types.h>"],
    "src/ca-store/ca-store.cpp": ['"ca-store.h"', '"bundle-index.h"', "<sys/stat.h>"],
    "src/io-curl/include/io-curl.h": ['"auth-client.h"'],
    "src/io-curl/policy.h": ["<curl/curl.h>"],
    "src/io-curl/options.h": [],
    "src/io-curl/io-curl.cpp": ['"io-curl.h"', '"policy.h"', '"ca-store.h"', '"owned.h"',
                                "<openssl/ssl.h>", '"options.h"'],
    "src/auth-client/service-urls.h.in": [],
    "src/auth-client/session.h": ['"auth-client.h"'],
    "src/auth-client/options.h": [],
    "src/auth-client/session.cpp": ['"session.h"', '"io-curl.h"', '"wipe.h"',
                                    '"service-urls.h"', "<yyjson.h>", '"options.h"'],
}

CORE = "src/auth-client/session.cpp"
# (file, line added to it, what the check must say of it, or None if allowed)
INCLUDES = [
    (CORE, "#include <curl/curl.h>", "a header of libcurl, which auth-client may not"),
    (CORE, '#include "curl/easy.h"', "a header of libcurl, which auth-client may not"),
    (CORE, "#  include   <curl/curl.h>", "a header of libcurl, which auth-client may not"),
    (CORE, "#include \\\n  <curl/curl.h>", "a header of libcurl, which auth-client may not"),
    (CORE, "#include <openssl/evp.h>", "a header of OpenSSL, which auth-client may not"),
    ("src/ca-store/ca-store.cpp", "#include <curl/curl.h>", "libcurl, which ca-store may not"),
    ("src/common/wipe.h", "#include <yyjson.h>", "a header of yyjson, which common may not"),
    # The face the core includes would hand libcurl on to it.
    ("src/io-curl/include/io-curl.h", "#include <curl/curl.h>",
     "a header of libcurl, which io-curl face may not"),
    (CORE, '#include "../io-curl/policy.h"', "a header of io-curl, which auth-client may not"),
    (CORE, '#include "policy.h"', "a header of io-curl, which auth-client may not"),
    (CORE, '#include "../ca-store/include/ca-store.h"',
     "a header of ca-store face, which auth-client may not"),
    ("src/common/owned.h", '#include "../auth-client/session.h"',
     "a header of auth-client, which common may not"),
    ("src/io-curl/io-curl.cpp", "#include <session.h>",
     "a header of auth-client, which io-curl may not"),
    ("src/ca-store/ca-store.cpp", '#include "io-curl.h"',
     "a header of io-curl face, which ca-store may not"),
    ("include/auth-client.h", '#include "../src/common/wipe.h"',
     "a header of common, which public header may not"),
    (CORE, '#include "../../tests/helper.h"', "a file of no part"),
    (CORE, "#include CURL_HEADER", "whose header this check cannot tell"),
    ("src/extra/extra.cpp", "#include <string.h>", "belongs to no part"),
    # A face, by whatever path, is what the layers above may include.
    (CORE, '#include "../io-curl/include/io-curl.h"', None),
    (CORE, "#include <cstring> // comment", None),
]

# (part, what its row is made to allow too, what the check must say of the table)
TABLES = [
    ("io-curl face", "OpenSSL", "io-curl face hands OpenSSL on to auth-client"),
    ("common", "auth-client", "the arrows do not point one way: common -> auth-client -> common"),
    ("common", "zlib", "common may include zlib, which is no part or dependency"),
]


def run(root, table):
    return subprocess.run([sys.executable, CHECKER, "--root", str(root), "--table", str(table)],
                          capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = Path(scratch.name)
        for file, includes in [*TREE.items(), ("tests/helper.h", [])]:
            path = self.root / file
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("".join(f"#include {name}\n" for name in includes))

    def test_the_tree_passes(self):
        result = run(self.root, TABLE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"the {len(TREE)} files of 7 parts", result.stdout)

    def test_each_forbidden_include_is_named(self):
        for file, line, fault in INCLUDES:
            with self.subTest(file=file, line=line):
                path = self.root / file
                path.parent.mkdir(parents=True, exist_ok=True)
                before = path.read_text() if path.exists() else None
                path.write_text((before or "") + line + "\n")
                try:
                    result = run(self.root, TABLE)
                finally:
                    path.write_text(before) if before is not None else path.unlink()
                if fault is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    continue
                self.assertEqual(result.returncode, 1, result.stdout)
                faults = result.stderr.splitlines()[1:]
                self.assertEqual(len(faults), 1, result.stderr)
                self.assertIn(f"{file}:", faults[0])
                self.assertIn(fault, faults[0])

    def test_a_table_that_does_not_layer_is_refused(self):
        text = Path(TABLE).read_text(encoding="utf-8")
        for part, added, fault in TABLES:
            with self.subTest(part=part, added=added):
                row = re.compile(rf"^(\| `{re.escape(part)}` \|[^|]*\|)([^|]*)\|$", re.M)
                self.assertRegex(text, row)
                table = self.root / "README.md"
                table.write_text(row.sub(lambda m: f"{m[1]}{added_to(m[2], added)}|", text))
                result = run(self.root, table)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(fault, result.stderr)


def added_to(cell, name):
    """A may-include cell that also names name."""
    cell = cell.strip()
    return f" `{name}` " if cell == "nothing" else f" {cell}, `{name}` "


if __name__ == "__main__":
    CHECKER, TABLE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1])
