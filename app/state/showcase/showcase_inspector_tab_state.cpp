/*
 * Maps inspector tabs and cards to stored names, to shown tabs and to timeline lanes, and keeps
 * the selected tab and the set of opened cards in preferences. Both notifiers start from a
 * default, post a load to the UI thread, and from then on publish a change first and post its
 * write afterwards. Posted tasks hold a weak pointer to the notifier's alive_ flag and do nothing
 * once it has expired. Failures of the store are swallowed, so the state in memory carries on
 * without it.
 */
#include "app/state/showcase/showcase_inspector_tab_state.h"

#include <algorithm>

#include "toolkit/async/ui_thread.h"

namespace kestrune {

namespace {

// Indexed by the enum's numeric value, so the order must match the declaration of
// ShowcaseInspectorTab. These names are also what is stored: after renaming one, a value saved
// under the old name no longer parses.
constexpr const char* kTabNames[] = {"templates", "content", "device", "camera",
                                     "light",     "scene",   "video",  "style"};
// Same order rule as the tab names. The array has a fixed size, so a list one name short would
// still compile and leave a null last entry for the parse to compare against.
constexpr const char* kCardNames[kShowcaseInspectorCardCount] = {
    "templates", "app",  "screen",   "outerScreen", "video",     "device",      "camera",
    "lens",      "blurRegion", "pose", "icon",      "look",      "keyLight",    "rimLight",
    "fillLight", "environment", "backdrop", "color", "props",    "podium"};

}  // namespace

const char* showcaseInspectorTabName(ShowcaseInspectorTab tab) { return kTabNames[static_cast<int>(tab)]; }

// Compares whole names with case, so "light" parses and "Light" gives nullopt.
std::optional<ShowcaseInspectorTab> showcaseInspectorTabParse(const std::string& name) {
  for (ShowcaseInspectorTab tab : kShowcaseInspectorTabs)
    if (name == showcaseInspectorTabName(tab)) return tab;
  return std::nullopt;
}

const char* showcaseInspectorCardName(ShowcaseInspectorCard card) { return kCardNames[static_cast<int>(card)]; }

std::optional<ShowcaseInspectorCard> showcaseInspectorCardParse(const std::string& name) {
  for (int i = 0; i < kShowcaseInspectorCardCount; ++i)
    if (name == kCardNames[i]) return static_cast<ShowcaseInspectorCard>(i);
  return std::nullopt;
}

std::vector<ShowcaseInspectorCard> showcaseInspectorCards() {
  std::vector<ShowcaseInspectorCard> cards;
  for (int i = 0; i < kShowcaseInspectorCardCount; ++i) cards.push_back(static_cast<ShowcaseInspectorCard>(i));
  return cards;
}

ShowcaseInspectorTab showcaseSimpleTabOf(ShowcaseInspectorTab tab) {
  switch (tab) {
    case ShowcaseInspectorTab::templates:
    case ShowcaseInspectorTab::content:
    case ShowcaseInspectorTab::style: return ShowcaseInspectorTab::style;
    case ShowcaseInspectorTab::device: return ShowcaseInspectorTab::device;
    case ShowcaseInspectorTab::camera: return ShowcaseInspectorTab::camera;
    case ShowcaseInspectorTab::light:
    case ShowcaseInspectorTab::scene: return ShowcaseInspectorTab::scene;
    // Video leaves the switch for the return below, which also gives the function a result on the
    // path after the switch.
    case ShowcaseInspectorTab::video: break;
  }
  return ShowcaseInspectorTab::video;
}

std::vector<ShowcaseTrackId> showcaseTabTracks(ShowcaseInspectorTab tab) {
  switch (tab) {
    case ShowcaseInspectorTab::content: return {ShowcaseTrackId::icon};
    case ShowcaseInspectorTab::device: return {ShowcaseTrackId::device, ShowcaseTrackId::fold};
    case ShowcaseInspectorTab::camera: return {ShowcaseTrackId::camera, ShowcaseTrackId::lens, ShowcaseTrackId::blur};
    case ShowcaseInspectorTab::style: return {ShowcaseTrackId::icon, ShowcaseTrackId::backdrop};
    default: return {};
  }
}

// Stops at the first lane with a match. The times must be equal: a key at 1000 ms counts at 1000
// and not at 999. A tab without lanes is never keyed.
bool showcaseTabKeyedAt(ShowcaseInspectorTab tab, const ShowcaseTimeline& timeline, std::int64_t tMs) {
  for (ShowcaseTrackId lane : showcaseTabTracks(tab)) {
    const bool keyed = timeline.visitLane(lane, [tMs](const auto& keys) {
      return std::any_of(keys.begin(), keys.end(), [tMs](const auto& k) { return k.tMs == tMs; });
    });
    if (keyed) return true;
  }
  return false;
}

ShowcaseInspectorTabNotifier::ShowcaseInspectorTabNotifier(toolkit::KeyValuePreferences& preferences)
    : toolkit::StateNotifier<ShowcaseInspectorTab>(ShowcaseInspectorTab::templates), preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  // The flag is tested before mounted(), because mounted() itself reads this object, which may be
  // gone by the time the task runs.
  toolkit::postToUiThread([this, alive] {
    if (alive.lock() && mounted()) load();
  });
}

// Expires the weak pointers in tasks still queued, so they return before they touch the notifier
// or its preferences.
ShowcaseInspectorTabNotifier::~ShowcaseInspectorTabNotifier() { alive_.reset(); }

void ShowcaseInspectorTabNotifier::load() {
  std::optional<std::string> stored;
  try {
    stored = preferences_.getString(kPreferenceKey);
  } catch (...) {
    return;  // an unreadable store keeps the current tab
  }
  if (!stored) return;
  const std::optional<ShowcaseInspectorTab> tab = showcaseInspectorTabParse(*stored);
  // A name that is no tab leaves the state alone, and an equal tab is not published again.
  if (tab && *tab != state()) setState(*tab);
}

void ShowcaseInspectorTabNotifier::select(ShowcaseInspectorTab tab) {
  if (tab == state()) return;
  setState(tab);
  toolkit::KeyValuePreferences* preferences = &preferences_;
  std::weak_ptr<bool> alive = alive_;
  const std::string name = showcaseInspectorTabName(tab);
  // Takes the preferences pointer and the name by value and not this, so it writes the tab chosen
  // in this call even if another is selected before it runs.
  toolkit::postToUiThread([preferences, alive, name] {
    if (!alive.lock()) return;
    try {
      (void)preferences->setString(kPreferenceKey, name);
    } catch (...) {
    }
  });
}

void ShowcaseInspectorTabNotifier::rememberOffset(ShowcaseInspectorTab tab, double offset) { offsets_[tab] = offset; }

double ShowcaseInspectorTabNotifier::offsetOf(ShowcaseInspectorTab tab) const {
  const auto it = offsets_.find(tab);
  return it == offsets_.end() ? 0.0 : it->second;
}

ShowcaseAdvancedOpen::ShowcaseAdvancedOpen(toolkit::KeyValuePreferences& preferences)
    : toolkit::StateNotifier<std::vector<ShowcaseInspectorCard>>({}), preferences_(preferences) {
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([this, alive] {
    if (alive.lock() && mounted()) load();
  });
}

ShowcaseAdvancedOpen::~ShowcaseAdvancedOpen() { alive_.reset(); }

// Turns stored names into cards, keeping the first of any duplicates: lens, icon, lens becomes
// lens, icon. With nothing stored the state stays as it is, while a stored empty list clears it.
void ShowcaseAdvancedOpen::load() {
  std::optional<std::vector<std::string>> stored;
  try {
    stored = preferences_.getStringList(kPreferenceKey);
  } catch (...) {
    return;
  }
  if (!stored) return;
  std::vector<ShowcaseInspectorCard> cards;
  for (const std::string& name : *stored) {
    const std::optional<ShowcaseInspectorCard> card = showcaseInspectorCardParse(name);
    if (card && std::find(cards.begin(), cards.end(), *card) == cards.end()) cards.push_back(*card);
  }
  setState(std::move(cards));
}

bool ShowcaseAdvancedOpen::isOpen(ShowcaseInspectorCard card) const {
  return std::find(state().begin(), state().end(), card) != state().end();
}

void ShowcaseAdvancedOpen::set(ShowcaseInspectorCard card, bool open) {
  if (open == isOpen(card)) return;
  std::vector<ShowcaseInspectorCard> next = state();
  if (open) {
    next.push_back(card);
  } else {
    next.erase(std::remove(next.begin(), next.end(), card), next.end());
  }
  // The names are collected before next is moved into the state, since next must not be read after
  // that.
  std::vector<std::string> names;
  for (ShowcaseInspectorCard c : next) names.emplace_back(showcaseInspectorCardName(c));
  setState(std::move(next));
  toolkit::KeyValuePreferences* preferences = &preferences_;
  std::weak_ptr<bool> alive = alive_;
  toolkit::postToUiThread([preferences, alive, names] {
    if (!alive.lock()) return;
    try {
      (void)preferences->setStringList(kPreferenceKey, names);
    } catch (...) {
    }
  });
}

const toolkit::StateNotifierProvider<ShowcaseInspectorTabNotifier> showcaseInspectorTabProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseInspectorTabNotifier>(toolkit::preferences()); },
    "showcaseInspectorTab");

const toolkit::StateNotifierProvider<ShowcaseAdvancedOpen> showcaseAdvancedOpenProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseAdvancedOpen>(toolkit::preferences()); },
    "showcaseAdvancedOpen");

}  // namespace kestrune
