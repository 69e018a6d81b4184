#pragma once
// Small notifiers holding one preference each: editing preferences, the UI mode, the
// compact layout with the panel flyout and seam hover it resets, and the canvas display
// mode. Each starts at its default and takes the stored value when its load (posted to
// the UI loop) runs.
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class KeyValuePreferences;
}

namespace kestrune {

struct DocumentSize {
  double width = 1920;
  double height = 1080;
  bool operator==(const DocumentSize&) const = default;
};

struct EditingPrefsChanges;

struct EditingPrefs {
  bool autoSaveEnabled = true;
  int64_t autoSaveIntervalSeconds = 60;
  bool snapEnabled = true;
  double snapThresholdPx = 4.0;
  DocumentSize defaultDocumentSize;
  double defaultDocumentDpi = 96.0;
  DocumentUnit displayUnit = DocumentUnit::px;
  int64_t recentFilesLimit = 10;
  bool embedFontsOnSave = true;

  EditingPrefs copyWith(const EditingPrefsChanges& changes) const;
  // Values the readers can work with: an interval of 1 s to a day, a positive finite size
  // and dpi, a recent-files limit of 0 to 1000; an unusable value falls back to the default.
  EditingPrefs clamped() const;
  bool operator==(const EditingPrefs&) const = default;
};

struct EditingPrefsChanges {
  std::optional<bool> autoSaveEnabled;
  std::optional<int64_t> autoSaveIntervalSeconds{};
  std::optional<bool> snapEnabled{};
  std::optional<double> snapThresholdPx{};
  std::optional<DocumentSize> defaultDocumentSize{};
  std::optional<double> defaultDocumentDpi{};
  std::optional<DocumentUnit> displayUnit{};
  std::optional<int64_t> recentFilesLimit{};
  std::optional<bool> embedFontsOnSave{};
};

enum class UiMode { design, photo };
enum class CompactModePreference { autoMode, on, off };  // names "auto", "on", "off"
enum class CanvasDisplayMode { scrollAllPages, singlePage };

std::string uiModeName(UiMode mode);
std::optional<UiMode> uiModeFromName(const std::string& name);
std::string compactModePreferenceName(CompactModePreference preference);
// `autoMode` for anything that names no value, also for no text.
CompactModePreference compactModePreferenceFromName(const std::optional<std::string>& name);
std::string canvasDisplayModeName(CanvasDisplayMode mode);
// "UiMode.design", "CompactModePreference.auto", "CanvasDisplayMode.singlePage".
std::string toString(UiMode mode);
std::string toString(CompactModePreference preference);
std::string toString(CanvasDisplayMode mode);

struct CompactModeState {
  CompactModePreference preference = CompactModePreference::autoMode;
  bool autoCompact = false;

  bool isCompact() const;
  CompactModeState copyWith(CompactModePreference newPreference) const { return {newPreference, autoCompact}; }
  bool operator==(const CompactModeState&) const = default;
};

using PanelSurfaceId = std::string;

inline constexpr const char* kOnboardingGateBuildMarker = "gate_off";

struct UiModeAtLaunch {
  UiMode mode;
  bool settled;
  bool operator==(const UiModeAtLaunch&) const = default;
};
UiModeAtLaunch resolveUiModeAtLaunch(const std::optional<std::string>& stored, bool provisional);
// The launch UI mode as the stored "kestrune_ui_mode" and "kestrune_ui_mode_provisional" give it.
UiModeAtLaunch uiModeAtLaunch(toolkit::KeyValuePreferences& prefs);

// Shared by the notifiers: false once the notifier is gone, so a posted load drops its result.
using AliveToken = std::shared_ptr<bool>;

class EditingPrefsNotifier : public toolkit::StateNotifier<EditingPrefs> {
 public:
  EditingPrefsNotifier();
  ~EditingPrefsNotifier() override { *alive_ = false; }
  // The stored values over `current`, each clamped; absent keys keep the current values.
  static EditingPrefs readStored(const EditingPrefs& current);

 private:
  AliveToken alive_ = std::make_shared<bool>(true);
};

class UiModeNotifier : public toolkit::StateNotifier<UiMode> {
 public:
  explicit UiModeNotifier(toolkit::ProviderContainer* container) : StateNotifier(UiMode::design), container_(container) {}
  // Reports a real switch to analytics, then stores the mode and drops the provisional
  // flag; false (and a log line) when the preference could not be stored.
  QCoro::Task<bool> set(UiMode mode, std::string source);
  // Stores the current mode marked as a launch default not yet confirmed.
  QCoro::Task<bool> persistProvisional();

 private:
  toolkit::ProviderContainer* container_;
};

class PanelFlyoutNotifier : public toolkit::StateNotifier<std::optional<PanelSurfaceId>> {
 public:
  PanelFlyoutNotifier() : StateNotifier(std::nullopt) {}
};

class PanelSeamHoverNotifier : public toolkit::StateNotifier<bool> {
 public:
  PanelSeamHoverNotifier() : StateNotifier(false) {}
  void setActive(bool active) {
    if (state() != active) setState(active);
  }
};

class CompactModeNotifier : public toolkit::StateNotifier<CompactModeState> {
 public:
  explicit CompactModeNotifier(toolkit::ProviderContainer* container);
  ~CompactModeNotifier() override { *alive_ = false; }
  void seed(CompactModePreference preference, bool autoCompact);
  void applyPreference(CompactModePreference preference);

 private:
  void afterChange(bool wasCompact);
  toolkit::ProviderContainer* container_;
  bool seeded_ = false;
  AliveToken alive_ = std::make_shared<bool>(true);
};

class CanvasDisplayModeNotifier : public toolkit::StateNotifier<CanvasDisplayMode> {
 public:
  CanvasDisplayModeNotifier();
  ~CanvasDisplayModeNotifier() override { *alive_ = false; }

 private:
  AliveToken alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<EditingPrefsNotifier> editingPrefsProvider;
extern const toolkit::StateNotifierProvider<UiModeNotifier> uiModeProvider;
extern const toolkit::StateNotifierProvider<CompactModeNotifier> compactModeProvider;
extern const toolkit::StateNotifierProvider<CanvasDisplayModeNotifier> canvasDisplayModeProvider;
extern const toolkit::StateNotifierProvider<PanelFlyoutNotifier> panelFlyoutProvider;
extern const toolkit::StateNotifierProvider<PanelSeamHoverNotifier> panelSeamHoverProvider;

}  // namespace kestrune
