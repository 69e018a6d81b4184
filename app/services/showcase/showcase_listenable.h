#pragma once
// A counter that listeners hear whenever it changes (UI thread only).
#include <cstddef>
#include <functional>
#include <map>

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

}  // namespace kestrune
