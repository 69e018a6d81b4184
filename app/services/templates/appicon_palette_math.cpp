/*
 * Holds the colour arithmetic behind the looks: HSL adjustments, seeded variation, gradient
 * construction, edits to whole fills and the choice of a brand palette. The HSL helpers keep
 * alpha, and those that change saturation or lightness clamp it to 0..1. The fill edits build a
 * new fill for the types they handle and otherwise return the pointer they were given. hueJitter
 * and range each draw one number from the generator, so adding, dropping or reordering calls
 * changes what a seed produces afterwards.
 */
#include "app/services/templates/appicon_palette_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/core/color/hsl_color.h"
#include "app/services/color/color_conversions.h"
#include "app/services/color/color_harmony.h"

namespace kestrune {

namespace {

constexpr std::uint32_t kDefaultPrimary = 0xFF6D5BFFu;
// Measured against a sum over three channels, so it runs from 0 to 765. A difference of 20 in each
// channel gives 60 and already counts as distinct.
constexpr int kDistinctDistance = 60;

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// Blends alpha along with the colour channels; a caller that wants the old alpha has to restore
// it.
Color lerp(const Color& a, const Color& b, double t) {
  return Color{a.a + (b.a - a.a) * t, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double lightnessOf(const Color& c) { return HslColor::fromColor(c).l; }

// The sum of the 8-bit red, green and blue differences of two colours.
int colorDistance(const Color& a, const Color& b) {
  return std::abs(ColorConversions::red(a) - ColorConversions::red(b)) +
         std::abs(ColorConversions::green(a) - ColorConversions::green(b)) +
         std::abs(ColorConversions::blue(a) - ColorConversions::blue(b));
}

}  // namespace

Color withL(const Color& color, double lightness) {
  HslColor hsl = HslColor::fromColor(color);
  hsl.l = unit(lightness);
  return hsl.toColor(color.a);
}

Color withS(const Color& color, double saturation) {
  HslColor hsl = HslColor::fromColor(color);
  hsl.s = unit(saturation);
  return hsl.toColor(color.a);
}

Color scaleS(const Color& color, double k) {
  HslColor hsl = HslColor::fromColor(color);
  hsl.s = unit(hsl.s * k);
  return hsl.toColor(color.a);
}

Color pastelOf(const Color& color, double lightness) { return withL(scaleS(color, 0.4), lightness); }

Color hueJitter(const Color& color, SeededRandom& random, double degrees) {
  const double u = random.nextDouble();
  HslColor hsl = HslColor::fromColor(color);
  // Maps u from 0..1 to a shift of -degrees..degrees. With hue 350, 30 degrees and u = 0.9 the
  // shift is 24, and 374 wraps to 14. fmod keeps the sign, so hue 10 shifted by -30 gives -20, and
  // the next line makes it 340.
  double h = std::fmod(hsl.h + (2 * u - 1) * degrees, 360.0);
  if (h < 0) h += 360;
  if (h >= 360) h = 0;  // a tiny negative remainder rounds up to 360
  hsl.h = h;
  return hsl.toColor(color.a);
}

double range(SeededRandom& random, double a, double b) {
  const double u = random.nextDouble();
  return a + u * (b - a);
}

std::vector<GradientStop> evenStops(const std::vector<Color>& colors) {
  std::vector<GradientStop> stops;
  stops.reserve(colors.size());
  const std::size_t n = colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A single colour goes to 0, which avoids dividing by zero; three colours land on 0, 0.5 and
    // 1. An empty list yields no stops.
    stops.push_back(GradientStop{colors[i], n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1)});
  }
  return stops;
}

std::shared_ptr<const GradientFill> linearFill(const std::vector<Color>& colors, double angle) {
  return std::make_shared<const GradientFill>(GradientType::linear, evenStops(colors), angle, FillPoint{0.5, 0.5}, 0.5);
}

std::shared_ptr<const GradientFill> radialFill(const std::vector<Color>& colors, FillPoint center, double radius) {
  return std::make_shared<const GradientFill>(GradientType::radial, evenStops(colors), std::numbers::pi / 2, center,
                                              radius);
}

FillStylePtr shiftFillLightness(const FillStylePtr& fill, double delta) {
  const auto shift = [delta](const Color& c) { return withL(c, lightnessOf(c) + delta); };
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) {
    return std::make_shared<const SolidFill>(shift(solid->color));
  }
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) {
    std::vector<GradientStop> stops = gradient->stops;
    for (GradientStop& stop : stops) stop.color = shift(stop.color);
    return std::make_shared<const GradientFill>(gradient->copyWith({.stops = std::move(stops)}));
  }
  return fill;
}

// Pulls each stop a quarter of the way to the plain average of the stops, ignoring their
// positions. Red values 0.2 and 0.8 average 0.5 and become 0.275 and 0.725. The check for no stops
// also guards the division below.
FillStylePtr contractFillSpread(const FillStylePtr& fill) {
  const auto* gradient = dynamic_cast<const GradientFill*>(fill.get());
  if (gradient == nullptr || gradient->stops.empty()) return fill;
  Color mean{1.0, 0.0, 0.0, 0.0};
  for (const GradientStop& stop : gradient->stops) {
    mean.r += stop.color.r;
    mean.g += stop.color.g;
    mean.b += stop.color.b;
  }
  const double n = static_cast<double>(gradient->stops.size());
  mean.r /= n;
  mean.g /= n;
  mean.b /= n;
  std::vector<GradientStop> stops = gradient->stops;
  // The mean carries alpha 1, which lerp would mix in, so each stop's own alpha is put back.
  for (GradientStop& stop : stops) stop.color = lerp(stop.color, mean, 0.25).withAlpha(stop.color.a);
  return std::make_shared<const GradientFill>(gradient->copyWith({.stops = std::move(stops)}));
}

// Input order decides: the first colour that passes a test wins, not the best one. The pointers
// refer into the given vector, so their colours are copied into the palette before returning.
BrandPalette BrandPalette::normalize(const std::vector<Color>& colors) {
  const auto firstWhere = [&colors](auto&& test) -> const Color* {
    for (const Color& c : colors) {
      if (test(HslColor::fromColor(c))) return &c;
    }
    return nullptr;
  };
  // Prefers a clearly coloured, mid-light entry, then anything not close to black or white, then
  // simply the first colour. The default is used only for an empty list.
  const Color* chosen = firstWhere([](const HslColor& h) { return h.s >= 0.15 && h.l >= 0.15 && h.l <= 0.85; });
  if (chosen == nullptr) chosen = firstWhere([](const HslColor& h) { return h.l >= 0.08 && h.l <= 0.95; });
  if (chosen == nullptr && !colors.empty()) chosen = &colors.front();
  const Color primary = chosen != nullptr ? *chosen : Color::fromArgb(kDefaultPrimary);

  BrandPalette palette{primary, primary, primary, false};
  const Color* secondary = nullptr;
  const Color* accent = nullptr;
  double accentSaturation = 0;
  for (const Color& c : colors) {
    // Skips the primary itself, at distance 0, along with its near duplicates.
    if (colorDistance(c, primary) < kDistinctDistance) continue;
    if (secondary == nullptr) secondary = &c;
    const double s = HslColor::fromColor(c).s;
    // The secondary is the first distinct colour, the accent the most saturated one, and a tie
    // keeps the earlier. With a single distinct colour both are the same.
    if (accent == nullptr || s > accentSaturation) {
      accent = &c;
      accentSaturation = s;
    }
  }
  if (secondary != nullptr) {
    palette.secondary = *secondary;
  } else {
    // Runs only when no colour was distinct, and then the accent is missing too, so a set
    // secondaryDerived means both were computed from the primary.
    palette.secondary = ColorHarmony::analogous(primary).back();
    palette.secondaryDerived = true;
  }
  palette.accent = accent != nullptr ? *accent : ColorHarmony::complementary(primary)[1];
  return palette;
}

}  // namespace kestrune
