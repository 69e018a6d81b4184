#include "toolkit/testing/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {
QCoro::Task<int> answer() { co_return 42; }
QCoro::Task<int> failing() {
  throw std::runtime_error("boom");
  co_return 0;
}
QCoro::Task<void> failingVoid() {
  throw std::logic_error("void boom");
  co_return;
}
}  // namespace

TEST(TestSupport, AwaitReturnsValuesAndRethrowsTaskErrors) {
  EXPECT_EQ(toolkit::testing::await(answer()), 42);
  EXPECT_THROW(toolkit::testing::await(failing()), std::runtime_error);
  EXPECT_THROW(toolkit::testing::await(failingVoid()), std::logic_error);
}

TEST(TestPaths, NameTreeFoldersAbsolutelyFromTheExecutable) {
  namespace fs = std::filesystem;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  struct Case {
    const char* relative;
    fs::path expected;
  };
  const Case cases[] = {
      {".", exeDir},
      {"", exeDir},
      {"sub/../other/", exeDir / "other"},
      {"../x", exeDir.parent_path() / "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(toolkit::testing::besideTestBinary(c.relative)), c.expected.string())
        << c.relative;
  }
  // The build names this folder relative to the executable; it resolves to the sources.
  EXPECT_TRUE(fs::is_regular_file(fs::path(TESTING_SOURCE_DIR) / "test_paths.cpp")) << TESTING_SOURCE_DIR;
  EXPECT_TRUE(fs::path(TESTING_SOURCE_DIR).is_absolute());
}
