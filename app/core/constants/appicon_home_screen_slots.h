#pragma once
// Where things sit on a mock home screen: the app-grid boxes, the dock plate and
// its slots, the artwork box inside a slot, the column of the foldable layouts, the phone unit,
// and the icon's dock and grid slots. Plain rectangles in the coordinates of the screen
// rectangle passed in (y down); nothing is cached.
#include <optional>
#include <utility>
#include <vector>

#include "app/core/constants/app_icon_device_scene.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// Counts read from a scene are bounded to this many dock slots and grid columns, so a value
// from outside cannot make a layout of millions of boxes.
inline constexpr int kAppIconMaxSlots = 256;

struct AppIconDockLayout {
  std::vector<toolkit::Rect> boxes;  // left to right, or top to bottom for the side dock
  double innerMargin = 0;            // between the plate's edge and the slots
  toolkit::Rect plate;
};

bool appIconSceneIsFold(const AppIconDeviceScene& scene);
double appIconFoldColumnX(const AppIconDeviceScene& scene, const toolkit::Rect& rect);  // R - 0.8s
double appIconPhoneUnit(const AppIconDeviceScene& scene, const toolkit::Rect& rect);    // s / 0.157
toolkit::Rect appIconArtworkBox(const AppIconDeviceScene& scene, const toolkit::Rect& box);
double appIconDockPlateRadius(const AppIconDeviceScene& scene, const toolkit::Rect& plate);
AppIconDockLayout appIconDockLayout(const AppIconDeviceScene& scene, const toolkit::Rect& rect);
std::vector<toolkit::Rect> appIconGridBoxes(const AppIconDeviceScene& scene, const toolkit::Rect& rect);

struct AppIconHomeScreenSlots {
  std::optional<toolkit::Rect> dock;  // artwork box of the icon's dock slot
  std::optional<toolkit::Rect> grid;  // artwork box of the icon's grid box
  bool operator==(const AppIconHomeScreenSlots&) const = default;
};
AppIconHomeScreenSlots appIconHomeScreenSlots(const AppIconDeviceScene& scene, const toolkit::Rect& rect);

}  // namespace kestrune
