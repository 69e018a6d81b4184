#pragma once
// State around the timeline view: the panel height and the fold-snap switch, both
// kept in the key-value preferences, and the in-memory key clipboard.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/showcase/showcase_timeline_view.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

// Listener bookkeeping shared by the notifiers below.
class ShowcaseListenable {
 public:
  int addListener(std::function<void()> listener);
  void removeListener(int id);

 protected:
  void notifyListeners() const;

 private:
  int nextId_ = 1;
  std::map<int, std::function<void()>> listeners_;
};

class ShowcaseTimelineHeightNotifier : public ShowcaseListenable {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_timeline_height";
  static constexpr double kMinHeight = 120;

  // Starts reading the stored height on the UI event loop; the preferences must outlive it.
  explicit ShowcaseTimelineHeightNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseTimelineHeightNotifier();

  std::optional<double> state() const { return state_; }
  void setState(std::optional<double> height);
  // Stores the height when one is set.
  void save() const;
  void _load();

  // The height while the panel's top edge is dragged by dy pixels.
  static double dragHeight(double oldHeight, double dy, double availableHeight);

 private:
  toolkit::KeyValuePreferences& preferences_;
  std::optional<double> state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ShowcaseFoldSnapNotifier : public ShowcaseListenable {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_fold_snap";

  explicit ShowcaseFoldSnapNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseFoldSnapNotifier();

  bool state() const { return state_; }
  void setValue(bool value);
  void _loadFromPrefs();

 private:
  toolkit::KeyValuePreferences& preferences_;
  bool state_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ShowcaseKeyClipboardNotifier : public ShowcaseListenable {
 public:
  const std::vector<ShowcaseCopiedKey>& state() const { return *state_; }
  // Replaces the clipboard, also with an empty list.
  void copy(const std::vector<ShowcaseCopiedKey>& keys);

 private:
  std::shared_ptr<const std::vector<ShowcaseCopiedKey>> state_ =
      std::make_shared<const std::vector<ShowcaseCopiedKey>>();
};

// Application-wide instances over toolkit::preferences(), made on first use and
// never disposed.
ShowcaseTimelineHeightNotifier& showcaseTimelineHeightProvider();
ShowcaseFoldSnapNotifier& showcaseFoldSnapProvider();
ShowcaseKeyClipboardNotifier& showcaseKeyClipboardProvider();

}  // namespace kestrune
