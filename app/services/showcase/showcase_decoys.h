#pragma once
// The apps around the user's icon on a showcase home screen: the four decoy styles derived
// from the built-in decoy set (recoloured in OKLCH, each built once), the user's decoy
// pictures placed in the free slots nearest to the icon, blanks for what is left, and the
// square crop and default label of a decoy picture.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/constants/app_icon_device_scene.h"
#include "app/core/constants/home_screen_art.h"
#include "app/services/showcase/showcase_screen_look.h"
#include "app/services/showcase/showcase_settings.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

using ShowcaseColourFunction = std::function<std::uint32_t(std::uint32_t argb)>;

// The style's set; the same object on every call.
const HomeScreenAppSet& showcaseDecoyAppsFor(ShowcaseDecoyStyle style);
HomeScreenAppSet showcaseDecoyAppsWith(ShowcaseDecoyStyle style, const AppIconDeviceScene& scene,
                                       const std::vector<ShowcaseDecoyImage>& images,
                                       const std::optional<std::vector<HomeScreenApp>>& dockApps = std::nullopt,
                                       const std::optional<std::vector<HomeScreenApp>>& gridApps = std::nullopt);
// The centred square of the image, unscaled.
QCoro::Task<toolkit::Image> showcaseSquareDecoyImage(toolkit::Image image);
// The file name without folders and without its last extension (kept when the only dot
// starts the name).
std::string showcaseDecoyLabel(const std::string& path);

HomeScreenAppSet _recolour(const ShowcaseColourFunction& mark, const ShowcaseColourFunction& plate);
AppPlatePtr _plate(const AppPlatePtr& plate, const ShowcaseColourFunction& f);
LayeredArt _art(const LayeredArt& art, const ShowcaseColourFunction& f);
FillStylePtr _fill(const FillStylePtr& fill, const ShowcaseColourFunction& f);
std::uint32_t greyOf(std::uint32_t argb);
std::uint32_t lightMarkOf(std::uint32_t argb);
std::uint32_t _darkPlate(std::uint32_t argb);
// The empty placeholder that keeps a slot and paints nothing.
HomeScreenApp showcaseBlankApp();

}  // namespace kestrune
