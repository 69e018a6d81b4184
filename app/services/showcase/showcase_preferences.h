#pragma once
// State around the timeline view: the panel height and the fold-snap switch, both
// kept in the key-value preferences, and the in-memory key clipboard.
#include <memory>
#include <optional>
#include <vector>

#include "app/services/showcase/showcase_timeline_view.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseTimelineHeightNotifier : public toolkit::StateNotifier<std::optional<double>> {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_timeline_height";
  static constexpr double kMinHeight = 120;

  // Starts reading the stored height on the UI event loop; the preferences must outlive it.
  explicit ShowcaseTimelineHeightNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseTimelineHeightNotifier() override;

  // Stores the height when one is set.
  void save() const;
  void _load();

  // The height while the panel's top edge is dragged by dy pixels.
  static double dragHeight(double oldHeight, double dy, double availableHeight);

 private:
  toolkit::KeyValuePreferences& preferences_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ShowcaseFoldSnapNotifier : public toolkit::StateNotifier<bool> {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_fold_snap";

  explicit ShowcaseFoldSnapNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseFoldSnapNotifier() override;

  void setValue(bool value);
  void _loadFromPrefs();

 private:
  toolkit::KeyValuePreferences& preferences_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ShowcaseKeyClipboardNotifier : public toolkit::StateNotifier<std::vector<ShowcaseCopiedKey>> {
 public:
  ShowcaseKeyClipboardNotifier() : toolkit::StateNotifier<std::vector<ShowcaseCopiedKey>>({}) {}
  // Replaces the clipboard, also with an empty list.
  void copy(const std::vector<ShowcaseCopiedKey>& keys) { setState(keys); }
};

// In the application's container the two stored values read toolkit::preferences().
extern const toolkit::StateNotifierProvider<ShowcaseTimelineHeightNotifier> showcaseTimelineHeightProvider;
extern const toolkit::StateNotifierProvider<ShowcaseFoldSnapNotifier> showcaseFoldSnapProvider;
extern const toolkit::StateNotifierProvider<ShowcaseKeyClipboardNotifier> showcaseKeyClipboardProvider;

}  // namespace kestrune
