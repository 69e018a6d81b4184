#!/usr/bin/env python3
"""The step cache of cmake/cached_step.py, run on a small step in a folder of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cached_step.py")


class CachedStepTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.build = os.path.join(self.root, "build")
        os.makedirs(self.build)
        self.env = dict(os.environ, VELLICOR_STEP_CACHE=os.path.join(self.root, "cache"))
        self.input = os.path.join(self.root, "input.txt")
        self.runs = os.path.join(self.root, "runs.txt")
        self.write(self.input, "first")
        self.out_file = os.path.join(self.build, "out", "made.txt")
        self.out_dir = os.path.join(self.build, "out", "folder")

    def tearDown(self):
        self.folder.cleanup()

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)

    @staticmethod
    def read(path):
        with open(path) as f:
            return f.read()

    def step(self, fail=False):
        # The step copies its input into a file and a folder and counts its runs.
        program = (
            "import os, sys\n"
            f"open({self.runs!r}, 'a').write('run\\n')\n"
            f"text = open({self.input!r}).read()\n"
            f"os.makedirs({self.out_dir!r}, exist_ok=True)\n"
            f"open(os.path.join({self.out_dir!r}, 'inner.txt'), 'w').write(text + '-inner')\n"
            f"open({self.out_file!r}, 'w').write(text)\n"
            f"sys.exit({1 if fail else 0})\n")
        return subprocess.run(
            [sys.executable, SCRIPT, "--name", "demo", "--root", self.build, "--key-file", self.input,
             "--output", self.out_file, "--output", self.out_dir, "--", sys.executable, "-c", program],
            env=self.env, capture_output=True, text=True)

    def run_count(self):
        return self.read(self.runs).count("run") if os.path.exists(self.runs) else 0

    def remove_outputs(self):
        os.remove(self.out_file)
        os.remove(os.path.join(self.out_dir, "inner.txt"))
        os.rmdir(self.out_dir)

    def test_a_second_build_with_the_same_inputs_takes_the_outputs_without_running_the_step(self):
        self.assertEqual(self.step().returncode, 0)
        self.remove_outputs()
        second = self.step()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("taken from the step cache", second.stdout)
        self.assertEqual(self.run_count(), 1)
        self.assertEqual(self.read(self.out_file), "first")
        self.assertEqual(self.read(os.path.join(self.out_dir, "inner.txt")), "first-inner")
        # Restored outputs are newer than the inputs, so the build tool does not run the step again.
        self.assertGreaterEqual(os.stat(self.out_file).st_mtime, os.stat(self.input).st_mtime)

    def test_a_changed_key_file_runs_the_step_again(self):
        self.step()
        self.write(self.input, "second")
        self.step()
        self.assertEqual(self.run_count(), 2)
        self.assertEqual(self.read(self.out_file), "second")

    def test_a_failing_step_fails_and_stores_nothing(self):
        self.assertEqual(self.step(fail=True).returncode, 1)
        self.remove_outputs()
        self.assertEqual(self.step().returncode, 0)
        self.assertEqual(self.run_count(), 2)

    def test_off_runs_every_time(self):
        self.env["VELLICOR_STEP_CACHE"] = "off"
        self.step()
        self.step()
        self.assertEqual(self.run_count(), 2)
        self.assertFalse(os.path.exists(os.path.join(self.root, "cache")))


if __name__ == "__main__":
    unittest.main()
