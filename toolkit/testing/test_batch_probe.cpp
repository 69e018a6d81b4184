// A test program for vellicor_test_batch's own test (test_batch_test.cpp): tests that pass,
// fail, skip, crash, hang and end their process late, run by the batch runner as CTest runs
// the suite. Not a test of the suite itself: nothing registers it with CTest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

TEST(Probe, Passes) {
  std::cout << "the passing test prints to stdout\n";
  std::fprintf(stderr, "and to stderr\n");
}

TEST(Probe, Fails) { EXPECT_EQ(1 + 1, 3) << "the failing test's own message"; }

TEST(Probe, Skips) { GTEST_SKIP() << "the skipping test's reason"; }

TEST(Probe, Crashes) {
  std::cout << "the crashing test got this far" << std::endl;
  std::abort();
}

TEST(Probe, PassesAfterTheCrash) { std::cout << "run by the process after the crash\n"; }

TEST(Probe, Hangs) { std::this_thread::sleep_for(std::chrono::hours(1)); }

TEST(Probe, PassesAfterTheHang) { SUCCEED(); }

// Passes, but its process then ends with 3 once every test has run.
TEST(Probe, EndsItsProcessLate) {
  std::atexit([] { ::_exit(3); });
}

// Its suite's set-up fails; the tests themselves would pass.
class ProbeBrokenSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FAIL() << "the suite's set-up fails"; }
};
TEST_F(ProbeBrokenSuite, First) {}
TEST_F(ProbeBrokenSuite, Second) {}

TEST(ProbeParameters, Named) {}
class ProbeValues : public ::testing::TestWithParam<int> {};
TEST_P(ProbeValues, Run) { EXPECT_GT(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(Each, ProbeValues, ::testing::Values(1, 2));
