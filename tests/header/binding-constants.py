#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The constants the Python, C# and Node.js bindings copy from the public
header (codes, buffer sizes, password verdicts) are the header's #defines,
under the same names without the AUTH_CLIENT_ prefix, and each binding copies
all of them. C# and Node.js are read from their sources, so this runs where
Mono or Node.js is not installed.

    binding-constants.py HEADER PYTHON-PACKAGE-DIR CSHARP-DIR NODE-PACKAGE-DIR
"""
import re
import sys
import unittest
from pathlib import Path

HEADER = PACKAGE_DIR = CSHARP_DIR = NODE_DIR = None


def header_constants():
    text = Path(HEADER).read_text(encoding="utf-8")
    defines = re.findall(r"^#define AUTH_CLIENT_(\w+) \(?(-?\d+)\)?$", text, re.M)
    return {name: int(value) for name, value in defines if not name.startswith("VERSION")}


def camel(name, prefix):
    """PASSWORD_TOO_SHORT's verdict as C# names it: TooShort (KIND_TLS: Tls)."""
    return "".join(word.capitalize() for word in name.removeprefix(prefix).split("_"))


class Constants(unittest.TestCase):
    def setUp(self):
        self.header = header_constants()
        self.assertTrue({"OK", "REFUSED", "FAILURE", "RESULT_SIZE", "PASSWORD_TOO_SHORT"}
                        <= set(self.header), self.header)
        self.verdicts = {n: v for n, v in self.header.items()
                         if n.startswith("PASSWORD_") and n != "PASSWORD_MIN_LENGTH"}

    def test_python(self):
        sys.path.insert(0, PACKAGE_DIR)
        import auth_client
        from auth_client import native
        copied = {name: value for name, value in vars(native).items()
                  if re.fullmatch(r"[A-Z][A-Z0-9_]*", name) and type(value) is int}
        self.assertEqual(copied, self.header)
        self.assertEqual({"PASSWORD_" + v.name: v.value for v in auth_client.PasswordVerdict},
                         self.verdicts)
        self.assertEqual(auth_client.STRENGTH_MAX, self.header["STRENGTH_MAX"])
        kinds = {n: v for n, v in self.header.items() if n.startswith("KIND_")}
        self.assertIn("KIND_CANCELLED", kinds)
        self.assertEqual({"KIND_" + k.name: k.value for k in auth_client.FailureKind}, kinds)
        # The transport written in Python keeps the built-in one's limits.
        self.assertEqual((auth_client.PythonIO.TIMEOUT_SECONDS, auth_client.PythonIO.KEPT_BYTES),
                         (self.header["TIMEOUT_SECONDS"], self.header["RESULT_SIZE"] - 1))

    def test_csharp(self):
        sources = {path.name: path.read_text(encoding="utf-8")
                   for path in Path(CSHARP_DIR).glob("*.cs")}
        codes = re.search(r"public static class Codes \{(.*?)\n\}", sources["Native.cs"], re.S)
        copied = re.findall(r"public const int (\w+) = (-?\d+);", codes.group(1))
        self.assertEqual({name: int(value) for name, value in copied}, self.header)
        kinds = {n: v for n, v in self.header.items() if n.startswith("KIND_")}
        self.assertIn("KIND_CERTIFICATE", kinds)
        for enum, source, prefix, codes in [("PasswordVerdict", "Session.cs", "PASSWORD_", self.verdicts),
                                            ("FailureKind", "Errors.cs", "KIND_", kinds)]:
            with self.subTest(enum=enum):
                found = re.search(r"public enum %s \{(.*?)\}" % enum, sources[source], re.S)
                members = re.findall(r"(\w+) = Codes\.(\w+),", found.group(1))
                self.assertEqual(sorted(code for _, code in members), sorted(codes))
                for member, code in members:
                    self.assertEqual(member, camel(code, prefix))

    def test_node(self):
        # Every other figure of the package (kinds, limits, verdicts) is derived
        # from this one object.
        source = Path(NODE_DIR, "lib", "codes.js").read_text(encoding="utf-8")
        codes = re.search(r"^module\.exports = Object\.freeze\(\{\n(.*?)^\}\);$", source,
                          re.S | re.M)
        copied = re.findall(r"^  (\w+): (-?\d+),$", codes.group(1), re.M)
        self.assertEqual(len(copied), codes.group(1).count("\n"), codes.group(1))
        self.assertEqual({name: int(value) for name, value in copied}, self.header)


if __name__ == "__main__":
    HEADER, PACKAGE_DIR, CSHARP_DIR, NODE_DIR = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main()
