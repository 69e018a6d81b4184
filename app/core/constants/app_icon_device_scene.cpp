/*
 * Builds the fixed home-screen scenes and gives the scene record its tile outline, modified
 * copies, equality and hash. Each scene accessor fills a function-local static on its first call
 * through the shared row helper, then returns the same object, so references stay valid while the
 * program runs. Variants are made with copyWith, which leaves those shared objects untouched.
 */
#include "app/core/constants/app_icon_device_scene.h"

#include <functional>

#include "app/core/color/color.h"

namespace kestrune {

// Smoothness has an effect only when iconCornerRadius is set; otherwise the mask alone decides the
// shape.
toolkit::Path AppIconDeviceScene::iconPath(const toolkit::Rect& rect) const {
  if (!iconCornerRadius) return appIconMaskPath(rect, mask);
  // The radius is always 0.29 of the shortest side; iconCornerRadius only selects the outline.
  return appIconSquirclePath(rect, iconSmoothness.value_or(0.6));
}

// An argument left out keeps the current value, so every int can be passed on, including a
// negative dockSlot to take the icon out of the dock. The copy shares the same app set.
AppIconDeviceScene AppIconDeviceScene::copyWith(std::optional<int> dockCount, std::optional<int> dockSlot,
                                                std::optional<int> slotColumn) const {
  AppIconDeviceScene s = *this;
  if (dockCount) s.dockCount = *dockCount;
  if (dockSlot) s.dockSlot = *dockSlot;
  if (slotColumn) s.slotColumn = *slotColumn;
  return s;
}

// Fractions are compared exactly, without a tolerance. A new field has to be added here and in
// hashCode.
bool AppIconDeviceScene::operator==(const AppIconDeviceScene& o) const {
  return device == o.device && screenAspect == o.screenAspect && columns == o.columns && rows == o.rows &&
         slotColumn == o.slotColumn && iconFraction == o.iconFraction && mask == o.mask &&
         iconCornerRadius == o.iconCornerRadius && iconSmoothness == o.iconSmoothness &&
         artworkInset == o.artworkInset && dockCount == o.dockCount && dockSlot == o.dockSlot &&
         showPageDots == o.showPageDots && gridFromRight == o.gridFromRight && gridTop == o.gridTop &&
         layout == o.layout && apps == o.apps;
}

std::size_t AppIconDeviceScene::hashCode() const {
  using hash_util::hashValue;
  std::size_t seed = 0;
  hashValue(seed, int(device));
  hashValue(seed, screenAspect);
  hashValue(seed, columns);
  hashValue(seed, rows);
  hashValue(seed, slotColumn);
  hashValue(seed, iconFraction);
  hashValue(seed, int(mask));
  // An unset value is hashed as -1, so it can collide with a real -1; operator== still tells them
  // apart.
  hashValue(seed, iconCornerRadius.value_or(-1.0));
  hashValue(seed, iconSmoothness.value_or(-1.0));
  hashValue(seed, artworkInset);
  hashValue(seed, dockCount);
  hashValue(seed, dockSlot);
  hashValue(seed, showPageDots);
  hashValue(seed, gridFromRight);
  hashValue(seed, gridTop);
  hashValue(seed, int(layout));
  // Hashes the address, matching the identity comparison in operator==. The result can therefore
  // differ between runs and should not be stored.
  hashValue(seed, static_cast<const void*>(apps.get()));
  return seed;
}

namespace {

// Sets what the scenes share: two rows, the squircle mask and no inset. Corner radius and
// smoothness stay unset, so a scene that needs other values changes the returned record.
AppIconDeviceScene row(AppIconDeviceKind device, double aspect, int columns, int slotColumn, double iconFraction,
                       int dockCount, int dockSlot, bool pageDots, bool fromRight, double gridTop,
                       AppIconSceneLayout layout, HomeScreenAppSetPtr apps) {
  AppIconDeviceScene s;
  s.device = device;
  s.screenAspect = aspect;
  s.columns = columns;
  s.rows = 2;
  s.slotColumn = slotColumn;
  s.iconFraction = iconFraction;
  s.mask = AppIconMaskKind::squircle;
  s.artworkInset = 0;
  s.dockCount = dockCount;
  s.dockSlot = dockSlot;
  s.showPageDots = pageDots;
  s.gridFromRight = fromRight;
  s.gridTop = gridTop;
  s.layout = layout;
  s.apps = std::move(apps);
  return s;
}

}  // namespace

const AppIconDeviceScene& appIconIphoneScene() {
  static const AppIconDeviceScene s = row(AppIconDeviceKind::iphone, 0.4612676056338028, 4, 0, 0.157, 4, 0, true,
                                          false, 0.085, AppIconSceneLayout::standard, homeScreenIosApps());
  return s;
}

const AppIconDeviceScene& appIconAndroidScene() {
  static const AppIconDeviceScene s = [] {
    AppIconDeviceScene r = row(AppIconDeviceKind::android, 0.45, 4, 0, 0.15, 4, 0, false, false, 0.085,
                               AppIconSceneLayout::standard, homeScreenAndroidApps());
    // Being set is what matters here: it moves iconPath to the squircle outline, which then uses
    // the 0.8 below.
    r.iconCornerRadius = 0.29;
    r.iconSmoothness = 0.8;
    return r;
  }();
  return s;
}

const AppIconDeviceScene& appIconMacScene() {
  static const AppIconDeviceScene s = [] {
    // With two columns, slot 1 is the right-hand place in the first row. Dock slot 4 is the fifth
    // of seven, counting from zero.
    AppIconDeviceScene r = row(AppIconDeviceKind::mac, 1.6, 2, 1, 0.052, 7, 4, false, true, 0.075,
                               AppIconSceneLayout::standard, homeScreenIosApps());
    // A tenth off every side leaves artwork 0.8 of the slot's width.
    r.artworkInset = 0.1;
    return r;
  }();
  return s;
}

const AppIconDeviceScene& appIconFoldInnerScene() {
  // Eight columns and two rows give sixteen grid slots. The screen is wider than tall, so the icon
  // takes a smaller share of its width.
  static const AppIconDeviceScene s = row(AppIconDeviceKind::iphone, 1.4215246636771302, 8, 0, 0.065, 3, 0, true,
                                          false, 0.085, AppIconSceneLayout::foldInner, homeScreenIosApps());
  return s;
}

const AppIconDeviceScene& appIconFoldOuterScene() {
  static const AppIconDeviceScene s = row(AppIconDeviceKind::iphone, 0.6873156342182891, 4, 0, 0.132, 3, 0, true,
                                          false, 0.085, AppIconSceneLayout::foldOuter, homeScreenIosApps());
  return s;
}

}  // namespace kestrune
