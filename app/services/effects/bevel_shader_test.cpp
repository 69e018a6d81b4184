/*
 * Exercises the bevel kernel and its lookup textures through the one BevelShader of the process.
 * Small alpha shapes are turned into distance fields by bevelFieldRgba, shaded, and the bytes read
 * back as red highlight and green shadow. Some tests check the look in rough bounds, one swaps in
 * a probe kernel to read the uniforms back, and one pins the exact bytes by digest. Since the
 * shader object outlives each test, the fixture resets it on both sides, and a test that needs the
 * program must call load() first. The remaining tests follow the texture cache and the gloss
 * table.
 */
#include "app/services/effects/bevel_shader.h"

#include <QCoreApplication>

#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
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
  // The body covers rows and columns 12 to 35, so 12 empty pixels on each side leave room for
  // bevels of size 5 that fall outside the body.
  std::vector<std::uint8_t> rgba(48 * 48 * 4, 0);
  for (int y = 12; y < 36; ++y)
    for (int x = 12; x < 36; ++x)
      for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 48 + x) * 4 + c] = 255;
  return toolkit::Image::fromPremultiplied(48, 48, bevelFieldRgba({std::move(rgba), 48, 48}));
}

// The size of 5 is what the sampled rows in the tests rely on: they lie at most 3 pixels away from
// the body's edge rows, well within the slope.
BevelEmbossEffect bevelOf(BevelStyle style, BevelDirection direction, BevelTechnique technique = BevelTechnique::smooth) {
  return BevelEmbossEffect(EffectCommon{.id = "bevel"},
                           BevelEmbossFields{.style = style, .technique = technique, .direction = direction, .size = 5});
}

// Light from straight above the top edge (angle 90 degrees), 30 degrees high.
BevelLight lightFromTop() {
  // Image y grows downwards, so a light at the top has a negative y. At 30 degrees the vector is
  // about (0, -0.866, 0.5), which has length 1.
  const double altitude = 30 * std::numbers::pi / 180;
  return {0, -std::cos(altitude), std::sin(altitude)};
}

struct Amounts {
  double highlight, shadow;
};
// Rows are taken as tightly packed, width times 4 bytes each, and x and y must lie inside the
// image because nothing checks them. The red and green bytes are scaled from 0..255 to 0..1.
Amounts amountsAt(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
  return {p[0] / 255.0, p[1] / 255.0};
}

class BevelShaderTest : public ::testing::Test {
 protected:
  BevelShader& shader = BevelShader::instance();
  // Resetting here as well as in the destructor means a test starts unloaded and with no textures,
  // whatever ran before it, and leaves no test loader behind for later tests.
  BevelShaderTest() { shader.resetForTesting(); }
  ~BevelShaderTest() override { shader.resetForTesting(); }
  // Not done in the constructor, because some tests need the unloaded state or must install their
  // own loader before the load starts. It returns void since gtest's ASSERT macros need that.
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
  // The two rows of a case mirror each other in the 48 pixel image and so add up to 47. Inner
  // samples 14 and 33, two pixels inside the edge rows 12 and 35; outer samples 9 and 38, three
  // pixels outside them; emboss samples the edge rows themselves.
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
    // Column 24 runs through the middle of the body, far from the corners, where slopes facing
    // different ways meet.
    const Amounts top = amountsAt(*amounts, 24, c.topY), bottom = amountsAt(*amounts, 24, c.bottomY);
    // Reversing the direction swaps which edge is lit, so the checks below are written once for a
    // lit and a dark side.
    const Amounts lit = c.topLit ? top : bottom, dark = c.topLit ? bottom : top;
    EXPECT_GT(lit.highlight, 0.25);
    EXPECT_LT(lit.shadow, 0.02);
    EXPECT_GT(dark.shadow, 0.25);
    EXPECT_LT(dark.highlight, 0.02);
    // The left and right edges run along the light: neither lit nor shaded much.
    const Amounts side = amountsAt(*amounts, c.topY, 24);
    // The square is symmetric, so c.topY used as a column lies as far from the left edge as the
    // same row does from the top.
    EXPECT_LT(side.highlight, 0.1);
    const Amounts middle = amountsAt(*amounts, 24, 24);
    EXPECT_LT(middle.highlight + middle.shadow, 0.02);  // the flat top
  }
}

TEST_F(BevelShaderTest, WithoutTheProgramThereAreNoAmounts) {
  const BevelEmbossEffect bevel = bevelOf(BevelStyle::inner, BevelDirection::up);
  // The fixture has just reset the shader and load() is not called, so the program is absent and
  // the result must be empty.
  EXPECT_FALSE(shader.renderAmounts(squareField(), bevel, std::nullopt, lightFromTop(), std::nullopt, {0, 0}, std::nullopt));
}

TEST_F(BevelShaderTest, AFailedLoadIsLoggedOnceAndNeverRetried) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local `lines`, so it has to be replaced before this test
  // returns.
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  int loads = 0;
  // The count tells a second load attempt apart from a remembered failure, and the thrown text
  // must turn up in the log line checked at the end.
  shader.resetForTesting([&loads]() -> toolkit::FragmentProgram {
    ++loads;
    throw toolkit::FragmentProgramError("no such program");
  });
  int told = 0;
  const std::size_t listening = shader.addListener([&] { ++told; });
  toolkit::testing::await(shader.preload());
  // The second call has to complete as well, without reaching the loader again; that is why
  // `loads` stays at 1.
  toolkit::testing::await(shader.preload());
  // Sink and listener are both taken down before the checks, so no captured local is still
  // referenced when a failing ASSERT returns early.
  toolkit::Logger::setSink({});
  shader.removeListener(listening);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(shader.loadFailed());
  EXPECT_FALSE(shader.isLoaded());
  // Listeners hear of a program or texture that landed. A failure brings neither, so they are not
  // called.
  EXPECT_EQ(told, 0);
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.find("BevelShader: load failed: no such program") != std::string::npos; }),
            1);
}

// A probe in place of the kernel: pixel x shows float x as (value + 2) / 8 in red.
TOOLKIT_FRAGMENT_KERNEL(bevelUniformProbe, "test/bevel_uniform_probe.frag", 22, 4) {
  // The clamp keeps the index within the 22 floats, whatever position is shaded.
  const int i = std::clamp(static_cast<int>(fragCoord.x), 0, 21);
  // Values from -2 to 6 fit the 0..1 of a colour: -1 becomes 0.125, stored as byte 32 and read
  // back as about -0.996. One byte step is 8 / 255, about 0.031, so rounding costs at most 0.016,
  // below the test's tolerance of 0.04. Alpha is 1, so premultiplying leaves red as it is.
  return {std::clamp((in.uniform(i) + 2.0f) / 8.0f, 0.0f, 1.0f), 0, 0, 1};
}

TEST_F(BevelShaderTest, FloatsFollowTheEffectInTheirOrder) {
  // The loader must be in place before load(), since the program is loaded only once. The probe
  // declares the same 22 floats and 4 samplers as the kernel, so renderAmounts can fill it
  // unchanged.
  shader.resetForTesting([] { return toolkit::FragmentProgram::fromAsset("test/bevel_uniform_probe.frag"); });
  load();
  // The amounts image has the field's size, so a field of 22 x 1 gives exactly one pixel for each
  // float.
  const toolkit::Image field = toolkit::Image::fromPremultiplied(22, 1, std::vector<std::uint8_t>(22 * 4, 255));
  BevelEmbossFields fields{.style = BevelStyle::pillow, .technique = BevelTechnique::chiselSoft, .depthPercent = 50,
                           .direction = BevelDirection::down, .size = 3, .glossFromLight = true,
                           .contour = BevelContour(false, std::nullopt, false, 0.25)};
  const BevelEmbossEffect bevel(EffectCommon{.id = "b"}, fields);
  const BevelTexturePlacement placement{field, {1.5, -0.5}, {2, 3}, -1};
  const auto out = shader.renderAmounts(field, bevel, std::nullopt, {0.5, -0.25, 0.75}, std::nullopt, {-1, 2}, placement);
  ASSERT_TRUE(out);
  auto floatAt = [&](int i) { return out->premultipliedData()[i * 4] / 255.0 * 8 - 2; };
  // Depth 50 % arrives as 0.5, pillow as style 3, chisel soft as technique 2 and down as -1.
  // Floats 12 and 13 are 0 because no gloss or contour texture is passed, while the contour range
  // of 0.25 is still sent. Apart from the width, the values all lie within the probe's -2 to 6.
  const double expected[22] = {22, 1, 3, 0.5, 3, 2, -1, 0.5, -0.25, 0.75, -1, 2, 0, 0, 0.25, 1, -1, 1.5, -0.5, 2, 3, 1};
  for (int i = 1; i < 22; ++i) EXPECT_NEAR(floatAt(i), expected[i], 0.04) << "float " << i;
  // The width gives (22 + 2) / 8 = 3, which is clamped to 1 and decodes to 1 * 8 - 2 = 6.
  EXPECT_NEAR(floatAt(0), 6, 0.04);  // 22 is beyond the probe's range: clamped
}

TEST_F(BevelShaderTest, LookupTexturesDecodeLaterAndAtMostSixteenStay) {
  // The middle point rises by 1/40 with each k, from 0 to 0.4 for k = 16, so that each curve gets
  // a table and a texture of its own.
  auto curve = [](int k) { return EffectContour({{0, 0}, {0.5, k / 40.0}, {1, 1}}); };
  EXPECT_FALSE(shader.lutFor(curve(0), false));  // a miss starts the decode
  EXPECT_FALSE(shader.lutReady(curve(0), false));
  // The decode lands on a later turn of the loop, so the texture is absent until posted work is
  // delivered here.
  deliverPosted();
  ASSERT_TRUE(shader.lutReady(curve(0), false));
  const auto strip = shader.lutFor(curve(0), false);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 256);
  EXPECT_EQ(strip->height(), 1);
  // Four bytes make a pixel, so this reads the red of entry 128, which must equal the curve's own
  // table without any change from decoding.
  EXPECT_EQ(strip->premultipliedData()[128 * 4], curve(0).lut8()[128]);
  // Equal curves from other objects share the texture.
  EXPECT_TRUE(shader.lutReady(EffectContour({{0, 0}, {0.5, 0}, {1, 1}}, "another"), false));

  // Together with curve 0 this makes 16 textures, exactly the limit, so nothing has been dropped
  // yet.
  for (int k = 1; k < 16; ++k) shader.lutFor(curve(k), false);
  deliverPosted();
  EXPECT_EQ(shader.lutCount(), 16u);
  // Without this lookup curve 0 would be the oldest entry and would go when curve 16 lands; the
  // touch makes curve 1 the oldest instead.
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
  // An empty result has two meanings, and glossReady tells them apart: here no texture is needed
  // and the gloss is ready, whereas the anti-aliased case below is empty because its texture is
  // still being decoded.
  EXPECT_FALSE(shader.glossLut(linear, false));
  EXPECT_TRUE(shader.glossReady(linear, false));
  EXPECT_EQ(shader.lutCount(), 0u);
  EXPECT_FALSE(shader.glossLut(linear, true));
  EXPECT_FALSE(shader.glossReady(linear, true));
  // Awaiting ensureGloss is enough for the texture to be there; no separate delivery of posted
  // work is needed.
  toolkit::testing::await(shader.ensureGloss(linear, true));
  EXPECT_TRUE(shader.glossReady(linear, true));
  EXPECT_TRUE(shader.glossLut(linear, true));
}

// A field with curved, straight and thin parts: a disc, a bar two pixels high and a notched
// square, with soft edges, in a 150 x 118 padded image.
toolkit::Image mixedField() {
  constexpr int w = 150, h = 118;
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The distance inside a circle of radius 26, positive within. Adding 0.5 and clamping gives
      // an edge ramp one pixel wide: at (66, 65) the distance is about 0.067, so cover is 0.567
      // and the byte 145.
      const double disc = 26 - std::hypot(x - 44.5, y - 50.5);
      double cover = std::clamp(disc + 0.5, 0.0, 1.0);
      // The gap, columns 104 to 115 and rows 46 to 59, is enclosed by the square on all sides, so
      // the field also gets an inner outline with corners.
      if (x >= 90 && x < 132 && y >= 30 && y < 80 && !(x >= 104 && x < 116 && y >= 46 && y < 60)) cover = 1;
      // Each seventh column of the bar is only half covered, which gives the thin part partial
      // alpha along its length.
      if (x >= 20 && x < 130 && y >= 96 && y < 98) cover = std::max(cover, x % 7 == 0 ? 0.5 : 1.0);
      const auto a = static_cast<std::uint8_t>(std::lround(cover * 255));
      for (int c = 0; c < 4; ++c) rgba[(std::size_t(y) * w + x) * 4 + c] = a;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, bevelFieldRgba({std::move(rgba), w, h}));
}

// A 256 x 1 strip whose red (and alpha) at i is `curve(i / 255)`.
toolkit::Image stripOf(double (*curve)(double)) {
  std::vector<std::uint8_t> px(256 * 4, 255);
  // The curve must stay within 0..1 for inputs from 0 to 1, because the cast to a byte would wrap
  // a value outside that range. Both curves used below do.
  for (int i = 0; i < 256; ++i) px[std::size_t(i) * 4] = static_cast<std::uint8_t>(std::lround(curve(i / 255.0) * 255));
  for (int i = 0; i < 256; ++i) px[std::size_t(i) * 4 + 1] = px[std::size_t(i) * 4 + 2] = 0;
  return toolkit::Image::fromPremultiplied(256, 1, std::move(px));
}

// A 13 x 9 opaque pattern of fixed pseudo-random greys.
toolkit::Image patternImage() {
  std::vector<std::uint8_t> px(13 * 9 * 4, 255);
  // The fixed seed and unsigned wrap-around give the same greys on each run, which the digests of
  // the textured cases depend on. The top byte is taken because the low bits of such a generator
  // repeat after short cycles.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    state = state * 1103515245u + 12345u;
    const auto grey = static_cast<std::uint8_t>(state >> 24);
    px[i] = px[i + 1] = px[i + 2] = grey;
  }
  return toolkit::Image::fromPremultiplied(13, 9, std::move(px));
}

// Each byte is mixed in by xor and then a multiplication modulo 2^64, so the order of the bytes
// counts as well as their values. The digests stored below hold only for this start value and
// multiplier.
std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// The kernel's amounts for each kind of bevel: shaded row by row as a draw does, the same bytes
// as its fragment-by-fragment form (which a projective draw takes), and the same bytes as the
// kernel gave when these digests were taken, so that a faster walk cannot change the maths.
TEST_F(BevelShaderTest, EveryKindOfBevelShadesTheSameBytesRowByRowAsPixelByPixel) {
  load();
  const toolkit::Image field = mixedField();
  // The lambdas capture nothing, which lets them convert to the plain function pointer that
  // stripOf takes.
  const toolkit::Image gloss = stripOf([](double t) { return t * t * (3 - 2 * t) * 0.8 + 0.1 * std::sin(9 * t); });
  const toolkit::Image contour = stripOf([](double t) { return std::abs(std::sin(3.2 * t)); });
  const BevelTexturePlacement placement{patternImage(), {-3.25, 5.5}, {21.5, 14}, -2.5};
  struct Case {
    const char* name;
    BevelEmbossFields fields;
    double angleDegrees, altitudeDegrees;
    std::pair<double, double> band{0, 0};
    bool gloss = false, contour = false, texture = false;
    std::uint64_t digest;
  };
  using S = BevelStyle;
  using T = BevelTechnique;
  using D = BevelDirection;
  // After the fields come angle, altitude, stroke band, the gloss, contour and texture switches,
  // and the digest. A digest also depends on mixedField and, where switched on, on the strips and
  // the pattern, so a change to any of those needs new digests. The band {3, 3} has no width and
  // so raises nothing.
  const Case cases[] = {
      {"inner smooth", {.style = S::inner, .size = 10}, 90, 50, {}, false, false, false, 0xb6f529e22b813522ull},
      {"inner chisel hard, down, deep", {.style = S::inner, .technique = T::chiselHard, .depthPercent = 310,
                                         .direction = D::down, .size = 7}, 120, 30, {}, false, false, false, 0xe621c517d9f4caf2ull},
      {"outer chisel soft", {.style = S::outer, .technique = T::chiselSoft, .size = 12}, 200, 20, {}, false, false, false, 0xb4c6b2bf23bcee2ull},
      {"emboss", {.style = S::emboss, .depthPercent = 60, .size = 9}, 45, 65, {}, false, false, false, 0x6d48a4aa94df283eull},
      {"pillow", {.style = S::pillow, .size = 6}, 300, 10, {}, false, false, false, 0x14a35e391b561a00ull},
      {"stroke emboss", {.style = S::strokeEmboss, .size = 5}, 135, 35, {-2, 4}, false, false, false, 0x74162e71ca3664daull},
      {"stroke emboss, no band", {.style = S::strokeEmboss, .size = 5}, 135, 35, {3, 3}, false, false, false, 0x2801ffa24642e2a3ull},
      {"a light straight above", {.style = S::inner, .size = 8}, 0, 90, {}, false, false, false, 0xf904a58a200ec7a6ull},
      {"gloss", {.style = S::inner, .size = 11}, 120, 30, {}, true, false, false, 0xd7d14e783305c7edull},
      {"gloss from the light", {.style = S::outer, .size = 11, .glossFromLight = true}, 120, 30, {}, true, false, false, 0x926703418f097567ull},
      {"contour", {.style = S::inner, .size = 14, .contour = BevelContour(true, std::nullopt, false, 0.6)},
       60, 40, {}, false, true, false, 0xccbe4eac7ff60f4ull},
      {"texture", {.style = S::inner, .size = 10}, 120, 30, {}, false, false, true, 0x8b343a6c3d0e5e8eull},
      {"everything", {.style = S::emboss, .technique = T::chiselSoft, .direction = D::down, .size = 13,
                      .contour = BevelContour(true, std::nullopt, false, 0.3)}, 250, 55, {}, true, true, true, 0xf4eb12e81ac39825ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BevelEmbossEffect bevel(EffectCommon{.id = "b"}, c.fields);
    const double altitude = c.altitudeDegrees * std::numbers::pi / 180, angle = c.angleDegrees * std::numbers::pi / 180;
    // The angle runs anticlockwise from the right, and y is negated because image rows grow
    // downwards. An angle of 90 degrees gives (0, -cos(altitude), sin(altitude)), the same form as
    // lightFromTop.
    const BevelLight light{std::cos(angle) * std::cos(altitude), -std::sin(angle) * std::cos(altitude), std::sin(altitude)};
    // The shader is taken instead of a finished image so that the same uniforms and samplers can
    // be shaded under two different transforms.
    const auto kernel = shader.amountsShader(field, bevel, c.gloss ? std::optional(gloss) : std::nullopt, light,
                                             c.contour ? std::optional(contour) : std::nullopt, c.band,
                                             c.texture ? std::optional(placement) : std::nullopt);
    ASSERT_TRUE(kernel);
    const int w = field.width(), h = field.height();
    const QRect rect(0, 0, w, h);
    // The buffers start with different bytes, 7 and 9, so a pixel that neither pass writes makes
    // the comparison fail instead of passing by chance.
    std::vector<std::uint8_t> rows(std::size_t(w) * h * 4, 7), pixels(rows.size(), 9);
    kernel->shade(rect, QTransform(), rows.data(), w * 4);
    // The same map written projectively (every entry doubled), which draws fragment by fragment.
    const QTransform doubled(2, 0, 0, 0, 2, 0, 0, 0, 2);
    // The last entry being 2 instead of 1 makes Qt treat the map as projective, though it moves
    // nothing: (10, 6) becomes (20, 12) with divisor 2, which is (10, 6) again. If it counted as
    // affine, both passes could take the same path and the comparison would prove nothing.
    ASSERT_FALSE(doubled.isAffine());
    kernel->shade(rect, doubled, pixels.data(), w * 4);
    EXPECT_TRUE(rows == pixels);
    const std::uint64_t digest = fnv1a(rows.data(), rows.size());
    // On a mismatch the new digest is printed in the form used in the table. As an EXPECT it lets
    // the remaining cases run and report too.
    EXPECT_EQ(digest, c.digest) << std::hex << "0x" << digest << "ull";
    // A bevel is drawn, except for a stroke emboss without a stroke band.
    bool varied = false;
    // Looks for one pixel that differs from the first and stops there; a uniform image, as
    // expected without a stroke band, leaves `varied` false.
    for (std::size_t i = 4; i < rows.size() && !varied; i += 4) varied = std::memcmp(&rows[i], &rows[0], 4) != 0;
    EXPECT_EQ(varied, std::string(c.name) != "stroke emboss, no band");
  }
}

TEST(BevelGlossValues, AntiAliasingAveragesFiveNeighbours) {
  // The jump from 0 to 1 falls between entries 127 (127 / 255 = 0.498) and 128 (0.502), where
  // averaging shows most clearly.
  const EffectContour steps({{0, 0}, {0.5, 0, true}, {0.5001, 1, true}, {1, 1}});
  const auto plain = BevelShader::glossLutValues(steps, false);
  const auto smoothed = BevelShader::glossLutValues(steps, true);
  // Picks both ends, where neighbours run out, the entries around the jump, and a few away from
  // both.
  for (int i : {0, 1, 100, 127, 128, 129, 200, 254, 255}) {
    int sum = 0;
    // Past either end the end entry is repeated, so entry 0 averages three copies of itself with
    // entries 1 and 2. For a table that is 0 up to 127 and 255 from 128 on, entry 127 gives 2 *
    // 255 / 5 = 102 and entry 128 gives 3 * 255 / 5 = 153.
    for (int k = i - 2; k <= i + 2; ++k) sum += plain[std::clamp(k, 0, 255)];
    EXPECT_EQ(smoothed[i], std::lround(sum / 5.0)) << i;
  }
  EXPECT_EQ(plain, steps.lut8());
}

}  // namespace
}  // namespace kestrune
