#pragma once
// Which home-screen scene record each device shows, where the user's icon sits on it,
// and the stage built from a catalog entry with those records.
#include "app/core/constants/app_icon_device_scene.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_values.h"

namespace kestrune {

std::string toString(ShowcaseSide side);  // "ShowcaseSide.left"

ShowcaseSide showcaseGridSideOf(const AppIconDeviceScene& scene);
ShowcaseSide showcaseDockSideOf(const AppIconDeviceScene& scene);

AppIconDeviceScene showcaseSceneOf(const ShowcaseCatalogEntry& entry, const ShowcaseIconPlacement& placement = {});
AppIconDeviceScene showcaseOuterSceneOf(const ShowcaseCatalogEntry& entry, const ShowcaseIconPlacement& placement);

// The icon slots of `scene` laid out on `geometry`, as fractions of that screen.
ShowcaseScreenSlots showcaseSceneSlotsOn(const AppIconDeviceScene& scene, const ShowcaseScreenGeometry& geometry);

ShowcaseStage showcaseStageFor(const ShowcaseCatalogEntry& entry, const ShowcaseIconPlacement& placement,
                               const ShowcaseStage::Options& options = {});
ShowcaseStage showcaseStageInCatalog(const ShowcaseAssetCatalog& catalog, const ShowcaseCatalogEntry& entry,
                                     const ShowcaseIconPlacement& placement);

}  // namespace kestrune
