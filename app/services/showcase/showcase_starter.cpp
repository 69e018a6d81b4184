/*
 * Puts together the first timeline of a showcase and decides its backdrop colour. The timeline is
 * base settings plus one backdrop key, over which a library template lays its motion. The colour
 * comes from grouping an image's opaque, vivid pixels by similar shade, and the screen gradient
 * reuses the same search. The seed is written twice, to the settings and to the key at 0 ms, and
 * the seed check compares the two to tell whether the backdrop was edited.
 */
#include "app/services/showcase/showcase_starter.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <vector>

#include "app/services/showcase/showcase_template_library.h"

namespace kestrune {

ShowcaseTimeline showcaseStarterTimeline(std::uint32_t seed, const std::string& deviceId,
                                         const ShowcasePoseKey& restPose, double deviceScale) {
  // Built field by field: copyWith carries seedBackdrop over and could not set it.
  ShowcaseSettings s;
  // A base value only: the tests expect the template's own length in the result, 6500 for the dock
  // move and 7500 for the laptop one.
  s.durationMs = 6000;
  s.fps = 30;
  s.aspect = ShowcaseAspect::landscape16x9;
  s.deviceId = deviceId;
  s.environmentId = kShowcaseStarterEnvironment;
  s.environmentRotationDeg = 0;
  s.environmentIntensity = 1;
  s.cameraMode = ShowcaseCameraMode::orbit;
  s.backdropMode = ShowcaseBackdropMode::studio;
  s.screen = AppIconScreen{};
  s.outerScreen = AppIconScreen{};
  s.iconPlacement = ShowcaseIconPlacement{};
  s.decoyStyle = ShowcaseDecoyStyle::colourful;
  s.foldThroughGlass = false;
  s.keyboardBacklight = 0;
  s.blurMode = ShowcaseBlurMode::region;
  s.seedBackdrop = seed;

  ShowcaseTimeline seeded;
  seeded.settings = s;
  seeded.backdrop = {{0, ShowcaseBackdropKey{seed}, ShowcaseEasing::ease()}};

  const std::string templateId = deviceId == "macbook_pro" ? "macbook_desk_orbit" : "dock_push_in";
  const auto library = showcaseTemplateLibrary();
  const ShowcaseTemplateCatalog catalog{library};
  const ShowcaseTemplate* tpl = catalog[templateId];
  // Both ids are entries of the built-in library.
  return showcaseApplyTemplate(seeded, *tpl, restPose, deviceScale);
}

ShowcasePoseKey showcaseRestPose(const ShowcaseCatalogEntry* entry, std::optional<double> floorY) {
  // Any missing piece gives the zero pose: no entry, another scene, no floor height or no bounds.
  if (!entry || entry->scene != std::optional<std::string>("mac") || !floorY || !entry->bounds) return {};
  ShowcasePoseKey pose;
  // With the floor at -0.5 and a lowest point of -0.62 the device is raised by 0.12.
  pose.y = *floorY - entry->bounds->min.y;
  return pose;
}

std::uint32_t showcaseBackdropFromIcon(std::span<const std::uint8_t> pixels) {
  // Buckets of the top four bits of each channel, remembered in the order first met so
  // that a tie goes to the colour that appears first.
  struct Bucket {
    double weight = 0;
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
  };
  // Four bits for each of three channels give 16 * 16 * 16 = 4096 keys, one slot each.
  std::vector<Bucket> buckets(4096);
  std::vector<int> order;
  // Adding 3 to i, rather than taking 3 from the size, keeps an empty span from wrapping round.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
    if (a <= 199) continue;
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx <= 39 || mx - mn <= 39) continue;  // too dark or too grey
    // Red 200, green 100 and blue 40 give 0xC00 | 0x60 | 0x2 = 0xC62.
    const int key = ((r >> 4) << 8) | (g & 0xF0) | (b >> 4);
    Bucket& bucket = buckets[static_cast<std::size_t>(key)];
    // Has to run before n is raised, or the key would never be listed.
    if (bucket.n == 0) order.push_back(key);
    bucket.weight += (mx - mn) / 255.0;
    bucket.r += static_cast<std::uint64_t>(r);
    bucket.g += static_cast<std::uint64_t>(g);
    bucket.b += static_cast<std::uint64_t>(b);
    bucket.n += 1;
  }
  if (order.empty()) return ShowcaseBackdropKey::kDefaultColor;
  const Bucket* best = nullptr;
  for (int key : order) {
    const Bucket& bucket = buckets[static_cast<std::size_t>(key)];
    if (!best || bucket.weight > best->weight) best = &bucket;
  }
  // A listed bucket holds at least one pixel, so n is not zero here.
  const auto r = static_cast<std::uint32_t>(best->r / best->n);
  const auto g = static_cast<std::uint32_t>(best->g / best->n);
  const auto b = static_cast<std::uint32_t>(best->b / best->n);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::shared_ptr<const GradientFill> showcaseBackdropFromScreen(std::span<const std::uint8_t> pixels) {
  const std::uint32_t c = showcaseBackdropFromIcon(pixels);
  // The default cannot be a picked colour: the bucket of 0xFFE8E4DC, the value the tests expect,
  // covers 224 to 239 in red and green and 208 to 223 in blue, a spread of at most 31, which the
  // filter rejects.
  if (c == ShowcaseBackdropKey::kDefaultColor) return nullptr;
  const Color from = Color::fromArgb(c);
  // 45 % of the way towards opaque black.
  const Color to{1.0, from.r * 0.55, from.g * 0.55, from.b * 0.55};
  return std::make_shared<const GradientFill>(GradientType::linear,
                                              std::vector<GradientStop>{{from, 0}, {to, 1}},
                                              std::numbers::pi / 4, FillPoint{0.5, 0.5}, 0.5);
}

bool showcaseBackdropIsSeed(const ShowcaseTimeline& timeline) {
  const ShowcaseSettings& s = timeline.settings;
  return s.seedBackdrop && !s.backdropGradient && !s.backdropImage && s.backdropMode == ShowcaseBackdropMode::studio &&
         timeline.backdrop.size() == 1 && timeline.backdrop.front().tMs == 0 &&
         timeline.backdrop.front().value.color == *s.seedBackdrop;
}

}  // namespace kestrune
