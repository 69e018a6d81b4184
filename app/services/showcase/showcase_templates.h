#pragma once
// Ready-made camera moves: a template holds the motion lanes and the length of a
// showcase. Applying one replaces the motion of the open showcase or appends it after
// the end, and leaves every scene choice of the user alone.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

struct ShowcaseTemplate {
  std::string id;                       // stored in the settings' templateId after an apply
  bool foldable = false;                // needs a device that folds
  std::optional<std::string> deviceId;  // made for this one device and no other
  std::string name;
  ShowcaseTimeline timeline;  // always motion-only

  bool operator==(const ShowcaseTemplate&) const = default;

  // {"id", "name", "foldable" (only when true), "deviceId" (only when set), "timeline"}.
  nlohmann::ordered_json toJson() const;
  bool supportsDevice(const std::string& deviceId, bool foldable) const;
  // Some orbit key looks at the device screen.
  bool focusesScreen() const;
};

struct ShowcaseTemplateCatalog {
  std::vector<ShowcaseTemplate> templates;
  // The first template with that id, or null.
  const ShowcaseTemplate* operator[](const std::string& id) const;
};

// Default settings but for the length and camera mode; only the motion lanes (orbit,
// free, lens, device, icon, fold) are kept.
ShowcaseTimeline showcaseMotionOnly(const ShowcaseTimeline& timeline);

// The templates to offer for a device, in library order; with `screenFirst` those that
// frame the screen come first.
std::vector<ShowcaseTemplate> showcaseTemplatesFor(const std::vector<ShowcaseTemplate>& templates,
                                                   const std::string& deviceId, bool hasCoverScreen,
                                                   bool screenFirst);

// The factor for template camera distances: the device's bounds diagonal over that of
// "phone_island", for which the library is tuned; 1 when either is unknown.
double showcaseTemplateDeviceScale(const ShowcaseAssetCatalog& catalog, const std::string& deviceId);

std::string showcaseTemplatePreviewAsset(const std::string& id);

ShowcaseTimeline showcaseApplyTemplate(const ShowcaseTimeline& current, const ShowcaseTemplate& tpl,
                                       const ShowcasePoseKey& restPose, double deviceScale, bool append = false);

}  // namespace kestrune
