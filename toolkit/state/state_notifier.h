#pragma once
// A notifier owns one immutable value. Setting an equal value changes nothing; a
// different one is published to the provider container that owns the notifier.
#include <concepts>
#include <string>
#include <utility>

namespace toolkit {
namespace detail {

void checkUiThread(const char* what);
void reportMisuse(const std::string& what);

template <typename T>
class StateSink {
 public:
  virtual void stateChanged(const T& next) = 0;

 protected:
  ~StateSink() = default;
};

struct NotifierAccess;

}  // namespace detail

template <typename T>
class StateNotifier {
 public:
  using State = T;

  explicit StateNotifier(T initial) : state_(std::move(initial)) {}
  virtual ~StateNotifier() = default;
  StateNotifier(const StateNotifier&) = delete;
  StateNotifier& operator=(const StateNotifier&) = delete;

  const T& state() const { return state_; }

  void setState(T next) {
    detail::checkUiThread("setState");
    if (!mounted_) {
      detail::reportMisuse("setState on an unmounted notifier - ignored");
      return;
    }
    if constexpr (std::equality_comparable<T>) {
      if (state_ == next) return;
    }
    state_ = std::move(next);
    if (sink_) sink_->stateChanged(state_);
  }

  // False once the container replaced or ended this notifier; work that finishes
  // later checks it and drops its result.
  bool mounted() const { return mounted_; }

 private:
  friend struct detail::NotifierAccess;
  T state_;
  detail::StateSink<T>* sink_ = nullptr;
  bool mounted_ = true;
};

namespace detail {

struct NotifierAccess {
  template <typename N>
  static void attach(N& n, StateSink<typename N::State>* sink) {
    static_cast<StateNotifier<typename N::State>&>(n).sink_ = sink;
  }
  template <typename N>
  static void detach(N& n) {
    static_cast<StateNotifier<typename N::State>&>(n).sink_ = nullptr;
  }
  template <typename N>
  static void unmount(N& n) {
    static_cast<StateNotifier<typename N::State>&>(n).mounted_ = false;
  }
};

}  // namespace detail
}  // namespace toolkit
