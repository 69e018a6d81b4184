#pragma once
// Tests of what a failing permission does (a folder made read-only, a file of mode 0000) as
// root, which CI runs as: root's capabilities override file permissions, so such a test runs
// again in a child process of its executable that permissions bind. The child is the same
// user (root stays root) with CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH taken out of its
// bounding set before it executes the test program again: neither it nor any thread it starts
// has them, and a mode its owner is not granted refuses it as it refuses anyone. Nothing else
// changes: the build tree, the temporary folder and the test's own files stay its own.

namespace toolkit::testing {

// Whether file permissions bind this process (no capability in effect overrides them).
bool permissionsBindThisProcess();

// At the start of such a test: when permissions do not bind this process, runs the current
// test in a child that they bind, adds a failure here for each way it did not pass (failed,
// skipped, crashed, or the capabilities could not be given up) and returns true: the caller
// then returns. Returns false when permissions bind this process: the caller runs the test.
bool rerunTestBoundByPermissions();

}  // namespace toolkit::testing
