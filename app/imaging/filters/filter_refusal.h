#pragma once
// The two ways a filter run ends early: a refusal carrying the message the user sees, and the
// cancellation signal that kernels raise when their run context asks them to stop. Both are
// thrown on the UI thread by the awaiting coroutine; band workers only report to it.
#include <exception>
#include <string>
#include <utility>

namespace kestrune {

// Refusal messages shared by the filter runs and kernels.
inline constexpr const char* kFilterCouldNotStart = "This filter could not start - try again";
inline constexpr const char* kFilterCouldNotRead = "This filter could not read the layer - try again";

class FilterRefusal : public std::exception {
 public:
  explicit FilterRefusal(std::string message) : message_(std::move(message)), text_("FilterRefusal: " + message_) {}
  // What the user is shown.
  const std::string& message() const { return message_; }
  // "FilterRefusal: " + message.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
};

// Carries nothing; `instance` is the one value kernels throw (by copy).
class FilterCancelledSignal : public std::exception {
 public:
  static const FilterCancelledSignal& instance() {
    static const FilterCancelledSignal signal;
    return signal;
  }
  const char* what() const noexcept override { return "FilterCancelledSignal"; }
};

}  // namespace kestrune
