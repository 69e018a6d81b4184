// vellicor_test_batch on a program of tests that pass, fail, skip, crash, hang and end their
// process late (test_batch_probe.cpp): each test's entry reports that test's own outcome and
// output, as a process of its own would.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct BatchRan {
  bool crashed = false;
  int code = -1;
  std::string out;
};

BatchRan runBatchRunner(const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(VELLICOR_TEST_BATCH_RUNNER, arguments);
  BatchRan ran;
  if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    ran.out = "the runner did not start or end";
    return ran;
  }
  ran.crashed = p.exitStatus() == QProcess::CrashExit;
  ran.code = p.exitCode();
  ran.out = p.readAll().toStdString();
  return ran;
}

// The probe, copied into a folder of the test's own, and the folder its batches keep results in.
struct ProbeCopy {
  QTemporaryDir dir;
  QString probe = dir.filePath("probe");
  QString results = dir.filePath("results/probe_1");
  ProbeCopy() { fs::copy_file(VELLICOR_TEST_BATCH_PROBE, probe.toStdString()); }
};

// The per-test limit: the hanging probe waits it out, and the probes that pass (each a few
// milliseconds from its start to its end) end far inside it even on a loaded machine.
constexpr int kProbeTimeoutSeconds = 4;
QStringList batchArguments(const ProbeCopy& copy, const std::vector<std::string>& tests) {
  QStringList args{"run", copy.results, QString::number(kProbeTimeoutSeconds), copy.probe};
  for (const std::string& t : tests) args << QString::fromStdString(t);
  return args;
}

TEST(TestBatch, EachTestOfABatchReportsItsOwnOutcomeAndOutput) {
  ProbeCopy copy;
  const BatchRan batch =
      runBatchRunner(batchArguments(copy, {"Probe.Passes", "Probe.Fails", "Probe.Skips", "Probe.Crashes",
                                           "Probe.PassesAfterTheCrash", "Probe.Hangs", "Probe.PassesAfterTheHang",
                                           "Each/ProbeValues.Run/0", "Each/ProbeValues.Run/1"}));
  EXPECT_FALSE(batch.crashed);
  EXPECT_EQ(batch.code, 0) << batch.out;
  EXPECT_NE(batch.out.find("Probe.Hangs did not end within " + std::to_string(kProbeTimeoutSeconds) + " s"),
            std::string::npos)
      << batch.out;
  // The crash and the hang each end a process; the tests after them run in the next one.
  EXPECT_NE(batch.out.find("9 tests in 3 process(es)"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("the passing test prints to stdout"), std::string::npos)
      << "the batch's own log holds what its tests printed:\n" << batch.out;

  struct Case {
    const char* test;
    bool crashes;
    int code;
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {"Probe.Passes", false, 0,
       {"the passing test prints to stdout", "and to stderr", "[       OK ] Probe.Passes",
        "ran with the other tests of its batch"}},
      {"Probe.Fails", false, 1, {"the failing test's own message", "[  FAILED  ] Probe.Fails"}},
      {"Probe.Skips", false, 0, {"[  SKIPPED ] Probe.Skips", "the skipping test's reason"}},
      {"Probe.PassesAfterTheCrash", false, 0, {"run by the process after the crash"}},
      {"Probe.PassesAfterTheHang", false, 0, {"[       OK ] Probe.PassesAfterTheHang"}},
      {"Each/ProbeValues.Run/1", false, 0, {"[       OK ] Each/ProbeValues.Run/1"}},
      // Crashed in the batch: its entry shows how far it got and runs it alone, where it crashes again.
      {"Probe.Crashes", true, 0,
       {"the crashing test got this far", "did not end in the process of its batch", "[ RUN      ] Probe.Crashes"}},
  };
  for (const Case& c : cases) {
    const BatchRan r = runBatchRunner({"report", copy.results, copy.probe, c.test});
    EXPECT_EQ(r.crashed, c.crashes) << c.test << "\n" << r.out;
    if (!c.crashes) EXPECT_EQ(r.code, c.code) << c.test << "\n" << r.out;
    for (const std::string& text : c.printed)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.test << " does not print \"" << text << "\":\n" << r.out;
  }
  // The hung test left what it printed and no outcome, so its entry would run it alone too.
  const fs::path results = copy.results.toStdString();
  EXPECT_TRUE(fs::exists(results / "Probe.Hangs.out"));
  EXPECT_FALSE(fs::exists(results / "Probe.Hangs.done"));
  EXPECT_TRUE(fs::exists(results / "Each%2FProbeValues.Run%2F1.done")) << "a name's / is written as %2F";
}

// An end after the tests (a leak report at exit) is no test's own: the batch's entry fails
// too, so CTest shows the batch's output, where that end printed its reason.
TEST(TestBatch, AProcessThatEndsBadlyAfterItsTestsFailsEachOfThemAndTheBatch) {
  ProbeCopy copy;
  const BatchRan batch = runBatchRunner(batchArguments(copy, {"Probe.Passes", "Probe.EndsItsProcessLate"}));
  EXPECT_FALSE(batch.crashed) << batch.out;
  EXPECT_EQ(batch.code, 1) << batch.out;
  EXPECT_NE(batch.out.find("exited with 3"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("the batch fails"), std::string::npos) << batch.out;
  for (const char* test : {"Probe.Passes", "Probe.EndsItsProcessLate"}) {
    const BatchRan r = runBatchRunner({"report", copy.results, copy.probe, test});
    EXPECT_EQ(r.code, 1) << test << "\n" << r.out;
    EXPECT_NE(r.out.find("exited with 3 after its tests"), std::string::npos) << test << "\n" << r.out;
  }
}

TEST(TestBatch, ASuiteWhoseSetUpFailsFailsEachOfItsTestsAndNoOther) {
  ProbeCopy copy;
  const BatchRan batch =
      runBatchRunner(batchArguments(copy, {"ProbeBrokenSuite.First", "ProbeBrokenSuite.Second", "Probe.Passes"}));
  EXPECT_EQ(batch.code, 0) << batch.out;
  for (const char* test : {"ProbeBrokenSuite.First", "ProbeBrokenSuite.Second"}) {
    const BatchRan r = runBatchRunner({"report", copy.results, copy.probe, test});
    EXPECT_EQ(r.code, 1) << test << "\n" << r.out;
    EXPECT_NE(r.out.find("the suite's set-up fails"), std::string::npos) << test << "\n" << r.out;
  }
  const BatchRan passes = runBatchRunner({"report", copy.results, copy.probe, "Probe.Passes"});
  EXPECT_EQ(passes.code, 0) << passes.out;
}

TEST(TestBatch, ATestWithoutAResultOfItsExecutableRunsAlone) {
  ProbeCopy copy;
  ASSERT_EQ(runBatchRunner(batchArguments(copy, {"Probe.Fails"})).code, 0);
  // Not in the batch: it runs alone and passes.
  const BatchRan unbatched = runBatchRunner({"report", copy.results, copy.probe, "Probe.Passes"});
  EXPECT_EQ(unbatched.code, 0) << unbatched.out;
  EXPECT_NE(unbatched.out.find("no result of this test from its batch"), std::string::npos) << unbatched.out;
  EXPECT_NE(unbatched.out.find("[       OK ] Probe.Passes"), std::string::npos) << unbatched.out;
  // The executable built again after its batch ran: the old outcome is not reported, the test runs.
  fs::last_write_time(copy.probe.toStdString(), fs::file_time_type::clock::now() + std::chrono::seconds(60));
  const BatchRan rebuilt = runBatchRunner({"report", copy.results, copy.probe, "Probe.Fails"});
  EXPECT_EQ(rebuilt.code, 1) << rebuilt.out;
  EXPECT_NE(rebuilt.out.find("no result of this test from its batch"), std::string::npos) << rebuilt.out;
  EXPECT_EQ(rebuilt.out.find("ran with the other tests of its batch"), std::string::npos) << rebuilt.out;
}

}  // namespace
