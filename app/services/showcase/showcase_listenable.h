#pragma once
// A counter, and a value, that listeners hear whenever they change (UI thread only).
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

namespace kestrune {

class ListenableCount {
 public:
  int value() const { return value_; }
  void increment() {
    ++value_;
    const auto listeners = listeners_;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) listener(value_);
  }
  // Returns the id to pass to removeListener.
  std::size_t addListener(std::function<void(int)> listener) {
    listeners_.emplace(++nextId_, std::move(listener));
    return nextId_;
  }
  void removeListener(std::size_t id) { listeners_.erase(id); }

 private:
  int value_ = 0;
  std::size_t nextId_ = 0;
  std::map<std::size_t, std::function<void(int)>> listeners_;
};

// A value whose listeners hear each real change; after dispose it neither changes nor tells.
template <typename T>
class ListenableValue {
 public:
  explicit ListenableValue(T initial = T{}) : value_(std::move(initial)) {}

  const T& value() const { return value_; }
  void set(T next) {
    if (disposed_ || next == value_) return;
    value_ = std::move(next);
    const auto listeners = listeners_;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) listener(value_);
  }
  std::size_t addListener(std::function<void(const T&)> listener) {
    listeners_.emplace(++nextId_, std::move(listener));
    return nextId_;
  }
  void removeListener(std::size_t id) { listeners_.erase(id); }
  void dispose() {
    disposed_ = true;
    listeners_.clear();
  }
  bool isDisposed() const { return disposed_; }

 private:
  T value_;
  bool disposed_ = false;
  std::size_t nextId_ = 0;
  std::map<std::size_t, std::function<void(const T&)>> listeners_;
};

}  // namespace kestrune
