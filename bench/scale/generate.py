#!/usr/bin/env python3
"""Synthetic project for the scale benchmark.

`generate` writes N compiled units, each including K headers drawn from a
shared pool, grouped into libraries of 100 objects and linked into one
program, and describes that one build three ways: build.mak (Talven),
Makefile (GNU make) and build.ninja. The commands only concatenate files,
so no compiler is needed and a build of 50,000 units stays quick; with
--cc the units are real C files compiled with cc, archived with ar and
linked with cc, for timing builds whose commands cost what a compiler does.
The compiler is one variable of each description (CC, or cc for ninja),
so --compiler 'distcc cc' or an include file for talven that sets CC
sends the compiles elsewhere.

`stamp` puts the tree into a fixed time-stamp state, so that every timed
run sees the same files whatever the runs before it rebuilt:
  clean    sources and headers at T0, every output at T1: all up to date;
  touched  as clean, but one header at T2 and everything built from it
           back at T1: exactly that header's dependents are out of date.
T0 < T1 < T2 lie whole days apart in the past, on even seconds, so a tool
that keeps stamps in two-second units sees the same order as one that
keeps nanoseconds.

Standard library only.
"""

import argparse
import json
import os
import random
import re
import sys
import time

UNITS_PER_LIBRARY = 100
PROGRAM = "bin/prog.exe"
MANIFEST = "manifest.json"

# Characters that the makefile language or the command line would read as
# syntax, so a project path holding one cannot be written into build.mak.
UNSAFE_PATH_CHARACTERS = set(",;(){}[]^\"$%#'`\\&|<>*?! \t\r\n")

# What a --compiler command may hold: words of names, paths and options.
# Anything else would be syntax to the makefile language (; $ ^ " }), to
# make (# $) or to ninja ($).
COMPILER_PATTERN = re.compile(r"[A-Za-z0-9_./+=-]+( [A-Za-z0-9_./+=-]+)*")

# The longest full path the build tool keeps is 259 characters.
MAX_FULL_PATH = 259

DAY = 86400


class GenerateError(Exception):
    """A project that cannot be written as asked."""


def parse_drive_map(text):
    """Reads a drive map such as 'A=/media/backup;C=/' into {letter: root}."""
    drives = {}
    for item in text.split(";"):
        item = item.strip()
        if not item:
            continue
        letter, sep, root = item.partition("=")
        letter = letter.strip().upper()
        if not sep or len(letter) != 1 or not letter.isalpha() or not root:
            raise GenerateError(f"bad drive mapping '{item}'")
        drives[letter] = os.path.normpath(root)
    if not drives:
        raise GenerateError("the drive map names no drive")
    return drives


def drive_path(host_path, drives):
    """Turns an absolute host directory into a drive-letter path.

    The drive whose root is the longest prefix of the path wins, as the
    platform layer chooses it for the working directory.
    """
    host_path = os.path.normpath(os.path.abspath(host_path))
    best = None
    for letter, root in sorted(drives.items()):
        if root == "/":
            rest = host_path[1:]
        elif host_path == root or host_path.startswith(root + "/"):
            rest = host_path[len(root) + 1:]
        else:
            continue
        if best is None or len(root) > len(best[1]):
            best = (letter, root, rest)
    if best is None:
        raise GenerateError(f"{host_path} lies on no mapped drive")
    letter, _, rest = best
    return f"{letter}:\\" + rest.replace("/", "\\") if rest else f"{letter}:"


def check_project_path(path):
    """Refuses a project path that build.mak or a shell line would misread."""
    bad = sorted(set(path) & UNSAFE_PATH_CHARACTERS)
    if bad:
        raise GenerateError(
            f"project path {path} holds {''.join(bad)!r}, which the "
            "makefile or the command line would read as syntax")


class Project:
    """The shape of one synthetic project: names and include lists."""

    def __init__(self, units, headers_per_unit, header_pool, seed, cc=False,
                 compiler="cc"):
        if units < 1:
            raise GenerateError("a project needs at least one unit")
        if header_pool < 1:
            raise GenerateError("the header pool needs at least one header")
        if not 0 <= headers_per_unit <= header_pool:
            raise GenerateError(
                f"cannot draw {headers_per_unit} headers from a pool of "
                f"{header_pool}")
        if not COMPILER_PATTERN.fullmatch(compiler):
            raise GenerateError(
                f"compiler {compiler!r} must be words of letters, digits and "
                "_./+=- separated by single spaces")
        self.units = units
        self.headers_per_unit = headers_per_unit
        self.header_pool = header_pool
        self.seed = seed
        self.cc = cc
        self.compiler = compiler
        self.unit_digits = max(5, len(str(units - 1)))
        self.header_digits = max(5, len(str(header_pool - 1)))
        libraries = (units + UNITS_PER_LIBRARY - 1) // UNITS_PER_LIBRARY
        self.library_digits = max(4, len(str(libraries - 1)))
        rng = random.Random(seed)
        self.includes = [
            sorted(rng.sample(range(header_pool), headers_per_unit))
            for _ in range(units)
        ]

    def source(self, i):
        return f"src/u{i:0{self.unit_digits}d}.c"

    def obj(self, i):
        return f"obj/u{i:0{self.unit_digits}d}.o"

    def header(self, h):
        return f"inc/h{h:0{self.header_digits}d}.h"

    def library(self, j):
        return f"lib/l{j:0{self.library_digits}d}.a"

    def library_count(self):
        return (self.units + UNITS_PER_LIBRARY - 1) // UNITS_PER_LIBRARY

    def library_units(self, j):
        first = j * UNITS_PER_LIBRARY
        return range(first, min(first + UNITS_PER_LIBRARY, self.units))

    def unit_inputs(self, i):
        """The inputs of one object, in the order its command reads them."""
        return [self.source(i)] + [self.header(h) for h in self.includes[i]]

    def library_inputs(self, j):
        return [self.obj(i) for i in self.library_units(j)]

    def program_inputs(self):
        return [self.library(j) for j in range(self.library_count())]

    def inputs(self):
        return ([self.source(i) for i in range(self.units)] +
                [self.header(h) for h in range(self.header_pool)])

    def outputs(self):
        return ([self.obj(i) for i in range(self.units)] +
                self.program_inputs() + [PROGRAM])

    def touch_header(self):
        """The header the benchmark touches: the one with the median number
        of includers (lowest number among equals), a typical edit."""
        counts = [0] * self.header_pool
        for hs in self.includes:
            for h in hs:
                counts[h] += 1
        order = sorted(range(self.header_pool), key=lambda h: (counts[h], h))
        return order[len(order) // 2]

    def dependents(self, h):
        """Every output that a change of header h makes out of date."""
        units = [i for i in range(self.units) if h in self.includes[i]]
        if not units:
            return []
        libraries = sorted({i // UNITS_PER_LIBRARY for i in units})
        return ([self.obj(i) for i in units] +
                [self.library(j) for j in libraries] + [PROGRAM])


def windows_path(name):
    return name.replace("/", "\\")


def talven_makefile(project, work_path):
    """build.mak: rules in dependency order, every name relative to the
    ^workpath, commands as actions that list the rule's files by extension."""
    if project.cc:
        actions = ["  compile = $CC -c -Iinc -o $*.o $*.c;",
                   "  archive = ar rc $*.a $*.o;",
                   "  link = $CC -o $*.exe $*.a;"]
        variables = ["^vars {", f"  CC = {project.compiler};", "}", ""]
    else:
        actions = ["  compile = cat $*.c $*.h > $*.o;",
                   "  archive = cat $*.o > $*.a;",
                   "  link = cat $*.a > $*.exe;"]
        variables = []
    out = [
        f"Synthetic scale project: {project.units} units with "
        f"{project.headers_per_unit} headers each from a pool of "
        f"{project.header_pool}, seed {project.seed}.",
        "Text outside constructs is commentary.",
        "",
        *variables,
        "^actions {",
        *actions,
        "}",
        "",
        f"^workpath({work_path});",
        "",
    ]

    def rule(target, action, deps):
        entries = " ".join(windows_path(d) + ";" for d in deps)
        out.append(f"^make({windows_path(target)}, ${action}")
        out.append(f", 0) {{ {entries} }}")

    for i in range(project.units):
        rule(project.obj(i), "compile", project.unit_inputs(i))
    for j in range(project.library_count()):
        rule(project.library(j), "archive", project.library_inputs(j))
    rule(PROGRAM, "link", project.program_inputs())
    return "".join(line + "\r\n" for line in out)


def gnu_makefile(project):
    out = [
        "# Synthetic scale project (generated).",
        "MAKEFLAGS += --no-builtin-rules --no-builtin-variables",
        ".SUFFIXES:",
        f"all: {PROGRAM}",
        ".PHONY: all",
        *([f"CC = {project.compiler}"] if project.cc else []),
        "",
    ]

    def rule(target, deps, command):
        out.append(f"{target}: {' '.join(deps)}")
        out.append(f"\t{command}")

    compile_command, archive_command, link_command = (
        ("$(CC) -c -Iinc -o $@ $<", "ar rc $@ $^", "$(CC) -o $@ $^")
        if project.cc
        else ("cat $^ > $@",) * 3)
    for i in range(project.units):
        rule(project.obj(i), project.unit_inputs(i), compile_command)
    for j in range(project.library_count()):
        rule(project.library(j), project.library_inputs(j), archive_command)
    rule(PROGRAM, project.program_inputs(), link_command)
    return "".join(line + "\n" for line in out)


def ninja_file(project):
    commands = (("$cc -c -Iinc -o $out $in", "ar rc $out $in", "$cc -o $out $in")
                if project.cc else ("cat $in > $out",) * 3)
    out = [
        "# Synthetic scale project (generated).",
        "ninja_required_version = 1.5",
        *([f"cc = {project.compiler}"] if project.cc else []),
        "",
        "rule compile",
        f"  command = {commands[0]}",
        "rule archive",
        f"  command = {commands[1]}",
        "rule link",
        f"  command = {commands[2]}",
        "",
    ]
    for i in range(project.units):
        inputs = project.unit_inputs(i)
        # A compiler reads the headers itself: they are implicit inputs.
        named = (f"{inputs[0]} | {' '.join(inputs[1:])}" if project.cc
                 else ' '.join(inputs))
        out.append(f"build {project.obj(i)}: compile {named}")
    for j in range(project.library_count()):
        out.append(f"build {project.library(j)}: archive "
                   f"{' '.join(project.library_inputs(j))}")
    out.append(f"build {PROGRAM}: link {' '.join(project.program_inputs())}")
    out.append(f"default {PROGRAM}")
    return "".join(line + "\n" for line in out)


def unit_text(project, i):
    lines = [f'#include "h{h:0{project.header_digits}d}.h"'
             for h in project.includes[i]]
    lines.append(f"int u{i}(void) {{ return {i}; }}")
    if project.cc and i == 0:
        lines.append("int main(void) { return u0(); }")
    return "".join(line + "\n" for line in lines)


def header_text(h):
    return f"#define H{h} {h}\n"


def write_file(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("ascii"))


def project_place(directory, drives):
    """The project's absolute directory and its drive path, checked."""
    directory = os.path.abspath(directory)
    check_project_path(directory)
    work_path = drive_path(directory, drives)
    if work_path.endswith(":"):
        raise GenerateError(f"{directory} is a drive's root; use a directory "
                            "below it")
    return directory, work_path


def write_manifest(directory, manifest, time_base):
    """Adds the stamps T0 < T1 < T2 to manifest, writes it into directory
    for stamp and run.sh, and returns it."""
    # Whole days apart and on even seconds; see the module comment.
    t0 = (int(time_base) // DAY - 3) * DAY
    manifest["stamps"] = {"T0": t0, "T1": t0 + DAY, "T2": t0 + 2 * DAY}
    with open(os.path.join(directory, MANIFEST), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def generate(directory, project, drives, time_base):
    directory, work_path = project_place(directory, drives)
    longest = max(len(project.obj(0)), len(project.library(0)), len(PROGRAM),
                  len(project.source(0)), len(project.header(0)))
    if len(work_path) + 1 + longest > MAX_FULL_PATH:
        raise GenerateError(
            f"{work_path} is too long: full names would pass "
            f"{MAX_FULL_PATH} characters")
    for sub in ("src", "inc", "obj", "lib", "bin"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    for h in range(project.header_pool):
        write_file(os.path.join(directory, project.header(h)), header_text(h))
    for i in range(project.units):
        write_file(os.path.join(directory, project.source(i)),
                   unit_text(project, i))
    write_file(os.path.join(directory, "build.mak"),
               talven_makefile(project, work_path))
    write_file(os.path.join(directory, "Makefile"), gnu_makefile(project))
    write_file(os.path.join(directory, "build.ninja"), ninja_file(project))

    touched = project.touch_header()
    return write_manifest(directory, {
        "units": project.units,
        "headers_per_unit": project.headers_per_unit,
        "header_pool": project.header_pool,
        "seed": project.seed,
        "cc": project.cc,
        "compiler": project.compiler if project.cc else None,
        "work_path": work_path,
        "libraries": project.library_count(),
        "inputs": project.inputs(),
        "outputs": project.outputs(),
        "touched_header": project.header(touched),
        "dependents": project.dependents(touched),
    }, time_base)


def one_rule(directory, drives, time_base):
    """A project of one rule: a.o made from a.c, written three ways like
    the large ones, with a manifest that stamp and run.sh read the same."""
    directory, work_path = project_place(directory, drives)
    os.makedirs(directory, exist_ok=True)
    write_file(os.path.join(directory, "a.c"), "int a;\n")
    write_file(os.path.join(directory, "build.mak"),
               f"^workpath({work_path});\r\n"
               "^make(a.o, cat a.c > a.o\r\n, 0) { a.c; }\r\n")
    write_file(os.path.join(directory, "Makefile"),
               "MAKEFLAGS += --no-builtin-rules --no-builtin-variables\n"
               ".SUFFIXES:\na.o: a.c\n\tcat $^ > $@\n")
    write_file(os.path.join(directory, "build.ninja"),
               "rule cat\n  command = cat $in > $out\n"
               "build a.o: cat a.c\ndefault a.o\n")
    return write_manifest(directory, {
        "units": 1, "headers_per_unit": 0, "header_pool": 0, "seed": 0,
        "work_path": work_path, "libraries": 0,
        "inputs": ["a.c"], "outputs": ["a.o"],
        "touched_header": "a.c", "dependents": ["a.o"],
    }, time_base)


def trivial_jobs(directory, drives, jobs):
    """jobs rules that each run `true` and make nothing, so that every
    build runs them all: what a job costs the tool beyond its command."""
    directory, work_path = project_place(directory, drives)
    os.makedirs(directory, exist_ok=True)
    names = [f"j{i:05d}" for i in range(jobs)]
    write_file(os.path.join(directory, "build.mak"),
               f"^workpath({work_path});\r\n" +
               "".join(f"^make({n}, @true\r\n, 1) {{ }}\r\n" for n in names))
    write_file(os.path.join(directory, "build.ninja"),
               "rule true\n  command = true\n" +
               "".join(f"build {n}: true\n" for n in names))


def load_manifest(directory):
    with open(os.path.join(directory, MANIFEST)) as f:
        return json.load(f)


def set_stamp(directory, names, seconds):
    for name in names:
        os.utime(os.path.join(directory, name), (seconds, seconds))


def stamp(directory, state):
    manifest = load_manifest(directory)
    t = manifest["stamps"]
    header = manifest["touched_header"]
    if state == "clean":
        set_stamp(directory, manifest["inputs"], t["T0"])
        set_stamp(directory, manifest["outputs"], t["T1"])
    elif state == "touched":
        # Only what a rebuild from this header can have changed is put back.
        set_stamp(directory, manifest["dependents"], t["T1"])
        set_stamp(directory, [header], t["T2"])
    else:
        raise GenerateError(f"unknown stamp state '{state}'")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    gen = sub.add_parser("generate", help="write a project")
    gen.add_argument("directory")
    gen.add_argument("-n", "--units", type=int, default=1000)
    gen.add_argument("-k", "--headers-per-unit", type=int, default=5)
    gen.add_argument("--header-pool", type=int,
                     help="headers in the shared pool (default: units / 10, "
                     "at least k)")
    gen.add_argument("--seed", type=int, default=1)
    gen.add_argument("--cc", action="store_true",
                     help="real C units: compile with cc, archive with ar, "
                     "link with cc")
    gen.add_argument("--compiler",
                     help="with --cc, the compiler command that compiles and "
                     "links, words allowed (default cc; 'distcc cc', 'ccache "
                     "cc')")
    one = sub.add_parser("one-rule", help="write a project of one rule")
    one.add_argument("directory")
    trivial = sub.add_parser("trivial", help="write rules that each run true")
    trivial.add_argument("directory")
    trivial.add_argument("-n", "--jobs", type=int, default=1000)
    for writer in (gen, one, trivial):
        writer.add_argument("--drives",
                            default=os.environ.get("OS2DRIVES") or "C=/",
                            help="drive map as in OS2DRIVES (default: "
                            "$OS2DRIVES or C=/)")
    st = sub.add_parser("stamp", help="set the time-stamp state of a project")
    st.add_argument("directory")
    st.add_argument("state", choices=["clean", "touched"])
    args = parser.parse_args(argv)
    try:
        if args.command == "generate":
            pool = args.header_pool
            if pool is None:
                pool = max(args.headers_per_unit, args.units // 10, 1)
            if args.compiler is not None and not args.cc:
                raise GenerateError("--compiler needs --cc: the other "
                                    "project compiles nothing")
            project = Project(args.units, args.headers_per_unit, pool,
                              args.seed, args.cc, args.compiler or "cc")
            manifest = generate(args.directory, project,
                                parse_drive_map(args.drives), time.time())
            print(f"{args.directory}: {manifest['units']} units, "
                  f"{manifest['libraries']} libraries, "
                  f"{manifest['header_pool']} headers; touching "
                  f"{manifest['touched_header']} rebuilds "
                  f"{len(manifest['dependents'])} files")
        elif args.command == "trivial":
            trivial_jobs(args.directory, parse_drive_map(args.drives), args.jobs)
            print(f"{args.directory}: {args.jobs} trivial jobs")
        elif args.command == "one-rule":
            one_rule(args.directory, parse_drive_map(args.drives), time.time())
            print(f"{args.directory}: one rule")
        else:
            stamp(args.directory, args.state)
    except GenerateError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
