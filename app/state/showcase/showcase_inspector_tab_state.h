#pragma once
// The inspector's remembered arrangement: the selected tab (stored) with each tab's scroll
// offset (this run only), the set of cards whose advanced part is open (stored), and the
// tables that tie tabs to timeline lanes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class ShowcaseInspectorTab { templates, content, device, camera, light, scene, video, style };
inline constexpr ShowcaseInspectorTab kShowcaseInspectorTabs[] = {
    ShowcaseInspectorTab::templates, ShowcaseInspectorTab::content, ShowcaseInspectorTab::device,
    ShowcaseInspectorTab::camera,    ShowcaseInspectorTab::light,   ShowcaseInspectorTab::scene,
    ShowcaseInspectorTab::video,     ShowcaseInspectorTab::style};
// The five tabs the strip shows, in order.
inline constexpr ShowcaseInspectorTab kShowcaseShownTabs[] = {ShowcaseInspectorTab::style, ShowcaseInspectorTab::device,
                                                              ShowcaseInspectorTab::camera, ShowcaseInspectorTab::scene,
                                                              ShowcaseInspectorTab::video};
const char* showcaseInspectorTabName(ShowcaseInspectorTab tab);
std::optional<ShowcaseInspectorTab> showcaseInspectorTabParse(const std::string& name);

// The inspector's cards in declaration order.
enum class ShowcaseInspectorCard {
  templates, app, screen, outerScreen, video, device, camera, lens, blurRegion, pose,
  icon, look, keyLight, rimLight, fillLight, environment, backdrop, color, props, podium
};
inline constexpr int kShowcaseInspectorCardCount = 20;
const char* showcaseInspectorCardName(ShowcaseInspectorCard card);
std::optional<ShowcaseInspectorCard> showcaseInspectorCardParse(const std::string& name);
std::vector<ShowcaseInspectorCard> showcaseInspectorCards();  // all twenty, in order

// The shown tab a tab is folded into.
ShowcaseInspectorTab showcaseSimpleTabOf(ShowcaseInspectorTab tab);
// The keyframe lanes that belong to a tab (the camera lane by the timeline's camera mode).
std::vector<ShowcaseTrackId> showcaseTabTracks(ShowcaseInspectorTab tab);
// True when a lane of the tab has a key exactly at tMs.
bool showcaseTabKeyedAt(ShowcaseInspectorTab tab, const ShowcaseTimeline& timeline, std::int64_t tMs);

// The selected tab, stored under "kestrune_showcase_inspector_tab"; the scroll offsets
// per tab live in memory for the run and are never stored.
class ShowcaseInspectorTabNotifier : public toolkit::StateNotifier<ShowcaseInspectorTab> {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_inspector_tab";

  // Starts on templates and reads the stored tab on the UI event loop; a stored tab
  // replaces the state even when another was selected in the meantime. The preferences
  // must outlive the notifier.
  explicit ShowcaseInspectorTabNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseInspectorTabNotifier() override;

  // Selecting the current tab does nothing; otherwise publishes and then stores.
  void select(ShowcaseInspectorTab tab);
  void rememberOffset(ShowcaseInspectorTab tab, double offset);
  double offsetOf(ShowcaseInspectorTab tab) const;  // 0 when none was remembered

 private:
  void load();
  toolkit::KeyValuePreferences& preferences_;
  std::map<ShowcaseInspectorTab, double> offsets_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The cards whose advanced part is open, in insertion order, stored under
// "kestrune_showcase_advanced_open".
class ShowcaseAdvancedOpen : public toolkit::StateNotifier<std::vector<ShowcaseInspectorCard>> {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_advanced_open";

  // Starts empty; a stored list replaces whatever was set in the meantime (names that
  // are no card are skipped).
  explicit ShowcaseAdvancedOpen(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseAdvancedOpen() override;

  bool isOpen(ShowcaseInspectorCard card) const;
  // Adds (at the end) or removes the card when that changes the set, then stores the set.
  void set(ShowcaseInspectorCard card, bool open);

 private:
  void load();
  toolkit::KeyValuePreferences& preferences_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// In the application's container both read toolkit::preferences().
extern const toolkit::StateNotifierProvider<ShowcaseInspectorTabNotifier> showcaseInspectorTabProvider;
extern const toolkit::StateNotifierProvider<ShowcaseAdvancedOpen> showcaseAdvancedOpenProvider;

}  // namespace kestrune
