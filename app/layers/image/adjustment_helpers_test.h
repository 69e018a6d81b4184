/*
 * Builds the inputs that the adjustment tests share: parsed JSON, complete adjustment sets, and
 * immutable shared sub-models. A test names only the fields it cares about, and make turns them
 * into a set; share wraps the nested models that a set holds by pointer.
 */
#pragma once
// Helpers shared by the adjustment tests.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/image/image_adjustments.h"
#include "toolkit/core/json_text.h"

namespace kestrune::adjustment_test {

using Json = nlohmann::ordered_json;

inline Json parse(const char* text) { return toolkit::parseJsonText<Json>(text); }

// The keys of an object in their stored order.
inline std::vector<std::string> keysOf(const Json& object) {
  // Json is the ordered variant, so the result shows the order in which keys were inserted and can
  // be compared with an expected write order.
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Taking the fields by value lets a test pass a braced list with named fields; the rest keep their
// defaults.
inline ImageAdjustmentsPtr make(ImageAdjustmentFields fields) {
  return ImageAdjustments::create(std::move(fields));
}

// A shared sub-model built from its fields.
template <typename T, typename... Args>
std::shared_ptr<const T> share(Args&&... args) {
  // Brace initialisation lets an aggregate be built from its members in order, while a single
  // finished T is simply copied or moved in.
  return std::make_shared<const T>(T{std::forward<Args>(args)...});
}

// Every block of the adjustment kernel on at once, each at a moderate amount; the LUT is
// whatever image the caller binds.
inline ImageAdjustmentFields everyAdjustmentBlock() {
  // One non-zero entry is enough to make a mixer or selective colour count as non-neutral.
  ColorMixer mixer;
  mixer.h[0] = 0.2;
  mixer.s[4] = -0.3;
  mixer.l[5] = 0.2;
  SelectiveColor selective;
  selective.c[0] = 0.3;
  selective.k[7] = 0.1;
  ToneCurves curves;
  curves.rgb = ToneCurve{{{0, 0.05}, {0.5, 0.55}, {1, 0.95}}};
  // Named initialisers must follow the declaration order of ImageAdjustmentFields, so a new field
  // has to be inserted at its place and not appended.
  return {.brightness = 0.05, .contrast = 0.2, .saturation = 0.2, .hueShift = 5, .temperature = 0.1, .tint = 0.05,
          .exposure = 0.3, .highlights = -0.2, .shadows = 0.3, .whites = 0.1, .blacks = -0.1, .sharpness = 0.4,
          .vignette = 0.4, .grainIntensity = 0.2, .grainSize = 1.5, .grainRoughness = 0.5, .chromaticAberration = 0.5,
          .bokehRadius = 0.6, .lutId = "test", .lutIntensity = 0.6, .toneCurves = share<ToneCurves>(curves),
          .hsl = share<ColorMixer>(mixer), .selectiveColor = share<SelectiveColor>(selective), .vibrance = 0.3,
          .clarity = 0.3, .texture = 0.2, .dehaze = 0.2, .invert = 0.05, .posterizeLevels = 64,
          .gradientMap =
              share<GradientMap>(GradientMap{{{0, Color::fromArgb(0xFF102040)}, {1, Color::fromArgb(0xFFFFE0C0)}}, 0.2}),
          .splitTone = share<SplitTone>(SplitTone{.s = Color::fromArgb(0xFF4060A0), .strength = 0.4}),
          .channelMixer = share<ChannelMixer>(ChannelMixer{{0.9, 0.1, 0, 0, 1, 0, 0, 0.1, 0.9}}),
          .blackWhite = share<BlackWhiteMix>(BlackWhiteMix{.amount = 0.2}),
          .calibration = share<CameraCalibration>(CameraCalibration{.rH = 0.2, .shadowTint = 0.1}),
          .colorOverlay = share<ColorOverlay>(ColorOverlay{.opacity = 0.2})};
}

}  // namespace kestrune::adjustment_test
