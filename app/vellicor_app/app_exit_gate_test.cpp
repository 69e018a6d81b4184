// The exit gate: one entry per callback, every callback run in order at an exit request,
// a failing one logged without stopping the others or the exit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/vellicor_app/app_exit_gate.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

std::vector<std::string> ran;
void first() { ran.push_back("first"); }
void failing() { throw std::runtime_error("disk gone"); }
void last() { ran.push_back("last"); }

class AppExitGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppExitGate::resetForTesting();
    ran.clear();
  }
  void TearDown() override { AppExitGate::resetForTesting(); }
};

TEST_F(AppExitGateTest, RunsEachCallbackOnceInOrderAndLogsAFailure) {
  AppExitGate::beforeExit(&first);
  AppExitGate::beforeExit(&failing);
  AppExitGate::beforeExit(&first);  // already listed
  AppExitGate::beforeExit(&last);
  EXPECT_TRUE(AppExitGate::isInstalled());
  EXPECT_EQ(AppExitGate::exitCallbacks().size(), 3u);

  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
  const AppExitResponse answer = toolkit::testing::await(AppExitGate::handleExitRequest());
  toolkit::Logger::setSink({});
  EXPECT_EQ(answer, AppExitResponse::exit);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(lines, std::vector<std::string>{"[quit] before-exit work failed - disk gone"});
}

TEST_F(AppExitGateTest, AnExitRequestWithNothingRegisteredStillExits) {
  AppExitGate::install();
  EXPECT_EQ(toolkit::testing::await(AppExitGate::handleExitRequest()), AppExitResponse::exit);
  EXPECT_TRUE(AppExitGate::exitCallbacks().empty());
}

TEST_F(AppExitGateTest, TheShowcaseFrameLoopStopIsRegisteredThroughTheGate) {
  int stops = 0;
  const auto saved = debugShowcaseStopFrameLoop;
  debugShowcaseStopFrameLoop = [&] { ++stops; };
  // What each showcase backend start-up does with the registrar the gate installed.
  ASSERT_TRUE(showcaseExitRegistrar());
  showcaseExitRegistrar()(&stopFrameLoopAtExit);
  showcaseExitRegistrar()(&stopFrameLoopAtExit);
  EXPECT_EQ(AppExitGate::exitCallbacks().size(), 1u);
  toolkit::testing::await(AppExitGate::handleExitRequest());
  debugShowcaseStopFrameLoop = saved;
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace kestrune
