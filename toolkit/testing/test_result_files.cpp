/*
 * Splits the output of a GoogleTest run into one file per test and records each test's outcome
 * beside it. writeTestResultFiles replaces the default printer with a listener that forwards
 * events to it and points descriptors 1 and 2 at a file from a test's start to its end. After that
 * the descriptors are restored, the file is copied to the process's own output and the outcome is
 * written. A failure in a suite's set-up or tear-down is known only when the suite ends, so it
 * then overwrites the outcomes of that suite's tests.
 */
#include "toolkit/testing/test_result_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace toolkit::testing {

namespace {

// Needed before descriptors 1 and 2 change target: text still buffered in a stream would otherwise
// come out in the wrong test's file or in the process's log.
void flushAllOutput() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// Loops because write may accept only part of the data; returns false at the first error, with the
// earlier part already written.
bool writeAllTo(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Wraps GoogleTest's printer: its lines of a test, and all the test prints, go to the test's
// ".out" file, which is copied to the process's output when the test ends.
class ResultFilesListener : public ::testing::TestEventListener {
 public:
  ResultFilesListener(std::string folder, ::testing::TestEventListener* printer)
      : folder_(std::move(folder)), printer_(printer) {}

  ~ResultFilesListener() override {
    if (savedOut_ >= 0) ::close(savedOut_);
    if (savedErr_ >= 0) ::close(savedErr_);
  }

  void OnTestProgramStart(const ::testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
  void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { printer_->OnTestIterationStart(u, i); }
  void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpStart(u); }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpEnd(u); }
  void OnTestSuiteStart(const ::testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
  void OnTestCaseStart(const ::testing::TestCase& s) override { printer_->OnTestCaseStart(s); }
#endif
  void OnTestStart(const ::testing::TestInfo& info) override {
    // Redirects before the printer speaks, so its "[ RUN      ]" line lands in the test's file.
    beginCapture(info);
    printer_->OnTestStart(info);
  }
  void OnTestDisabled(const ::testing::TestInfo& info) override { printer_->OnTestDisabled(info); }
  void OnTestPartResult(const ::testing::TestPartResult& r) override { printer_->OnTestPartResult(r); }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    // The printer goes first here, so its closing line is still captured.
    printer_->OnTestEnd(info);
    endCapture(info);
  }
  void OnTestSuiteEnd(const ::testing::TestSuite& s) override {
    printer_->OnTestSuiteEnd(s);
    // The suite's tear-down has run by now, so failures from it are included.
    failSuiteOnItsOwnFailure(s);
  }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
  void OnTestCaseEnd(const ::testing::TestCase& s) override { printer_->OnTestCaseEnd(s); }
#endif
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override { printer_->OnEnvironmentsTearDownStart(u); }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { printer_->OnEnvironmentsTearDownEnd(u); }
  void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override { printer_->OnTestIterationEnd(u, i); }
  void OnTestProgramEnd(const ::testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

 private:
  static std::string fullName(const ::testing::TestInfo& info) {
    return std::string(info.test_suite_name()) + "." + info.name();
  }
  // The name is encoded for use as a file name: "Each/ProbeValues.Run/1" gives
  // "Each%2FProbeValues.Run%2F1.out" in the folder, not a subfolder.
  std::string pathOf(const ::testing::TestInfo& info, const char* extension) const {
    return folder_ + "/" + testResultFileName(fullName(info)) + extension;
  }

  void beginCapture(const ::testing::TestInfo& info) {
    flushAllOutput();
    capture_ = ::open(pathOf(info, ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (capture_ < 0) return;  // the test still runs; its runner finds no result and runs it alone
    // The original outputs are duplicated once and reused for later tests. The copies get numbers
    // from 3 up, clear of the standard descriptors, and close on exec. Descriptors 1 and 2
    // themselves stay open across exec, so programs a test starts print into its file too.
    if (savedOut_ < 0) savedOut_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (savedErr_ < 0) savedErr_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    ::dup2(capture_, 1);
    ::dup2(capture_, 2);
  }

  void endCapture(const ::testing::TestInfo& info) {
    // Without a capture no outcome is written here either.
    if (capture_ < 0) return;
    flushAllOutput();
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(capture_);
    capture_ = -1;
    // The test's lines in the process's own log as well.
    if (FILE* in = std::fopen(pathOf(info, ".out").c_str(), "rb")) {
      char buffer[65536];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) writeAllTo(1, buffer, n);
      std::fclose(in);
    }
    const ::testing::TestResult& result = *info.result();
    // Comes after the capture is closed, so a reader that sees the outcome finds the test's own
    // output complete.
    writeOutcome(info, result.Skipped() ? "skipped" : result.Failed() ? "failed" : "passed");
  }

  // A failure of the suite's own set-up or tear-down (SetUpTestSuite, TearDownTestSuite) is a
  // failure of each of its tests, as when each runs in a process of its own.
  void failSuiteOnItsOwnFailure(const ::testing::TestSuite& suite) {
    // Holds the failures recorded while no test of the suite was running.
    const ::testing::TestResult& own = suite.ad_hoc_test_result();
    if (!own.Failed()) return;
    std::string text = std::string("the set-up or tear-down of the suite ") + suite.name() + " failed:\n";
    for (int i = 0; i < own.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = own.GetTestPartResult(i);
      if (!part.failed()) continue;
      text += std::string(part.file_name() ? part.file_name() : "unknown file") + ":" +
              std::to_string(part.line_number()) + ": " + part.message() + "\n";
    }
    for (int i = 0; i < suite.total_test_count(); ++i) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(i);
      // The count includes tests the filter left out; those must not get results.
      if (!info.should_run()) continue;
      // Appends, so what the test itself printed stays above the reason.
      if (FILE* out = std::fopen(pathOf(info, ".out").c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
      }
      // Replaces the outcome endCapture wrote, even a "passed".
      writeOutcome(info, "failed");
    }
  }

  void writeOutcome(const ::testing::TestInfo& info, const char* outcome) const {
    const std::string done = pathOf(info, ".done");
    const std::string partial = done + ".part";
    // For example "passed 12" for a test that took 12 ms; the batch runner's report reads both
    // fields.
    const std::string line = std::string(outcome) + " " + std::to_string(info.result()->elapsed_time()) + "\n";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool written = writeAllTo(fd, line.data(), line.size());
    ::close(fd);
    // Whole or not at all: a process that dies here leaves no outcome behind.
    if (written) std::rename(partial.c_str(), done.c_str());
  }

  std::string folder_;
  // Owned here, since releasing the printer from GoogleTest's list hands it to the caller.
  std::unique_ptr<::testing::TestEventListener> printer_;
  // -1 whenever no test is being captured.
  int capture_ = -1;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace

// Has to run after InitGoogleTest and before RUN_ALL_TESTS. Does nothing when the variable is
// unset or empty, which leaves the normal printer in place.
void writeTestResultFiles() {
  const char* folder = std::getenv("VELLICOR_TEST_RESULTS");
  if (!folder || !*folder) return;
  // Copied before unsetenv, which can invalidate the pointer from getenv. With the variable gone,
  // processes started by the tests do not inherit it and write into the same folder.
  const std::string where = folder;
  ::unsetenv("VELLICOR_TEST_RESULTS");
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  if (!printer) return;
  // GoogleTest's listener list takes ownership of the new object.
  listeners.Append(new ResultFilesListener(where, printer));
}

}  // namespace toolkit::testing
