/*
 * Holds the user's editing settings and interface modes as notifiers, and reads them from the
 * key-value preferences. Editing settings, compact mode and canvas mode start with defaults and
 * take stored values on a later turn of the UI loop, so code that reads them at once sees the
 * defaults unless compact mode was seeded. The UI mode is resolved by separate functions that also
 * tell whether the choice was firm or provisional, and its notifier writes it back. Compact mode
 * reaches through the container to reset panel state when compactness changes.
 */
#include "app/services/platform/mode_preferences.h"

#include <algorithm>
#include <cmath>

#include "app/core/log.h"
#include "app/online/analytics/analytics_service.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

namespace {

const Log kModePreferencesLog("preferences");

// Saved values are found by these keys; a renamed key reads as never set.
constexpr const char* kUiModeKey = "kestrune_ui_mode";
constexpr const char* kUiModeProvisionalKey = "kestrune_ui_mode_provisional";
constexpr const char* kCompactKey = "kestrune_compact_mode";
constexpr const char* kSinglePageKey = "kestrune_canvas_single_page";

// Runs `load` on a later turn of the UI loop unless the notifier is gone by then.
void postLoad(const AliveToken& alive, std::function<void()> load) {
  // load holds a bare this, so it runs only if the token still exists and is true; the weak
  // pointer keeps the queued task from extending the token's life.
  toolkit::postToUiThread([weak = std::weak_ptr<bool>(alive), load = std::move(load)] {
    if (auto a = weak.lock(); a && *a) load();
  });
}

std::optional<DocumentUnit> unitNamed(const std::string& name) {
  // A new unit must be added to this list, or its stored name is not recognized and the current
  // unit stays.
  for (DocumentUnit u : {DocumentUnit::px, DocumentUnit::inch, DocumentUnit::cm, DocumentUnit::mm, DocumentUnit::pt}) {
    if (documentUnitName(u) == name) return u;
  }
  return std::nullopt;
}

}  // namespace

EditingPrefs EditingPrefs::copyWith(const EditingPrefsChanges& c) const {
  EditingPrefs p = *this;
  // The test is for presence, not value, so a given false or 0 is taken over.
  if (c.autoSaveEnabled) p.autoSaveEnabled = *c.autoSaveEnabled;
  if (c.autoSaveIntervalSeconds) p.autoSaveIntervalSeconds = *c.autoSaveIntervalSeconds;
  if (c.snapEnabled) p.snapEnabled = *c.snapEnabled;
  if (c.snapThresholdPx) p.snapThresholdPx = *c.snapThresholdPx;
  if (c.defaultDocumentSize) p.defaultDocumentSize = *c.defaultDocumentSize;
  if (c.defaultDocumentDpi) p.defaultDocumentDpi = *c.defaultDocumentDpi;
  if (c.displayUnit) p.displayUnit = *c.displayUnit;
  if (c.recentFilesLimit) p.recentFilesLimit = *c.recentFilesLimit;
  if (c.embedFontsOnSave) p.embedFontsOnSave = *c.embedFontsOnSave;
  return p;
}

EditingPrefs EditingPrefs::clamped() const {
  const EditingPrefs d;
  EditingPrefs p = *this;
  // An interval of 0 or less becomes 1 and 100000 becomes 86400; a recent limit of 0 is kept.
  p.autoSaveIntervalSeconds = std::clamp<int64_t>(p.autoSaveIntervalSeconds, 1, 86400);
  p.recentFilesLimit = std::clamp<int64_t>(p.recentFilesLimit, 0, 1000);
  auto side = [](double v, double fallback) {
    // Tested before the clamp, since NaN compares false with both bounds and would come out
    // unchanged. 0 and infinity take the default, 0.4 becomes 1 and 250000 becomes 100000.
    if (!std::isfinite(v) || v <= 0) return fallback;
    return std::clamp(v, 1.0, 100000.0);
  };
  p.defaultDocumentSize = {side(p.defaultDocumentSize.width, d.defaultDocumentSize.width),
                           side(p.defaultDocumentSize.height, d.defaultDocumentSize.height)};
  if (!std::isfinite(p.defaultDocumentDpi) || p.defaultDocumentDpi <= 0) {
    p.defaultDocumentDpi = d.defaultDocumentDpi;
  } else {
    p.defaultDocumentDpi = std::clamp(p.defaultDocumentDpi, 1.0, 10000.0);
  }
  if (!std::isfinite(p.snapThresholdPx) || p.snapThresholdPx < 0) p.snapThresholdPx = d.snapThresholdPx;
  return p;
}

EditingPrefs EditingPrefsNotifier::readStored(const EditingPrefs& current) {
  const toolkit::KeyValuePreferences& prefs = toolkit::preferences();
  EditingPrefsChanges c;
  c.autoSaveEnabled = prefs.getBool("kestrune_settings_autosave_enabled");
  c.autoSaveIntervalSeconds = prefs.getInt("kestrune_settings_autosave_interval");
  c.snapEnabled = prefs.getBool("kestrune_settings_snap_enabled");
  c.snapThresholdPx = prefs.getDouble("kestrune_settings_snap_threshold");
  const auto w = prefs.getDouble("kestrune_settings_default_doc_width");
  const auto h = prefs.getDouble("kestrune_settings_default_doc_height");
  // One stored side alone is ignored, so a size never mixes a stored side with a current one.
  if (w && h) c.defaultDocumentSize = DocumentSize{*w, *h};
  c.defaultDocumentDpi = prefs.getDouble("kestrune_settings_default_doc_dpi");
  if (auto unit = prefs.getString("kestrune_settings_display_unit")) c.displayUnit = unitNamed(*unit);
  c.recentFilesLimit = prefs.getInt("kestrune_settings_recent_limit");
  c.embedFontsOnSave = prefs.getBool("kestrune_settings_embed_fonts");
  return current.copyWith(c).clamped();
}

EditingPrefsNotifier::EditingPrefsNotifier() : StateNotifier(EditingPrefs{}) {
  postLoad(alive_, [this] {
    if (!mounted()) return;
    setState(readStored(state()));
  });
}

// This spelling is both stored and sent to analytics, and uiModeFromName must accept it.
std::string uiModeName(UiMode mode) { return mode == UiMode::photo ? "photo" : "design"; }

std::optional<UiMode> uiModeFromName(const std::string& name) {
  if (name == "design") return UiMode::design;
  if (name == "photo") return UiMode::photo;
  return std::nullopt;
}

std::string compactModePreferenceName(CompactModePreference p) {
  switch (p) {
    case CompactModePreference::on: return "on";
    case CompactModePreference::off: return "off";
    case CompactModePreference::autoMode: break;
  }
  return "auto";
}

CompactModePreference compactModePreferenceFromName(const std::optional<std::string>& name) {
  // An empty optional equals neither text, so no value, "auto" and unknown words all mean
  // automatic.
  if (name == "on") return CompactModePreference::on;
  if (name == "off") return CompactModePreference::off;
  return CompactModePreference::autoMode;
}

std::string canvasDisplayModeName(CanvasDisplayMode mode) {
  return mode == CanvasDisplayMode::singlePage ? "singlePage" : "scrollAllPages";
}

std::string toString(UiMode mode) { return "UiMode." + uiModeName(mode); }
std::string toString(CompactModePreference p) { return "CompactModePreference." + compactModePreferenceName(p); }
std::string toString(CanvasDisplayMode mode) { return "CanvasDisplayMode." + canvasDisplayModeName(mode); }

bool CompactModeState::isCompact() const {
  switch (preference) {
    case CompactModePreference::on: return true;
    case CompactModePreference::off: return false;
    case CompactModePreference::autoMode: break;
  }
  return autoCompact;
}

UiModeAtLaunch resolveUiModeAtLaunch(const std::optional<std::string>& stored, bool provisional) {
  if (stored) {
    // A stored "photo" gives photo and true, or photo and false when it is marked provisional. No
    // value or an unknown name gives design and false, whatever the flag says.
    if (auto mode = uiModeFromName(*stored)) return {*mode, !provisional};
  }
  return {UiMode::design, false};
}

UiModeAtLaunch uiModeAtLaunch(toolkit::KeyValuePreferences& prefs) {
  return resolveUiModeAtLaunch(prefs.getString(kUiModeKey), prefs.getBool(kUiModeProvisionalKey).value_or(false));
}

QCoro::Task<bool> UiModeNotifier::set(UiMode mode, std::string source) {
  // Compared before setState, which would make both sides equal. Choosing the current mode again
  // is not tracked but is still stored below.
  if (mode != state() && container_) {
    if (auto analytics = analyticsOrNullFrom(*container_)) analytics->trackUiModeSwitched(uiModeName(mode), source);
  }
  setState(mode);
  auto& prefs = toolkit::preferences();
  const bool stored = prefs.setString(kUiModeKey, uiModeName(mode));
  // Removing the flag turns a provisional mode into a firm one, even when the mode itself is
  // unchanged. Both calls run before the results are checked, and a failure leaves the new mode
  // active for this run.
  const bool cleared = prefs.remove(kUiModeProvisionalKey);
  if (!stored || !cleared) {
    kModePreferencesLog.warning("UI mode could not be stored - the choice lasts only for this run");
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> UiModeNotifier::persistProvisional() {
  auto& prefs = toolkit::preferences();
  const bool stored = prefs.setString(kUiModeKey, uiModeName(state()));
  // The flag makes the next launch report this mode as not firmly chosen.
  const bool flagged = prefs.setBool(kUiModeProvisionalKey, true);
  if (!stored || !flagged) {
    kModePreferencesLog.warning("provisional UI mode could not be stored - it is chosen again at the next launch");
    co_return false;
  }
  co_return true;
}

CompactModeNotifier::CompactModeNotifier(toolkit::ProviderContainer* container)
    : StateNotifier(CompactModeState{}), container_(container) {
  postLoad(alive_, [this] {
    // A seed given before this turn wins over the stored preference.
    if (!mounted() || seeded_) return;
    if (auto text = toolkit::preferences().getString(kCompactKey)) applyPreference(compactModePreferenceFromName(*text));
  });
}

void CompactModeNotifier::seed(CompactModePreference preference, bool autoCompact) {
  seeded_ = true;
  // Sets both fields directly and skips afterChange, so the panels are left alone.
  setState({preference, autoCompact});
}

void CompactModeNotifier::applyPreference(CompactModePreference preference) {
  if (preference == state().preference) return;
  // Read before the state changes. Going from automatic, already compact, to on changes the
  // preference but not the compactness, and afterChange then does nothing.
  const bool wasCompact = state().isCompact();
  setState(state().copyWith(preference));
  afterChange(wasCompact);
}

void CompactModeNotifier::afterChange(bool wasCompact) {
  const bool now = state().isCompact();
  if (now == wasCompact || !container_) return;
  // Entering compact mode ends the seam hover; leaving it clears the flyout.
  if (now) {
    container_->notifier(panelSeamHoverProvider).setActive(false);
  } else {
    container_->notifier(panelFlyoutProvider).setState(std::nullopt);
  }
}

CanvasDisplayModeNotifier::CanvasDisplayModeNotifier() : StateNotifier(CanvasDisplayMode::scrollAllPages) {
  postLoad(alive_, [this] {
    if (!mounted()) return;
    if (auto single = toolkit::preferences().getBool(kSinglePageKey)) {
      setState(*single ? CanvasDisplayMode::singlePage : CanvasDisplayMode::scrollAllPages);
    }
  });
}

const toolkit::StateNotifierProvider<EditingPrefsNotifier> editingPrefsProvider(
    [](toolkit::Ref&) { return std::make_unique<EditingPrefsNotifier>(); }, "editingPrefs");
// This notifier and the compact one get the container because they look up other objects through
// it; the rest are given none.
const toolkit::StateNotifierProvider<UiModeNotifier> uiModeProvider(
    [](toolkit::Ref& ref) { return std::make_unique<UiModeNotifier>(&ref.container()); }, "uiMode");
const toolkit::StateNotifierProvider<CompactModeNotifier> compactModeProvider(
    [](toolkit::Ref& ref) { return std::make_unique<CompactModeNotifier>(&ref.container()); }, "compactMode");
const toolkit::StateNotifierProvider<CanvasDisplayModeNotifier> canvasDisplayModeProvider(
    [](toolkit::Ref&) { return std::make_unique<CanvasDisplayModeNotifier>(); }, "canvasDisplayMode");
const toolkit::StateNotifierProvider<PanelFlyoutNotifier> panelFlyoutProvider(
    [](toolkit::Ref&) { return std::make_unique<PanelFlyoutNotifier>(); }, "panelFlyout");
const toolkit::StateNotifierProvider<PanelSeamHoverNotifier> panelSeamHoverProvider(
    [](toolkit::Ref&) { return std::make_unique<PanelSeamHoverNotifier>(); }, "panelSeamHover");

}  // namespace kestrune
