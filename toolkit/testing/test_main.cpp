#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "toolkit/testing/background_work.h"
#include "toolkit/testing/setup_hooks.h"
#include "toolkit/testing/test_result_files.h"

int main(int argc, char** argv) {
  // Tests must not depend on a real display unless they ask for one.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // A listing (CTest asks every test program for its tests when it starts) needs neither the
  // application nor the set-up hooks: the tests are registered before either exists.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  toolkit::testing::writeTestResultFiles();
  QApplication app(argc, argv);
  toolkit::testing::runSetUpHooks();
  const int result = RUN_ALL_TESTS();
  // Background jobs a test left running end while the application still exists, and the
  // coroutines waiting for them are resumed, so their frames do not outlive the event loop.
  toolkit::testing::finishBackgroundWork(30000);
  return result;
}
