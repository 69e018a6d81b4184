#pragma once
// One value that listeners follow: setting a value equal to the current one (by the given
// equality) changes nothing and tells nobody.
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

namespace toolkit {

template <typename T>
class ValueNotifier {
 public:
  using Equal = std::function<bool(const T&, const T&)>;

  explicit ValueNotifier(T value, Equal equal = std::equal_to<T>{})
      : value_(std::move(value)), equal_(std::move(equal)) {}
  ValueNotifier(const ValueNotifier&) = delete;
  ValueNotifier& operator=(const ValueNotifier&) = delete;

  const T& value() const { return value_; }
  void setValue(T next) {
    if (equal_(value_, next)) return;
    value_ = std::move(next);
    const auto listeners = listeners_;  // a listener may remove itself or others
    for (const auto& [id, listener] : listeners) {
      if (listeners_.count(id)) listener(value_);
    }
  }

  std::size_t addListener(std::function<void(const T&)> listener) {
    listeners_.emplace(++next_, std::move(listener));
    return next_;
  }
  void removeListener(std::size_t id) { listeners_.erase(id); }

 private:
  T value_;
  Equal equal_;
  std::map<std::size_t, std::function<void(const T&)>> listeners_;
  std::size_t next_ = 0;
};

}  // namespace toolkit
