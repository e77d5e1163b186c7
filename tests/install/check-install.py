#!/usr/bin/env python3
"""Installs the library the ways its users do and builds programs against it.

  check-install.py prefix   --build DIR --work DIR --libdir DIR --config NAME ...
  check-install.py packages --build DIR --work DIR --libdir DIR --config NAME ...

prefix:   `cmake --install` into WORK/prefix; checks exactly which files land
          there, the exported symbols, the CMake package's version rules and
          the pkg-config file; builds and runs the consumer with CMake and
          with pkg-config.
packages: builds the Debian packages with CPack into WORK; checks their names,
          contents, dependencies and that apt can install them here; unpacks
          them and builds and runs the consumer against the unpacked files.

The consumer's sources are copied into WORK first, so that nothing of the
source tree can reach its build.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
VERSION = "1.0.0"
C_FLAGS = ["-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror"]
# The cmake and cpack of the build tree's CMake (set from the options).
CMAKE = "cmake"
CPACK = "cpack"

# What the packaged versions must accept: SameMajorVersion from 1.0.0.
VERSION_REQUESTS = [
    ("1", True),
    ("1.0", True),
    ("1.0.0", True),
    ("0.9", False),  # another major version
    ("1.1", False),  # newer than what is installed
    ("2.0", False),
]


def runtime_files(libdir):
    """Installed paths of the runtime component: a link holds its target."""
    return {
        f"{libdir}/libauth-client.so.{VERSION}": None,
        f"{libdir}/libauth-client.so.1": f"libauth-client.so.{VERSION}",
    }


def development_files(libdir, config):
    cmake_dir = f"{libdir}/cmake/auth-client"
    return {
        "include/auth-client.h": None,
        f"{libdir}/libauth-client.so": "libauth-client.so.1",
        f"{cmake_dir}/auth-client-config.cmake": None,
        f"{cmake_dir}/auth-client-config-version.cmake": None,
        f"{cmake_dir}/auth-client-targets.cmake": None,
        f"{cmake_dir}/auth-client-targets-{config}.cmake": None,
        f"{libdir}/pkgconfig/auth-client.pc": None,
    }


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, ok, message):
        if not ok:
            print(f"FAIL: {message}")
            self.messages.append(message)
        return ok


def run(cmd, env=None, cwd=None, check=True):
    """Runs a command, shows it and its output, returns the finished process."""
    print("+ " + " ".join(str(c) for c in cmd), flush=True)
    proc = subprocess.run([str(c) for c in cmd], env=env, cwd=cwd,
                          capture_output=True, text=True)
    if proc.stdout.strip():
        print(proc.stdout.rstrip())
    if proc.stderr.strip():
        print(proc.stderr.rstrip())
    if check and proc.returncode != 0:
        sys.exit(f"command failed with status {proc.returncode}: {cmd[0]}")
    return proc


def clean_env(**extra):
    """The environment without variables that could point a build elsewhere."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PKG_CONFIG_", "CMAKE_")) and k != "LD_LIBRARY_PATH"}
    env.update(extra)
    return env


def installed_tree(root):
    """Every file and link below root, relative, with a link's target."""
    found = {}
    for path in sorted(root.rglob("*")):
        if path.is_symlink():
            found[path.relative_to(root).as_posix()] = os.readlink(path)
        elif path.is_file():
            found[path.relative_to(root).as_posix()] = None
    return found


def compare_files(failures, what, have, want):
    for name in sorted(set(have) - set(want)):
        failures.check(False, f"{what}: unexpected {name}")
    for name in sorted(set(want) - set(have)):
        failures.check(False, f"{what}: missing {name}")
    for name in sorted(set(want) & set(have)):
        failures.check(have[name] == want[name],
                       f"{what}: {name} is {have[name] or 'a file'}, "
                       f"expected {want[name] or 'a file'}")


def copy_consumer(work):
    source = work / "consumer-src"
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(HERE / "consumer", source)
    return source


def run_consumer(failures, what, exe, lib_dir, env=None):
    """The consumer must run and load the library from lib_dir."""
    proc = run([exe], env=env or clean_env(), check=False)
    if not failures.check(proc.returncode == 0, f"{what}: consumer exited {proc.returncode}"):
        return
    loaded = Path(proc.stdout.strip().splitlines()[-1]).resolve()
    expected = (lib_dir / "libauth-client.so.1").resolve()
    failures.check(loaded == expected, f"{what}: library loaded from {loaded}, not {expected}")


def consumer_with_cmake(failures, work, source, prefix, lib_dir, what):
    build = work / f"consumer-cmake-{what}"
    shutil.rmtree(build, ignore_errors=True)
    run([CMAKE, "-S", source, "-B", build, "-G", "Ninja",
         f"-DCMAKE_PREFIX_PATH={prefix}",
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"], env=clean_env())
    run([CMAKE, "--build", build], env=clean_env())
    # CMake gives the consumer an rpath to the imported library.
    run_consumer(failures, f"{what}, CMake", build / "consumer", lib_dir)


def consumer_with_pkgconfig(failures, work, source, pc_dir, lib_dir, what, sysroot=None):
    env = clean_env(PKG_CONFIG_PATH=str(pc_dir))
    if sysroot is not None:
        # The packaged file names /usr; the sysroot moves its flags to the
        # unpacked tree, system directories included.
        env.update(PKG_CONFIG_SYSROOT_DIR=str(sysroot), PKG_CONFIG_ALLOW_SYSTEM_CFLAGS="1",
                   PKG_CONFIG_ALLOW_SYSTEM_LIBS="1")
    flags = run(["pkg-config", "--cflags", "--libs", "auth-client"], env=env).stdout.split()
    exe = work / f"consumer-pkgconfig-{what}"
    run(["cc", *C_FLAGS, source / "consumer.c", "-o", exe, *flags], env=clean_env())
    run_consumer(failures, f"{what}, pkg-config", exe, lib_dir,
                 env=clean_env(LD_LIBRARY_PATH=str(lib_dir)))


def check_pkgconfig_file(failures, pc_dir, prefix):
    env = clean_env(PKG_CONFIG_PATH=str(pc_dir))
    cases = [
        (["--modversion"], lambda out: out.split() == [VERSION]),
        (["--variable=prefix"], lambda out: out.strip() == str(prefix)),
        (["--print-requires-private"], lambda out: out.split() == ["libcurl", "yyjson"]),
        # A static link pulls in what the library links.
        (["--static", "--libs"], lambda out: {"-lauth-client", "-lcurl", "-lyyjson"}
         <= set(out.split())),
        # A shared link needs only the library itself.
        (["--libs"], lambda out: not {"-lcurl", "-lyyjson"} & set(out.split())),
    ]
    for args, accepts in cases:
        out = run(["pkg-config", *args, "auth-client"], env=env).stdout
        failures.check(accepts(out), f"pkg-config {' '.join(args)} gave {out.strip()!r}")


def check_version_requests(failures, work, prefix):
    build = work / "version-probe"
    shutil.rmtree(build, ignore_errors=True)
    versions = ";".join(v for v, _ in VERSION_REQUESTS)
    out = run([CMAKE, "-S", HERE / "version-probe", "-B", build, "-G", "Ninja",
               f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
               f"-DAUTH_CLIENT_VERSIONS={versions}"], env=clean_env()).stdout
    for version, accepted in VERSION_REQUESTS:
        want = f"-- {version}: {'found' if accepted else 'not found'}"
        failures.check(want in out.splitlines(),
                       f"find_package(auth-client {version}) should "
                       f"{'' if accepted else 'not '}find the package")


def check_prefix(args, failures):
    prefix = args.work / "prefix"
    shutil.rmtree(prefix, ignore_errors=True)
    run([CMAKE, "--install", args.build, "--prefix", prefix])
    want = runtime_files(args.libdir) | development_files(args.libdir, args.config)
    compare_files(failures, "installed prefix", installed_tree(prefix), want)

    lib_dir = prefix / args.libdir
    exports = run([sys.executable, args.check_exports, prefix / "include/auth-client.h",
                   lib_dir / f"libauth-client.so.{VERSION}"], check=False)
    failures.check(exports.returncode == 0, "installed library exports other symbols")

    check_pkgconfig_file(failures, lib_dir / "pkgconfig", prefix)
    check_version_requests(failures, args.work, prefix)
    source = copy_consumer(args.work)
    consumer_with_cmake(failures, args.work, source, prefix, lib_dir, "prefix")
    consumer_with_pkgconfig(failures, args.work, source, lib_dir / "pkgconfig", lib_dir, "prefix")


def package_table(libdir, config):
    """Per package: its section, its files, and clauses its Depends must hold."""
    return {
        "libauth-client1": (
            "libs", runtime_files(libdir),
            ["libcurl4 (>= 7.85.0)", "libyyjson0"], False),
        "libauth-client-dev": (
            "libdevel", development_files(libdir, config),
            [f"libauth-client1 (= {VERSION})", "libcurl4-openssl-dev | libcurl-dev",
             "libyyjson-dev"], True),
    }


def deb_field(deb, field):
    return run(["dpkg-deb", "-f", deb, field]).stdout.strip()


def deb_contents(failures, deb):
    """Files and links of a .deb, relative to usr/, with a link's target."""
    found = {}
    for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines():
        parts = line.split(None, 5)
        mode, owner, name = parts[0], parts[1], parts[5]
        failures.check(owner == "root/root", f"{deb.name}: {name} owned by {owner}")
        target = None
        if mode.startswith("l"):
            name, target = name.split(" -> ")
        if mode.startswith("d"):
            continue
        failures.check(name.startswith("./usr/"), f"{deb.name}: {name} is outside /usr")
        found[name.removeprefix("./usr/")] = target
    return found


def dependency_clauses(depends):
    return [clause.strip() for clause in depends.split(",") if clause.strip()]


def check_packages(args, failures):
    out_dir = args.work / "packages"
    shutil.rmtree(out_dir, ignore_errors=True)
    run([CPACK, "--config", args.build / "CPackConfig.cmake", "-B", out_dir])
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    debs = []
    for name, (section, files, clauses, exact) in package_table(args.libdir, args.config).items():
        deb = out_dir / f"{name}_{VERSION}_{arch}.deb"
        if not failures.check(deb.is_file(), f"no package {deb.name}"):
            continue
        debs.append(deb)
        for field, want in [("Package", name), ("Version", VERSION),
                            ("Architecture", arch), ("Section", section)]:
            have = deb_field(deb, field)
            failures.check(have == want, f"{deb.name}: {field} is {have!r}, expected {want!r}")
        have = dependency_clauses(deb_field(deb, "Depends"))
        if exact:
            failures.check(have == clauses, f"{deb.name}: Depends is {have}, expected {clauses}")
        else:
            names = {re.split(r"[ (]", c)[0] for c in have}
            for clause in clauses:
                failures.check(clause in have or clause in names,
                               f"{deb.name}: Depends {have} lacks {clause}")
        compare_files(failures, deb.name, deb_contents(failures, deb), files)

    runtime = out_dir / f"libauth-client1_{VERSION}_{arch}.deb"
    if runtime.is_file():
        shlibs = run(["dpkg-deb", "-I", runtime, "shlibs"]).stdout.strip()
        want = f"libauth-client 1 libauth-client1 (>= {VERSION})"
        failures.check(shlibs == want, f"shlibs is {shlibs!r}, expected {want!r}")
    if failures.messages:
        return

    # apt resolves both packages' dependencies on this machine.
    simulated = run(["apt-get", "install", "--simulate", "--no-install-recommends",
                     *[f"./{d.name}" for d in debs]], cwd=out_dir, check=False)
    failures.check(simulated.returncode == 0, "apt-get cannot install the packages")
    for name in package_table(args.libdir, args.config):
        failures.check(re.search(rf"^(Inst {re.escape(name)} |{re.escape(name)} is already)",
                                 simulated.stdout, re.M) is not None,
                       f"apt-get would not install {name}")

    # The unpacked packages are a working development kit.
    root = args.work / "unpacked"
    shutil.rmtree(root, ignore_errors=True)
    for deb in debs:
        run(["dpkg-deb", "-x", deb, root])
    lib_dir = root / "usr" / args.libdir
    source = copy_consumer(args.work)
    consumer_with_cmake(failures, args.work, source, root / "usr", lib_dir, "packages")
    consumer_with_pkgconfig(failures, args.work, source, lib_dir / "pkgconfig", lib_dir,
                            "packages", sysroot=root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["prefix", "packages"])
    parser.add_argument("--build", type=Path, required=True, help="the library's build tree")
    parser.add_argument("--work", type=Path, required=True, help="a scratch directory")
    parser.add_argument("--libdir", required=True, help="CMAKE_INSTALL_LIBDIR, relative")
    parser.add_argument("--config", required=True, help="the build type, lower case")
    parser.add_argument("--check-exports", type=Path, required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    args = parser.parse_args()
    global CMAKE, CPACK
    CMAKE, CPACK = args.cmake, args.cpack
    args.work = args.work.resolve()
    args.work.mkdir(parents=True, exist_ok=True)

    failures = Failures()
    {"prefix": check_prefix, "packages": check_packages}[args.mode](args, failures)
    if failures.messages:
        sys.exit("install checks failed: " + "; ".join(failures.messages))
    print("all checks passed")


if __name__ == "__main__":
    main()
