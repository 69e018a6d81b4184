/*
 * Checks that a detached task's failure reaches the framework error handler with its text and
 * context, and how exceptions are classed and described. The handler is a global setting that may
 * refer to a test's locals, so each test removes it before returning.
 */
#include "toolkit/async/detach.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/async/completer.h"
#include "toolkit/core/error_reporting.h"
#include "toolkit/testing/test_support.h"

namespace toolkit {
namespace {

TEST(Detach, AFailedTaskIsAFrameworkErrorNamingIt) {
  std::vector<FrameworkErrorDetails> heard;
  setFrameworkErrorHandler([&](const FrameworkErrorDetails& e) { heard.push_back(e); });
  Completer<void> gate("gate");
  // The gate is a parameter and not a capture: parameters are copied into the coroutine frame,
  // whereas captures would die with the temporary lambda while the task still waits.
  detach(
      [](Completer<void> gate) -> QCoro::Task<void> {
        auto waiting = gate.future();
        co_await std::move(waiting);
        throw std::logic_error("the key state ran out of step");
      }(gate),
      "key sync");
  EXPECT_TRUE(heard.empty());
  gate.complete();
  ASSERT_TRUE(testing::pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard[0].text, "the key state ran out of step");
  EXPECT_EQ(heard[0].context, "running the detached task 'key sync'");
  EXPECT_TRUE(isToolkitOrAssertionError(heard[0].exception));
  // A task that ends well reports nothing; nor does anything once the handler is removed.
  detach([]() -> QCoro::Task<void> { co_return; }(), "fine");
  setFrameworkErrorHandler(nullptr);
  // Throws without ever suspending, so the failure is over when detach() returns and the count
  // below needs no pumping.
  detach([]() -> QCoro::Task<void> { throw std::runtime_error("unheard"); co_return; }(), "late");
  EXPECT_EQ(heard.size(), 1u);
}

TEST(FrameworkErrors, AThrowingHandlerIsContainedAndOnlyLogicErrorsCountAsAssertions) {
  setFrameworkErrorHandler([](const FrameworkErrorDetails&) { throw std::runtime_error("handler broke"); });
  EXPECT_NO_THROW(reportError(std::make_exception_ptr(std::runtime_error("x")), "testing"));
  setFrameworkErrorHandler(nullptr);
  EXPECT_TRUE(isToolkitOrAssertionError(std::make_exception_ptr(ToolkitError("t"))));
  EXPECT_FALSE(isToolkitOrAssertionError(std::make_exception_ptr(std::runtime_error("r"))));
  // An int carries no what() text, hence the fixed description expected next.
  EXPECT_FALSE(isToolkitOrAssertionError(std::make_exception_ptr(42)));
  EXPECT_EQ(describeError(std::make_exception_ptr(42)), "unknown error");
}

}  // namespace
}  // namespace toolkit
