#pragma once
// The device-scene record: how the user's icon sits on a device's home-screen
// mock, with the five scene rows of the showcase.
#include <cstddef>
#include <optional>
#include <string>

#include "app/core/constants/app_icon_masks.h"
#include "app/core/constants/home_screen_art.h"
#include "app/core/constants/appicon_home_screen_enums.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

struct AppIconDeviceScene {
  AppIconDeviceKind device = AppIconDeviceKind::iphone;
  double screenAspect = 0.4612676056338028;  // screen width / screen height
  int columns = 4;                            // grid columns
  int rows = 2;                               // grid rows (the grid lays out exactly two)
  int slotColumn = 0;                         // icon's grid slot, row by row; out of range: not in the grid
  double iconFraction = 0.157;                // icon side / screen width
  AppIconMaskKind mask = AppIconMaskKind::squircle;
  std::optional<double> iconCornerRadius;     // set: tiles use appIconSquirclePath
  std::optional<double> iconSmoothness;       // none: 0.6
  double artworkInset = 0;                    // fraction of a slot's width, every side
  int dockCount = 4;
  int dockSlot = 0;                           // negative: not in the dock
  bool showPageDots = true;
  bool gridFromRight = false;                 // desktop icons packed against the right edge
  double gridTop = 0.085;                     // first grid row's top / screen height (standard layout)
  AppIconSceneLayout layout = AppIconSceneLayout::standard;
  HomeScreenAppSetPtr apps;                   // the default grid and dock apps

  // The outline of an icon tile in `rect`.
  toolkit::Path iconPath(const toolkit::Rect& rect) const;

  AppIconDeviceScene copyWith(std::optional<int> dockCount = std::nullopt, std::optional<int> dockSlot = std::nullopt,
                              std::optional<int> slotColumn = std::nullopt) const;

  // Field by field; the app sets compare by identity (they are shared constants).
  bool operator==(const AppIconDeviceScene& o) const;
  std::size_t hashCode() const;
};

// The five scene rows, built once. After the showcase's phone-dock step the
// iPhone-kind rows show four dock apps; the rows here are as the table lists them.
const AppIconDeviceScene& appIconIphoneScene();
const AppIconDeviceScene& appIconAndroidScene();
const AppIconDeviceScene& appIconMacScene();
const AppIconDeviceScene& appIconFoldInnerScene();  // the foldable's inner screen
const AppIconDeviceScene& appIconFoldOuterScene();  // the foldable's cover screen

}  // namespace kestrune

template <>
struct std::hash<kestrune::AppIconDeviceScene> {
  std::size_t operator()(const kestrune::AppIconDeviceScene& s) const { return s.hashCode(); }
};
