#pragma once
// The state of a value that arrives asynchronously: loading, a value or an error. A
// reload or a failure after a value keeps that value, so screens can go on showing it.
#include <optional>
#include <string>
#include <utility>

namespace toolkit {

template <typename T>
class AsyncValue {
 public:
  static AsyncValue loading() { return AsyncValue(true, std::nullopt); }
  static AsyncValue data(T value) { return AsyncValue(false, std::move(value)); }
  static AsyncValue failure(std::string error) { return AsyncValue(false, std::nullopt, std::move(error)); }

  // Loading again, keeping the current value (and dropping an earlier error).
  AsyncValue reloading() const { return AsyncValue(true, value_); }
  // Failed, keeping the current value.
  AsyncValue failed(std::string error) const { return AsyncValue(false, value_, std::move(error)); }

  bool isLoading() const { return loading_; }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_.has_value(); }
  // The current or the kept value.
  const std::optional<T>& value() const { return value_; }
  const std::optional<std::string>& error() const { return error_; }
  // The value, or `fallback` while there is none.
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

  bool operator==(const AsyncValue& other) const {
    return loading_ == other.loading_ && value_ == other.value_ && error_ == other.error_;
  }

 private:
  // No error is passed as an empty optional: GCC 12 at -Og (the sanitizer build) takes the
  // string of a moved-from empty optional for uninitialised and, with -Werror, stops.
  AsyncValue(bool loading, std::optional<T> value) : loading_(loading), value_(std::move(value)) {}
  AsyncValue(bool loading, std::optional<T> value, std::string error)
      : loading_(loading), value_(std::move(value)), error_(std::move(error)) {}

  bool loading_;
  std::optional<T> value_;
  std::optional<std::string> error_;
};

}  // namespace toolkit
