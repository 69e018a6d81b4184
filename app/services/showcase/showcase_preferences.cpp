#include "app/services/showcase/showcase_preferences.h"

#include <algorithm>
#include <cmath>

#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace kestrune {
namespace {
const toolkit::Logger& logger() {
  static const toolkit::Logger log("showcase");
  return log;
}
}  // namespace

int ShowcaseListenable::addListener(std::function<void()> listener) {
  int id = nextId_++;
  listeners_[id] = std::move(listener);
  return id;
}

void ShowcaseListenable::removeListener(int id) { listeners_.erase(id); }

void ShowcaseListenable::notifyListeners() const {
  auto copy = listeners_;  // a listener may remove itself
  for (const auto& [id, l] : copy) l();
}

ShowcaseTimelineHeightNotifier::ShowcaseTimelineHeightNotifier(toolkit::KeyValuePreferences& preferences)
    : preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    if (alive.lock()) _load();
  });
}

ShowcaseTimelineHeightNotifier::~ShowcaseTimelineHeightNotifier() { *alive_ = false; alive_.reset(); }

void ShowcaseTimelineHeightNotifier::setState(std::optional<double> height) {
  if (height == state_) return;
  state_ = height;
  notifyListeners();
}

void ShowcaseTimelineHeightNotifier::save() const {
  if (!state_) return;
  if (!preferences_.setDouble(kPreferenceKey, *state_)) {
    logger().warning("timeline height was not stored");
  }
}

void ShowcaseTimelineHeightNotifier::_load() {
  auto stored = preferences_.getDouble(kPreferenceKey);
  // A height the user set before the read finished wins; a stored non-number is ignored.
  if (stored && std::isfinite(*stored) && !state_) setState(*stored);
}

double ShowcaseTimelineHeightNotifier::dragHeight(double oldHeight, double dy, double availableHeight) {
  double maxHeight = std::max(kMinHeight, availableHeight - 4 - 200);
  double h = oldHeight - dy;
  if (std::isnan(h)) h = kMinHeight;
  return std::clamp(h, kMinHeight, maxHeight);
}

ShowcaseFoldSnapNotifier::ShowcaseFoldSnapNotifier(toolkit::KeyValuePreferences& preferences)
    : preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    if (alive.lock()) _loadFromPrefs();
  });
}

ShowcaseFoldSnapNotifier::~ShowcaseFoldSnapNotifier() { *alive_ = false; alive_.reset(); }

void ShowcaseFoldSnapNotifier::_loadFromPrefs() {
  auto stored = preferences_.getBool(kPreferenceKey);
  if (stored && *stored != state_) {
    state_ = *stored;
    notifyListeners();
  }
}

void ShowcaseFoldSnapNotifier::setValue(bool value) {
  if (value == state_) return;
  state_ = value;
  if (!preferences_.setBool(kPreferenceKey, value)) logger().warning("fold snap was not stored");
  notifyListeners();
}

void ShowcaseKeyClipboardNotifier::copy(const std::vector<ShowcaseCopiedKey>& keys) {
  state_ = std::make_shared<const std::vector<ShowcaseCopiedKey>>(keys);
  notifyListeners();
}

ShowcaseTimelineHeightNotifier& showcaseTimelineHeightProvider() {
  static auto* notifier = new ShowcaseTimelineHeightNotifier(toolkit::preferences());
  return *notifier;
}

ShowcaseFoldSnapNotifier& showcaseFoldSnapProvider() {
  static auto* notifier = new ShowcaseFoldSnapNotifier(toolkit::preferences());
  return *notifier;
}

ShowcaseKeyClipboardNotifier& showcaseKeyClipboardProvider() {
  static auto* notifier = new ShowcaseKeyClipboardNotifier();
  return *notifier;
}

}  // namespace kestrune
