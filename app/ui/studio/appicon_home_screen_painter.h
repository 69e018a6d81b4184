#pragma once
// A mock home screen with the user's app icon among neighbour apps: a phone, the inner or the
// cover screen of a foldable, or a desktop. Wallpaper, top bar with the clock, the app grid
// with labels, page dots, the dock, the foldable's search button and the camera cut-outs, all
// placed relative to the screen rectangle so one painter serves every texture size.
#include <cstddef>
#include <optional>
#include <string>

#include "app/core/constants/app_icon_device_scene.h"
#include "app/core/constants/app_icon_masks.h"
#include "app/core/constants/appicon_home_screen_enums.h"
#include "app/core/constants/home_screen_art.h"
#include "app/ui/studio/appicon_backdrop_paint.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class AppIconHomeScreenPainter {
 public:
  // `omitDockIcon` and `omitGridIcon` leave the icon's slot empty where the 3D scene shows the
  // icon itself; the grid label is drawn either way.
  AppIconHomeScreenPainter(std::string appName, HomeScreenAppSetPtr apps, std::optional<toolkit::Image> iconImage,
                           AppIconHomeScreenLayer layer, bool omitDockIcon, bool omitGridIcon,
                           AppIconDeviceScene scene, ResolvedAppIconBackdrop backdrop);

  // Paints into the rectangle from the origin to `size`. A size that is not positive and
  // finite paints nothing. Never throws.
  void paint(toolkit::Canvas& canvas, toolkit::Size size) const;

  // True when anything painted may differ: another icon picture, scene (by value), backdrop,
  // app name, app set object, omit flag or layer.
  bool shouldRepaint(const AppIconHomeScreenPainter& old) const;

  // Names the outline of every tile of this painter for the tile cache.
  std::size_t shapeKey() const { return shapeKey_; }

  static constexpr AppIconMaskKind kMaskKind = AppIconMaskKind::squircle;

  const std::string& appName() const { return appName_; }
  const HomeScreenAppSetPtr& apps() const { return apps_; }
  const AppIconDeviceScene& scene() const { return scene_; }
  AppIconHomeScreenLayer layer() const { return layer_; }

 private:
  struct Frame;
  void paintScreen(toolkit::Canvas& canvas, const Frame& f) const;
  void paintWallpaper(toolkit::Canvas& canvas, const Frame& f) const;
  void paintTopBar(toolkit::Canvas& canvas, const Frame& f) const;
  void paintStatusRow(toolkit::Canvas& canvas, const Frame& f, double top) const;
  void paintStatusRing(toolkit::Canvas& canvas, toolkit::Offset center, double radius) const;
  void paintGrid(toolkit::Canvas& canvas, const Frame& f) const;
  void paintPageDots(toolkit::Canvas& canvas, const Frame& f) const;
  void paintDock(toolkit::Canvas& canvas, const Frame& f) const;
  void paintSearchButton(toolkit::Canvas& canvas, const Frame& f) const;
  void paintCutouts(toolkit::Canvas& canvas, const Frame& f) const;
  void paintImageTile(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Image& image) const;
  void paintNeighbor(toolkit::Canvas& canvas, const toolkit::Rect& box, const HomeScreenApp& app) const;
  void paintLabel(toolkit::Canvas& canvas, const toolkit::Rect& box, double u, const std::string& text) const;
  const PlateFinish& finish() const;

  std::string appName_;
  HomeScreenAppSetPtr apps_;
  std::optional<toolkit::Image> iconImage_;
  AppIconHomeScreenLayer layer_;
  bool omitDockIcon_;
  bool omitGridIcon_;
  AppIconDeviceScene scene_;
  ResolvedAppIconBackdrop backdrop_;
  std::size_t shapeKey_;
};

}  // namespace kestrune
