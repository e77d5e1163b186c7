#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs the library the ways its users do and builds programs against it.

  check-install.py prefix   --build DIR --work DIR --libdir DIR --config NAME ...
  check-install.py packages --build DIR --work DIR --libdir DIR --config NAME ...
  check-install.py embedded --build DIR --work DIR --libdir DIR --config NAME ...

prefix:   `cmake --install` into WORK/prefix; checks exactly which files land
          there, the licence, the exported symbols and that the library
          needs no C++ runtime, the CMake package's version rules and
          variables and the pkg-config file; builds and runs the consumer
          with CMake and with pkg-config, and imports the installed Python
          package.
packages: builds the Debian packages with CPack into WORK; checks their names,
          contents, control files, dependencies, copyright files and
          changelogs, that Debian unstable's libyyjson0 lies beside them,
          that lintian finds nothing and that apt can install them here; unpacks them, builds and runs the consumer against the
          unpacked files, checks the unpacked library as the prefix's and
          imports the unpacked Python package.
embedded: builds a parent project that adds this source tree with
          add_subdirectory() and one that adds it with FetchContent; checks
          that the parent gets the library and nothing else of the tree (no
          test, benchmark, example or packaging target, no test in its ctest,
          its own CPack configuration), and runs the parent's program, which
          links auth-client::auth-client; and a Debug build of the first
          parent with UBSan in its compile and link flags, as a project that
          tests itself with sanitizers builds it. The library of the plain
          parents needs no C++ runtime; the sanitized one carries UBSan's
          checks.

Every parent is built with the compilers the library's tree was built with.

The consumer's sources and the Python probe are copied into WORK first, so
that nothing of the source tree can reach them.
"""
import argparse
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
# The reader of the header's declarations, shared with the installed probe.
DECLARATIONS = HERE.parent / "header" / "declarations.py"
sys.path.insert(0, str(DECLARATIONS.parent))
from declarations import declared_functions  # noqa: E402
VERSION = "1.1.0"
RUNTIME = "libauth-client1"
# The functions that came with 1.1.0; the rest came with 1.0.0.
NEW_IN_1_1 = {"auth_last_error_kind", "auth_last_http_status", "auth_cancel"}
C_FLAGS = ["-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror"]
# The cmake and cpack of the build tree's CMake (set from the options).
CMAKE = "cmake"
CPACK = "cpack"

# What the packaged versions must accept: SameMajorVersion from 1.1.0.
VERSION_REQUESTS = [
    ("1", True),
    ("1.0", True),
    ("1.1.0", True),
    ("0.9", False),  # another major version
    ("1.2", False),  # newer than what is installed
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
        "include/auth-client-version.h": None,
        f"{libdir}/libauth-client.so": "libauth-client.so.1",
        f"{cmake_dir}/auth-client-config.cmake": None,
        f"{cmake_dir}/auth-client-config-version.cmake": None,
        f"{cmake_dir}/auth-client-targets.cmake": None,
        f"{cmake_dir}/auth-client-targets-{config}.cmake": None,
        f"{libdir}/pkgconfig/auth-client.pc": None,
    }


def python_files(python_dir):
    return {f"{python_dir}/auth_client/__init__.py": None,
            f"{python_dir}/auth_client/native.py": None,
            f"{python_dir}/auth_client/py.typed": None}


def debian_doc_files(package):
    return {f"share/doc/{package}/copyright": None, f"share/doc/{package}/changelog.gz": None}


def prefix_python_dir(prefix):
    """Where Python keeps pure modules under a prefix it does not search."""
    purelib = sysconfig.get_paths("posix_prefix", vars={"base": str(prefix),
                                                         "platbase": str(prefix)})["purelib"]
    return Path(purelib).relative_to(prefix).as_posix()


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


def check_library(failures, args, what, library, sanitized=False):
    """The library exports the header's functions alone; it needs no C++
    runtime, or, built with UBSan, it carries UBSan's checks."""
    proc = run([sys.executable, args.check_exports, SOURCE / "include/auth-client.h", library,
                *([] if sanitized else ["--runtime-free"])], check=False)
    if sanitized:
        failures.check(proc.returncode == 0, f"{what}: the library exports other symbols")
        undefined = run(["nm", "-D", "--undefined-only", library]).stdout
        failures.check("__ubsan_handle_" in undefined, f"{what}: the library has no UBSan check")
    else:
        failures.check(proc.returncode == 0,
                       f"{what}: the library exports other symbols or needs the C++ runtime")


def run_consumer(failures, what, exe, lib_dir, env=None):
    """The consumer must run and load the library from lib_dir."""
    proc = run([exe], env=env or clean_env(), check=False)
    if not failures.check(proc.returncode == 0, f"{what}: consumer exited {proc.returncode}"):
        return
    lines = proc.stdout.strip().splitlines()
    failures.check(f"version {VERSION}" in lines, f"{what}: the header's version is not {VERSION}")
    loaded = Path(lines[-1]).resolve()
    expected = (lib_dir / "libauth-client.so.1").resolve()
    failures.check(loaded == expected, f"{what}: library loaded from {loaded}, not {expected}")


def consumer_with_cmake(failures, args, source, prefix, lib_dir, what):
    build = args.work / f"consumer-cmake-{what}"
    shutil.rmtree(build, ignore_errors=True)
    out = run([CMAKE, "-S", source, "-B", build, "-G", "Ninja",
               f"-DCMAKE_PREFIX_PATH={prefix}",
               "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"], env=clean_env()).stdout.splitlines()
    # The CMake package records the service addresses.
    for line in (f"-- account service: {args.account_api_base}",
                 f"-- AAA service: {args.aaa_api_base}"):
        failures.check(line in out, f"{what}: the CMake package does not say {line!r}")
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


def python_probe(failures, work, header, lib_dir, module_dir, what):
    """The installed Python package, imported from a directory of its own."""
    probe_dir = work / f"python-probe-{what}"
    shutil.rmtree(probe_dir, ignore_errors=True)
    probe_dir.mkdir()
    probe = shutil.copy(HERE / "python-probe.py", probe_dir)
    shutil.copy(DECLARATIONS, probe_dir)
    env = {k: v for k, v in clean_env(PYTHONPATH=str(module_dir), LD_LIBRARY_PATH=str(lib_dir),
                                      PYTHONDONTWRITEBYTECODE="1").items()
           if k != "AUTH_CLIENT_LIBRARY"}
    proc = run([sys.executable, "-s", probe, header, lib_dir, module_dir], env=env, cwd=probe_dir,
               check=False)
    failures.check(proc.returncode == 0, f"{what}: the installed Python package fails its checks")


def check_pkgconfig_file(failures, pc_dir, prefix, args):
    env = clean_env(PKG_CONFIG_PATH=str(pc_dir))
    cases = [
        (["--modversion"], lambda out: out.split() == [VERSION]),
        (["--variable=prefix"], lambda out: out.strip() == str(prefix)),
        (["--variable=account_api_base"], lambda out: out.strip() == args.account_api_base),
        (["--variable=aaa_api_base"], lambda out: out.strip() == args.aaa_api_base),
        # Only the shared library is built: a consumer needs neither libcurl's
        # nor yyjson's development files, so nothing is required.
        (["--print-requires"], lambda out: out.strip() == ""),
        (["--print-requires-private"], lambda out: out.strip() == ""),
        (["--static", "--libs"], lambda out: out.split() == [f"-L{prefix}/{args.libdir}",
                                                             "-lauth-client"]),
    ]
    for flags, accepts in cases:
        out = run(["pkg-config", *flags, "auth-client"], env=env).stdout
        failures.check(accepts(out), f"pkg-config {' '.join(flags)} gave {out.strip()!r}")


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
    python_dir = prefix_python_dir(prefix)
    want = (runtime_files(args.libdir) | development_files(args.libdir, args.config)
            | python_files(python_dir) | {"share/doc/auth-client/LICENSE": None})
    compare_files(failures, "installed prefix", installed_tree(prefix), want)
    licence = prefix / "share/doc/auth-client/LICENSE"
    failures.check(licence.is_file() and licence.read_bytes() == (SOURCE / "LICENSE").read_bytes(),
                   "the installed licence is not LICENSE")

    lib_dir = prefix / args.libdir
    check_library(failures, args, "installed", lib_dir / f"libauth-client.so.{VERSION}")

    check_pkgconfig_file(failures, lib_dir / "pkgconfig", prefix, args)
    check_version_requests(failures, args.work, prefix)
    source = copy_consumer(args.work)
    consumer_with_cmake(failures, args, source, prefix, lib_dir, "prefix")
    consumer_with_pkgconfig(failures, args.work, source, lib_dir / "pkgconfig", lib_dir, "prefix")
    python_probe(failures, args.work, prefix / "include/auth-client.h", lib_dir,
                 prefix / python_dir, "prefix")


DEBIAN_PYTHON_DIR = "lib/python3/dist-packages"


def package_table(libdir, config):
    """Per package: its architecture ("any": this machine's), section, files,
    control files beside control and md5sums, the clauses its Depends must
    hold, and whether those are all of them."""
    return {
        RUNTIME: (
            "any", "libs", runtime_files(libdir) | debian_doc_files(RUNTIME),
            {"shlibs", "symbols", "triggers"},
            ["libcurl4 (>= 7.87)", "libyyjson0 (>= 0.12)", "libc6"], False),
        "libauth-client-dev": (
            "any", "libdevel",
            development_files(libdir, config) | debian_doc_files("libauth-client-dev"), set(),
            [f"{RUNTIME} (= {VERSION})"], True),
        "python3-auth-client": (
            "all", "python",
            python_files(DEBIAN_PYTHON_DIR) | debian_doc_files("python3-auth-client"), set(),
            ["python3:any", f"{RUNTIME} (= {VERSION})"], True),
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


def control_member(deb, member):
    return run(["dpkg-deb", "--info", deb, member]).stdout


def check_control_files(failures, deb, extra):
    """Only these control files: no maintainer scripts (the ldconfig trigger
    does their one job)."""
    listing = run(["dpkg-deb", "--info", deb]).stdout
    have = set(re.findall(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s*(\S+)", listing, re.M))
    want = {"control", "md5sums"} | extra
    failures.check(have == want, f"{deb.name}: control files {sorted(have)}, expected {sorted(want)}")


def check_runtime_control(failures, deb, header):
    shlibs = control_member(deb, "shlibs").strip()
    want = f"libauth-client 1 {RUNTIME} (>= {VERSION})"
    failures.check(shlibs == want, f"shlibs is {shlibs!r}, expected {want!r}")
    triggers = control_member(deb, "triggers").split()
    failures.check(triggers == ["activate-noawait", "ldconfig"], f"triggers is {triggers}")
    # The symbols file names exactly the functions the header declares.
    symbols = control_member(deb, "symbols").splitlines()
    failures.check(symbols[0] == f"libauth-client.so.1 {RUNTIME} #MINVER#",
                   f"symbols file starts {symbols[0]!r}")
    # Each with the version that brought it.
    since = {m.group(1): m.group(2) for m in (re.match(r"^ (auth_\w+)@Base (\S+)$", line)
                                              for line in symbols) if m}
    declared = declared_functions(header)
    failures.check(set(since) == declared,
                   f"symbols file lists {sorted(since)}, the header {sorted(declared)}")
    added = {name for name, version in since.items() if version == "1.1.0"}
    failures.check(added == NEW_IN_1_1 and
                   all(since[name] == "1.0.0" for name in set(since) - NEW_IN_1_1),
                   f"symbols file gives these versions: {since}")


def check_debian_docs(failures, root, package, maintainer):
    """The copyright file is machine-readable and carries the licence; the
    changelog is Debian's, compressed."""
    doc = root / "usr/share/doc" / package
    copyright_text = (doc / "copyright").read_text(encoding="utf-8")
    failures.check(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        f"{package}: copyright file is not machine-readable")
    for field in ("Files: *", "Copyright: 2026 the auth-client authors", "License: Expat"):
        failures.check(f"\n{field}\n" in copyright_text, f"{package}: copyright lacks {field!r}")
    licence = (SOURCE / "LICENSE").read_text(encoding="utf-8")
    body = licence[licence.index("Permission is hereby granted"):].strip()
    indented = "\n".join(" " + line if line else " ." for line in body.splitlines())
    failures.check(copyright_text.rstrip("\n").endswith(indented),
                   f"{package}: copyright file does not end with the licence text")
    changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode("utf-8")
    failures.check(changelog.startswith(f"auth-client ({VERSION}) "),
                   f"{package}: changelog starts {changelog.splitlines()[0]!r}")
    failures.check(f"\n -- {maintainer}  " in changelog,
                   f"{package}: changelog is not signed by {maintainer!r}")


def check_lintian(failures, debs):
    """lintian finds nothing, informational and pedantic tags included."""
    proc = run(["lintian", "--display-info", "--pedantic", "--tag-display-limit", "0",
                "--fail-on", "error,warning", *debs], check=False)
    tags = [line for line in proc.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    failures.check(proc.returncode == 0 and not tags, f"lintian reports {tags}")


def check_packages(args, failures):
    out_dir = args.work / "packages"
    shutil.rmtree(out_dir, ignore_errors=True)
    run([CPACK, "--config", args.build / "CPackConfig.cmake", "-B", out_dir])
    machine_arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    debs = []
    table = package_table(args.libdir, args.config)
    for name, (arch, section, files, control, clauses, exact) in table.items():
        arch = machine_arch if arch == "any" else arch
        deb = out_dir / f"{name}_{VERSION}_{arch}.deb"
        if not failures.check(deb.is_file(), f"no package {deb.name}"):
            continue
        debs.append(deb)
        for field, want in [("Package", name), ("Version", VERSION),
                            ("Architecture", arch), ("Section", section)]:
            have = deb_field(deb, field)
            failures.check(have == want, f"{deb.name}: {field} is {have!r}, expected {want!r}")
        have = dependency_clauses(deb_field(deb, "Depends"))
        names = [re.split(r"[ (]", c)[0] for c in have]
        failures.check(len(names) == len(set(names)), f"{deb.name}: Depends {have} repeats a name")
        if exact:
            failures.check(have == clauses, f"{deb.name}: Depends is {have}, expected {clauses}")
        else:
            # A package built on Debian 13 names libcurl4t64 for libcurl4.
            have = [re.sub(r"^(\S+)t64\b", r"\1", c) for c in have]
            names = [re.split(r"[ (]", c)[0] for c in have]
            for clause in clauses:
                failures.check(clause in have or clause in names,
                               f"{deb.name}: Depends {have} lacks {clause}")
        # The description names the service addresses of this build.
        description = deb_field(deb, "Description")
        for base in (args.account_api_base, args.aaa_api_base):
            failures.check(base in description, f"{deb.name}: description does not name {base}")
        maintainer = deb_field(deb, "Maintainer")
        failures.check(maintainer == args.maintainer,
                       f"{deb.name}: Maintainer is {maintainer!r}, expected {args.maintainer!r}")
        compare_files(failures, deb.name, deb_contents(failures, deb), files)
        check_control_files(failures, deb, control)

    # Beside them, Debian unstable's yyjson runtime, which needs only libc.
    yyjson = sorted(out_dir.glob("libyyjson0_*.deb"))
    others = set(out_dir.glob("*.deb")) - set(debs) - set(yyjson)
    failures.check(not others, f"unexpected packages {sorted(o.name for o in others)}")
    if failures.check(len(yyjson) == 1, f"expected one libyyjson0 package, found {yyjson}"):
        version = deb_field(yyjson[0], "Version")
        failures.check(run(["dpkg", "--compare-versions", version, "ge", "0.12"],
                           check=False).returncode == 0, f"libyyjson0 is {version}")
        depends = [re.split(r"[ (]", c)[0]
                   for c in dependency_clauses(deb_field(yyjson[0], "Depends"))]
        failures.check(depends == ["libc6"], f"libyyjson0 depends on {depends}")

    runtime = out_dir / f"{RUNTIME}_{VERSION}_{machine_arch}.deb"
    if runtime.is_file():
        check_runtime_control(failures, runtime, SOURCE / "include/auth-client.h")
    if failures.messages:
        return
    check_lintian(failures, debs)

    # apt resolves the packages' dependencies on this machine.
    simulated = run(["apt-get", "install", "--simulate", "--no-install-recommends",
                     *[f"./{d.name}" for d in debs + yyjson]], cwd=out_dir, check=False)
    failures.check(simulated.returncode == 0, "apt-get cannot install the packages")
    for name in table:
        failures.check(re.search(rf"^(Inst {re.escape(name)} |{re.escape(name)} is already)",
                                 simulated.stdout, re.M) is not None,
                       f"apt-get would not install {name}")

    # The unpacked packages are a working development kit.
    root = args.work / "unpacked"
    shutil.rmtree(root, ignore_errors=True)
    for deb in debs:
        run(["dpkg-deb", "-x", deb, root])
    for name in table:
        check_debian_docs(failures, root, name, args.maintainer)
    lib_dir = root / "usr" / args.libdir
    check_library(failures, args, "packages", lib_dir / f"libauth-client.so.{VERSION}")
    source = copy_consumer(args.work)
    consumer_with_cmake(failures, args, source, root / "usr", lib_dir, "packages")
    consumer_with_pkgconfig(failures, args.work, source, lib_dir / "pkgconfig", lib_dir,
                            "packages", sysroot=root)
    python_probe(failures, args.work, root / "usr/include/auth-client.h", lib_dir,
                 root / "usr" / DEBIAN_PYTHON_DIR, "packages")


# What a parent project may get from this tree: the library, its object
# libraries and its interface libraries; an executable or a custom target
# would be a test, a benchmark, an example or packaging.
EMBEDDED_TARGET_TYPES = {"SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
EMBEDDINGS = ["add_subdirectory", "FetchContent"]
# What a project that tests itself with UBSan sets: its checks end the
# program at the first finding.
UBSAN_FLAGS = "-fsanitize=undefined -fno-sanitize-recover=all"
UBSAN_BUILD = [f"-DCMAKE_{flags}_FLAGS={UBSAN_FLAGS}"
               for flags in ("C", "CXX", "EXE_LINKER", "SHARED_LINKER", "MODULE_LINKER")]


def codemodel(build):
    """The build's directories and targets, read through CMake's file API."""
    reply = build / ".cmake/api/v1/reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    model_file = index["reply"]["codemodel-v2"]["jsonFile"]
    configuration = json.loads((reply / model_file).read_text())["configurations"][0]
    targets = [json.loads((reply / t["jsonFile"]).read_text())
               for t in configuration["targets"]]
    return configuration["directories"], targets


def in_source_tree(path, parent_source):
    """Whether a directory of the parent's model lies in this source tree (the
    parent's own source may lie in it too, in a build tree)."""
    resolved = (parent_source / path).resolve()
    return resolved.is_relative_to(SOURCE) and not resolved.is_relative_to(parent_source)


def check_parent_model(failures, what, build, parent_source):
    directories, targets = codemodel(build)
    ours = [d["source"] for d in directories if in_source_tree(d["source"], parent_source)]
    failures.check(len(ours) == 1 and (parent_source / ours[0]).resolve() == SOURCE,
                   f"{what}: the parent added these directories of the tree: {ours}")
    for target in targets:
        source = target["paths"]["source"]
        if not in_source_tree(source, parent_source):
            continue
        failures.check(target["type"] in EMBEDDED_TARGET_TYPES,
                       f"{what}: the parent got {target['name']} ({target['type']})")


def check_parent(failures, args, source, how, variant="", settings=(), sanitized=False):
    what = f"embedded with {how}{variant and ', ' + variant}"
    build = args.work / f"parent-{how}{variant and '-' + variant}"
    shutil.rmtree(build, ignore_errors=True)
    query = build / ".cmake/api/v1/query/codemodel-v2"
    query.parent.mkdir(parents=True)
    query.touch()
    run([CMAKE, "-S", source, "-B", build, "-G", "Ninja", f"-DAUTH_CLIENT_SOURCE={SOURCE}",
         f"-DAUTH_CLIENT_EMBEDDING={how}", f"-DCMAKE_C_COMPILER={args.c_compiler}",
         f"-DCMAKE_CXX_COMPILER={args.cxx_compiler}", *settings], env=clean_env())
    check_parent_model(failures, what, build, source)
    cpack_config = (build / "CPackConfig.cmake").read_text()
    failures.check('set(CPACK_PACKAGE_NAME "auth-client-parent")' in cpack_config
                   and "libauth-client" not in cpack_config,
                   f"{what}: the parent's CPack configuration is not its own")
    run([CMAKE, "--build", build], env=clean_env())
    # The parent's own test is its ctest's only one.
    listed = run([Path(CMAKE).with_name("ctest"), "--test-dir", build, "-N"],
                 env=clean_env()).stdout
    total = re.search(r"^Total Tests: (\d+)$", listed, re.M)
    failures.check(total is not None and total.group(1) == "1",
                   f"{what}: the parent's ctest lists {total.group(1) if total else 'no'} tests, "
                   "not its one")
    proc = run([build / "parent-program"], env=clean_env(), check=False)
    failures.check(proc.returncode == 0 and f"version {VERSION}" in proc.stdout.splitlines(),
                   f"{what}: the parent's program failed")
    libraries = list(build.rglob(f"libauth-client.so.{VERSION}"))
    if failures.check(len(libraries) == 1, f"{what}: the parent built {libraries}"):
        check_library(failures, args, what, libraries[0], sanitized)


def check_embedded(args, failures):
    source = args.work / "parent-src"
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(HERE / "parent", source)
    for how in EMBEDDINGS:
        check_parent(failures, args, source, how)
    check_parent(failures, args, source, EMBEDDINGS[0], "debug-ubsan",
                 ["-DCMAKE_BUILD_TYPE=Debug", *UBSAN_BUILD], sanitized=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["prefix", "packages", "embedded"])
    parser.add_argument("--build", type=Path, required=True, help="the library's build tree")
    parser.add_argument("--work", type=Path, required=True, help="a scratch directory")
    parser.add_argument("--libdir", required=True, help="CMAKE_INSTALL_LIBDIR, relative")
    parser.add_argument("--config", required=True, help="the build type, lower case")
    parser.add_argument("--check-exports", type=Path, required=True)
    parser.add_argument("--account-api-base", required=True, help="the build's ACCOUNT_API_BASE")
    parser.add_argument("--aaa-api-base", required=True, help="the build's AAA_API_BASE")
    parser.add_argument("--maintainer", required=True,
                        help="the build's AUTH_CLIENT_PACKAGE_MAINTAINER")
    parser.add_argument("--c-compiler", required=True, help="the build's C compiler")
    parser.add_argument("--cxx-compiler", required=True, help="the build's C++ compiler")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    args = parser.parse_args()
    global CMAKE, CPACK
    CMAKE, CPACK = args.cmake, args.cpack
    args.work = args.work.resolve()
    args.work.mkdir(parents=True, exist_ok=True)

    failures = Failures()
    {"prefix": check_prefix, "packages": check_packages,
     "embedded": check_embedded}[args.mode](args, failures)
    if failures.messages:
        sys.exit("install checks failed: " + "; ".join(failures.messages))
    print("all checks passed")


if __name__ == "__main__":
    main()
