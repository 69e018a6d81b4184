#!/usr/bin/env python3
"""The link cache of cmake/cached_link.py, on a small C program linked in build folders of its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cached_link.py")
HAVE_TOOLS = all(shutil.which(t) for t in ("cc", "ar", "ld.lld"))


@unittest.skipUnless(HAVE_TOOLS, "needs cc, ar and ld.lld")
class CachedLinkTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.env = dict(os.environ, VELLICOR_STEP_CACHE=os.path.join(self.root, "cache"))
        self.runs = os.path.join(self.root, "runs.txt")
        # The "compiler" counts its runs, then links with the real one.
        self.driver = os.path.join(self.root, "counting-cc")
        with open(self.driver, "w") as f:
            f.write(f"#!/bin/sh\necho run >> '{self.runs}'\nexec cc \"$@\"\n")
        os.chmod(self.driver, 0o755)

    def tearDown(self):
        self.folder.cleanup()

    def build_folder(self, name, answer=42, helper="return 1;"):
        """A build folder with a main object and a thin archive of two members."""
        build = os.path.join(self.root, name)
        os.makedirs(os.path.join(build, "lib"))
        sources = {
            "main.c": "int answer(void); int main(void) { return answer() == 0; }\n",
            "lib/answer.c": f"int answer(void) {{ return {answer}; }}\n",
            "lib/helper.c": f"int helper(void) {{ {helper} }}\n",
        }
        for source, text in sources.items():
            with open(os.path.join(build, source), "w") as f:
                f.write(text)
            subprocess.run(["cc", "-c", "-O1", source, "-o", source[:-2] + ".o"], cwd=build, check=True)
        subprocess.run(["ar", "qcsT", "lib/libanswer.a", "lib/answer.o", "lib/helper.o"], cwd=build,
                       check=True)
        return build

    def link(self, build, archive=None, extra=()):
        command = [sys.executable, SCRIPT, "--root", build, self.driver, "-fuse-ld=lld", "main.o",
                   "-o", "bin/program", archive or "lib/libanswer.a", *extra]
        os.makedirs(os.path.join(build, "bin"), exist_ok=True)
        return subprocess.run(command, cwd=build, env=self.env, capture_output=True, text=True)

    def run_count(self):
        if not os.path.exists(self.runs):
            return 0
        with open(self.runs) as f:
            return f.read().count("run")

    @staticmethod
    def program(build):
        with open(os.path.join(build, "bin", "program"), "rb") as f:
            return f.read()

    def test_a_clone_with_the_same_objects_takes_the_program_without_linking(self):
        first = self.build_folder("first")
        self.assertEqual(self.link(first).returncode, 0)
        # A second folder: the archive named by its full path there, as some links do.
        second = self.build_folder("second")
        linked = self.link(second, archive=os.path.join(second, "lib", "libanswer.a"))
        self.assertEqual(linked.returncode, 0, linked.stderr)
        self.assertEqual(self.run_count(), 1)
        self.assertEqual(self.program(second), self.program(first))
        self.assertTrue(os.access(os.path.join(second, "bin", "program"), os.X_OK))
        self.assertEqual(subprocess.run([os.path.join(second, "bin", "program")]).returncode, 0)
        # The program is newer than its inputs, so the build tool does not link it again.
        self.assertGreaterEqual(os.stat(os.path.join(second, "bin", "program")).st_mtime,
                                os.stat(os.path.join(second, "main.o")).st_mtime)

    def test_what_differs_links_again(self):
        self.link(self.build_folder("first"))
        cases = [
            ("a changed member the link takes", dict(answer=7), ()),
            ("another option", {}, ("-Wl,-z,now",)),
        ]
        for i, (what, change, extra) in enumerate(cases, start=2):
            with self.subTest(what):
                build = self.build_folder(f"build{i}", **change)
                self.assertEqual(self.link(build, extra=extra).returncode, 0)
                self.assertEqual(self.run_count(), i)
        # What the changed member links to is its own program, not the first one.
        self.assertEqual(subprocess.run([os.path.join(self.root, "build2", "bin", "program")]).returncode, 0)

    def test_a_member_the_link_does_not_take_changes_nothing(self):
        first = self.build_folder("first")
        self.link(first)
        second = self.build_folder("second", helper="return 2;")
        self.assertEqual(self.link(second).returncode, 0)
        self.assertEqual(self.run_count(), 1)
        self.assertEqual(self.program(second), self.program(first))

    def test_a_failing_link_fails_and_stores_nothing(self):
        build = self.build_folder("first")
        failed = self.link(build, archive="lib/helper.o")  # answer() is missing
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("answer", failed.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "cache", "link")))

    def test_the_total_stays_bounded_and_the_least_recently_used_output_goes_first(self):
        first = self.build_folder("first")
        self.link(first)
        size = len(self.program(first))
        # Room for two programs and a half: the third stored one pushes one out.
        self.env["VELLICOR_LINK_CACHE_MAX_MB"] = str(2.5 * size / (1 << 20))
        time.sleep(0.05)
        self.link(self.build_folder("seven", answer=7))
        time.sleep(0.05)
        self.link(self.build_folder("first-again"))  # taken from the cache: the first is used again
        self.assertEqual(self.run_count(), 2)
        time.sleep(0.05)
        self.link(self.build_folder("nine", answer=9))
        self.assertEqual(self.run_count(), 3)
        outputs = os.path.join(self.root, "cache", "link", "bin_program")
        self.assertEqual(len([e for e in os.listdir(outputs) if not e.startswith(".")]), 2)
        cases = [("the output used again stays", {}, 3), ("the newest stored stays", dict(answer=9), 3),
                 ("the least recently used went", dict(answer=7), 4)]
        for i, (what, change, runs) in enumerate(cases):
            with self.subTest(what):
                build = self.build_folder(f"check{i}", **change)
                self.assertEqual(self.link(build).returncode, 0)
                self.assertEqual(self.run_count(), runs)
                self.assertEqual(subprocess.run([os.path.join(build, "bin", "program")]).returncode, 0)

    def test_a_bound_smaller_than_one_output_still_keeps_the_one_just_linked(self):
        self.env["VELLICOR_LINK_CACHE_MAX_MB"] = "0"
        self.link(self.build_folder("first"))
        self.link(self.build_folder("seven", answer=7))
        self.link(self.build_folder("seven-again", answer=7))
        self.assertEqual(self.run_count(), 2)

    def test_off_links_every_time(self):
        self.env["VELLICOR_STEP_CACHE"] = "off"
        self.link(self.build_folder("first"))
        self.link(self.build_folder("second"))
        self.assertEqual(self.run_count(), 2)


if __name__ == "__main__":
    unittest.main()
