#include "app/services/adjustment/auto_tone.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kestrune {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// `count` copies of each premultiplied pixel, in order, as one row.
AutoToneRequest requestOf(const std::vector<std::pair<int, Rgba>>& runs, bool perChannel, bool neutralize) {
  AutoToneRequest r;
  for (const auto& [count, px] : runs) {
    for (int i = 0; i < count; ++i) r.pixels.insert(r.pixels.end(), px.begin(), px.end());
  }
  r.width = static_cast<int>(r.pixels.size() / 4);
  r.height = 1;
  r.perChannel = perChannel;
  r.neutralize = neutralize;
  return r;
}

Rgba pixelAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return {bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]};
}

struct Mode {
  const char* name;
  bool perChannel;
  bool neutralize;
};
constexpr Mode kModes[] = {{"tone", true, false}, {"contrast", false, false}, {"color", true, true}};

TEST(AutoTone, TransparentImageComesBackUnchanged) {
  for (const Mode& m : kModes) {
    // Colour bytes under alpha 0 are not touched either: no weight means a plain copy.
    const AutoToneRequest r = requestOf({{20, {0, 0, 0, 0}}, {5, {7, 9, 11, 0}}}, m.perChannel, m.neutralize);
    EXPECT_EQ(computeAutoToneRgba(r), r.pixels) << m.name;
  }
}

TEST(AutoTone, StretchedOrFlatImagesKeepTheirValues) {
  // More than 0.25 % of the pixels at 0 and at 255 in every channel: limits 0 and 255.
  const std::vector<std::pair<int, Rgba>> stretched = {
      {10, {0, 0, 0, 255}}, {300, {90, 140, 30, 255}}, {10, {255, 255, 255, 255}}, {200, {12, 250, 199, 255}}};
  for (const Mode& m : {kModes[0], kModes[1]}) {
    const AutoToneRequest r = requestOf(stretched, m.perChannel, m.neutralize);
    EXPECT_EQ(computeAutoToneRgba(r), r.pixels) << m.name;
  }
  // Every value 128: low and high limits meet, values stay, and in colour mode the means agree.
  for (const Mode& m : kModes) {
    const AutoToneRequest r = requestOf({{64, {128, 128, 128, 255}}}, m.perChannel, m.neutralize);
    EXPECT_EQ(computeAutoToneRgba(r), r.pixels) << m.name;
  }
}

TEST(AutoTone, ContrastStretchesTheSummedChannels) {
  // Summed limits 50 and 150 (each far above the clip): s(k) = (k - 50) x 255 / 100.
  const AutoToneRequest r = requestOf({{500, {50, 100, 150, 255}}, {500, {150, 100, 50, 255}}}, false, false);
  const std::vector<std::uint8_t> out = computeAutoToneRgba(r);
  EXPECT_EQ(pixelAt(out, 0), (Rgba{0, 128, 255, 255}));
  EXPECT_EQ(pixelAt(out, 999), (Rgba{255, 128, 0, 255}));
}

TEST(AutoTone, ColorGainsStayWithinTheirLimits) {
  // Red mostly 255, green mostly 0, blue half and half: means 252.45, 2.55 and 127.5 meet at
  // 127.5, so red wants 0.505 (held at 0.7) and green 50 (held at 1.4); blue keeps 1.
  const AutoToneRequest r = requestOf({{10, {0, 255, 0, 255}}, {490, {255, 0, 0, 255}}, {500, {255, 0, 255, 255}}},
                                      true, true);
  const std::vector<std::uint8_t> out = computeAutoToneRgba(r);
  EXPECT_EQ(pixelAt(out, 0), (Rgba{0, 255, 0, 255}));        // 255 x 1.4 clamped
  EXPECT_EQ(pixelAt(out, 10), (Rgba{179, 0, 0, 255}));       // round(178.5) away from zero
  EXPECT_EQ(pixelAt(out, 999), (Rgba{179, 0, 255, 255}));
  // A channel whose stretched mean is 0 keeps gain 1 and its zeros.
  const AutoToneRequest dark = requestOf({{500, {200, 0, 50, 255}}, {500, {100, 0, 50, 255}}}, true, true);
  const std::vector<std::uint8_t> darkOut = computeAutoToneRgba(dark);
  // Red stretches 100..200 to 0..255 (mean 127.5), blue stays 50 (limits meet): m = 59.17,
  // red's gain 0.46 is held at 0.7, blue's 1.18 is kept.
  EXPECT_EQ(pixelAt(darkOut, 0), (Rgba{179, 0, 59, 255}));
  EXPECT_EQ(pixelAt(darkOut, 999), (Rgba{0, 0, 59, 255}));
}

TEST(AutoTone, HalfTransparentPixelsStretchTheirStraightValues) {
  // The alpha-128 pixel stores 50, straight (50 x 255 + 64) / 128 = 100; stretched by 50..150
  // to 127.5 -> 128, stored again as (128 x 128 + 127) / 255 = 64.
  const AutoToneRequest r =
      requestOf({{500, {50, 50, 50, 255}}, {500, {150, 150, 150, 255}}, {1, {50, 50, 50, 128}}, {1, {3, 4, 5, 0}}},
                false, false);
  const std::vector<std::uint8_t> out = computeAutoToneRgba(r);
  EXPECT_EQ(pixelAt(out, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixelAt(out, 500), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixelAt(out, 1000), (Rgba{64, 64, 64, 128}));
  EXPECT_EQ(pixelAt(out, 1001), (Rgba{0, 0, 0, 0}));
}

TEST(AutoTone, TailsFindTheFirstBinsPastTheClip) {
  AutoToneHistogram h{};
  EXPECT_EQ(histogramTails(h, 0), std::make_pair(0, 255));
  h[3] = 5;
  h[10] = 6;
  h[200] = 4;
  h[250] = 2;
  EXPECT_EQ(histogramTails(h, 5), std::make_pair(10, 200));  // running sums must exceed the clip
  EXPECT_EQ(histogramTails(h, 4.5), std::make_pair(3, 200));
  EXPECT_EQ(histogramTails(h, 100), std::make_pair(0, 255));
}

TEST(AutoTone, LargeImagesWeighEveryPixel) {
  // 4200 x 4100 opaque pixels weigh more than 32 bits hold. 0.2 % of them at 0 stay under the
  // clip, so the limits meet at 200 and nothing changes.
  AutoToneRequest r;
  r.width = 4200;
  r.height = 4100;
  const std::size_t count = static_cast<std::size_t>(r.width) * r.height;
  r.pixels.assign(count * 4, 200);
  for (std::size_t i = 0; i < count; ++i) r.pixels[i * 4 + 3] = 255;
  for (std::size_t i = 0; i < count / 500; ++i) r.pixels[i * 4] = r.pixels[i * 4 + 1] = r.pixels[i * 4 + 2] = 0;
  r.perChannel = true;
  const std::vector<std::uint8_t> out = computeAutoToneRgba(r);
  EXPECT_EQ(pixelAt(out, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixelAt(out, count - 1), (Rgba{200, 200, 200, 255}));
}

}  // namespace
}  // namespace kestrune
