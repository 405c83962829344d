#!/usr/bin/env python3
"""Checks the scale project generator and the builds it describes.

make and ninja run on a small project: both must build the same bytes, a
second run must do nothing, and one touched header must rebuild exactly the
objects whose sources include it, their libraries and the program. With
TALVEN naming a built talven, the same is checked for build.mak.
"""

import contextlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source folder free of caches
import generate  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Two full libraries and a part-filled third.
UNITS = 250
PER_UNIT = 5
POOL = 25

# Guards against a hung child only; no test depends on speed.
HANG_GUARD_SECONDS = 600


def run(args, cwd, env=None, check=True):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True,
                            text=True, timeout=HANG_GUARD_SECONDS)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited {result.returncode}\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def make_project(directory, units=UNITS, seed=1, cc=False):
    project = generate.Project(units, PER_UNIT, POOL, seed, cc)
    manifest = generate.generate(directory, project,
                                 generate.parse_drive_map("C=/"), 1.7e9)
    return project, manifest


def includes_from_sources(directory):
    """unit number -> the headers its source file includes, read back from
    the written sources rather than from the generator's own tables."""
    found = {}
    for name in sorted(os.listdir(os.path.join(directory, "src"))):
        unit = int(re.fullmatch(r"u(\d+)\.c", name).group(1))
        with open(os.path.join(directory, "src", name)) as f:
            found[unit] = {"inc/" + h for h in
                           re.findall(r'#include "(h\d+\.h)"', f.read())}
    return found


def expected_dependents(directory, header):
    units = [u for u, hs in includes_from_sources(directory).items()
             if header in hs]
    objs = {f"obj/u{u:05d}.o" for u in units}
    libs = {f"lib/l{u // 100:04d}.a" for u in units}
    return objs | libs | {"bin/prog.exe"}


def rebuilt_outputs(directory, manifest):
    """Outputs whose stamp left T1, the value `stamp` gave every output."""
    t1 = manifest["stamps"]["T1"]
    return {name for name in manifest["outputs"]
            if int(os.stat(os.path.join(directory, name)).st_mtime) != t1}


def read_bytes(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


class DriveMapTest(unittest.TestCase):
    def test_host_directory_becomes_drive_path(self):
        cases = [
            ("C=/", "/tmp/scale", "C:\\tmp\\scale"),
            ("C=/", "/", "C:"),
            ("C=/;D=/srv/data", "/srv/data/p/q", "D:\\p\\q"),
            ("C=/;D=/srv/data", "/srv/data", "D:"),
            # A root matches whole path components only.
            ("C=/;D=/srv/data", "/srv/database/p", "C:\\srv\\database\\p"),
            ("d=/srv/data/", "/srv/data/x", "D:\\x"),
        ]
        for drives, host, want in cases:
            with self.subTest(drives=drives, host=host):
                got = generate.drive_path(host,
                                          generate.parse_drive_map(drives))
                self.assertEqual(got, want)

    def test_unmapped_directory_and_bad_maps_are_refused(self):
        with self.assertRaises(generate.GenerateError):
            generate.drive_path("/tmp/x",
                                generate.parse_drive_map("D=/srv/data"))
        for text in ["", ";", "C", "CC=/", "1=/", "C="]:
            with self.subTest(map=text):
                with self.assertRaises(generate.GenerateError):
                    generate.parse_drive_map(text)

    def test_paths_the_makefile_would_misread_are_refused(self):
        for path in ["/tmp/a b", "/tmp/a,b", "/tmp/a;b", "/tmp/a^b",
                     "/tmp/a(b)", "/tmp/a$b", "/tmp/a\\b", "/tmp/a%b"]:
            with self.subTest(path=path):
                with self.assertRaises(generate.GenerateError):
                    generate.check_project_path(path)
        generate.check_project_path("/tmp/scale-1_2.x/n1000")

    def test_project_at_a_drive_root_is_refused(self):
        # ^workpath(D:) names no directory.
        with tempfile.TemporaryDirectory() as tmp:
            with self.assertRaises(generate.GenerateError):
                generate.generate(tmp, generate.Project(1, 1, 1, 1),
                                  generate.parse_drive_map(f"C=/;D={tmp}"), 0)
            self.assertEqual(os.listdir(tmp), [])


class ProjectShapeTest(unittest.TestCase):
    def test_includes_are_distinct_headers_of_the_pool(self):
        project = generate.Project(UNITS, PER_UNIT, POOL, 1)
        for unit in project.includes:
            self.assertEqual(len(set(unit)), PER_UNIT)
            self.assertTrue(all(0 <= h < POOL for h in unit))

    def test_same_seed_same_project_other_seed_other_project(self):
        a = generate.Project(UNITS, PER_UNIT, POOL, 7).includes
        self.assertEqual(a, generate.Project(UNITS, PER_UNIT, POOL, 7).includes)
        self.assertNotEqual(a,
                            generate.Project(UNITS, PER_UNIT, POOL, 8).includes)

    def test_impossible_shapes_are_refused(self):
        for units, per_unit, pool in [(0, 1, 1), (10, 6, 5), (10, 1, 0),
                                      (10, -1, 5)]:
            with self.subTest(units=units, per_unit=per_unit, pool=pool):
                with self.assertRaises(generate.GenerateError):
                    generate.Project(units, per_unit, pool, 1)

    def test_compilers_the_descriptions_would_misread_are_refused(self):
        for compiler in ["", " cc", "cc ", "cc  -O2", "cc;rm", "cc $X",
                         "cc^", '"cc"', "cc}", "cc #x", "cc\n", "cc\tx"]:
            with self.subTest(compiler=compiler):
                with self.assertRaises(generate.GenerateError):
                    generate.Project(1, 1, 1, 1, True, compiler)
        generate.Project(1, 1, 1, 1, True, "/usr/bin/ccache x86_64-gcc-12 -O2")

    def test_compiler_without_a_c_project_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            with contextlib.redirect_stderr(io.StringIO()) as err:
                code = generate.main(["generate", tmp, "-n", "1",
                                      "--compiler", "distcc cc"])
            self.assertEqual(code, 2)
            self.assertIn("--compiler needs --cc", err.getvalue())
            self.assertEqual(os.listdir(tmp), [])

    def test_names_widen_past_five_digits(self):
        project = generate.Project(123456, 1, 1, 1)
        self.assertEqual(project.obj(123455), "obj/u123455.o")
        self.assertEqual(project.obj(0), "obj/u000000.o")


def talven_rules(text):
    """(target, [dependencies]) of every ^make in build.mak, in file order,
    with host separators."""
    rules = []
    for m in re.finditer(r"\^make\(([^,]*),[^{]*\{([^}]*)\}", text):
        deps = [d.strip() for d in m.group(2).split(";")[:-1]]
        rules.append((m.group(1).replace("\\", "/"),
                      [d.replace("\\", "/") for d in deps]))
    return rules


def rules_matching(text, pattern):
    """{output: [inputs]} of every line that pattern matches whole."""
    rules = {}
    for line in text.splitlines():
        m = re.fullmatch(pattern, line)
        if m:
            rules[m.group(1)] = m.group(2).split()
    return rules


def make_rules(text):
    return rules_matching(text, r"((?:obj|lib|bin)/\S+): (.*)")


def ninja_rules(text):
    return rules_matching(text, r"build (\S+): \w+ (.*)")


class WrittenFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="scale-files-")
        cls.project, cls.manifest = make_project(cls.tmp)
        with open(os.path.join(cls.tmp, "build.mak"), "rb") as f:
            cls.mak = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_makefile_lines_end_with_cr_lf(self):
        self.assertEqual(self.mak.count(b"\n"), self.mak.count(b"\r\n"))
        self.assertTrue(self.mak.endswith(b"\r\n"))

    def test_commentary_holds_no_caret_or_quote(self):
        # A caret or a double quote outside a construct would start one.
        before = self.mak.split(b"^actions")[0]
        self.assertNotIn(b"^", before)
        self.assertNotIn(b'"', before)

    def test_workpath_names_the_project_directory(self):
        want = "^workpath(" + generate.drive_path(
            self.tmp, {"C": "/"}) + ");"
        self.assertIn(want.encode(), self.mak)

    def test_three_descriptions_hold_the_same_graph(self):
        talven = talven_rules(self.mak.decode())
        with open(os.path.join(self.tmp, "Makefile")) as f:
            make = make_rules(f.read())
        with open(os.path.join(self.tmp, "build.ninja")) as f:
            ninja = ninja_rules(f.read())
        self.assertEqual(dict(talven), make)
        self.assertEqual(make, ninja)
        self.assertEqual(len(talven), UNITS + 3 + 1)

    def test_talven_rules_stand_after_the_rules_they_use(self):
        # build.mak is decided in file order: a rule sees only rules above it.
        rules = talven_rules(self.mak.decode())
        targets = {t for t, _ in rules}
        seen = set()
        for target, deps in rules:
            for d in deps:
                if d in targets:
                    self.assertIn(d, seen, f"{target} uses {d} before its rule")
            seen.add(target)

    def test_manifest_dependents_match_the_sources(self):
        header = self.manifest["touched_header"]
        self.assertEqual(set(self.manifest["dependents"]),
                         expected_dependents(self.tmp, header))


class HostToolsTest(unittest.TestCase):
    """make and ninja each build a tree of their own from one description."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="scale-tools-")
        cls.trees = {}
        for tool in ("make", "ninja"):
            directory = os.path.join(cls.tmp, tool)
            _, manifest = make_project(directory)
            cls.trees[tool] = (directory, manifest)
        run(["make", "-s"], cls.trees["make"][0])
        run(["ninja"], cls.trees["ninja"][0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def setUp(self):
        for directory, _ in self.trees.values():
            generate.stamp(directory, "clean")

    def test_both_build_the_same_program(self):
        program = read_bytes(self.trees["make"][0], "bin/prog.exe")
        self.assertEqual(program,
                         read_bytes(self.trees["ninja"][0], "bin/prog.exe"))
        for unit in range(UNITS):
            self.assertEqual(program.count(f"int u{unit}(void)".encode()), 1)

    def test_clean_state_is_up_to_date(self):
        make_dir = self.trees["make"][0]
        self.assertEqual(run(["make", "-q"], make_dir, check=False).returncode,
                         0)
        self.assertIn("Nothing to be done", run(["make"], make_dir).stdout)
        self.assertIn("no work to do",
                      run(["ninja", "-n"], self.trees["ninja"][0]).stdout)

    def test_touched_header_rebuilds_exactly_its_dependents(self):
        for tool, args in (("make", ["make", "-s"]), ("ninja", ["ninja"])):
            with self.subTest(tool=tool):
                directory, manifest = self.trees[tool]
                want = expected_dependents(directory,
                                           manifest["touched_header"])
                generate.stamp(directory, "touched")
                run(args, directory)
                self.assertEqual(rebuilt_outputs(directory, manifest), want)

    def test_touched_state_repeats_after_a_rebuild(self):
        # The benchmark restores this state before every timed rebuild.
        directory, manifest = self.trees["ninja"]
        counts = []
        for _ in range(2):
            generate.stamp(directory, "touched")
            counts.append(
                run(["ninja", "-n"], directory).stdout.count(" cat "))
            run(["ninja"], directory)
        self.assertEqual(counts, [len(manifest["dependents"])] * 2)
        generate.stamp(directory, "clean")
        self.assertIn("no work to do", run(["ninja", "-n"], directory).stdout)


def talven_environment(scratch):
    env = dict(os.environ)
    # Without a display or a named platform talven runs unattended: it
    # chooses the offscreen platform and mirrors its panes to stdout.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    runtime = os.path.join(scratch, "runtime")
    tmp = os.path.join(scratch, "tmp")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.makedirs(tmp, exist_ok=True)
    env.update(OS2DRIVES="C=/", TMP=tmp,
               USER_INI=os.path.join(scratch, "OS2.INI"),
               XDG_RUNTIME_DIR=runtime)
    return env


def talven_decisions(output):
    """target -> True (made) or False (up to date), from talven's mirrored
    panes. Under -T a rule's command lines stand between its "Make ->" text
    and the verdict, so a rule's text runs to the next rule's."""
    decisions = {}
    for chunk in output.split("Make        -> ")[1:]:
        target = re.match(r"obj\\u\d+\.o|lib\\l\d+\.a|bin\\prog\.exe", chunk)
        made = "      ...make\n" in chunk
        if target is None or made == ("      ...is up to date\n" in chunk):
            raise AssertionError(f"unreadable rule report: {chunk[:200]!r}")
        decisions[target.group(0).replace("\\", "/")] = made
    return decisions


def made_targets(output):
    return {t for t, made in talven_decisions(output).items() if made}


@unittest.skipUnless(os.environ.get("TALVEN"), "TALVEN names no talven")
class TalvenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = os.environ["TALVEN"]
        if not os.access(cls.program, os.X_OK):
            raise AssertionError(f"TALVEN={cls.program} is not a program")
        cls.tmp = tempfile.mkdtemp(prefix="scale-talven-")
        cls.env = talven_environment(os.path.join(cls.tmp, "scratch"))
        cls.dir = os.path.join(cls.tmp, "talven")
        cls.project, cls.manifest = make_project(cls.dir)
        cls.first_build = run([cls.program, "-X", "build.mak"], cls.dir,
                              cls.env, check=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def talven(self, *args):
        return run([self.program, *args, "build.mak"], self.dir, self.env)

    def test_first_make_builds_what_make_builds(self):
        self.assertEqual(self.first_build.returncode, 0,
                         self.first_build.stdout + self.first_build.stderr)
        self.assertEqual(made_targets(self.first_build.stdout),
                         set(self.manifest["outputs"]))
        reference = os.path.join(self.tmp, "make")
        make_project(reference)
        run(["make", "-s"], reference)
        self.assertEqual(read_bytes(self.dir, "bin/prog.exe"),
                         read_bytes(reference, "bin/prog.exe"))

    def test_clean_state_lists_no_command(self):
        generate.stamp(self.dir, "clean")
        decisions = talven_decisions(self.talven("-T", "-X").stdout)
        self.assertEqual(set(decisions), set(self.manifest["outputs"]))
        self.assertEqual({t for t, made in decisions.items() if made}, set())

    def test_touched_header_makes_exactly_its_dependents(self):
        generate.stamp(self.dir, "clean")
        generate.stamp(self.dir, "touched")
        want = expected_dependents(self.dir, self.manifest["touched_header"])
        self.assertEqual(made_targets(self.talven("-T", "-X").stdout), want)
        self.assertEqual(made_targets(self.talven("-X").stdout), want)
        self.assertEqual(rebuilt_outputs(self.dir, self.manifest), want)

    def test_parallel_jobs_rebuild_exactly_the_dependents(self):
        generate.stamp(self.dir, "clean")
        generate.stamp(self.dir, "touched")
        want = expected_dependents(self.dir, self.manifest["touched_header"])
        self.assertEqual(made_targets(self.talven("-X", "-J").stdout), want)
        self.assertEqual(rebuilt_outputs(self.dir, self.manifest), want)

    def test_query_lists_the_objects_whose_sources_include_a_header(self):
        header = self.manifest["touched_header"]
        result = run([self.program, "-Q" + header.replace("/", "\\"),
                      "build.mak"], self.dir, self.env)
        units = sorted(u for u, hs in includes_from_sources(self.dir).items()
                       if header in hs)
        here = generate.drive_path(self.dir, generate.parse_drive_map("C=/"))
        want = "".join(f"{here}\\obj\\u{u:05d}.o\n" for u in units)
        self.assertTrue(units)
        self.assertEqual(result.stdout, want)



@unittest.skipUnless(shutil.which("cc") and shutil.which("ar"),
                     "no cc or ar")
class CcProjectTest(unittest.TestCase):
    """--cc: real C units that ninja and make compile, archive and link into
    a program that runs; with TALVEN, talven builds the same with and
    without parallel jobs."""

    UNITS = 120

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="scale-cc-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def build(self, name, args, env=None):
        directory = os.path.join(self.tmp, name)
        _, manifest = make_project(directory, self.UNITS, cc=True)
        run(args, directory, env)
        run([os.path.join(directory, "bin", "prog.exe")], directory)
        return directory, manifest

    def test_ninja_and_make_build_a_program_that_runs(self):
        for tool, args in (("make", ["make", "-s", "-j4"]),
                           ("ninja", ["ninja"])):
            with self.subTest(tool=tool):
                directory, manifest = self.build(tool, args)
                for name in manifest["outputs"]:
                    self.assertTrue(
                        os.path.exists(os.path.join(directory, name)), name)

    def test_compiler_runs_every_compile_and_link(self):
        # A wrapper that notes its arguments stands for distcc or ccache.
        wrapper = os.path.join(self.tmp, "noting-cc")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\necho "$*" >> "$0.log"\nexec cc "$@"\n')
        os.chmod(wrapper, 0o755)
        tools = [("make", ["make", "-s", "-j4"]), ("ninja", ["ninja"])]
        if os.environ.get("TALVEN"):
            tools.append(("talven", [os.environ["TALVEN"], "-X", "-J",
                                     "build.mak"]))
        env = talven_environment(os.path.join(self.tmp, "scratch"))
        for tool, args in tools:
            with self.subTest(tool=tool):
                directory = os.path.join(self.tmp, "noted-" + tool)
                project = generate.Project(self.UNITS, PER_UNIT, POOL, 1,
                                           True, wrapper + " -O1")
                generate.generate(directory, project,
                                  generate.parse_drive_map("C=/"), 1.7e9)
                run(args, directory, env)
                with open(wrapper + ".log") as f:
                    noted = sorted(f.read().splitlines())
                os.remove(wrapper + ".log")
                compiles = sorted(f"-O1 -c -Iinc -o obj/u{i:05d}.o "
                                  f"src/u{i:05d}.c" for i in range(self.UNITS))
                link = "-O1 -o bin/prog.exe lib/l0000.a lib/l0001.a"
                self.assertEqual(noted, sorted(compiles + [link]))

    @unittest.skipUnless(os.environ.get("TALVEN"), "TALVEN names no talven")
    def test_talven_builds_the_same_with_and_without_jobs(self):
        program = os.environ["TALVEN"]
        env = talven_environment(os.path.join(self.tmp, "scratch"))
        serial, manifest = self.build("serial", [program, "-X", "build.mak"],
                                      env)
        jobs, _ = self.build("jobs", [program, "-X", "-J", "build.mak"], env)
        for name in manifest["outputs"]:
            if name.endswith(".o"):
                self.assertEqual(read_bytes(serial, name),
                                 read_bytes(jobs, name), name)
        # A touched header rebuilds exactly its dependents, as jobs.
        generate.stamp(jobs, "clean")
        generate.stamp(jobs, "touched")
        want = expected_dependents(jobs, manifest["touched_header"])
        run([program, "-X", "-J", "build.mak"], jobs, env)
        self.assertEqual(rebuilt_outputs(jobs, manifest), want)


if __name__ == "__main__":
    unittest.main()
