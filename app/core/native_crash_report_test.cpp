/*
 * Tests the breadcrumb file, the choice of diagnostics folder, and the passing of results and
 * exceptions out of isolated work. The fixture points LOCALAPPDATA at a temporary folder, so the
 * tests write there and not in the user's data. Environment and last key are both process-wide, so
 * the fixture resets them around each test.
 */
#include "app/core/native_crash_report.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/core/isolate.h"
#include "toolkit/testing/file_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

using toolkit::testing::readFileText;

// Saves and restores the variables that locate the diagnostics folder.
class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // An unset variable is saved as nullopt, apart from an empty one, so that TearDown can unset
      // it again.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ASSERT_TRUE(dir_.isValid());
    setenv("LOCALAPPDATA", dir_.path().toUtf8().constData(), 1);
    // Without this reset, a key left by an earlier test would suppress the first write of this
    // one.
    NativeCrashReport::resetForTesting();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
    }
    NativeCrashReport::resetForTesting();
  }
  fs::path folder() const { return fs::path(dir_.path().toStdString()) / "Kestrune" / "diagnostics"; }

  static constexpr const char* kNames[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  QTemporaryDir dir_;
};

TEST_F(CrashReportTest, SameKeyWritesOnce) {
  EXPECT_TRUE(NativeCrashReport::enabled());
  NativeCrashReport::note("layer1|warp", "deform warp on ImageLayer raster=10x10");
  // The key matches the last one, so the different text is dropped and the file keeps the first
  // breadcrumb.
  NativeCrashReport::note("layer1|warp", "something else");
  EXPECT_EQ(readFileText(folder() / "breadcrumb.txt"), "deform warp on ImageLayer raster=10x10");
  NativeCrashReport::note("layer2|mesh", "second");
  EXPECT_EQ(readFileText(folder() / "breadcrumb.txt"), "second");
}

TEST_F(CrashReportTest, EndRunCleanlyDeletesTheRunFiles) {
  NativeCrashReport::endRunCleanly();  // nothing there yet: nothing happens
  NativeCrashReport::note("k", "crumb");
  std::ofstream(folder() / "running.json") << "{}";
  NativeCrashReport::endRunCleanly();
  EXPECT_FALSE(fs::exists(folder() / "breadcrumb.txt"));
  EXPECT_FALSE(fs::exists(folder() / "running.json"));
}

TEST_F(CrashReportTest, NoLocalDataFolderMeansDisabled) {
  // Each variable is a fallback for the one before it, so all three must go before no folder is
  // found.
  unsetenv("LOCALAPPDATA");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(NativeCrashReport::enabled());
  NativeCrashReport::note("k", "crumb");
  EXPECT_FALSE(fs::exists(folder()));
  // The key was not taken: once a folder is known the same key writes.
  setenv("LOCALAPPDATA", dir_.path().toUtf8().constData(), 1);
  NativeCrashReport::note("k", "crumb");
  EXPECT_EQ(readFileText(folder() / "breadcrumb.txt"), "crumb");
}

TEST_F(CrashReportTest, XdgDataFolderStandsInForLocalAppData) {
  // LOCALAPPDATA takes precedence and would hide the other two variables.
  unsetenv("LOCALAPPDATA");
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(NativeCrashReport::diagnosticsFolder(), fs::path("/data/home/Kestrune/diagnostics"));
  // A relative path does not qualify, so the folder now comes from HOME.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(NativeCrashReport::diagnosticsFolder(), fs::path("/home/u/.local/share/Kestrune/diagnostics"));
}

TEST(RunIsolated, ResultAndFailureReachTheCaller) {
  const std::vector<int> input{1, 2, 3};
  auto sum = toolkit::testing::await(runIsolated([input] {
    int s = 0;
    for (int v : input) s += v;
    return s;
  }));
  EXPECT_EQ(sum, 6);
  bool caught = false;
  // The task uses the captures through this lambda object, so the lambda is a named local that
  // outlives the await below.
  auto failing = [&]() -> QCoro::Task<bool> {
    try {
      // The explicit return type is needed because a body that only throws would otherwise make
      // the lambda return void.
      co_await runIsolated([]() -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      // Comparing the text shows that the message arrives along with the exception type.
      caught = std::string(e.what()) == "boom";
    }
    co_return true;
  };
  toolkit::testing::await(failing());
  EXPECT_TRUE(caught);
}

TEST(HostPlatform, ReportsProcessors) { EXPECT_GE(HostPlatform::numberOfProcessors(), 1); }

}  // namespace
}  // namespace kestrune
