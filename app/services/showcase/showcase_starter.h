#pragma once
// The first content of a new showcase: a template move on a timeline whose backdrop
// colour is taken from the app icon and whose device rests on the floor, and the
// gradient that replaces that seeded colour once the screen shows a picture.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/core/fill_style.h"
#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

// The device and the environment of every new showcase.
inline constexpr const char* kShowcaseStarterDevice = "phone_island";
inline constexpr const char* kShowcaseStarterEnvironment = "env_daylight";

ShowcaseTimeline showcaseStarterTimeline(std::uint32_t seed, const std::string& deviceId,
                                         const ShowcasePoseKey& restPose, double deviceScale);

// The laptop is lifted or lowered so that its lowest point rests on the floor; every
// other device keeps the zero pose.
ShowcasePoseKey showcaseRestPose(const ShowcaseCatalogEntry* entry, std::optional<double> floorY);

// `pixels` are straight (not premultiplied) RGBA, four bytes a pixel. The opaque colour
// of the most saturated large region, or ShowcaseBackdropKey::kDefaultColor when the
// picture has no opaque colourful pixel.
std::uint32_t showcaseBackdropFromIcon(std::span<const std::uint8_t> pixels);
// A diagonal gradient from the picture's colour to a darker shade; null when the
// picture has no colour to take.
std::shared_ptr<const GradientFill> showcaseBackdropFromScreen(std::span<const std::uint8_t> pixels);

// The backdrop is still exactly the colour the starter seeded.
bool showcaseBackdropIsSeed(const ShowcaseTimeline& timeline);

}  // namespace kestrune
