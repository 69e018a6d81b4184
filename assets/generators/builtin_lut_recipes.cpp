#include "builtin_lut_recipes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace builtin_luts {

namespace {

// Building blocks, each a plain colour operation on 0..1 channels.

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
Rgb clamp01(Rgb c) { return {clamp01(c.r), clamp01(c.g), clamp01(c.b)}; }
double luma(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// Warmer for k > 0: red up, blue down by k.
Rgb temperature(Rgb c, double k) { return clamp01({c.r + k, c.g, c.b - k}); }
// Towards magenta for k > 0: green down by k, red and blue up by half of it.
Rgb tint(Rgb c, double k) { return clamp01({c.r + k / 2, c.g - k, c.b + k / 2}); }
// Saturation about the luminance: s = -1 is grey, s > 0 more colourful.
Rgb saturate(Rgb c, double s) {
  const double y = luma(c);
  return clamp01({y + (c.r - y) * (1 + s), y + (c.g - y) * (1 + s), y + (c.b - y) * (1 + s)});
}
// An S-curve on every channel: 0 none, 1 the full smoothstep; negative flattens towards grey.
double sCurve(double v, double amount) {
  const double s = v * v * (3 - 2 * v);
  return amount >= 0 ? v + (s - v) * amount : v + (0.5 - v) * -amount * 0.5;
}
Rgb contrast(Rgb c, double amount) { return clamp01({sCurve(c.r, amount), sCurve(c.g, amount), sCurve(c.b, amount)}); }
// Raised blacks and lowered whites: the output runs from `black` to `white`.
Rgb fade(Rgb c, double black, double white = 1) {
  auto f = [&](double v) { return black + v * (white - black); };
  return {f(c.r), f(c.g), f(c.b)};
}
// A midtone gamma: g > 1 brightens the midtones.
Rgb gamma(Rgb c, double g) { return {std::pow(c.r, 1 / g), std::pow(c.g, 1 / g), std::pow(c.b, 1 / g)}; }
// Per channel gains.
Rgb gains(Rgb c, double r, double g, double b) { return clamp01({c.r * r, c.g * g, c.b * b}); }
// Shadows pushed towards one colour and highlights towards another (both as offsets from
// mid grey), weighted by how dark or light the pixel is.
Rgb splitTone(Rgb c, Rgb shadow, Rgb highlight, double amount) {
  const double y = luma(c);
  const double ws = (1 - y) * (1 - y), wh = y * y;
  auto tone = [&](double v, double s, double h) { return v + ((s - 0.5) * ws + (h - 0.5) * wh) * amount; };
  return clamp01({tone(c.r, shadow.r, highlight.r), tone(c.g, shadow.g, highlight.g), tone(c.b, shadow.b, highlight.b)});
}
// Grey of the weights.
Rgb mono(Rgb c, double wr, double wg, double wb) {
  const double y = clamp01(c.r * wr + c.g * wg + c.b * wb);
  return {y, y, y};
}

// Each recipe applies its blocks in the order written.
const std::map<std::string, Recipe, std::less<>>& recipes() {
  static const std::map<std::string, Recipe, std::less<>> table{
      // basic
      {"warm", [](Rgb c) { return saturate(temperature(c, 0.06), 0.05); }},
      {"cool", [](Rgb c) { return saturate(temperature(c, -0.06), 0.02); }},
      {"rosy", [](Rgb c) { return saturate(gains(tint(c, 0.05), 1.03, 1, 1), 0.05); }},
      {"golden",
       [](Rgb c) { return contrast(splitTone(temperature(c, 0.04), {0.5, 0.45, 0.4}, {1, 0.85, 0.4}, 0.2), 0.1); }},
      {"forest", [](Rgb c) { return saturate(splitTone(gains(c, 0.96, 1.06, 0.98), {0.35, 0.55, 0.5}, {0.55, 0.6, 0.45}, 0.15), -0.05); }},
      // film
      {"cinematic_teal",
       [](Rgb c) { return contrast(splitTone(c, {0.1, 0.5, 0.55}, {1, 0.7, 0.4}, 0.35), 0.15); }},
      {"film_noir", [](Rgb c) { return fade(contrast(mono(c, 0.3, 0.59, 0.11), 0.5), 0.02, 0.98); }},
      {"warm_print", [](Rgb c) { return saturate(contrast(fade(temperature(c, 0.04), 0.06, 0.97), 0.1), -0.1); }},
      {"vivid_slide", [](Rgb c) { return contrast(saturate(splitTone(c, {0.45, 0.5, 0.6}, {0.5, 0.5, 0.5}, 0.1), 0.35), 0.25); }},
      // portrait
      {"porcelain", [](Rgb c) { return splitTone(gamma(fade(saturate(c, -0.2), 0.04), 1.08), {0.5, 0.5, 0.5}, {0.45, 0.5, 0.58}, 0.1); }},
      {"peach_glow", [](Rgb c) { return saturate(fade(splitTone(c, {0.55, 0.48, 0.45}, {1, 0.8, 0.65}, 0.2), 0.03), -0.05); }},
      {"honey_light", [](Rgb c) { return splitTone(gamma(temperature(c, 0.05), 1.1), {0.5, 0.45, 0.4}, {1, 0.8, 0.45}, 0.15); }},
      // food
      {"appetize", [](Rgb c) { return contrast(temperature(saturate(c, 0.2), 0.03), 0.1); }},
      {"fresh_green", [](Rgb c) { return gamma(saturate(gains(c, 0.98, 1.05, 0.98), 0.15), 1.05); }},
      // mood
      {"melancholy", [](Rgb c) { return contrast(fade(temperature(saturate(c, -0.35), -0.04), 0.05), -0.1); }},
      {"sunset_blaze",
       [](Rgb c) { return saturate(splitTone(temperature(c, 0.1), {0.55, 0.35, 0.6}, {1, 0.6, 0.3}, 0.3), 0.15); }},
      {"ocean_calm", [](Rgb c) { return fade(saturate(gains(temperature(c, -0.08), 1, 1.02, 1), -0.05), 0.02); }},
      {"twilight", [](Rgb c) { return contrast(splitTone(c, {0.3, 0.35, 0.7}, {0.8, 0.55, 0.7}, 0.3), 0.1); }},
      // vintage
      {"vintage",
       [](Rgb c) { return splitTone(temperature(saturate(fade(c, 0.08, 0.95), -0.25), 0.04), {0.5, 0.5, 0.5}, {0.8, 0.75, 0.45}, 0.15); }},
      {"retro_70s",
       [](Rgb c) {
         const Rgb warm = temperature(c, 0.07);
         return saturate({warm.r * 0.92 + 0.06, warm.g, 0.1 + warm.b * 0.8}, -0.1);
       }},
      {"faded_memory", [](Rgb c) { return saturate(contrast(fade(c, 0.12, 0.94), -0.1), -0.3); }},
      {"instant_film",
       [](Rgb c) { return saturate(contrast(splitTone(fade(c, 0.05), {0.4, 0.55, 0.55}, {0.8, 0.7, 0.5}, 0.2), 0.1), -0.1); }},
      // artistic
      {"high_contrast", [](Rgb c) { return contrast(c, 0.6); }},
      {"pastel_dream", [](Rgb c) { return tint(fade(saturate(c, -0.3), 0.15), 0.02); }},
      // black and white
      {"bw", [](Rgb c) { return mono(c, 0.2126, 0.7152, 0.0722); }},
  };
  return table;
}

}  // namespace

std::optional<Recipe> recipeFor(std::string_view id) {
  const auto& table = recipes();
  const auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::vector<std::uint8_t> cubePixels(const Recipe& recipe) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kSide) * kSide * 4);
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int tile = (y / kLevels) * kTilesPerRow + x / kLevels;
      const Rgb in{(x % kLevels) / double(kLevels - 1), (y % kLevels) / double(kLevels - 1), tile / double(kLevels - 1)};
      const Rgb out = recipe(in);
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kSide + x) * 4];
      p[0] = byte(out.r);
      p[1] = byte(out.g);
      p[2] = byte(out.b);
      p[3] = 255;
    }
  }
  return px;
}

}  // namespace builtin_luts
