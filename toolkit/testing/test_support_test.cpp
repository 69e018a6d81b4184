#include "toolkit/testing/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
