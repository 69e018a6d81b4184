#pragma once
// The tile border of an app icon: whether its ring is drawn, the ring's width as a fraction
// of the canvas side, its paint, the outline of tile and ring, and the tile's surface finish.
#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/constants/app_icon_masks.h"
#include "app/core/fill_style.h"
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

struct AppIconBorder {
  bool enabled = false;
  double thickness = 0.04;
  FillStylePtr fill = defaultFill();
  AppIconMaskKind shape = AppIconMaskKind::squircle;
  AppIconTileFinish finish = AppIconTileFinish::none;

  // The shared solid white paint of a border that names none.
  static const FillStylePtr& defaultFill();
  // The border of every look without a ring (all defaults).
  static const AppIconBorder& defaults();

  // {"enabled", "thickness", "fill", "shape", "finish"} in this order.
  nlohmann::ordered_json toJson() const;
  // Absent keys give the defaults; unknown "shape" or "finish" names fall back to squircle and
  // none. An "enabled" that is not a bool or a "thickness" that is not a number throws
  // JsonFormatError; a "fill" that is not an object throws FillStyleFormatError, as do the
  // fill reader's own failures.
  static AppIconBorder fromJson(const nlohmann::ordered_json& json);

  // A copy always keeps the thickness.
  AppIconBorder copyWith(std::optional<bool> enabled = std::nullopt, FillStylePtr fill = nullptr,
                         std::optional<AppIconTileFinish> finish = std::nullopt,
                         std::optional<AppIconMaskKind> shape = std::nullopt) const;

  bool operator==(const AppIconBorder& o) const {
    return enabled == o.enabled && thickness == o.thickness && fillStylesEqual(fill, o.fill) && shape == o.shape &&
           finish == o.finish;
  }
  std::size_t hashCode() const;
};

// An icon design as the studio applies it: the parts the studio state takes over.
struct AppIconDesignState {
  AppIconBorder border;
  AppIconMaskKind maskPreview = AppIconMaskKind::squircle;
  bool operator==(const AppIconDesignState&) const = default;
};

}  // namespace kestrune
