/*
 * Picks the home-screen record for a catalog entry, moves its icon slots to the sides the
 * placement asks for, and lays them out on the device's screens. A stage request runs that path
 * once for the main screen and, on a folding device, again for the outer one. The shared records
 * are never changed: each adjustment works on a copy.
 */
#include "app/services/showcase/showcase_scene_records.h"

#include "app/core/constants/appicon_home_screen_slots.h"

namespace kestrune {

std::string toString(ShowcaseSide side) { return std::string("ShowcaseSide.") + showcaseSideName(side); }

ShowcaseSide showcaseGridSideOf(const AppIconDeviceScene& scene) {
  // Compares the slot with the middle column in whole numbers: of 4 columns, 1 is left (2 < 3) and
  // 2 is right. The exact middle of an odd count is right.
  return 2 * scene.slotColumn < scene.columns - 1 ? ShowcaseSide::left : ShowcaseSide::right;
}

ShowcaseSide showcaseDockSideOf(const AppIconDeviceScene& scene) {
  return scene.dockSlot < 0 || 2 * scene.dockSlot < scene.dockCount - 1 ? ShowcaseSide::left : ShowcaseSide::right;
}

AppIconDeviceScene ShowcaseIconPlacement::applyTo(const AppIconDeviceScene& scene) const {
  std::optional<int> column, dockSlot;
  // Moves only when the side differs, so an icon in column 1 of 4 stays there for left instead of
  // jumping to column 0.
  if (grid && *grid != showcaseGridSideOf(scene))
    column = *grid == ShowcaseSide::left ? 0 : scene.columns - 1;
  if (dock && scene.dockSlot >= 0 && *dock != showcaseDockSideOf(scene))
    dockSlot = *dock == ShowcaseSide::left ? 0 : scene.dockCount - 1;
  if (!column && !dockSlot) return scene;
  return scene.copyWith(std::nullopt, dockSlot, column);
}

namespace {
// Every iPhone-kind record shows four dock apps.
AppIconDeviceScene phoneDock(const AppIconDeviceScene& s) {
  return s.device == AppIconDeviceKind::iphone ? s.copyWith(4) : s;
}
}  // namespace

AppIconDeviceScene showcaseSceneOf(const ShowcaseCatalogEntry& entry, const ShowcaseIconPlacement& placement) {
  // Matched by id before the scene name is read: 22 dock apps with the icon in slot 19.
  if (entry.id == "macbook_pro") return placement.applyTo(appIconMacScene().copyWith(22, 19));
  // A missing or unknown scene name ends at the iPhone record.
  const std::string name = entry.scene.value_or("");
  const AppIconDeviceScene& record = name == "duo"         ? appIconFoldInnerScene()
                                     : name == "duo_outer" ? appIconFoldOuterScene()
                                     : name == "mac"       ? appIconMacScene()
                                     : name == "android"   ? appIconAndroidScene()
                                                           : appIconIphoneScene();
  return placement.applyTo(phoneDock(record));
}

AppIconDeviceScene showcaseOuterSceneOf(const ShowcaseCatalogEntry& entry, const ShowcaseIconPlacement& placement) {
  if (!entry.hinge) return showcaseSceneOf(entry, placement);
  return placement.applyTo(phoneDock(appIconFoldOuterScene()));
}

ShowcaseScreenSlots showcaseSceneSlotsOn(const AppIconDeviceScene& scene, const ShowcaseScreenGeometry& geometry) {
  // The layout is 1000 wide and keeps the screen's proportions: 0.05 x 0.1 gives a height of 2000.
  double h = 1000 * geometry.height / geometry.width;
  auto boxes = appIconHomeScreenSlots(scene, toolkit::Rect::fromLTWH(0, 0, 1000, h));
  return showcaseSlotsOn(boxes.dock, boxes.grid, geometry);
}

ShowcaseStage showcaseStageFor(const ShowcaseCatalogEntry& entry, const ShowcaseIconPlacement& placement,
                               const ShowcaseStage::Options& options) {
  // Needs both hinge and inner screen; otherwise the outer slots stay empty.
  bool folding = entry.hinge && entry.innerScreen;
  const ShowcaseScreenGeometry& main =
      folding ? *entry.innerScreen : (entry.screen ? *entry.screen : ShowcaseStage::defaultScreen());
  ShowcaseScreenSlots mainSlots = showcaseSceneSlotsOn(showcaseSceneOf(entry, placement), main);
  ShowcaseScreenSlots outerSlots;
  if (folding && entry.screen) outerSlots = showcaseSceneSlotsOn(showcaseOuterSceneOf(entry, placement), *entry.screen);
  return ShowcaseStage::forDevice(entry, mainSlots, outerSlots, options);
}

ShowcaseStage showcaseStageInCatalog(const ShowcaseAssetCatalog& catalog, const ShowcaseCatalogEntry& entry,
                                     const ShowcaseIconPlacement& placement) {
  return showcaseStageFor(entry, placement,
                          {.floorBackZ = showcaseFloorBackZOf(catalog), .floorY = showcaseFloorYOf(catalog),
                           .propPool = catalog.ofKind(ShowcaseAssetKind::prop)});
}

}  // namespace kestrune
