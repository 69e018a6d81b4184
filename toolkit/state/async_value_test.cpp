/*
 * Follows an async state through loading, value, reload and failure, then puts such states in a
 * provider to see which changes reach a listener. The second test rests on the equality that the
 * first one checks.
 */
#include "toolkit/state/async_value.h"

#include <gtest/gtest.h>

#include "toolkit/state/provider_container.h"

namespace toolkit {
namespace {

TEST(AsyncValueTest, ReloadAndFailureKeepTheLastValue) {
  auto v = AsyncValue<int>::loading();
  EXPECT_TRUE(v.isLoading());
  EXPECT_FALSE(v.hasValue());
  EXPECT_EQ(v.valueOr(-1), -1);

  v = AsyncValue<int>::data(4);
  EXPECT_FALSE(v.isLoading());
  EXPECT_EQ(v.value(), 4);

  auto again = v.reloading();
  EXPECT_TRUE(again.isLoading());
  EXPECT_EQ(again.value(), 4);

  auto broken = again.failed("offline");
  EXPECT_FALSE(broken.isLoading());
  EXPECT_EQ(broken.error(), "offline");
  EXPECT_EQ(broken.value(), 4);
  EXPECT_FALSE(broken.reloading().hasError());

  auto fresh = AsyncValue<int>::failure("offline");
  EXPECT_FALSE(fresh.hasValue());
  // Both carry the same error and differ just in the kept value 4.
  EXPECT_NE(fresh, broken);
}

TEST(AsyncValueTest, EqualStatesDoNotNotify) {
  static const StateProvider<AsyncValue<int>> p(AsyncValue<int>::loading(), "async");
  ProviderContainer c;
  int heard = 0;
  auto sub = c.listen(p, [&](const AsyncValue<int>&) { ++heard; });
  c.notifier(p).setState(AsyncValue<int>::loading());
  EXPECT_EQ(heard, 0);
  c.notifier(p).setState(AsyncValue<int>::data(1));
  c.notifier(p).setState(AsyncValue<int>::data(1));
  c.notifier(p).setState(c.read(p).reloading());
  // The first data(1) and the reload count; the repeated data(1) equals the current state and
  // stays silent.
  EXPECT_EQ(heard, 2);
}

}  // namespace
}  // namespace toolkit
