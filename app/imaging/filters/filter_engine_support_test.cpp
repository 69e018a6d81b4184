/*
 * Tests the shader readiness check, the image copy and the defaults of a filter run's
 * cancellation. Small fake preloads succeed, fail while awaited or fail when called, and each is
 * paired with a fixed readiness answer. The coroutines are driven to their end by the toolkit's
 * await helper, which passes their exceptions on to the test.
 */
#include "app/imaging/filters/filter_engine_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// The co_return after the throw makes this a coroutine, so the error is kept in the task and
// surfaces when it is awaited, not when the function is called.
QCoro::Task<void> failingLoad() {
  throw std::runtime_error("no program");
  co_return;
}
QCoro::Task<void> fineLoad() { co_return; }

TEST(EnsureShaderReady, OnlyTheReadinessAnswerCounts) {
  int loads = 0;
  auto throwing = [&] {
    ++loads;
    return failingLoad();
  };
  try {
    toolkit::testing::await(ensureShaderReady([] { return false; }, throwing));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "This filter could not start - try again");
    EXPECT_STREQ(refusal.what(), "FilterRefusal: This filter could not start - try again");
  }
  // A failing preload with a program that is there after all passes.
  EXPECT_NO_THROW(toolkit::testing::await(ensureShaderReady([] { return true; }, throwing)));
  // An error raised when starting the preload is swallowed as well.
  auto throwsAtOnce = []() -> QCoro::Task<void> { throw std::runtime_error("cannot start"); };
  // Without a co_return or co_await the lambda above is a plain function, so it throws before any
  // task exists.
  EXPECT_NO_THROW(toolkit::testing::await(ensureShaderReady([] { return true; }, throwsAtOnce)));
  EXPECT_THROW(toolkit::testing::await(ensureShaderReady([] { return false; }, throwsAtOnce)), FilterRefusal);
  EXPECT_NO_THROW(toolkit::testing::await(ensureShaderReady([] { return true; }, fineLoad)));
  // Only the two calls that were given `throwing` count, one refused and one passed.
  EXPECT_EQ(loads, 2);
}

TEST(CopyImage, ANewImageWithTheSamePixels) {
  std::vector<std::uint8_t> px(3 * 2 * 4);
  // Every fourth byte is an alpha of 255. The largest colour byte is 22 * 9 = 198, so no colour
  // exceeds its alpha and the premultiplied pixels are valid.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 9);
  const auto image = toolkit::Image::fromPremultiplied(3, 2, px);
  const auto copy = toolkit::testing::await(copyImage(image));
  EXPECT_EQ(copy.width(), 3);
  EXPECT_EQ(copy.height(), 2);
  EXPECT_FALSE(copy.sharesPixelsWith(image));
  EXPECT_EQ(copy.premultipliedBytes(), px);
}

TEST(FilterRunContext, NeverCancelsByDefault) {
  const FilterRunContext context;
  EXPECT_FALSE(context.isCancelled());
  EXPECT_FALSE(neverCancelled());
  EXPECT_STREQ(FilterCancelledSignal::instance().what(), "FilterCancelledSignal");
}

}  // namespace
}  // namespace kestrune
