/*
 * Checks how adjustment sets turn into shader input: when a set needs the kernel, the vignette and
 * calibration maths, the value at each uniform index, the sampler fallbacks and the load states.
 * The uniform tests build a set with make(), pass it through uniformsOf() and compare the floats
 * read back from the shader. The shader wrapper is one object for the whole process, so the
 * fixture resets and reloads it around each of its tests. The tables without a fixture call the
 * maths directly and need no loaded program.
 */
#include "app/layers/image/image_adjustments_shader.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/layers/image/adjustment_grading.h"
#include "app/layers/image/adjustment_helpers_test.h"
#include "app/layers/image/adjustment_uniforms.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace adjustments_shader_test {

using adjustment_test::make;
using adjustment_test::share;
namespace u = adjustment_uniform;

constexpr double kPi = 3.141592653589793;
// Feeds the cases that fix whether a field that is not a number counts as on or off.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

toolkit::Image flatImage(int w, int h, std::uint8_t v) {
  // Alpha gets v as well, so colour never exceeds alpha and the bytes are valid premultiplied
  // data.
  return toolkit::Image::fromPremultiplied(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, v));
}

class AdjustmentsShaderTest : public ::testing::Test {
 protected:
  // Starts from a freshly loaded real kernel, whatever state the previous user of the singleton
  // left.
  void SetUp() override {
    ImageAdjustmentsShader::instance().resetForTesting();
    toolkit::testing::await(ImageAdjustmentsShader::instance().preload());
  }
  // Some tests install a loader that captures a local counter by reference. The reset drops that
  // loader before it can be called again with the counter gone, and the reload leaves the real
  // kernel in place for later tests.
  void TearDown() override {
    ImageAdjustmentsShader::instance().resetForTesting();
    toolkit::testing::await(ImageAdjustmentsShader::instance().preload());
  }

  // The uniforms buildShader sets for `set` over a 200 x 100 rectangle.
  std::vector<float> uniformsOf(const ImageAdjustments& set, bool withLut = false, double lutIntensity = 0,
                                bool withCurve = false) {
    // A null image stands for "no texture", so the two bool parameters decide the flags that
    // buildShader derives from its images.
    const auto shader = ImageAdjustmentsShader::instance().buildShader(
        set, withCurve ? curve_ : toolkit::Image(), {200, 100}, source_, withLut ? lut_ : toolkit::Image(),
        lutIntensity, 64);
    EXPECT_TRUE(shader);
    std::vector<float> out;
    // ASSERT macros need a void function, so a missing shader is reported by EXPECT and ends in an
    // empty vector. Tests that assert a size of 190 stop there, before they index into it.
    if (!shader) return out;
    EXPECT_EQ(shader->floatCount(), 190);
    EXPECT_EQ(shader->samplerCount(), 4);
    for (int i = 0; i < shader->floatCount(); ++i) out.push_back(shader->floatAt(i));
    return out;
  }

  toolkit::Image source_ = flatImage(8, 8, 200);
  // 512 x 512 is 262144 texels, as many as a cube of side 64, the LUT size that uniformsOf()
  // passes.
  toolkit::Image lut_ = flatImage(512, 512, 90);
  toolkit::Image curve_ = flatImage(256, 1, 255);
};

// Parameters that only shape another effect, such as the vignette midpoint or grain size, do not
// need the kernel by themselves, and neither does a sub-model that is neutral or has zero
// strength. The small numbers bracket the threshold: 0.000001 counts as on, 0.0000009 as off. The
// two cases with NaN differ on purpose in their expected result: exposure reads as off, split tone
// strength as on, so rewriting a comparison as its negation can break one of them.
TEST(NeedsShaderPath, Table) {
  struct Case {
    const char* name;
    ImageAdjustmentFields fields;
    bool want;
  };
  ToneCurves lifted;
  // Raising the black end from 0 to 0.1 is enough to make the curve differ from the straight one.
  lifted.rgb = ToneCurve{{{0, 0.1}, {1, 1}}};
  const Case cases[] = {
      {"default", {}, false},
      {"brightness only", {.brightness = 0.5}, false},
      {"contrast, temperature, tint", {.contrast = 0.4, .temperature = -0.3, .tint = 0.2}, false},
      {"blur radius", {.blurRadius = 50}, false},
      {"saturation", {.saturation = 0.2}, true},
      {"hue shift", {.hueShift = 10}, true},
      {"tiny lens blur", {.bokehRadius = 0.000001}, true},
      {"below the threshold", {.exposure = 0.0000009}, false},
      {"exposure not a number", {.exposure = kNaN}, false},
      {"vignette midpoint alone", {.vignetteMidpoint = 0.8}, false},
      {"grain size alone", {.grainSize = 4}, false},
      {"lut id", {.lutId = "warm"}, true},
      {"straight tone curves", {.toneCurves = share<ToneCurves>()}, false},
      {"bent tone curves", {.toneCurves = std::make_shared<const ToneCurves>(lifted)}, true},
      {"levels alone", {.levels = share<ToneLevels>(LevelsParams{0.2, 1, 1, 0, 1})}, false},
      {"threshold", {.threshold = 0.5}, true},
      {"bloom is the image layer's", {.bloom = 0.5, .halation = 0.5}, false},
      {"split tone off", {.splitTone = share<SplitTone>(SplitTone{.strength = 0})}, false},
      {"split tone strength not a number", {.splitTone = share<SplitTone>(SplitTone{.strength = kNaN})}, true},
      {"black and white at 0", {.blackWhite = share<BlackWhiteMix>(BlackWhiteMix{.amount = 0})}, false},
      {"black and white", {.blackWhite = share<BlackWhiteMix>(BlackWhiteMix{.amount = 0.5})}, true},
      {"identity channel mixer", {.channelMixer = share<ChannelMixer>()}, false},
      {"calibration shadow tint", {.calibration = share<CameraCalibration>(CameraCalibration{.shadowTint = 0.3})}, true},
      {"overlay at 0", {.colorOverlay = share<ColorOverlay>(ColorOverlay{.opacity = 0})}, false},
      {"overlay", {.colorOverlay = share<ColorOverlay>()}, true},
      {"one-stop gradient map", {.gradientMap = share<GradientMap>(GradientMap{{{0.5, Color{}}}, 1})}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(make(c.fields)->needsShaderPath(), c.want) << c.name;
}

// The expected edges lie around a centre of 0.5 + midpoint / 2, at a distance of 0.025 + 0.45 x
// feather. Midpoint 0.5 and feather 0.5 give centre 0.75 and distance 0.25, hence 0.5 and 1.0.
// Feather 0 still leaves a band 0.05 wide, so the two edges do not meet. In the last case -3 and 7
// become 0 and 1, giving 0.5 -+ 0.475.
TEST(VignetteEdges, Table) {
  struct Case {
    double midpoint, feather, inner, outer;
  };
  const Case cases[] = {
      {0.5, 0.5, 0.5, 1.0}, {0.5, 0, 0.725, 0.775}, {1, 0, 0.975, 1.025}, {0.5, 1, 0.275, 1.225},
      {0, 0, 0.475, 0.525}, {-3, 7, 0.025, 0.975},  // clamped to 0 and 1
  };
  for (const auto& c : cases) {
    const auto [inner, outer] = vignetteEdges(c.midpoint, c.feather);
    EXPECT_NEAR(inner, c.inner, 1e-12) << c.midpoint << "/" << c.feather;
    EXPECT_NEAR(outer, c.outer, 1e-12) << c.midpoint << "/" << c.feather;
  }
}

TEST(CameraCalibrationMatrix, PrimariesMoveByHueAndSaturation) {
  // A shadow tint alone gives no matrix, since it travels in a uniform of its own; a hue shift of
  // 5e-7 is too small to count.
  EXPECT_FALSE(CameraCalibration{.shadowTint = 0.8}.matrix());
  EXPECT_FALSE(CameraCalibration{.rH = 5e-7}.matrix());

  // rH 1 turns the red primary to hue 30: (1, 128/255, 0); green and blue stay.
  const auto m = CameraCalibration{.rH = 1}.matrix();
  ASSERT_TRUE(m);
  const double g = 128.0 / 255.0;
  // The primaries are the columns, and each row is divided by its sum so that white stays white.
  // The green row (g, 1, 0) becomes about (0.334, 0.666, 0), while the red and blue rows already
  // sum to 1.
  const std::array<double, 9> want{1, 0, 0, g / (1 + g), 1 / (1 + g), 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], want[i], 1e-12) << i;

  // bS -1 halves the blue primary's distance from its luminance Y = 0.0722.
  const auto d = CameraCalibration{.bS = -1}.matrix();
  ASSERT_TRUE(d);
  const double y = 0.0722;
  // Gives about (0.0361, 0.0361, 0.5361). The red row is then (1, 0, 0.0361) / 1.0361, about
  // (0.965, 0, 0.035).
  const std::array<double, 3> blue{y * 0.5, y * 0.5, y + (1 - y) * 0.5};
  // Rows: red (1, 0, blue's red), green (0, 1, blue's green), blue (0, 0, blue's blue), each
  // divided by its sum.
  EXPECT_NEAR((*d)[0], 1 / (1 + blue[0]), 1e-12);
  EXPECT_NEAR((*d)[2], blue[0] / (1 + blue[0]), 1e-12);
  EXPECT_NEAR((*d)[5], blue[1] / (1 + blue[1]), 1e-12);
  // The blue row holds a single entry, 0.5361, so dividing it by its sum brings it back to 1.
  EXPECT_NEAR((*d)[8], 1, 1e-12);
  // Hue shifts beyond one unit are clamped: 4 reads as 1.
  EXPECT_EQ(CameraCalibration{.rH = 4}.matrix(), m);
}

// A missing matrix acts as the identity, yet two missing ones stay missing instead of becoming an
// identity matrix, so a caller can still tell that there is nothing to apply.
TEST(Multiply3x3, NoneGivesTheOtherSide) {
  // swap reverses the order of rows or columns and scale has three different factors, so the two
  // products differ and a swapped argument order shows: their first rows are (0, 0, 4) and (0, 0,
  // 2).
  const Matrix3 swap{0, 0, 1, 0, 1, 0, 1, 0, 0};
  const Matrix3 scale{2, 0, 0, 0, 3, 0, 0, 0, 4};
  EXPECT_FALSE(multiply3x3(std::nullopt, std::nullopt));
  EXPECT_EQ(multiply3x3(swap, std::nullopt), swap);
  EXPECT_EQ(multiply3x3(std::nullopt, scale), scale);
  // Row i of a x b: a's row i weighting b's rows.
  EXPECT_EQ(multiply3x3(swap, scale), (Matrix3{0, 0, 4, 0, 3, 0, 2, 0, 0}));
  EXPECT_EQ(multiply3x3(scale, swap), (Matrix3{0, 0, 2, 0, 3, 0, 4, 0, 0}));
}

// Names only the uniforms that are not 0 for the identity set; the rest must be 0. A new uniform
// or a changed default has to be entered here too.
TEST_F(AdjustmentsShaderTest, DefaultSetHoldsTheOffValues) {
  const auto f = uniformsOf(*ImageAdjustments::identity());
  ASSERT_EQ(f.size(), 190u);
  std::vector<float> want(190, 0.0f);
  want[0] = 200;
  want[1] = 100;
  // The colour matrix has four rows of five from index 2, so its diagonal lies six apart.
  for (int i : {2, 8, 14, 20}) want[i] = 1;  // identity colour matrix
  want[30] = 1;                               // grain size
  want[33] = 64;                              // LUT size
  // Three rows of three from index 62 put the diagonal four apart.
  for (int i : {62, 66, 70}) want[i] = 1;     // identity 3 x 3
  // Mid grey in the nine channels of the three split tone colours.
  for (int i = 72; i < 81; ++i) want[i] = 0.5f;
  want[116] = 1;  // radial fringing
  want[117] = 3;  // fringing samples
  // Focus area 0.3, then the focus point at the centre, (0.5, 0.5).
  want[120] = 0.3f;
  want[121] = want[122] = 0.5f;
  // The vignette edges for midpoint 0.5 and feather 0.5, as in the VignetteEdges table.
  want[128] = 0.5f;
  want[129] = 1.0f;
  // Split tone blending, whose off value is 0.5 and not 0.
  want[139] = 0.5f;
  for (int i = 0; i < 190; ++i) EXPECT_FLOAT_EQ(f[i], want[i]) << "uniform " << i;
}

// Neighbouring fields get different values, such as 0.11, -0.12 and 0.13, so two swapped indices
// show up. Others lie outside their range to test the clamping on the way to the shader.
TEST_F(AdjustmentsShaderTest, ScalarFieldsReachTheirIndices) {
  const auto set = make({.brightness = 0.2, .contrast = 0.5, .saturation = 1.7, .hueShift = 33,
                         .exposure = 0.11, .highlights = -0.12, .shadows = 0.13, .whites = -0.14, .blacks = 0.15,
                         .sharpness = 0.16, .vignette = -0.17, .vignetteMidpoint = 0.5, .vignetteFeather = 0,
                         .vignetteRoundness = -2, .grainIntensity = 0.18, .grainSize = 2.5, .grainRoughness = 1.5,
                         .chromaticAberration = 0.19, .caAngle = 30, .caRadialIntensity = -1, .caSamples = 4.5,
                         .bokehRadius = 3, .bokehTilt = -45, .bokehFocusArea = 2, .bokehFocusX = -1, .bokehFocusY = 0.25,
                         .vibrance = 0.21, .clarity = 0.22, .texture = -1.5, .dehaze = 0.23, .invert = 0.24,
                         .posterizeLevels = 6, .threshold = 0.26});
  const auto f = uniformsOf(*set);
  ASSERT_EQ(f.size(), 190u);
  // Angles arrive in radians: 30 degrees is about 0.5236. Focus area 2 is cut to 1, focus x -1 to
  // 0 and radial intensity -1 to 0. Midpoint 0.5 with feather 0 appears as the edges 0.725 and
  // 0.775, not as the two fields themselves.
  struct Case {
    int index;
    double want;
  };
  // Contrast 0.5 scales by 1.5 about 128 (offset -64), brightness then adds 0.2 x 255 = 51;
  // saturation and hue stay out of the matrix.
  const Case cases[] = {
      {2, 1.5},     {3, 0},        {4, 0},        {6, -13},      {8, 1.5},      {11, -13},    {14, 1.5},
      {16, -13},    {20, 1},       {22, 0.11},    {23, -0.12},   {24, 0.13},    {25, -0.14},  {26, 0.15},
      {27, 0.16},   {28, -0.17},   {29, 0.18},    {30, 2.5},     {31, 0.19},    {60, 0.21},   {61, 0.22},
      {115, 30 * kPi / 180},       {116, 0},      {117, 5},      {118, 1},      {119, -45 * kPi / 180},
      {120, 1},     {121, 0},      {122, 0.25},   {123, 0.24},   {124, 6},      {125, 0.26},  {126, 33},
      {127, 1},     {128, 0.725},  {129, 0.775},  {130, -1},     {131, 1},      {149, -1},    {150, 0.23},
      {151, 0},
  };
  // The uniforms are floats and the wanted values doubles, so a small tolerance absorbs the
  // rounding.
  for (const auto& c : cases) EXPECT_NEAR(f[c.index], c.want, 1e-5) << "uniform " << c.index;
}

// The range is 3 to 24 and halves round up: 2 rises to 3 and 30 falls to 24, while 4.5 becomes 5,
// which rounding halves to even would turn into 4.
TEST_F(AdjustmentsShaderTest, FringingSamplesAreClampedThenRounded) {
  const std::pair<double, double> cases[] = {{2, 3}, {30, 24}, {4.5, 5}, {3.49, 3}, {23.5, 24}};
  for (const auto& [given, want] : cases) {
    EXPECT_EQ(uniformsOf(*make({.chromaticAberration = 0.5, .caSamples = given}))[117], want) << given;
  }
}

TEST_F(AdjustmentsShaderTest, LutStrengthAndCurveFlag) {
  // The set keeps 1.7 throughout, while the argument varies. The result 0.4 below shows that the
  // uniform follows the argument, clamped to 0..1, and not the set's own field.
  const auto set = make({.lutId = "warm", .lutIntensity = 1.7});
  EXPECT_EQ(uniformsOf(*set, true, 1.7)[32], 1.0f);
  EXPECT_FLOAT_EQ(uniformsOf(*set, true, 0.4)[32], 0.4f);
  EXPECT_EQ(uniformsOf(*set, true, -0.5)[32], 0.0f);
  // Without a LUT image the strength is 0 whatever intensity is passed, so the fallback texture in
  // that sampler has no weight.
  EXPECT_EQ(uniformsOf(*set, false, 1.7)[32], 0.0f);
  // This set has no tone curves: the flag depends only on whether a strip texture was passed.
  EXPECT_EQ(uniformsOf(*set, false, 0, true)[34], 1.0f);
  EXPECT_EQ(uniformsOf(*set, false, 0, false)[34], 0.0f);
}

// Fills single entries of each block, often the first or last of a list, so an offset that is
// wrong by one entry or one list is caught. Several amounts lie outside 0..1 to show which blocks
// clamp them and which pass them on.
TEST_F(AdjustmentsShaderTest, SubModelBlocks) {
  ColorMixer mixer;
  mixer.h[0] = 0.1;
  mixer.s[7] = -0.2;
  mixer.l[3] = 0.3;
  SelectiveColor selective;
  selective.c[0] = 0.4;
  selective.m[8] = -0.5;
  selective.y[4] = 0.6;
  selective.k[1] = -0.7;
  selective.mode = SelectiveColorMode::absolute;
  const SplitTone tone{.s = Color::fromArgb(0xFF336699), .m = Color::fromArgb(0xFF808080), .h = Color::fromArgb(0xFFFF0000),
                       .strength = 0.7, .balance = -0.2, .sLum = 0.1, .mLum = 0.2, .hLum = 0.3,
                       .g = Color::fromArgb(0xFFFF8000), .gLum = 0.4, .blending = 0.9};
  BlackWhiteMix bw;
  bw.w = {0.5, -2, 3, 0, 0, 0, 0, -0.25};
  bw.amount = 1.8;
  const ColorOverlay overlay{.start = Color::fromArgb(0xFF00FF00), .end = Color::fromArgb(0xFF0000FF), .angle = 45,
                             .opacity = 1.4, .blend = OverlayBlend::softLight};
  const auto set = make({.hsl = share<ColorMixer>(mixer), .selectiveColor = share<SelectiveColor>(selective),
                         .splitTone = share<SplitTone>(tone), .blackWhite = share<BlackWhiteMix>(bw),
                         .calibration = share<CameraCalibration>(CameraCalibration{.shadowTint = -4}),
                         .colorOverlay = share<ColorOverlay>(overlay)});
  const auto f = uniformsOf(*set);
  ASSERT_EQ(f.size(), 190u);
  // Colour mixer: hue shifts, then saturation, then luminance changes, band by band.
  EXPECT_FLOAT_EQ(f[35], 0.1f);
  // Eight bands per list: saturation starts at 43, so its last band is 50, and luminance starts at
  // 51, so band 3 is 54.
  EXPECT_FLOAT_EQ(f[35 + 8 + 7], -0.2f);
  EXPECT_FLOAT_EQ(f[35 + 16 + 3], 0.3f);
  // The flag that switches the mixer on, directly after its 24 values.
  EXPECT_EQ(f[59], 1.0f);
  // Only a shadow tint: no 3 x 3 matrix, the tint clamped into 151.
  EXPECT_EQ(f[71], 0.0f);
  EXPECT_EQ(f[151], -1.0f);
  // Split tone colours as 0..1 channels, strength and balance; the extras carry the global
  // colour less mid grey.
  const float expectSplit[11] = {0x33 / 255.f, 0x66 / 255.f, 0x99 / 255.f, 128 / 255.f, 128 / 255.f, 128 / 255.f,
                                 1, 0, 0, 0.7f, -0.2f};
  for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(f[72 + i], expectSplit[i]) << "split " << i;
  EXPECT_EQ(f[83], 1.0f);
  // For the global colour FF8000, red gives 127 / 255, green 0 because 0x80 is exactly the 128
  // taken off, and blue -128 / 255.
  const float expectExtra[8] = {0.1f, 0.2f, 0.3f, (255 - 128) / 255.f, 0, -128 / 255.f, 0.4f, 0.9f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(f[132 + i], expectExtra[i], 1e-6) << "split extra " << i;
  // Colour overlay: colours, the angle by the overlay's own constant, opacity as stored, blend.
  const float expectOverlay[9] = {0, 1, 0, 0, 0, 1, static_cast<float>(45 * 3.1415926535 / 180), 1.4f, 2};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(f[106 + i], expectOverlay[i]) << "overlay " << i;
  // Black and white: amount clamped to 0..1, weights to -1..1.
  const float expectBw[9] = {1, 0.5f, -1, 1, 0, 0, 0, 0, -0.25f};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(f[140 + i], expectBw[i]) << "black and white " << i;
  // Selective colour: cyan, magenta, yellow, black lists, then the mode.
  EXPECT_FLOAT_EQ(f[152 + 0], 0.4f);
  // Nine entries per list from 152: magenta starts at 161, yellow at 170 and black at 179, which
  // leaves 188 for the mode (1 for absolute) and 189 for the switch.
  EXPECT_FLOAT_EQ(f[152 + 9 + 8], -0.5f);
  EXPECT_FLOAT_EQ(f[152 + 18 + 4], 0.6f);
  EXPECT_FLOAT_EQ(f[152 + 27 + 1], -0.7f);
  EXPECT_EQ(f[188], 1.0f);
  EXPECT_EQ(f[189], 1.0f);
}

// A sub-model that is off must not leak its stored values: the blue shadow colour and the weights
// of 1 are replaced by the off values. An opacity of 1e-7 counts as off just like 0.
TEST_F(AdjustmentsShaderTest, InactiveSubModelsLeaveTheirOffValues) {
  const auto set = make({.splitTone = share<SplitTone>(SplitTone{.s = Color::fromArgb(0xFF0000FF), .strength = 0}),
                         .blackWhite = share<BlackWhiteMix>(BlackWhiteMix{.w = {1, 1, 1, 1, 1, 1, 1, 1}, .amount = 0}),
                         .colorOverlay = share<ColorOverlay>(ColorOverlay{.opacity = 1e-7})});
  const auto f = uniformsOf(*set);
  for (int i = 72; i < 81; ++i) EXPECT_EQ(f[i], 0.5f) << i;
  EXPECT_EQ(f[81], 0.0f);
  EXPECT_EQ(f[82], 0.0f);
  EXPECT_EQ(f[83], 0.0f);
  // Stops before 139, since blending rests at 0.5.
  for (int i = 132; i < 139; ++i) EXPECT_EQ(f[i], 0.0f) << i;
  EXPECT_EQ(f[139], 0.5f);
  for (int i = 140; i < 149; ++i) EXPECT_EQ(f[i], 0.0f) << i;
  for (int i = 106; i < 115; ++i) EXPECT_EQ(f[i], 0.0f) << i;
}

// With a mixer and a calibration both set, the shader gets one product matrix and a single switch
// at 71.
TEST_F(AdjustmentsShaderTest, MixerAndCalibrationCombine) {
  const ChannelMixer swap{{0, 0, 1, 0, 1, 0, 1, 0, 0}};
  const CameraCalibration calibration{.rH = 1};
  const double g = 128.0 / 255.0;
  // The mixer applies after the calibration: its rows pick the calibration's rows.
  const float want[9] = {0, 0, 1, static_cast<float>(g / (1 + g)), static_cast<float>(1 / (1 + g)), 0, 1, 0, 0};
  const auto both = uniformsOf(*make({.channelMixer = share<ChannelMixer>(swap),
                                      .calibration = share<CameraCalibration>(calibration)}));
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(both[62 + i], want[i]) << i;
  EXPECT_EQ(both[71], 1.0f);
  // With no calibration the mixer's matrix passes through unchanged, following the rule tested in
  // Multiply3x3.
  const auto mixerOnly = uniformsOf(*make({.channelMixer = share<ChannelMixer>(swap)}));
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(mixerOnly[62 + i], static_cast<float>(swap.m[i])) << i;
  EXPECT_EQ(mixerOnly[71], 1.0f);
}

// The shader has room for five stops: positions at 84 to 88, then five reds, five greens and five
// blues, the stop count at 104 and the strength at 105.
TEST_F(AdjustmentsShaderTest, GradientMapSlots) {
  const Color dark = Color::fromArgb(0xFF102030), light = Color::fromArgb(0xFFF0E0D0);
  // The stops are given highest first and must come out sorted. The strength of 1.4 is clamped to
  // 1.
  const auto two = uniformsOf(*make({.gradientMap = share<GradientMap>(GradientMap{{{0.8, light}, {0.2, dark}}, 1.4})}));
  // Unused slots repeat the last stop, so the positions never fall and the colour stays constant
  // past 0.8.
  const float positions[5] = {0.2f, 0.8f, 0.8f, 0.8f, 0.8f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(two[84 + i], positions[i]) << i;
  EXPECT_FLOAT_EQ(two[89], 0x10 / 255.f);  // red of the lowest stop
  EXPECT_FLOAT_EQ(two[93], 0xF0 / 255.f);  // the last stop repeats into slot 4
  EXPECT_FLOAT_EQ(two[98], 0xE0 / 255.f);
  EXPECT_FLOAT_EQ(two[103], 0xD0 / 255.f);
  // The count is that of the real stops, without the repeated ones.
  EXPECT_EQ(two[104], 2.0f);
  EXPECT_EQ(two[105], 1.0f);

  // Seven unsorted stops: sorting comes before the cut to five, so 0.9 and 1.0 are dropped, not
  // the two that were listed last.
  std::vector<GradientMapStop> seven;
  for (double p : {0.9, 0.1, 0.7, 0.3, 0.5, 0.0, 1.0}) seven.push_back({p, Color{}});
  const auto f = uniformsOf(*make({.gradientMap = share<GradientMap>(GradientMap{seven, 0.5})}));
  const float lowest[5] = {0.0f, 0.1f, 0.3f, 0.5f, 0.7f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(f[84 + i], lowest[i]) << i;
  EXPECT_EQ(f[104], 5.0f);
  EXPECT_FLOAT_EQ(f[105], 0.5f);

  // A single stop makes no gradient, so the whole block stays 0, including the strength of 1 that
  // was given.
  const auto off = uniformsOf(*make({.gradientMap = share<GradientMap>(GradientMap{{{0.5, light}}, 1})}));
  for (int i = 84; i < 106; ++i) EXPECT_EQ(off[i], 0.0f) << i;
}

TEST_F(AdjustmentsShaderTest, SamplersFallBackWhenTexturesAreMissing) {
  ImageAdjustmentsShader& shader = ImageAdjustmentsShader::instance();
  // bare stays alive to the end of the test, so the pointer comparison there cannot be misled by a
  // reused address.
  const auto bare = shader.buildShader(*ImageAdjustments::identity(), {}, {8, 8}, source_, {}, 0, 64);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->samplerAt(0).image().sharesPixelsWith(source_));
  EXPECT_TRUE(bare->samplerAt(1).image().sharesPixelsWith(shader.noiseImage()));
  EXPECT_TRUE(bare->samplerAt(2).image().sharesPixelsWith(shader.noiseImage()));
  EXPECT_TRUE(bare->samplerAt(3).image().sharesPixelsWith(shader.identityLut()));

  // Textures that are passed in take precedence over the noise and the identity strip.
  const auto full = shader.buildShader(*make({.lutId = "warm"}), curve_, {8, 8}, source_, lut_, 1, 64);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->samplerAt(2).image().sharesPixelsWith(lut_));
  EXPECT_TRUE(full->samplerAt(3).image().sharesPixelsWith(curve_));
  // Each call makes a new instance.
  EXPECT_NE(bare, shader.buildShader(*ImageAdjustments::identity(), {}, {8, 8}, source_, {}, 0, 64));
}

TEST_F(AdjustmentsShaderTest, NoiseAndIdentityStrip) {
  const toolkit::Image& strip = ImageAdjustmentsShader::instance().identityLut();
  ASSERT_EQ(strip.width(), 256);
  ASSERT_EQ(strip.height(), 1);
  const auto px = strip.straightBytes();
  // ASSERT stops at the first wrong texel instead of reporting up to 1024 mismatches.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(px[i * 4], i);
    ASSERT_EQ(px[i * 4 + 1], i);
    ASSERT_EQ(px[i * 4 + 2], i);
    ASSERT_EQ(px[i * 4 + 3], 255);
  }

  const toolkit::Image& noise = ImageAdjustmentsShader::instance().noiseImage();
  ASSERT_EQ(noise.width(), 256);
  ASSERT_EQ(noise.height(), 256);
  const auto bytes = noise.straightBytes();
  // 256 x 256 pixels of four bytes.
  ASSERT_EQ(bytes.size(), 262144u);
  // Opaque pixels lose nothing between premultiplied and straight form, so exact equality can be
  // asked for.
  EXPECT_EQ(bytes, ImageAdjustmentsShader::noiseTextureBytes());  // the same on every build
  // 65536 pixels over 256 levels average 256 each with a spread of about 16, so the limit of 150
  // lies more than six spreads below. The fixed seed makes the outcome the same on every run.
  std::vector<int> histogram(256);
  double sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    ASSERT_EQ(bytes[i], bytes[i + 1]);
    ASSERT_EQ(bytes[i], bytes[i + 2]);
    ASSERT_EQ(bytes[i + 3], 255);
    ++histogram[bytes[i]];
    sum += bytes[i];
  }
  // Uniform bytes: every level turns up about 256 times, the mean near 127.5.
  for (int v = 0; v < 256; ++v) EXPECT_GT(histogram[v], 150) << v;
  EXPECT_NEAR(sum / 65536, 127.5, 2);
}

TEST_F(AdjustmentsShaderTest, LoadsOnceAndNothingWhileUnloaded) {
  ImageAdjustmentsShader& shader = ImageAdjustmentsShader::instance();
  int loads = 0;
  // Counts the calls, and does the registration itself because load() skips its own when a loader
  // is set.
  shader.resetForTesting([&loads] {
    ++loads;
    registerImageAdjustmentsKernel();
    return toolkit::FragmentProgram::fromAsset(ImageAdjustmentsShader::kAssetName);
  });
  EXPECT_FALSE(shader.isLoaded());
  // Building must give nothing rather than start a load.
  EXPECT_FALSE(shader.buildShader(*make({.saturation = 0.5}), {}, {8, 8}, source_, {}, 0, 64));
  // Both tasks exist before either is awaited, so they have to share one load. The third preload()
  // further down covers a call after the load has ended.
  auto first = shader.preload();
  auto second = shader.preload();
  toolkit::testing::await(std::move(first));
  toolkit::testing::await(std::move(second));
  toolkit::testing::await(shader.preload());
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(shader.isLoaded());
  EXPECT_TRUE(toolkit::testing::await(ensureAdjustmentShaderReady()));
}

TEST_F(AdjustmentsShaderTest, AFailedLoadIsRememberedAndNeverRetried) {
  ImageAdjustmentsShader& shader = ImageAdjustmentsShader::instance();
  int loads = 0;
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit the loader's signature.
  shader.resetForTesting([&loads]() -> toolkit::FragmentProgram {
    ++loads;
    throw toolkit::FragmentProgramError("no such program");
  });
  // The original exception type must reach the awaiting caller, not a general error.
  EXPECT_THROW(toolkit::testing::await(shader.preload()), toolkit::FragmentProgramError);
  EXPECT_TRUE(shader.loadFailed());
  EXPECT_FALSE(shader.isLoaded());
  // The loader throws before the textures are made, and the error path clears them in any case.
  EXPECT_TRUE(shader.noiseImage().isNull());
  EXPECT_TRUE(shader.identityLut().isNull());
  // The second wait gets the stored error again; the count of 1 below shows that the loader was
  // not called a second time.
  EXPECT_THROW(toolkit::testing::await(shader.preload()), toolkit::FragmentProgramError);
  // Unlike preload(), this reports the failure as false and does not throw.
  EXPECT_FALSE(toolkit::testing::await(ensureAdjustmentShaderReady()));
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(shader.buildShader(*make({.saturation = 0.5}), {}, {8, 8}, source_, {}, 0, 64));
}

// The reset undoes the load done by SetUp(), so the readiness call has to start one itself instead
// of answering from the current state.
TEST_F(AdjustmentsShaderTest, ReadyWaitsForALoadNotYetStarted) {
  ImageAdjustmentsShader::instance().resetForTesting();
  EXPECT_FALSE(ImageAdjustmentsShader::instance().isLoaded());
  EXPECT_TRUE(toolkit::testing::await(ensureAdjustmentShaderReady()));
  EXPECT_TRUE(ImageAdjustmentsShader::instance().isLoaded());
}

}  // namespace adjustments_shader_test
}  // namespace kestrune
