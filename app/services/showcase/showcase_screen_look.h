/*
 * Describes a painted home screen as a value that can be copied, compared and hashed. The with...
 * methods leave the look they are called on unchanged and return an altered copy. Loaded pictures
 * travel with a look but do not count towards its identity.
 */
#pragma once
// The look of the home screen painted on a device screen.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/fill_style.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class ShowcaseScreenLayer { all, wallpaper, content };
const char* showcaseScreenLayerName(ShowcaseScreenLayer l);
std::string toString(ShowcaseScreenLayer l);  // "ShowcaseScreenLayer.all"

struct ShowcaseDecoyImage {
  std::string label;
  toolkit::Image image;
};

struct ShowcaseScreenLook {
  FillStylePtr wallpaperFill;
  std::optional<std::string> wallpaperImage;
  ShowcaseScreenLayer layer = ShowcaseScreenLayer::all;
  ShowcaseIconPlacement placement;
  ShowcaseDecoyStyle decoyStyle = ShowcaseDecoyStyle::colourful;
  std::vector<std::string> decoyIcons;
  ShowcaseDecoyNames decoyNames;
  std::vector<ShowcaseDecoyImage> decoyImages;  // loaded pictures; not part of equality
  std::optional<ShowcaseIconSlot> iconLayerSlot;

  ShowcaseScreenLook withLayer(ShowcaseScreenLayer l) const;
  ShowcaseScreenLook withIconLayerSlot(std::optional<ShowcaseIconSlot> slot) const;
  // The result still equals the original, so comparing looks does not reveal that pictures were
  // loaded or replaced.
  ShowcaseScreenLook withDecoyImages(std::vector<ShowcaseDecoyImage> images) const;

  bool operator==(const ShowcaseScreenLook& o) const;
  std::size_t hashCode() const;
};

}  // namespace kestrune

// Lets a look be a key in unordered containers, where looks that differ in decoyImages alone share
// one entry.
template <>
struct std::hash<kestrune::ShowcaseScreenLook> {
  std::size_t operator()(const kestrune::ShowcaseScreenLook& l) const { return l.hashCode(); }
};
