#pragma once
// The 3D scene for code outside the showcase screen: the registry of the mounted viewport,
// scene leases (the live viewport's driver, or a headless one of their own), the app icon
// that goes on the device screens, the starter backdrop colour drawn from that icon, and the
// screen builder that every scene driver paints its home screens with.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseViewport;

// The viewport on screen, or none. Set when a viewport starts; cleared only by that one.
class ShowcaseLiveSceneRegistry {
 public:
  static ShowcaseLiveSceneRegistry& instance();

  ShowcaseViewport* viewport() const { return viewport_; }
  void set(ShowcaseViewport* viewport);
  // Clears the field only while it still holds `viewport`.
  void clear(ShowcaseViewport* viewport);

  // `listener` hears every change of the viewport, after it; the id removes it again.
  int addListener(std::function<void()> listener);
  void removeListener(int id);

 private:
  ShowcaseLiveSceneRegistry() = default;
  void changed();
  ShowcaseViewport* viewport_ = nullptr;
  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 1;
};

// The showcase asset catalog once it has loaded; throws when its load failed.
QCoro::Task<ShowcaseAssetCatalog> showcaseCatalogWhenLoaded(toolkit::ProviderContainer& reader);

// The live viewport's driver (released by presenting its current shot again), else a new
// headless driver that the release disposes; none when no catalog or asset fetch is to be had.
QCoro::Task<std::optional<ShowcaseSceneLease>> showcaseSceneLease(toolkit::ProviderContainer& reader);

// The icon for the device screens, 1024 px: the showcase's own icon picture when it loads
// (else `onMissing` hears its path), otherwise the icon rendered from the active document.
QCoro::Task<toolkit::Image> renderShowcaseIcon(toolkit::ProviderContainer& reader,
                                               std::function<void(const std::string&)> onMissing = {});

// The starter backdrop colour of the icon (ARGB); 0xFFE8E4DC without pixels or on any error.
QCoro::Task<std::uint32_t> showcaseIconBackdrop(toolkit::ProviderContainer& reader);
inline constexpr std::uint32_t kShowcaseDefaultIconBackdrop = 0xFFE8E4DC;

// The home screens of scene drivers, painted with the reader's studio state and palette.
ShowcaseSceneDriver::ScreenBuilder showcaseScreenBuilder(toolkit::ProviderContainer& reader);
// Starts decoding the bundled pictures of an announced home screen (its app atlas and default
// wallpaper), for the build that follows once the icon is in.
ShowcaseSceneDriver::ScreenPrefetch showcaseScreenPrefetch();

}  // namespace kestrune
