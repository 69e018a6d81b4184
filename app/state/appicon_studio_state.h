#pragma once
// The app-icon studio: which open document it works on, that document's icon-set options,
// the design brief, and the showcase timeline that the showcase screen plays, edits and
// exports. Its stored settings travel in the family project file under "appIcon".
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/constants/app_icon_masks.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/services/templates/appicon_border.h"
#include "app/services/templates/appicon_studio_values.h"
#include "app/services/templates/appicon_vocabulary.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// {ios, macos, android, web} and {1, 2, 3}: what a studio gets when none are named.
const std::vector<AppIconPlatform>& defaultAppIconPlatforms();
const std::vector<int>& defaultAppIconExportScales();

struct AppIconStudioState {
  bool active = false;
  std::optional<std::string> documentId;
  std::vector<AppIconPlatform> platforms = defaultAppIconPlatforms();  // a set in insertion order
  bool emitLegacySizes = false;
  AppIconMaskKind maskPreview = AppIconMaskKind::squircle;
  AppIconVariant activeVariant = AppIconVariant::light;
  bool hasDarkVariant = false;
  std::vector<int> exportScales = defaultAppIconExportScales();  // a set in insertion order
  AppIconBadge badge;
  AppIconBorder border;
  AppIconBackdrop backdrop;
  bool androidThemedIcon = true;
  bool androidPlayStoreIcon = true;
  bool androidFitSafeZone = false;
  AppIconBrief brief;
  std::optional<ShowcaseTimeline> showcase;

  // Started, on a document, and that document is the given one.
  bool isActiveOn(const std::optional<std::string>& id) const;

  struct Changes {
    std::optional<bool> active{};
    std::optional<AppIconBorder> border{};
    std::optional<AppIconBrief> brief{};
    bool clearShowcase = false;  // wins over `showcase`
    std::optional<AppIconMaskKind> maskPreview{};
    std::optional<ShowcaseTimeline> showcase{};
  };
  AppIconStudioState copyWith(const Changes& c) const;

  bool operator==(const AppIconStudioState&) const = default;
};

// The stored settings as read back: every field of the state that is stored.
struct AppIconStudioMeta {
  AppIconVariant activeVariant = AppIconVariant::light;
  bool androidFitSafeZone = false;
  bool androidPlayStoreIcon = true;
  bool androidThemedIcon = true;
  AppIconBackdrop backdrop;
  AppIconBadge badge;
  AppIconBorder border;
  AppIconBrief brief;
  bool emitLegacySizes = false;
  std::vector<int> exportScales = defaultAppIconExportScales();
  bool hasDarkVariant = false;
  AppIconMaskKind maskPreview = AppIconMaskKind::squircle;
  std::vector<AppIconPlatform> platforms = defaultAppIconPlatforms();
  std::optional<ShowcaseTimeline> showcase;

  bool operator==(const AppIconStudioMeta&) const = default;
};

// The stored settings of a state, keys in their fixed order; "brief" only when the brief is
// not empty, "showcase" only when a timeline is held. Neither `active` nor the document id
// is stored.
nlohmann::ordered_json appIconStudioMetaJson(const AppIconStudioState& state);

// Reads stored settings. A value of the wrong type ends the read with JsonFormatError (or
// FillStyleFormatError from a fill); names that match nothing fall back to the defaults; the
// brief never fails. Callable on its own, before any studio starts.
AppIconStudioMeta appIconStudioMetaFromJson(const nlohmann::ordered_json& json);

class AppIconStudioController : public toolkit::StateNotifier<AppIconStudioState> {
 public:
  AppIconStudioController();

  // The initial state: inactive, no document, no showcase.
  static AppIconStudioState build();

  struct StartOptions {
    std::optional<std::vector<AppIconPlatform>> platforms{};
    bool emitLegacySizes = false;
    bool hasDarkVariant = false;
    AppIconVariant activeVariant = AppIconVariant::light;
    std::optional<std::vector<int>> exportScales{};
    AppIconBadge badge{};
    AppIconBackdrop backdrop{};
    bool androidThemedIcon = true;
    bool androidPlayStoreIcon = true;
    bool androidFitSafeZone = false;
    AppIconBrief brief{};
    std::optional<ShowcaseTimeline> showcase{};
  };
  // Replaces the whole state: active on the document, nothing of the previous state kept.
  // The active variant is dark only when the icon has a dark variant.
  void start(const AppIconBorder& border, AppIconMaskKind maskPreview, const std::string& documentId,
             const StartOptions& options);
  void start(const AppIconBorder& border, AppIconMaskKind maskPreview, const std::string& documentId) {
    start(border, maskPreview, documentId, StartOptions{});
  }

  // Reads the stored settings first: on a read error the state stays exactly as it was and
  // the error reaches the caller.
  void startFromMeta(const nlohmann::ordered_json& meta, const std::string& documentId);

  // Takes the design's border and mask preview.
  const AppIconStudioState& setDesign(const AppIconDesignState& design);
  // A timeline replaces the held one; none clears it.
  const AppIconStudioState& setShowcase(std::optional<ShowcaseTimeline> timeline);
  const AppIconStudioState& setBrief(const AppIconBrief& brief);
};

extern const toolkit::StateNotifierProvider<AppIconStudioController> appIconStudioProvider;

}  // namespace kestrune
