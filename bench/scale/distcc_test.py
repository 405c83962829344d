#!/usr/bin/env python3
"""A build whose compiles go to distcc hosts comes out as a local build.

Two distccd daemons on 127.0.0.1 stand for two build hosts
(distcc_daemons.py starts them on free ports and stops them however the
test ends). talven builds the generated C project with cc, and again with
more jobs than the machine has cores and an include file that sets
CC = distcc cc: the objects, the archive and the program must be the same
bytes, and the daemons' logs must show every unit compiled there, spread
over both. With ccache in front of distcc (CCACHE_PREFIX=distcc) a first
build fills the cache through the daemons and a second clean build is
served from the cache whole.

Needs TALVEN naming a built talven, and distcc; without them it exits with
SKIP_CODE, which CTest reports as skipped. ccache is needed for its case.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source folder free of caches
from generate_test import make_project, read_bytes, run, talven_environment  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

UNITS = 32

# The exit status CTest takes for a skip (SKIP_RETURN_CODE).
SKIP_CODE = 77

# Guards against daemons that never answer only.
DAEMON_START_SECONDS = 60

# One line of a daemon's log per compile it ran.
COMPILE_OK = re.compile(r"\bCOMPILE_OK\b.* (src/u\d+\.c)$", re.MULTILINE)


def jobs_beyond_cores():
    return len(os.sched_getaffinity(0)) + 2


class LoopbackHosts:
    """distcc_daemons.py as a child whose standard input this test holds:
    closing it, or this test's end in any way, stops the daemons."""

    def __init__(self, directory, slots):
        os.makedirs(directory)
        self.directory = directory
        self.errors = os.path.join(directory, "daemons.err")
        with open(self.errors, "wb") as errors:
            self.guard = subprocess.Popen(
                [sys.executable, os.path.join(HERE, "distcc_daemons.py"),
                 directory, "--daemons", "2", "--slots", str(slots)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors)
        self.hosts = self.guard.stdout.readline().decode().strip()
        if not self.hosts:
            self.stop()
            with open(self.errors, errors="replace") as f:
                raise AssertionError(f"the distcc daemons did not start: "
                                     f"{f.read()}")

    def compiles(self):
        """The sources each daemon's log names as compiled, one list per
        daemon, in the order compiled."""
        found = []
        for n in (1, 2):
            with open(os.path.join(self.directory, f"distccd{n}.log"),
                      errors="replace") as f:
                found.append(COMPILE_OK.findall(f.read()))
        return found

    def stop(self):
        if self.guard.returncode is None:
            self.guard.stdin.close()
            self.guard.wait(timeout=DAEMON_START_SECONDS)


def compiles_since(before, after):
    return [a[len(b):] for b, a in zip(before, after)]


def without_prefixed(env, *prefixes):
    return {k: v for k, v in env.items() if not k.startswith(prefixes)}


class DistccBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = os.environ["TALVEN"]
        cls.tmp = tempfile.mkdtemp(prefix="scale-distcc-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        if os.geteuid() == 0:
            # Under root the daemons run as nobody and open their logs here.
            os.chmod(cls.tmp, 0o755)
        cls.jobs = jobs_beyond_cores()
        cls.hosts = LoopbackHosts(os.path.join(cls.tmp, "hosts"), cls.jobs)
        cls.addClassCleanup(cls.hosts.stop)
        distcc_dir = os.path.join(cls.tmp, "distcc")
        os.makedirs(distcc_dir)
        env = talven_environment(os.path.join(cls.tmp, "scratch"))
        cls.env = without_prefixed(env, "DISTCC_", "CCACHE_")
        # --randomize sends each compile to either host; --localslots_cpp
        # lets every job preprocess at once (beyond 8 distcc would make a
        # compile wait a whole second); without fallback a compile the
        # hosts do not take fails instead of running here.
        cls.env.update(DISTCC_HOSTS=f"--randomize --localslots_cpp={cls.jobs} "
                       + cls.hosts.hosts,
                       DISTCC_DIR=distcc_dir, DISTCC_FALLBACK="0")
        cls.local, cls.manifest = cls.build("local", None, cls.env)

    @classmethod
    def talven_args(cls, compiler):
        """talven -X -J; with compiler, through an include file that sets
        CC, and with more jobs than cores."""
        if compiler is None:
            return [cls.program, "-X", "-J", "build.mak"]
        return [cls.program, "-X", f"-J{cls.jobs}", "-Icompiler.inc",
                "build.mak"]

    @classmethod
    def build(cls, name, compiler, env):
        """Builds a fresh project as talven_args says."""
        directory = os.path.join(cls.tmp, name)
        _, manifest = make_project(directory, UNITS, cc=True)
        if compiler is not None:
            with open(os.path.join(directory, "compiler.inc"), "wb") as f:
                f.write(f"^vars {{\r\n    CC = {compiler};\r\n}}\r\n".encode())
        run(cls.talven_args(compiler), directory, env)
        run([os.path.join(directory, "bin", "prog.exe")], directory)
        return directory, manifest

    def assertSameOutputs(self, directory):
        for name in self.manifest["outputs"]:
            self.assertEqual(read_bytes(self.local, name),
                             read_bytes(directory, name), name)

    def all_sources(self):
        return sorted(f"src/u{i:05d}.c" for i in range(UNITS))

    def test_distcc_build_comes_out_as_the_local_build(self):
        before = self.hosts.compiles()
        directory, _ = self.build("distcc", "distcc cc", self.env)
        self.assertSameOutputs(directory)
        compiled = compiles_since(before, self.hosts.compiles())
        self.assertEqual(sorted(compiled[0] + compiled[1]), self.all_sources())
        for n, sources in enumerate(compiled, 1):
            self.assertTrue(sources, f"daemon {n} compiled nothing; the other "
                            f"compiled {compiled[2 - n]}")

    @unittest.skipUnless(shutil.which("ccache"), "no ccache")
    def test_ccache_in_front_of_distcc_serves_a_second_clean_build(self):
        env = dict(self.env, CCACHE_DIR=os.path.join(self.tmp, "ccache"),
                   CCACHE_PREFIX="distcc")

        def stats():
            out = run(["ccache", "--print-stats"], self.tmp, env).stdout
            fields = dict(line.split("\t") for line in out.splitlines())
            hits = (int(fields["direct_cache_hit"]) +
                    int(fields["preprocessed_cache_hit"]))
            return hits, int(fields["cache_miss"])

        before = self.hosts.compiles()
        directory, _ = self.build("ccache", "ccache cc", env)
        self.assertEqual(stats(), (0, UNITS))
        filled = self.hosts.compiles()
        compiled = compiles_since(before, filled)
        self.assertEqual(sorted(compiled[0] + compiled[1]), self.all_sources())

        for sub in ("obj", "lib", "bin"):
            shutil.rmtree(os.path.join(directory, sub))
            os.mkdir(os.path.join(directory, sub))
        run(self.talven_args("ccache cc"), directory, env)
        self.assertEqual(stats(), (UNITS, UNITS))
        self.assertEqual(compiles_since(filled, self.hosts.compiles()), [[], []])
        self.assertSameOutputs(directory)


def missing_tools():
    missing = [t for t in ("distcc", "distccd") if shutil.which(t) is None]
    if not os.environ.get("TALVEN"):
        missing.append("TALVEN (a built talven)")
    return missing


if __name__ == "__main__":
    missing = missing_tools()
    if missing:
        print(f"distcc_test.py: skipped, missing: {', '.join(missing)} "
              "(distcc comes from the Debian package distcc)")
        sys.exit(SKIP_CODE)
    unittest.main()
