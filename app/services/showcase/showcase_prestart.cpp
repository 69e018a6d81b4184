/*
 * Loads the files of a first scene from the application's bundle and hands them to the viewer
 * plug-in's engine prestart as two callbacks, one for models and one for environments. Both
 * callbacks share one scene holder, filled by whichever runs first, so the second reuses the
 * parsed catalog. An id that the catalog lacks becomes a null buffer, which is erased before the
 * list is returned.
 */
#include "app/services/showcase/showcase_prestart.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"

namespace kestrune {
namespace {

constexpr const char* kShowcaseFolder = "assets/appicon_showcase/";

// The bundled file of a built-in entry, as the asset store reads it; none for an unknown id.
viewer::PrestartBytes bundledFile(const AssetBundle& bundle, const ShowcaseAssetCatalog& catalog,
                                  const std::string& id) {
  const ShowcaseCatalogEntry* entry = catalog[id];
  if (!entry) return nullptr;
  const std::string bytes = bundle.loadString(kShowcaseFolder + id + "." + entry->format);
  return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

struct FirstScene {
  std::shared_ptr<const AssetBundle> bundle = rootAssetBundle();
  ShowcaseAssetCatalog catalog;
  FirstScene() {
    const std::optional<ShowcaseAssetCatalog> parsed =
        ShowcaseAssetCatalog::parse(bundle->loadString(std::string(kShowcaseFolder) + "catalog.json"));
    // A failed parse leaves the default-constructed catalog in place, so the callbacks still have
    // one to query.
    if (parsed) catalog = *parsed;
  }
};

}  // namespace

bool startShowcasePrestart(void* driverPlatform, void* sharedContext) {
  // Read on the engine's worker: the catalog once, for both lists.
  auto scene = std::make_shared<std::optional<FirstScene>>();
  // The lambda holds the shared pointer by value, so the scene outlives this function. The holder
  // is filled without a lock, so the two callbacks must not run at the same time.
  auto firstScene = [scene]() -> const FirstScene& {
    if (!*scene) scene->emplace();
    return **scene;
  };
  auto models = [firstScene] {
    const FirstScene& s = firstScene();
    std::vector<viewer::PrestartBytes> files;
    // The backdrop first: the scene driver loads it before the device.
    const std::vector<ShowcaseCatalogEntry> backdrops = s.catalog.ofKind(ShowcaseAssetKind::backdrop);
    if (!backdrops.empty()) files.push_back(bundledFile(*s.bundle, s.catalog, backdrops.front().id));
    files.push_back(bundledFile(*s.bundle, s.catalog, kShowcaseStarterDevice));
    std::erase(files, nullptr);
    return files;
  };
  auto environments = [firstScene] {
    const FirstScene& s = firstScene();
    std::vector<viewer::PrestartBytes> files{bundledFile(*s.bundle, s.catalog, kShowcaseStarterEnvironment)};
    std::erase(files, nullptr);
    return files;
  };
  return viewer::CorvaneViewPluginImpl::prestartEngine(driverPlatform, sharedContext, models, environments);
}

}  // namespace kestrune
