/*
 * Checks the image adjustments shader by the pixels it gives. imageOf makes small synthetic
 * sources and LUT cubes, grade builds a shader from an adjustment set and shades it into a plain
 * byte buffer, and pixel reads single results back. Two tests build the shader directly, because
 * they shade it twice or change a uniform between building and shading. The tests share the shader
 * singleton, which the fixture resets and preloads before the first of them. They allow a small
 * rounding tolerance against a formula, ask for a rough direction from single blocks, and want
 * equal bytes where two runs, paths or thread counts must agree.
 */
#include <QRect>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/layers/image/adjustment_helpers_test.h"
#include "app/layers/image/adjustment_uniforms.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/layers/tone_curve.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace adjustments_kernel_test {

using adjustment_test::make;
using adjustment_test::share;

// Many sources rely on this size to fill a byte range without wrapping: x * 4 tops out at 63 * 4 =
// 252, and y * 4 + 2 at 254. The sample points in the case table also assume it, with 63 as the
// last column and 32 as the first light column of edge().
constexpr int kSide = 64;

// Channels are ints, so comparisons such as o.r < i.r - 20 may go below 0 without wrapping. A
// function handed to imageOf must still return 0 to 255, because the narrowing there wraps modulo
// 256 and does not clamp.
struct Px {
  int r = 0, g = 0, b = 0, a = 0;
};

// Straight RGBA pixels made by a function of (x, y).
toolkit::Image imageOf(int w, int h, const std::function<Px(int, int)>& f) {
  // The cast comes before the multiplication so that the product is formed in size_t and not in
  // int.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Px p = f(x, y);
      std::uint8_t* o = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
      o[0] = static_cast<std::uint8_t>(p.r);
      o[1] = static_cast<std::uint8_t>(p.g);
      o[2] = static_cast<std::uint8_t>(p.b);
      o[3] = static_cast<std::uint8_t>(p.a);
    }
  }
  return toolkit::Image::fromStraight(w, h, bytes);
}

toolkit::Image flat(int r, int g, int b) { return imageOf(kSide, kSide, [=](int, int) { return Px{r, g, b, 255}; }); }
toolkit::Image grey(int v) { return flat(v, v, v); }
// Dark on the left half, light on the right (the edge between columns 31 and 32).
toolkit::Image edge(int dark, int light) {
  return imageOf(kSide, kSide, [=](int x, int) { return x < kSide / 2 ? Px{dark, dark, dark, 255} : Px{light, light, light, 255}; });
}
// Columns of 4 white and 4 black pixels.
toolkit::Image stripes() {
  // x / 4 numbers the stripes from 0 and even ones are white: column 3 is in stripe 0 (white),
  // column 5 in stripe 1 (black).
  return imageOf(kSide, kSide, [](int x, int) { return (x / 4) % 2 == 0 ? Px{255, 255, 255, 255} : Px{0, 0, 0, 255}; });
}

Px pixel(const toolkit::Image& image, int x, int y) {
  // The local keeps the bytes alive while p points into them. The whole image is asked for on each
  // call, so loops over many pixels pay for that every time. x and y are not checked against the
  // size, and an empty image must not get here.
  const auto bytes = image.straightBytes();
  const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * image.width() + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Distance between the strongest and weakest colour channel, used as a measure of saturation: 0
// for a grey, 200 - 40 = 160 for (200, 60, 40). Alpha plays no part.
int spread(Px p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); }

// The kernel run straight into pixels over the source's size.
toolkit::Image grade(const ImageAdjustments& set, const toolkit::Image& source, const toolkit::Image& curve = {},
                     const toolkit::Image& lut = {}) {
  // Without a LUT the intensity is passed as 0, whatever the set says, so a set that names a LUT
  // can be graded without an image for it.
  const auto shader = ImageAdjustmentsShader::instance().buildShader(
      set, curve, {static_cast<double>(source.width()), static_cast<double>(source.height())}, source, lut,
      lut.isNull() ? 0 : set.lutIntensity, 64);
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded here
  // and a null image goes back to the caller.
  EXPECT_TRUE(shader);
  if (!shader) return {};
  std::vector<std::uint8_t> out(source.byteCount());
  // The identity transform maps output pixels one to one onto the source, and the stride is the
  // packed row length that the buffer above was sized for.
  shader->shade(QRect(0, 0, source.width(), source.height()), QTransform(), out.data(), source.width() * 4);
  // The shader's output is premultiplied. Read as straight colour, partly transparent pixels would
  // come out too dark.
  return toolkit::Image::fromPremultiplied(source.width(), source.height(), std::move(out));
}

// A 64-level cube in the 512 x 512 layout: 8 x 8 tiles, blue picks the tile (row-major), red
// runs along x and green along y.
toolkit::Image lutOf(const std::function<Px(double, double, double)>& mapping) {
  // Dividing by 63 makes the first of the 64 levels exactly 0 and the last exactly 1, so both ends
  // of each channel are in the cube.
  return imageOf(512, 512, [&](int x, int y) {
    // For example x = 70, y = 130 lies in tile 2 * 8 + 1 = 17, so the mapping gets red 6 / 63,
    // green 2 / 63 and blue 17 / 63.
    const int tile = (y / 64) * 8 + x / 64;
    return mapping((x % 64) / 63.0, (y % 64) / 63.0, tile / 63.0);
  });
}

// Clamps before scaling, so a mapping may overshoot 0..1 and still give a valid byte. Halves round
// up: 0.5 * 255 = 127.5 becomes 128.
int level(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

class AdjustmentKernelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the whole suite, not per test. The reset has to come before the preload, so
    // that the preload starts from the reset state.
    ImageAdjustmentsShader::instance().resetForTesting();
    // Waits for the preload to end, because the tests call buildShader straight away and do not
    // wait themselves.
    toolkit::testing::await(ImageAdjustmentsShader::instance().preload());
  }
};

TEST_F(AdjustmentKernelTest, IdentitySetLeavesPixelsWithinOneLevel) {
  const toolkit::Image source = imageOf(kSide, kSide, [](int x, int y) {
    // Alpha cycles through 255, 195, 135 and 75 along the diagonals, so the identity is checked on
    // premultiplied colour as well as on opaque pixels.
    return Px{x * 4, y * 4, (x * y) % 256, 255 - ((x + y) % 4) * 60};  // some pixels half transparent
  });
  const toolkit::Image out = grade(*ImageAdjustments::identity(), source);
  const auto want = source.premultipliedBytes();
  const auto got = out.premultipliedBytes();
  // Must stop the test on a mismatch, since the loop below indexes both buffers by the size of
  // one.
  ASSERT_EQ(got.size(), want.size());
  // Both bytes are promoted to int before the subtraction, so the difference can be negative and
  // abs sees its true size.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::abs(got[i] - want[i]), 1) << "byte " << i;
}

TEST_F(AdjustmentKernelTest, EachBlockMovesPixelsItsWay) {
  ToneCurves lifted;
  // Raises the black end to 0.3 and keeps white. On a straight line between the two points, grey
  // 50 would become 0.3 + 0.7 * 50 / 255 = 0.437, about level 111; the tone curve case asks only
  // for more than 90.
  lifted.rgb = ToneCurve{{{0, 0.3}, {1, 1}}};
  const auto curve = buildCombinedToneLut(lifted);
  // The combined table is read as one row of 256 RGBA pixels, one pixel per input level, which is
  // the form grade takes a curve in.
  const toolkit::Image curveStrip = toolkit::Image::fromStraight(256, 1, curve);
  ColorMixer desaturateReds, shiftReds, lightenReds;
  // Index 0 is the red band in the mixer and the reds in the selective colour, which is why the
  // cases that use these pair them with a red source such as (200, 40, 40).
  desaturateReds.s[0] = -1;
  shiftReds.h[0] = 1;
  lightenReds.l[0] = 1;
  SelectiveColor cyanInReds;
  cyanInReds.c[0] = 1;
  const Color blue = Color::fromArgb(0xFF0000FF), yellow = Color::fromArgb(0xFFFFFF00), red = Color::fromArgb(0xFFFF0000);

  // One row of the table: grade source with fields, then hand the input and output pixel at (x, y)
  // to moved. The name goes into failure messages, so it should say what the block is expected to
  // do.
  struct Case {
    const char* name;
    ImageAdjustmentFields fields;
    toolkit::Image source;
    // The place matters only for blocks that depend on position or neighbours. The vignette is
    // read at corners and at the centre, sharpening at columns 31 and 32 on either side of the
    // edge, and the lens blur in the black column 5 at row 0, far from the focus band, and at row
    // 32 inside it.
    int x, y;
    std::function<bool(Px in, Px out)> moved;
    // Last and defaulted to a null image, so only the tone curve row has to supply a strip.
    toolkit::Image curve{};
  };
  // Margins are set to prove the direction of a change and not its exact amount, so a retuned
  // block can still pass. Several blocks come in pairs, one row where the tone must move and one
  // where it must stay. Where the result is plain arithmetic the rows are tight: invert takes
  // (200, 60, 40) to (55, 195, 215), and posterize with 2 levels sends 100 / 255 = 0.39 to black
  // and 160 / 255 = 0.63 to white.
  const Case cases[] = {
      {"brightness lifts", {.brightness = 0.2}, grey(100), 32, 32, [](Px i, Px o) { return o.r > i.r + 40; }},
      {"contrast pushes light up", {.contrast = 0.5}, grey(200), 32, 32, [](Px i, Px o) { return o.r > i.r + 20; }},
      {"contrast pushes dark down", {.contrast = 0.5}, grey(60), 32, 32, [](Px i, Px o) { return o.r < i.r - 20; }},
      {"temperature warms", {.temperature = 1}, grey(128), 32, 32, [](Px i, Px o) { return o.r > i.r && o.b < i.b; }},
      {"tint turns magenta", {.tint = 1}, grey(128), 32, 32, [](Px i, Px o) { return o.g < i.g - 20; }},
      {"exposure up brightens", {.exposure = 1}, grey(100), 32, 32, [](Px i, Px o) { return o.r > i.r + 20; }},
      {"exposure down darkens", {.exposure = -1}, grey(100), 32, 32, [](Px i, Px o) { return o.r < i.r - 20; }},
      {"highlights lift light tones", {.highlights = 1}, grey(220), 32, 32, [](Px i, Px o) { return o.r > i.r + 10; }},
      {"highlights leave dark tones", {.highlights = 1}, grey(40), 32, 32, [](Px i, Px o) { return o.r == i.r; }},
      {"shadows lift dark tones", {.shadows = 1}, grey(40), 32, 32, [](Px i, Px o) { return o.r > i.r + 20; }},
      {"shadows leave light tones", {.shadows = 1}, grey(220), 32, 32, [](Px i, Px o) { return o.r == i.r; }},
      {"whites lift the brightest", {.whites = 1}, grey(230), 32, 32, [](Px i, Px o) { return o.r > i.r + 5; }},
      {"blacks down deepen the darkest", {.blacks = -1}, grey(30), 32, 32, [](Px i, Px o) { return o.r < i.r - 10; }},
      {"tone curve lifts", {.toneCurves = std::make_shared<const ToneCurves>(lifted)}, grey(50), 32, 32,
       [](Px i, Px o) { return o.r > i.r + 40 && o.r == o.g && o.g == o.b; }, curveStrip},
      {"hue shift turns red green", {.hueShift = 120}, flat(200, 30, 30), 32, 32,
       [](Px, Px o) { return o.g > o.r && o.g > o.b; }},
      {"saturation -1 is grey", {.saturation = -1}, flat(200, 60, 40), 32, 32, [](Px, Px o) { return spread(o) <= 1; }},
      {"saturation up spreads", {.saturation = 0.5}, flat(150, 110, 100), 32, 32,
       [](Px i, Px o) { return spread(o) > spread(i) + 10; }},
      {"vibrance spreads muted colour", {.vibrance = 1}, flat(150, 120, 110), 32, 32,
       [](Px i, Px o) { return spread(o) > spread(i) + 15; }},
      {"mixer desaturates the red band", {.hsl = share<ColorMixer>(desaturateReds)}, flat(200, 40, 40), 32, 32,
       [](Px, Px o) { return spread(o) <= 2; }},
      {"mixer turns the red band orange", {.hsl = share<ColorMixer>(shiftReds)}, flat(200, 40, 40), 32, 32,
       [](Px i, Px o) { return o.g > i.g + 40 && o.b <= i.b + 1; }},
      {"mixer lightens the red band", {.hsl = share<ColorMixer>(lightenReds)}, flat(200, 40, 40), 32, 32,
       [](Px i, Px o) { return o.g > i.g + 20 && o.r >= i.r; }},
      {"mixer leaves greys", {.hsl = share<ColorMixer>(shiftReds)}, grey(120), 32, 32,
       [](Px i, Px o) { return o.r == i.r && o.g == i.g && o.b == i.b; }},
      {"cyan in reds takes red out", {.selectiveColor = share<SelectiveColor>(cyanInReds)}, flat(200, 40, 40), 32, 32,
       [](Px i, Px o) { return o.r < i.r - 20 && o.g == i.g; }},
      {"vibrance leaves greys", {.vibrance = 1}, grey(90), 32, 32, [](Px i, Px o) { return o.r == i.r && spread(o) == 0; }},
      {"channel mixer swaps red and blue", {.channelMixer = share<ChannelMixer>(ChannelMixer{{0, 0, 1, 0, 1, 0, 1, 0, 0}})},
       flat(200, 60, 40), 32, 32, [](Px i, Px o) { return o.r == i.b && o.b == i.r && o.g == i.g; }},
      {"calibration turns the red primary orange", {.calibration = share<CameraCalibration>(CameraCalibration{.rH = 1})},
       flat(200, 0, 0), 32, 32, [](Px i, Px o) { return o.g > i.g + 40 && o.r == i.r; }},
      {"shadow tint turns dark tones magenta", {.calibration = share<CameraCalibration>(CameraCalibration{.shadowTint = 1})},
       grey(40), 32, 32, [](Px, Px o) { return o.g < o.r - 10 && o.g < o.b - 10; }},
      {"split tone blues the shadows", {.splitTone = share<SplitTone>(SplitTone{.s = blue, .strength = 1})}, grey(40), 32, 32,
       [](Px, Px o) { return o.b > o.r + 40; }},
      {"split tone leaves highlights of a shadow tint", {.splitTone = share<SplitTone>(SplitTone{.s = blue, .strength = 1})},
       grey(240), 32, 32, [](Px i, Px o) { return std::abs(o.b - i.b) <= 1 && std::abs(o.r - i.r) <= 1; }},
      {"overlay multiplies in red",
       {.colorOverlay = share<ColorOverlay>(ColorOverlay{.start = red, .end = red, .opacity = 1, .blend = OverlayBlend::multiply})},
       grey(200), 32, 32, [](Px i, Px o) { return o.r == i.r && o.g <= 1 && o.b <= 1; }},
      {"gradient map takes dark tones to its first stop",
       {.gradientMap = share<GradientMap>(GradientMap{{{0, blue}, {1, yellow}}, 1})}, grey(30), 32, 32,
       [](Px, Px o) { return o.b > o.r + 150; }},
      {"gradient map takes light tones to its last stop",
       {.gradientMap = share<GradientMap>(GradientMap{{{0, blue}, {1, yellow}}, 1})}, grey(230), 32, 32,
       [](Px, Px o) { return o.r > o.b + 150 && o.g > o.b + 150; }},
      {"black and white is grey", {.blackWhite = share<BlackWhiteMix>(BlackWhiteMix{})}, flat(200, 60, 40), 32, 32,
       [](Px, Px o) { return spread(o) <= 1; }},
      {"invert", {.invert = 1}, flat(200, 60, 40), 32, 32,
       [](Px, Px o) { return std::abs(o.r - 55) <= 1 && std::abs(o.g - 195) <= 1 && std::abs(o.b - 215) <= 1; }},
      {"posterize 2 takes dark to black", {.posterizeLevels = 2}, grey(100), 32, 32, [](Px, Px o) { return o.r == 0; }},
      {"posterize 2 takes light to white", {.posterizeLevels = 2}, grey(160), 32, 32, [](Px, Px o) { return o.r == 255; }},
      {"threshold below", {.threshold = 0.5}, flat(100, 120, 90), 32, 32, [](Px, Px o) { return o.r == 0 && o.g == 0; }},
      {"threshold above", {.threshold = 0.5}, flat(160, 170, 150), 32, 32, [](Px, Px o) { return o.r == 255 && o.b == 255; }},
      {"vignette darkens the corner", {.vignette = 1}, grey(200), 0, 0, [](Px i, Px o) { return o.r < i.r - 100; }},
      {"vignette leaves the centre", {.vignette = 1}, grey(200), 32, 32, [](Px i, Px o) { return o.r == i.r; }},
      {"negative vignette lightens the corner", {.vignette = -1}, grey(100), 63, 63, [](Px i, Px o) { return o.r > i.r + 80; }},
      {"sharpness darkens the dark side of an edge", {.sharpness = 1}, edge(60, 180), 31, 20,
       [](Px i, Px o) { return o.r < i.r - 15; }},
      {"sharpness brightens the light side", {.sharpness = 1}, edge(60, 180), 32, 20, [](Px i, Px o) { return o.r > i.r + 15; }},
      {"sharpness leaves flat areas", {.sharpness = 1}, edge(60, 180), 5, 20, [](Px i, Px o) { return o.r == i.r; }},
      {"texture deepens detail", {.texture = 1}, edge(60, 180), 31, 20, [](Px i, Px o) { return o.r < i.r - 15; }},
      {"clarity deepens local contrast", {.clarity = 1}, edge(60, 180), 29, 20, [](Px i, Px o) { return o.r < i.r - 10; }},
      {"clarity leaves flat areas", {.clarity = 1}, grey(128), 29, 20, [](Px i, Px o) { return o.r == i.r; }},
      {"dehaze clears haze", {.dehaze = 1}, flat(180, 190, 200), 32, 32, [](Px i, Px o) { return o.r < i.r - 60; }},
      {"negative dehaze adds haze", {.dehaze = -1}, flat(20, 30, 40), 32, 32, [](Px i, Px o) { return o.r > i.r + 60; }},
      {"fringing splits red from blue at an edge", {.chromaticAberration = 5, .caAngle = 0, .caRadialIntensity = 0}, edge(0, 255), 30, 20,
       [](Px, Px o) { return o.r > o.b + 40; }},
      {"lens blur softens away from the focus band", {.bokehRadius = 1}, stripes(), 5, 0,
       [](Px i, Px o) { return i.r == 0 && o.r > 20; }},
      {"lens blur keeps the focus band sharp", {.bokehRadius = 1}, stripes(), 5, 32, [](Px i, Px o) { return o.r == i.r; }},
  };
  for (const auto& c : cases) {
    const toolkit::Image out = grade(*make(c.fields), c.source, c.curve);
    // Ends the whole test, because pixel would index into an empty buffer. The checks after it are
    // EXPECT, so one block that fails does not hide the rows behind it.
    ASSERT_FALSE(out.isNull()) << c.name;
    const Px in = pixel(c.source, c.x, c.y), got = pixel(out, c.x, c.y);
    EXPECT_TRUE(c.moved(in, got)) << c.name << ": (" << in.r << ", " << in.g << ", " << in.b << ") became (" << got.r
                                  << ", " << got.g << ", " << got.b << ")";
    // The sources in the table are opaque, so this asks that no block lowers alpha, blurring and
    // fringing included.
    EXPECT_EQ(got.a, in.a) << c.name;
  }
}

TEST_F(AdjustmentKernelTest, GrainIsNoiseAroundTheToneAndTheSameEveryRun) {
  const auto set = make({.grainIntensity = 1});
  const toolkit::Image out = grade(*set, grey(128));
  // Collects the distinct red levels. A flat grey without grain would give one, and more than 20
  // are needed to count as noise.
  std::set<int> levels;
  double sum = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      levels.insert(pixel(out, x, y).r);
      sum += pixel(out, x, y).r;
    }
  }
  EXPECT_GT(levels.size(), 20u);
  // The mean over 64 * 64 = 4096 pixels must stay near the input, so grain may scatter the tone
  // but not noticeably lighten or darken it.
  EXPECT_NEAR(sum / (kSide * kSide), 128, 8);
  // Builds a second shader from the same set, so the noise may not depend on time, a running
  // random state or the shader object.
  EXPECT_EQ(grade(*set, grey(128)).premultipliedBytes(), out.premultipliedBytes());
  // Bigger grain is smoother from one pixel to the next.
  auto roughness = [](const toolkit::Image& image) {
    // Sums the red steps between horizontal neighbours, 64 * 63 = 4032 pairs. The sum is not
    // divided by that count, so it compares only images of one size.
    double steps = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 1; x < kSide; ++x) steps += std::abs(pixel(image, x, y).r - pixel(image, x - 1, y).r);
    return steps;
  };
  // out was made with the default grain size. At size 4 the steps must add up to less than 60% of
  // its sum.
  EXPECT_LT(roughness(grade(*make({.grainIntensity = 1, .grainSize = 4}), grey(128))), roughness(out) * 0.6);
}

TEST_F(AdjustmentKernelTest, LutAtFullStrengthReproducesItsMapping) {
  // Crosses the channels, bends one and inverts another, so swapped cube axes or a LUT that is
  // ignored cannot pass. The pixel at (0, 0) is (1, 2, 0): it should become (2, 0, 254) at full
  // strength, and at half strength red 1.5 and blue 127.
  auto mapping = [](double r, double g, double b) { return Px{level(g), level(b * b), level(1 - r), 255}; };
  const toolkit::Image lut = lutOf(mapping);
  // Neighbouring cube levels are 255 / 63, about 4.05, apart, so most of these values fall between
  // them and the lookup has to interpolate. The squared channel costs little there: a straight
  // line between two levels is off by at most (1 / 63)^2 / 4 of full scale, about 0.016 of a byte
  // level.
  const toolkit::Image source = imageOf(kSide, kSide, [](int x, int y) { return Px{x * 4 + 1, y * 4 + 2, (x * 7 + y * 3) % 256, 255}; });
  const toolkit::Image full = grade(*make({.lutId = "test", .lutIntensity = 1}), source, {}, lut);
  const toolkit::Image half = grade(*make({.lutId = "test", .lutIntensity = 0.5}), source, {}, lut);
  for (int y = 0; y < kSide; y += 3) {
    for (int x = 0; x < kSide; x += 3) {
      const Px in = pixel(source, x, y);
      const Px want = mapping(in.r / 255.0, in.g / 255.0, in.b / 255.0);
      const Px got = pixel(full, x, y);
      ASSERT_LE(std::abs(got.r - want.r), 1) << x << "," << y;
      ASSERT_LE(std::abs(got.g - want.g), 1) << x << "," << y;
      ASSERT_LE(std::abs(got.b - want.b), 1) << x << "," << y;
      const Px mid = pixel(half, x, y);
      // The midpoint is left unrounded and can end in .5, hence the wider tolerance of 1.5.
      ASSERT_LE(std::abs(mid.r - (in.r + want.r) / 2.0), 1.5) << x << "," << y;
      ASSERT_LE(std::abs(mid.b - (in.b + want.b) / 2.0), 1.5) << x << "," << y;
    }
  }
  // An image that is not in the cube layout grades nothing.
  const toolkit::Image wrong = imageOf(64, 64, [](int, int) { return Px{0, 0, 0, 255}; });
  // The wrong image is solid black, so sampling it at all would show as darkening. The bytes must
  // equal the source exactly, without the one level that the identity test allows.
  EXPECT_EQ(grade(*make({.lutId = "test"}), source, {}, wrong).premultipliedBytes(), source.premultipliedBytes());
}

TEST_F(AdjustmentKernelTest, BandsGiveTheSameBytesOnOneAndEightThreads) {
  ColorMixer mixer;
  mixer.h[5] = 0.5;
  // Combines blocks that read neighbours with ones that depend on position, since these are where
  // a seam between bands would show.
  const auto set = make({.saturation = 0.3, .exposure = 0.4, .sharpness = 0.5, .vignette = 0.6, .grainIntensity = 0.4,
                         .chromaticAberration = 1, .bokehRadius = 0.5, .hsl = share<ColorMixer>(mixer), .clarity = 0.3});
  const toolkit::Image source = imageOf(256, 256, [](int x, int y) { return Px{x, y, (x ^ y) & 255, 255}; });
  QThreadPool* pool = QThreadPool::globalInstance();
  // The pool is shared by the whole process, so its limit is saved and put back for later tests.
  // No ASSERT may be placed before the restore, as it would return early and leave the limit
  // changed.
  const int before = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  const auto one = grade(*set, source).premultipliedBytes();
  pool->setMaxThreadCount(8);
  const auto eight = grade(*set, source).premultipliedBytes();
  pool->setMaxThreadCount(before);
  EXPECT_EQ(one, eight);
  // Guards against two runs that agree only because neither changed the picture.
  EXPECT_NE(one, source.premultipliedBytes());
}

TEST_F(AdjustmentKernelTest, RowsGiveTheBytesOfSingleFragments) {
  // A projective map that moves no point by as much as a float step makes the shader take its per-fragment path.
  const QTransform projective(1, 0, 1e-10, 0, 1, 0, 0, 0, 1);
  // If Qt took the transform as affine, both calls below would run the same path and their
  // agreement would prove nothing.
  ASSERT_FALSE(projective.isAffine());
  // Some pixels fully transparent, the others opaque or partly transparent.
  const toolkit::Image source = imageOf(kSide, kSide, [](int x, int y) {
    // Alpha is 0 on every seventh diagonal. Elsewhere it is 255 on rows where y % 3 is 0 and falls
    // with x on the others, down to 255 - 63 * 2 = 129.
    return Px{x * 4, 255 - y * 4, (x * y) & 255, (x + y) % 7 == 0 ? 0 : 255 - x * (y % 3)};
  });
  // The first four draw only the colour matrix and the saturation step.
  for (const auto& set : {make({.brightness = 0.1, .contrast = 0.2, .saturation = 0.3}),
                          make({.brightness = -0.2, .contrast = -0.4}),
                          make({.saturation = -0.6, .temperature = 0.7, .tint = -0.5}),
                          make({.saturation = 1, .temperature = -1}),
                          make({.saturation = 0.3, .hueShift = 12}),
                          make({.saturation = 0.3, .sharpness = 0.5, .vignette = 0.5, .grainIntensity = 0.3,
                                .chromaticAberration = 1, .bokehRadius = 0.5, .clarity = 0.4, .dehaze = 0.3})}) {
    // One shader serves both calls, so the transform is the only thing that differs between the
    // two buffers.
    const auto shader = ImageAdjustmentsShader::instance().buildShader(*set, {}, {kSide, kSide}, source, {}, 0, 64);
    ASSERT_TRUE(shader);
    std::vector<std::uint8_t> rows(source.byteCount()), fragments(source.byteCount());
    shader->shade(QRect(0, 0, kSide, kSide), QTransform(), rows.data(), kSide * 4);
    shader->shade(QRect(0, 0, kSide, kSide), projective, fragments.data(), kSide * 4);
    // No tolerance: the row path must round in the same way as the fragment path, so a change to
    // the arithmetic of one has to be made in the other too.
    EXPECT_EQ(rows, fragments);
  }
}

TEST_F(AdjustmentKernelTest, ExposureThatIsNotANumberLeavesNoColourAndKeepsAlpha) {
  // Not reachable through a set (its fields are numbers), but the shader takes any float: the
  // exposure's transfer tables must not be read outside their steps.
  const toolkit::Image source = imageOf(kSide, kSide, [](int x, int y) { return Px{x * 4, y * 4, 128, 255 - x}; });
  // Built with an ordinary exposure that is not zero; the uniform is then overwritten on the
  // finished shader, which goes round the set.
  const auto shader = ImageAdjustmentsShader::instance().buildShader(*make({.exposure = 0.5}), {}, {kSide, kSide},
                                                                      source, {}, 0, 64);
  ASSERT_TRUE(shader);
  shader->setFloat(adjustment_uniform::kExposure, std::numeric_limits<double>::quiet_NaN());
  // Filled with 7 so that a pixel the shader skips is caught: its colour would add up to 21 and
  // not 0, and its alpha would be 7 while the source's runs from 192 to 255.
  std::vector<std::uint8_t> out(source.byteCount(), 7);
  shader->shade(QRect(0, 0, kSide, kSide), QTransform(), out.data(), kSide * 4);
  const auto in = source.premultipliedBytes();
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // Bytes are never negative, so a sum of 0 means that all three channels are 0.
    ASSERT_EQ(out[i] + out[i + 1] + out[i + 2], 0) << "pixel " << i / 4;
    ASSERT_EQ(out[i + 3], in[i + 3]) << "pixel " << i / 4;
  }
}

// Every block at once, on pixels opaque and partly transparent, keeps the bytes it gives: the
// kernel's arithmetic is made faster only in ways that change no output byte. Once with the
// blocks that read the source off the pixel (per fragment), once without them (along rows).
TEST_F(AdjustmentKernelTest, WholeSetKeepsItsBytes) {
  const ImageAdjustmentFields whole = adjustment_test::everyAdjustmentBlock();
  // A copy with only the two blocks below set to 0, so the second case differs from the first in
  // nothing else.
  ImageAdjustmentFields onThePixel = whole;
  onThePixel.chromaticAberration = 0;
  onThePixel.bokehRadius = 0;
  const toolkit::Image source = imageOf(320, 200, [](int x, int y) {
    // Unsigned products wrap by definition, so the pattern is the same on any platform with 32-bit
    // unsigned. It adds 0 to 15 of noise per channel to smooth ramps.
    const unsigned n = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u;
    // The ranges stay within a byte: red 40 to 214, green 60 to 174, blue 42 to 215. The blue ramp
    // drops by at most 319 * 199 / 400 = 158.
    return Px{40 + x / 2 + int(n >> 28), 60 + y / 2 + int((n >> 20) & 15), 200 - x * y / 400 + int((n >> 12) & 15),
              (x + 2 * y) % 11 == 0 ? 0 : (x % 5 == 0 ? 128 : 255)};
  });
  const toolkit::Image lut = lutOf([](double r, double g, double b) { return Px{level(g), level(b * b), level(1 - r), 255}; });
  const toolkit::Image curve = toolkit::Image::fromStraight(256, 1, buildCombinedToneLut(*whole.toneCurves));
  // 64-bit FNV-1a: xor a byte in, then multiply modulo 2^64. The result depends on the order of
  // the bytes, so moved pixels change it as well as altered ones.
  auto fnv1a = [](const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  };
  const struct {
    const char* name;
    // A reference, so whole and onThePixel must outlive the table.
    const ImageAdjustmentFields& fields;
    // The expected hash also depends on the source pattern, the LUT, the curve and the values from
    // everyAdjustmentBlock. Changing any of these calls for new hashes even if the kernel is
    // untouched.
    std::uint64_t hash;
  } cases[] = {{"whole set", whole, 0x0687549528b1853aull},
               {"without lens blur and fringing", onThePixel, 0xd713c219c202ead0ull}};
  for (const auto& c : cases) {
    const auto bytes = grade(*make(c.fields), source, curve, lut).premultipliedBytes();
    ASSERT_EQ(bytes.size(), source.byteCount()) << c.name;
    EXPECT_NE(bytes, source.premultipliedBytes()) << c.name;
    // Prints the hash it got in hex, in the form the table uses. A mismatch says only that some
    // byte differs, not which one or by how much.
    EXPECT_EQ(fnv1a(bytes), c.hash) << c.name << std::hex << " hash 0x" << fnv1a(bytes);
  }
}

}  // namespace adjustments_kernel_test
}  // namespace kestrune
