/*
 * Checks that closures posted from a plain thread run on the UI thread, in posting order.
 */
#include "toolkit/async/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "toolkit/testing/test_support.h"

TEST(UiThread, PostsFromWorkerArriveOnUiThreadInOrder) {
  std::vector<int> seen;
  std::atomic<bool> allOnUi{true};
  std::thread worker([&] {
    EXPECT_FALSE(toolkit::isUiThread());
    for (int i = 0; i < 100; ++i) {
      toolkit::postToUiThread([&, i] {
        if (!toolkit::isUiThread()) allOnUi = false;
        seen.push_back(i);
      });
    }
  });
  worker.join();
  // The closures and this predicate both touch `seen` on the UI thread, so it needs no lock.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return seen.size() == 100; }));
  EXPECT_TRUE(allOnUi);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}
