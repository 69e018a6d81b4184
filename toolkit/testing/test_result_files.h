#pragma once
// Result files of a test process that runs several tests for CTest (see vellicor_test_batch):
// when the environment names a folder in VELLICOR_TEST_RESULTS, every test writes what it
// printed (GoogleTest's own lines, its stdout and stderr) to "<folder>/<name>.out" while it
// runs, and once it ended "<folder>/<name>.done" with its outcome and time
// ("passed 12", "failed 40", "skipped 0"). What each test printed is also copied to the
// process's own output when it ends, so the process's log reads as usual. A name's "/" is
// written as "%2F" and "%" as "%25".
#include <string>

namespace toolkit::testing {

// Call after ::testing::InitGoogleTest and before RUN_ALL_TESTS. Does nothing unless
// VELLICOR_TEST_RESULTS is set; removes it from the environment, so the processes tests
// start (death tests, helpers) do not write there too.
void writeTestResultFiles();

// The file name a test's results go under, without the extension.
inline std::string testResultFileName(const std::string& fullTestName) {
  std::string out;
  out.reserve(fullTestName.size());
  for (const char c : fullTestName) {
    if (c == '/') out += "%2F";
    else if (c == '%') out += "%25";
    else out += c;
  }
  return out;
}

}  // namespace toolkit::testing
