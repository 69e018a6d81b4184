/*
 * Keeps the timeline panel's height and the fold-snap switch across runs. Each notifier starts
 * with a default, then a task posted to the UI thread replaces it with the stored value, if there
 * is one. The height is written only when save is called, while the switch is written on each
 * change. The key clipboard has no stored form.
 */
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

ShowcaseTimelineHeightNotifier::ShowcaseTimelineHeightNotifier(toolkit::KeyValuePreferences& preferences)
    : toolkit::StateNotifier<std::optional<double>>(std::nullopt), preferences_(preferences) {
  // The weak copy does not keep the flag alive, so lock fails once the destructor has run. It is
  // tested before mounted(), which would otherwise touch a destroyed object.
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    // A notifier its container replaced or ended takes no late value.
    if (alive.lock() && mounted()) _load();
  });
}

ShowcaseTimelineHeightNotifier::~ShowcaseTimelineHeightNotifier() { *alive_ = false; alive_.reset(); }

void ShowcaseTimelineHeightNotifier::save() const {
  // With no height set nothing is written, and an earlier stored height stays.
  if (!state()) return;
  if (!preferences_.setDouble(kPreferenceKey, *state())) {
    logger().warning("timeline height was not stored");
  }
}

void ShowcaseTimelineHeightNotifier::_load() {
  auto stored = preferences_.getDouble(kPreferenceKey);
  // A height the user set before the read finished wins; a stored non-number is ignored.
  if (stored && std::isfinite(*stored) && !state()) setState(*stored);
}

// Dragging down (positive dy) shrinks the panel. The upper limit never drops below kMinHeight, as
// std::clamp needs ordered bounds. From 300 with dy -50 and 500 available, the limit is 296, so
// 350 becomes 296; with 250 available the result is 120.
double ShowcaseTimelineHeightNotifier::dragHeight(double oldHeight, double dy, double availableHeight) {
  double maxHeight = std::max(kMinHeight, availableHeight - 4 - 200);
  double h = oldHeight - dy;
  // std::clamp would pass NaN through, because its comparisons are all false.
  if (std::isnan(h)) h = kMinHeight;
  return std::clamp(h, kMinHeight, maxHeight);
}

ShowcaseFoldSnapNotifier::ShowcaseFoldSnapNotifier(toolkit::KeyValuePreferences& preferences)
    : toolkit::StateNotifier<bool>(true), preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    if (alive.lock() && mounted()) _loadFromPrefs();
  });
}

ShowcaseFoldSnapNotifier::~ShowcaseFoldSnapNotifier() { *alive_ = false; alive_.reset(); }

void ShowcaseFoldSnapNotifier::_loadFromPrefs() {
  auto stored = preferences_.getBool(kPreferenceKey);
  // With nothing stored the state keeps the true given by the constructor.
  if (stored) setState(*stored);
}

// An unchanged value is not written. A failed write is only logged, and the new value still
// applies for this run.
void ShowcaseFoldSnapNotifier::setValue(bool value) {
  if (value == state()) return;
  if (!preferences_.setBool(kPreferenceKey, value)) logger().warning("fold snap was not stored");
  setState(value);
}

const toolkit::StateNotifierProvider<ShowcaseTimelineHeightNotifier> showcaseTimelineHeightProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseTimelineHeightNotifier>(toolkit::preferences()); },
    "showcaseTimelineHeight");

const toolkit::StateNotifierProvider<ShowcaseFoldSnapNotifier> showcaseFoldSnapProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseFoldSnapNotifier>(toolkit::preferences()); },
    "showcaseFoldSnap");

const toolkit::StateNotifierProvider<ShowcaseKeyClipboardNotifier> showcaseKeyClipboardProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseKeyClipboardNotifier>(); }, "showcaseKeyClipboard");

}  // namespace kestrune
