#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package installed with pip into a fresh virtual environment,
as a user of another interpreter or of a virtual environment would install
it, with no network: Debian's python3-setuptools-whl and python3-wheel-whl
supply what the build needs.

    pip-install-test.py PYTHON PACKAGE-DIR LIBRARY-DIR VERSION WORK   (inside tests/fixtures/sandbox.sh)

PYTHON makes the virtual environment (python3 -m venv); PACKAGE-DIR is the
source tree's python/ directory, copied into WORK first so that the build
writes nothing into the source tree. The installed package is imported from
a directory of its own and logs in through the stand-in service.
"""
import json
import os
import shutil
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

PYTHON = PACKAGE_DIR = LIBRARY_DIR = VERSION = WORK = None
DEBIAN_WHEELS = "/usr/share/python-wheels"

# Run by the virtual environment's interpreter, from a directory of its own.
PROBE = r"""
import importlib.metadata
import json
import os
import sys

import auth_client
public = sorted(name for name in dir(auth_client) if not name.startswith("_"))
with auth_client.Client(transport=auth_client.PythonIO()) as client:
    registered = client.register("venv@example.com", "correct-horse-7")
    session = client.login("venv@example.com", "correct-horse-7")
print(json.dumps({
    "file": auth_client.__file__,
    "prefix": sys.prefix,
    "version": importlib.metadata.version("auth-client"),
    "public": public,
    "all": sorted(auth_client.__all__),
    "typed": os.path.isfile(os.path.join(os.path.dirname(auth_client.__file__), "py.typed")),
    "user_ids": [registered.user_id, session.user_id],
    "token": len(session.token),
}))
"""


def offline_env(**extra):
    """No pip configuration of this machine, no module path of the caller's."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PIP_", "PYTHON")) and k not in ("VIRTUAL_ENV",)}
    env.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_FIND_LINKS=DEBIAN_WHEELS,
               PYTHONDONTWRITEBYTECODE="1", **extra)
    return env


def run(cmd, **kwargs):
    proc = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kwargs)
    if proc.returncode != 0:
        raise AssertionError(f"{cmd[0]} {cmd[1:3]} exited {proc.returncode}:\n"
                             f"{proc.stdout}{proc.stderr}")
    return proc


class PipInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        cls.source = WORK / "source"
        shutil.copytree(PACKAGE_DIR, cls.source,
                        ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        cls.venv = WORK / "venv"
        run([PYTHON, "-m", "venv", cls.venv], env=offline_env())
        cls.pip = [cls.venv / "bin" / "python", "-m", "pip", "--disable-pip-version-check"]

    def test_installs_and_logs_in_from_another_directory(self):
        run([*self.pip, "install", self.source], env=offline_env())
        elsewhere = WORK / "elsewhere"
        elsewhere.mkdir()
        probe = run([self.venv / "bin" / "python", "-c", PROBE], cwd=elsewhere,
                    env=offline_env(LD_LIBRARY_PATH=str(LIBRARY_DIR)))
        seen = json.loads(probe.stdout)
        site = Path(seen["prefix"]).resolve()
        self.assertEqual(site, self.venv.resolve())
        self.assertTrue(Path(seen["file"]).resolve().is_relative_to(site / "lib"), seen["file"])
        self.assertEqual(seen["version"], VERSION)
        self.assertEqual(seen["public"], seen["all"])  # no imported module passes as its own
        self.assertTrue(seen["typed"])
        self.assertEqual((seen["token"], seen["user_ids"]), (32, ["u-1", "u-1"]))

    def test_builds_a_wheel(self):
        wheels = WORK / "wheels"
        run([*self.pip, "wheel", "--no-deps", "-w", wheels, self.source], env=offline_env())
        [wheel] = wheels.glob("*.whl")
        self.assertEqual(wheel.name, f"auth_client-{VERSION}-py3-none-any.whl")
        with zipfile.ZipFile(wheel) as archive:
            names = {n for n in archive.namelist() if not n.startswith(f"auth_client-{VERSION}.dist-info/")}
            metadata = archive.read(f"auth_client-{VERSION}.dist-info/METADATA").decode()
        self.assertEqual(names, {"auth_client/__init__.py", "auth_client/native.py",
                                 "auth_client/py.typed"})
        self.assertIn("\nRequires-Python: >=3.10\n", metadata)


if __name__ == "__main__":
    PYTHON, PACKAGE_DIR, LIBRARY_DIR, VERSION = sys.argv[1:5]
    WORK = Path(sys.argv[5]).resolve()
    del sys.argv[1:6]
    unittest.main()
