#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that each part of the library includes only what src/README.md allows.

    scripts/check-layers.py [--root DIR] [--table FILE]

Reads the parts, their folders, what each may include and the dependencies'
headers from the tables of FILE (DIR/src/README.md by default), and checks
that the arrows point one way and that no face hands on what a part that
includes it may not include. Then reads every #include of the C and C++ files
under the folders that hold the parts in DIR (src/ and include/ of the tree
this script is in, by default), whatever #if it stands under, and names each
that the table does not allow, and each file that is in no part.
"""
import argparse
import os
import re
import sys
from pathlib import Path

PARTS_HEADER = ("Part", "Folder", "May include")
DEPENDENCIES_HEADER = ("Dependency", "Headers")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".h.in")
INCLUDE = re.compile(r"\s*#\s*include(?:_next)?\b\s*(.*)")
NAMED = re.compile(r'"([^"]+)"|<([^>]+)>')
NAME = re.compile(r"`([^`]+)`")


class TableError(Exception):
    pass


def tables(text):
    """Each markdown table of text, by its header: the cells of its rows."""
    found, rows = {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            cells = tuple(cell.strip() for cell in line.strip().strip("|").split("|"))
            if rows is None:
                rows = found.setdefault(cells, [])
            elif not set("".join(cells)) <= set("-: "):
                rows.append(cells)
        else:
            rows = None
    return found


def names(cell, what):
    """The `names` of a cell, which holds nothing else but commas, or is "nothing"."""
    listed = NAME.findall(cell)
    rest = NAME.sub("", cell).replace(",", "").strip()
    if rest and (listed or rest != "nothing"):
        raise TableError(f"cannot read {what} {cell!r}: `names` separated by commas, or nothing")
    return listed


class Layers:
    def __init__(self, text):
        found = tables(text)
        for header in (PARTS_HEADER, DEPENDENCIES_HEADER):
            if not found.get(header):
                raise TableError(f"no table with the header | {' | '.join(header)} |")
        for header in (PARTS_HEADER, DEPENDENCIES_HEADER):
            for cells in found[header]:
                if len(cells) != len(header):
                    raise TableError(f"a row of {len(cells)} cells under | {' | '.join(header)} |")
        self.folders, self.allowed, self.dependencies = {}, {}, {}
        for part, folder, allowed in found[PARTS_HEADER]:
            part = self.one(part, "part")
            self.folders[part] = self.one(folder, "folder").rstrip("/") + "/"
            self.allowed[part] = set(names(allowed, f"what {part} may include"))
        for dependency, headers in found[DEPENDENCIES_HEADER]:
            self.dependencies[self.one(dependency, "dependency")] = names(headers, "headers")
        self.check()

    @staticmethod
    def one(cell, what):
        listed = names(cell, what)
        if len(listed) != 1:
            raise TableError(f"a {what} is one `name`, not {cell!r}")
        return listed[0]

    def check(self):
        # The arrows between parts point one way: following them never comes back.
        done = set()

        def follow(part, path):
            if part in path:
                raise TableError("the arrows do not point one way: " +
                                 " -> ".join(path[path.index(part):] + [part]))
            if part not in done:
                for name in sorted(self.allowed[part] & self.folders.keys()):
                    follow(name, path + [part])
                done.add(part)

        for part, allowed in self.allowed.items():
            unknown = sorted(allowed - self.folders.keys() - self.dependencies.keys())
            if unknown:
                raise TableError(f"{part} may include {unknown[0]}, which is no part or dependency")
            follow(part, [])
        # What a part includes brings in what that part includes.
        for part, allowed in self.allowed.items():
            for name in sorted(allowed & self.folders.keys()):
                handed_on = sorted(self.allowed[name] - allowed)
                if handed_on:
                    raise TableError(f"{name} hands {handed_on[0]} on to {part}, which may "
                                     f"include {name} but not {handed_on[0]}")

    def part_of(self, path):
        """The part whose folder holds path (relative, with /), the innermost one."""
        holding = [part for part, folder in self.folders.items() if path.startswith(folder)]
        return max(holding, key=lambda part: len(self.folders[part]), default=None)

    def dependency_of(self, name):
        """The dependency whose header name is: in a folder of its, or a file of its name."""
        *folders, file = name.split("/")
        for dependency, headers in self.dependencies.items():
            for header in headers:
                folder = header.endswith("/")
                if header.rstrip("/") in folders if folder else header == file:
                    return dependency
        return None


def tree_files(root, layers):
    """Every file under the top folders of the parts, relative to root, with /."""
    tops = {folder.split("/")[0] for folder in layers.folders.values()}
    for top in sorted(tops):
        for directory, _, files in os.walk(root / top):
            for file in files:
                yield (Path(directory) / file).relative_to(root).as_posix()


def include_lines(text):
    """(line number, what follows #include) of each #include, continued lines joined."""
    lines = text.split("\n")
    number = 0
    while number < len(lines):
        start, line = number, lines[number]
        while line.endswith("\\") and number + 1 < len(lines):
            number += 1
            line = line[:-1] + lines[number]
        match = INCLUDE.match(line)
        if match:
            yield start + 1, match.group(1).strip()
        number += 1


def main():
    root_default = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", type=Path, default=root_default)
    parser.add_argument("--table", type=Path)
    arguments = parser.parse_args()
    root = arguments.root.resolve()
    table = (arguments.table or root / "src" / "README.md").resolve()
    shown = table.relative_to(root) if table.is_relative_to(root) else table
    try:
        layers = Layers(table.read_text(encoding="utf-8"))
        for part, folder in layers.folders.items():
            if not (root / folder).is_dir():
                raise TableError(f"the folder of {part}, {folder}, is not in {root}")
    except TableError as error:
        sys.exit(f"check-layers: {shown}: {error}")

    files = list(tree_files(root, layers))
    # A header made from a template belongs where the template is.
    headers = {file.removesuffix(".in"): layers.part_of(file) for file in files}
    sources = [file for file in files if file.endswith(SOURCE_SUFFIXES)]
    search = sorted(set(layers.folders.values()))
    faults = []
    for file in sources:
        part = layers.part_of(file)
        if part is None:
            faults.append(f"{file}: belongs to no part that {shown} names")
            continue
        text = (root / file).read_text(encoding="utf-8", errors="replace")
        for number, included in include_lines(text):
            where = f"{file}:{number}: {part} includes {included}"
            named = NAMED.fullmatch(included.split("//")[0].split("/*")[0].strip())
            if not named:
                faults.append(f"{where}, whose header this check cannot tell")
                continue
            name = named.group(1) or named.group(2)
            # As the compiler looks: beside the file first for "name", then
            # along the include paths, here the folders of all the parts.
            beside = os.path.normpath(os.path.join(os.path.dirname(file), name))
            if named.group(1) and beside in headers:
                found = [beside]
            else:
                found = [candidate for folder in search
                         if (candidate := os.path.normpath(os.path.join(folder, name))) in headers]
            owners = {headers[candidate] for candidate in found}
            if not found and named.group(1) and (root / beside).is_file():
                found, owners = [beside], {None}
            if None in owners:
                faults.append(f"{where}, a file of no part that {shown} names")
            for owner in sorted(owners - {None, part}):
                if owner not in layers.allowed[part]:
                    faults.append(f"{where}, a header of {owner}, which {part} may not include")
            dependency = None if found else layers.dependency_of(os.path.normpath(name))
            if dependency and dependency not in layers.allowed[part]:
                faults.append(f"{where}, a header of {dependency}, which {part} may not include")
    if faults:
        print(f"check-layers: includes that {shown} does not allow:", file=sys.stderr)
        for fault in faults:
            print(f"  {fault}", file=sys.stderr)
        sys.exit(1)
    print(f"check-layers: the {len(sources)} files of {len(layers.folders)} parts include "
          f"only what {shown} allows")


if __name__ == "__main__":
    main()
