#pragma once
// Application-wide state of showcase exports: the progress of the one export that may run
// at a time (a still or a video) with its cancel token, and the two stored export choices,
// the resolution and "Enhanced anti-aliasing".
#include <optional>
#include <string>

#include "app/services/export/showcase_export_resolution.h"
#include "app/services/export/video_export_service.h"
#include "app/services/showcase/showcase_backend.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class ShowcaseExportPhase { idle, rendering, finishing };
enum class ShowcaseExportKind { video, frame };  // frame: a PNG still

struct ShowcaseExportState {
  ShowcaseExportPhase phase = ShowcaseExportPhase::idle;
  ShowcaseExportKind kind = ShowcaseExportKind::video;
  int done = 0;   // frames finished so far
  int total = 0;  // frames in all (1 for a still)
  bool cancelling = false;  // a cancel was asked for and the export has not ended yet

  // (idle, video, 0, 0, false)
  static const ShowcaseExportState idle;

  struct Changes {
    std::optional<ShowcaseExportPhase> phase{};
    std::optional<int> done{};
    std::optional<int> total{};
    std::optional<bool> cancelling{};
  };
  // The kind stays what it is.
  ShowcaseExportState copyWith(const Changes& changes) const;

  bool operator==(const ShowcaseExportState&) const = default;
};

class ShowcaseExportNotifier : public toolkit::StateNotifier<ShowcaseExportState> {
 public:
  ShowcaseExportNotifier() : toolkit::StateNotifier<ShowcaseExportState>(ShowcaseExportState::idle) {}

  // Starts an export: a fresh token, (rendering, kind, 0, total, false). Null, with nothing
  // changed, while another export runs.
  VideoExportCancelTokenPtr begin(ShowcaseExportKind kind, int total);
  // Ignored when idle.
  void progress(int done, int total);
  // Ignored when idle.
  void finishing();
  // Cancels the running export's token once; the phase stays. Ignored when idle.
  void cancel();
  // Forgets the token and returns to idle, from any phase.
  void end();

  // The running export's token; null when idle.
  const VideoExportCancelTokenPtr& token() const { return token_; }

 private:
  VideoExportCancelTokenPtr token_;
};

// The stored export resolution (key "kestrune_showcase_export_res", its wire name).
class ShowcaseExportResolutionNotifier : public toolkit::StateNotifier<ShowcaseExportResolution> {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_export_res";

  // Starts with p1080 and reads the stored value on the UI event loop; the preferences
  // must outlive the notifier.
  explicit ShowcaseExportResolutionNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseExportResolutionNotifier() override;

  // Publishes at once and stores afterwards; a set made before the stored value arrived
  // wins over it.
  void set(ShowcaseExportResolution resolution);

 private:
  void load();
  toolkit::KeyValuePreferences& preferences_;
  bool setCalled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The stored "Enhanced anti-aliasing" choice (key "kestrune_showcase_export_enhanced_aa").
class ShowcaseExportAntialiasingNotifier : public toolkit::StateNotifier<bool> {
 public:
  static constexpr const char* kPreferenceKey = "kestrune_showcase_export_enhanced_aa";

  explicit ShowcaseExportAntialiasingNotifier(toolkit::KeyValuePreferences& preferences);
  ~ShowcaseExportAntialiasingNotifier() override;

  void set(bool enhanced);

 private:
  void load();
  toolkit::KeyValuePreferences& preferences_;
  bool setCalled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Enhanced anti-aliasing renders exports with the export quality, otherwise the fast one.
ShowcaseQuality showcaseExportQuality(bool enhancedAntialiasing);

extern const toolkit::StateNotifierProvider<ShowcaseExportNotifier> showcaseExportProvider;
// In the application's container the two stored choices read toolkit::preferences().
extern const toolkit::StateNotifierProvider<ShowcaseExportResolutionNotifier> showcaseExportResolutionProvider;
extern const toolkit::StateNotifierProvider<ShowcaseExportAntialiasingNotifier> showcaseExportAntialiasingProvider;

}  // namespace kestrune
