#pragma once
// Listeners told that something changed, without a value: the base of caches and stores whose
// readers look again when told. A listener added or removed while the others are told takes
// effect at once: a removed one is not called any more, an added one from the next change on.
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

namespace toolkit {

template <typename... Args>
class BasicChangeNotifier {
 public:
  BasicChangeNotifier() = default;
  BasicChangeNotifier(const BasicChangeNotifier&) = delete;
  BasicChangeNotifier& operator=(const BasicChangeNotifier&) = delete;

  std::size_t addListener(std::function<void(Args...)> listener) {
    listeners_.emplace(++next_, std::move(listener));
    return next_;
  }
  void removeListener(std::size_t id) { listeners_.erase(id); }
  bool hasListeners() const { return !listeners_.empty(); }

  void notifyListeners(Args... args) const {
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
      if (listeners_.count(id)) listener(args...);
    }
  }

 private:
  std::map<std::size_t, std::function<void(Args...)>> listeners_;
  std::size_t next_ = 0;
};

using ChangeNotifier = BasicChangeNotifier<>;

}  // namespace toolkit
