#include "app/services/effects/bevel_shader.h"

#include <QCoreApplication>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/services/effects/effects_fixtures_test.h"

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/services/effects/bevel_field_cache.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using effects_testing::deliverPosted;
using effects_testing::LogLines;


// The bevel field of a 24 px square body at (12, 12) in a 48 px padded image.
toolkit::Image squareField() {
  std::vector<std::uint8_t> rgba(48 * 48 * 4, 0);
  for (int y = 12; y < 36; ++y)
    for (int x = 12; x < 36; ++x)
      for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 48 + x) * 4 + c] = 255;
  return toolkit::Image::fromPremultiplied(48, 48, bevelFieldRgba({std::move(rgba), 48, 48}));
}

BevelEmbossEffect bevelOf(BevelStyle style, BevelDirection direction, BevelTechnique technique = BevelTechnique::smooth) {
  return BevelEmbossEffect(EffectCommon{.id = "bevel"},
                           BevelEmbossFields{.style = style, .technique = technique, .direction = direction, .size = 5});
}

// Light from straight above the top edge (angle 90 degrees), 30 degrees high.
BevelLight lightFromTop() {
  const double altitude = 30 * std::numbers::pi / 180;
  return {0, -std::cos(altitude), std::sin(altitude)};
}

struct Amounts {
  double highlight, shadow;
};
Amounts amountsAt(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
  return {p[0] / 255.0, p[1] / 255.0};
}

class BevelShaderTest : public ::testing::Test {
 protected:
  BevelShader& shader = BevelShader::instance();
  BevelShaderTest() { shader.resetForTesting(); }
  ~BevelShaderTest() override { shader.resetForTesting(); }
  void load() {
    toolkit::testing::await(shader.preload());
    ASSERT_TRUE(shader.isLoaded());
  }
};

TEST_F(BevelShaderTest, TheSideFacingTheLightIsLitAndTheOtherShaded) {
  load();
  const toolkit::Image field = squareField();
  struct Case {
    BevelStyle style;
    BevelDirection direction;
    int topY, bottomY;  // rows on the slope at the top and the bottom edge
    bool topLit;
    std::pair<double, double> band{0, 0};  // the stroke band a stroke emboss raises
  };
  const Case cases[] = {
      {BevelStyle::inner, BevelDirection::up, 14, 33, true},   {BevelStyle::inner, BevelDirection::down, 14, 33, false},
      {BevelStyle::outer, BevelDirection::up, 9, 38, true},    {BevelStyle::outer, BevelDirection::down, 9, 38, false},
      {BevelStyle::emboss, BevelDirection::up, 12, 35, true},  {BevelStyle::pillow, BevelDirection::up, 13, 34, true},
      // An outside stroke of 4 raised as a ridge: its outer flanks face away from the body.
      {BevelStyle::strokeEmboss, BevelDirection::up, 9, 38, true, {0, 4}},
      {BevelStyle::strokeEmboss, BevelDirection::down, 9, 38, false, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " direction " << int(c.direction));
    const BevelEmbossEffect bevel = bevelOf(c.style, c.direction);
    const auto amounts = shader.renderAmounts(field, bevel, std::nullopt, lightFromTop(), std::nullopt, c.band, std::nullopt);
    ASSERT_TRUE(amounts);
    ASSERT_EQ(amounts->width(), 48);
    const Amounts top = amountsAt(*amounts, 24, c.topY), bottom = amountsAt(*amounts, 24, c.bottomY);
    const Amounts lit = c.topLit ? top : bottom, dark = c.topLit ? bottom : top;
    EXPECT_GT(lit.highlight, 0.25);
    EXPECT_LT(lit.shadow, 0.02);
    EXPECT_GT(dark.shadow, 0.25);
    EXPECT_LT(dark.highlight, 0.02);
    // The left and right edges run along the light: neither lit nor shaded much.
    const Amounts side = amountsAt(*amounts, c.topY, 24);
    EXPECT_LT(side.highlight, 0.1);
    const Amounts middle = amountsAt(*amounts, 24, 24);
    EXPECT_LT(middle.highlight + middle.shadow, 0.02);  // the flat top
  }
}

TEST_F(BevelShaderTest, WithoutTheProgramThereAreNoAmounts) {
  const BevelEmbossEffect bevel = bevelOf(BevelStyle::inner, BevelDirection::up);
  EXPECT_FALSE(shader.renderAmounts(squareField(), bevel, std::nullopt, lightFromTop(), std::nullopt, {0, 0}, std::nullopt));
}

TEST_F(BevelShaderTest, AFailedLoadIsLoggedOnceAndNeverRetried) {
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  int loads = 0;
  shader.resetForTesting([&loads]() -> toolkit::FragmentProgram {
    ++loads;
    throw toolkit::FragmentProgramError("no such program");
  });
  int told = 0;
  const std::size_t listening = shader.addListener([&] { ++told; });
  toolkit::testing::await(shader.preload());
  toolkit::testing::await(shader.preload());
  toolkit::Logger::setSink({});
  shader.removeListener(listening);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(shader.loadFailed());
  EXPECT_FALSE(shader.isLoaded());
  EXPECT_EQ(told, 0);
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.find("BevelShader: load failed: no such program") != std::string::npos; }),
            1);
}

// A probe in place of the kernel: pixel x shows float x as (value + 2) / 8 in red.
TOOLKIT_FRAGMENT_KERNEL(bevelUniformProbe, "test/bevel_uniform_probe.frag", 22, 4) {
  const int i = std::clamp(static_cast<int>(fragCoord.x), 0, 21);
  return {std::clamp((in.uniform(i) + 2.0f) / 8.0f, 0.0f, 1.0f), 0, 0, 1};
}

TEST_F(BevelShaderTest, FloatsFollowTheEffectInTheirOrder) {
  shader.resetForTesting([] { return toolkit::FragmentProgram::fromAsset("test/bevel_uniform_probe.frag"); });
  load();
  const toolkit::Image field = toolkit::Image::fromPremultiplied(22, 1, std::vector<std::uint8_t>(22 * 4, 255));
  BevelEmbossFields fields{.style = BevelStyle::pillow, .technique = BevelTechnique::chiselSoft, .depthPercent = 50,
                           .direction = BevelDirection::down, .size = 3, .glossFromLight = true,
                           .contour = BevelContour(false, std::nullopt, false, 0.25)};
  const BevelEmbossEffect bevel(EffectCommon{.id = "b"}, fields);
  const BevelTexturePlacement placement{field, {1.5, -0.5}, {2, 3}, -1};
  const auto out = shader.renderAmounts(field, bevel, std::nullopt, {0.5, -0.25, 0.75}, std::nullopt, {-1, 2}, placement);
  ASSERT_TRUE(out);
  auto floatAt = [&](int i) { return out->premultipliedData()[i * 4] / 255.0 * 8 - 2; };
  const double expected[22] = {22, 1, 3, 0.5, 3, 2, -1, 0.5, -0.25, 0.75, -1, 2, 0, 0, 0.25, 1, -1, 1.5, -0.5, 2, 3, 1};
  for (int i = 1; i < 22; ++i) EXPECT_NEAR(floatAt(i), expected[i], 0.04) << "float " << i;
  EXPECT_NEAR(floatAt(0), 6, 0.04);  // 22 is beyond the probe's range: clamped
}

TEST_F(BevelShaderTest, LookupTexturesDecodeLaterAndAtMostSixteenStay) {
  auto curve = [](int k) { return EffectContour({{0, 0}, {0.5, k / 40.0}, {1, 1}}); };
  EXPECT_FALSE(shader.lutFor(curve(0), false));  // a miss starts the decode
  EXPECT_FALSE(shader.lutReady(curve(0), false));
  deliverPosted();
  ASSERT_TRUE(shader.lutReady(curve(0), false));
  const auto strip = shader.lutFor(curve(0), false);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 256);
  EXPECT_EQ(strip->height(), 1);
  EXPECT_EQ(strip->premultipliedData()[128 * 4], curve(0).lut8()[128]);
  // Equal curves from other objects share the texture.
  EXPECT_TRUE(shader.lutReady(EffectContour({{0, 0}, {0.5, 0}, {1, 1}}, "another"), false));

  for (int k = 1; k < 16; ++k) shader.lutFor(curve(k), false);
  deliverPosted();
  EXPECT_EQ(shader.lutCount(), 16u);
  shader.lutFor(curve(0), false);  // touched: now the most recent
  shader.lutFor(curve(16), false);
  deliverPosted();
  EXPECT_EQ(shader.lutCount(), 16u);
  EXPECT_TRUE(shader.lutReady(curve(0), false));
  EXPECT_FALSE(shader.lutReady(curve(1), false));  // the least recently used went
  EXPECT_TRUE(shader.lutReady(curve(16), false));
}

TEST_F(BevelShaderTest, ALinearGlossNeedsNoTextureUnlessAntiAliased) {
  const EffectContour& linear = EffectContour::linear();
  EXPECT_FALSE(shader.glossLut(linear, false));
  EXPECT_TRUE(shader.glossReady(linear, false));
  EXPECT_EQ(shader.lutCount(), 0u);
  EXPECT_FALSE(shader.glossLut(linear, true));
  EXPECT_FALSE(shader.glossReady(linear, true));
  toolkit::testing::await(shader.ensureGloss(linear, true));
  EXPECT_TRUE(shader.glossReady(linear, true));
  EXPECT_TRUE(shader.glossLut(linear, true));
}

TEST(BevelGlossValues, AntiAliasingAveragesFiveNeighbours) {
  const EffectContour steps({{0, 0}, {0.5, 0, true}, {0.5001, 1, true}, {1, 1}});
  const auto plain = BevelShader::glossLutValues(steps, false);
  const auto smoothed = BevelShader::glossLutValues(steps, true);
  for (int i : {0, 1, 100, 127, 128, 129, 200, 254, 255}) {
    int sum = 0;
    for (int k = i - 2; k <= i + 2; ++k) sum += plain[std::clamp(k, 0, 255)];
    EXPECT_EQ(smoothed[i], std::lround(sum / 5.0)) << i;
  }
  EXPECT_EQ(plain, steps.lut8());
}

}  // namespace
}  // namespace kestrune
