/*
 * Renders image layers into small in-memory pictures and compares single pixels with values worked
 * out from the box, crop and corner geometry. The fixture stands in for the image services: hooks
 * look pictures up in its maps and record texture requests in its vectors, so a test steers a
 * render by filling a map under the layer's id. The adjustment kernel starts unloaded, and tests
 * of the kernel path call loadKernel first. Renders made through the shared helper also check that
 * the canvas's save stack comes back at its old depth.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/layers/image/image_adjustments_shader.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/tone_curve.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Rgba = std::array<int, 4>;  // premultiplied

// These colours have alpha 0 or 255 with matching channels, so their straight and premultiplied
// forms are the same. That is why they serve both as source pixels, which are straight, and as
// expected results, which are read back premultiplied.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// A w x h image filled by `paint(x, y)` (straight RGBA).
toolkit::Image imageOf(int w, int h, const std::function<Rgba(int, int)>& paint) {
  // Widening w first makes the whole product a std::size_t calculation instead of an int one.
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = paint(x, y);
      for (int i = 0; i < 4; ++i) rgba[(std::size_t(y) * w + x) * 4 + i] = std::uint8_t(c[i]);
    }
  }
  return toolkit::Image::fromStraight(w, h, rgba);
}

toolkit::Image solid(int w, int h, Rgba c) {
  return imageOf(w, h, [c](int, int) { return c; });
}

// Reads four bytes in R, G, B, A order, which holds for the RGBA8888 format that rendered() uses.
// Nothing checks the range, so x and y must lie inside the image.
Rgba px(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Compares channel by channel, alpha included, with an inclusive tolerance: at the default of 2,
// levels 98 to 102 match 100.
bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

std::string text(const Rgba& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

// The id is also the key under which the fake services look for pictures. The encoded bytes stay
// empty because drawing takes the decoded picture from the hook; w and h should therefore match
// the picture the test puts in decoded_. Boxes are left, top, right, bottom: Rect{8, 8, 72, 40} is
// 64 wide and 32 high.
ImageLayer layerOf(const std::string& id, Rect box, std::int64_t w, std::int64_t h, ImageLayerFields fields = {}) {
  return ImageLayer(LayerCommon{.id = id, .name = id, .bounds = box},
                    std::make_shared<const std::vector<std::uint8_t>>(), w, h, id + ".png", std::move(fields));
}

// Fake image services for the hooks, reset around every test; the kernel starts unloaded.
class ImageLayerRenderTest : public ::testing::Test {
 protected:
  // The lambdas hold `this` and search the maps at call time, so a test can add or remove pictures
  // between two renders without installing anything again. Running this a second time leaves the
  // maps as they are.
  void SetUp() override {
    ImageAdjustmentsShader::instance().resetForTesting();
    setDecodedLayerImageHook([this](const std::string& id) -> std::optional<toolkit::Image> {
      const auto it = decoded_.find(id);
      if (it == decoded_.end()) return std::nullopt;
      return it->second;
    });
    setLiveImageReplaceHook([this](const std::string& id) -> std::optional<toolkit::Image> {
      const auto it = previews_.find(id);
      if (it == previews_.end()) return std::nullopt;
      return it->second;
    });
    setAdjustmentTextureHooks({
        .lut = [this](const std::string& id) -> std::optional<toolkit::Image> {
          const auto it = luts_.find(id);
          if (it == luts_.end()) return std::nullopt;
          return it->second;
        },
        .requestLutLoad = [this](const std::string& id) { lutRequests_.push_back(id); },
        .requestToneCurves = [this](const std::string& key, const ToneCurves&) { curveRequests_.push_back(key); },
        .toneCurveTexture = [this](const std::string& key) -> std::optional<toolkit::Image> {
          const auto it = curveTextures_.find(key);
          if (it == curveTextures_.end()) return std::nullopt;
          return it->second;
        },
    });
  }
  // The hooks are process-wide and capture the fixture, so they have to be emptied before it is
  // destroyed; otherwise a later lookup would go through a dangling pointer.
  void TearDown() override {
    setDecodedLayerImageHook({});
    setLiveImageReplaceHook({});
    setAdjustmentTextureHooks({});
    // SetUp does not install this one, but the liquify test does, and its fake must not reach the
    // tests that follow.
    setLiquifiedImageHook({});
    ImageAdjustmentsShader::instance().resetForTesting();
  }

  // Preloading is asynchronous, so this waits for it to finish. Until then, a set that needs the
  // kernel is drawn through the colour matrix.
  static void loadKernel() { toolkit::testing::await(ImageAdjustmentsShader::instance().preload()); }

  // A new QImage has uninitialized pixels, so it is cleared first; the tests rely on untouched
  // pixels reading as kClear. The canvas lives in an inner scope so that it is gone before the
  // image is returned.
  static QImage rendered(const ImageLayer& layer, int w, int h) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    {
      toolkit::Canvas canvas(image);
      const int before = canvas.getSaveCount();
      layer.render(canvas, {double(w), double(h)});
      EXPECT_EQ(canvas.getSaveCount(), before);
    }
    return image;
  }

  std::map<std::string, toolkit::Image> decoded_;
  std::map<std::string, toolkit::Image> previews_;
  std::map<std::string, toolkit::Image> luts_;
  std::map<std::string, toolkit::Image> curveTextures_;
  std::vector<std::string> lutRequests_;
  std::vector<std::string> curveRequests_;
};

TEST_F(ImageLayerRenderTest, DrawsNothingUntilTheDecodeLandsThenThePicture) {
  const ImageLayer layer = layerOf("a", Rect{0, 0, 64, 64}, 16, 16);
  const QImage before = rendered(layer, 64, 64);
  // Steps of 9 run 0, 9, ... 63, so the samples include the first and last row and column of the
  // 64-pixel box.
  for (int y = 0; y < 64; y += 9) {
    for (int x = 0; x < 64; x += 9) ASSERT_EQ(px(before, x, y), kClear) << x << "," << y;
  }
  // No hook at all is the same as nothing decoded.
  setDecodedLayerImageHook({});
  EXPECT_EQ(px(rendered(layer, 64, 64), 32, 32), kClear);
  // Puts the fake decode hook back after the line above removed it; without this the red picture
  // added next would never be found.
  SetUp();

  decoded_["a"] = solid(16, 16, kRed);
  const QImage after = rendered(layer, 64, 64);
  EXPECT_EQ(px(after, 0, 0), kRed);
  EXPECT_EQ(px(after, 63, 63), kRed);
}

TEST_F(ImageLayerRenderTest, StretchesTheSourceIntoTheBoxAndDrawsACropDirectly) {
  // Left half red, right half blue.
  decoded_["a"] = imageOf(32, 16, [](int x, int) { return x < 16 ? kRed : kBlue; });
  const ImageLayer whole = layerOf("a", Rect{8, 8, 72, 40}, 32, 16);
  // The source is drawn at twice its size from x = 8, so canvas x = 20 shows source x = 6, in the
  // red half, and x = 60 shows source x = 26, in the blue half. Canvas x = 4 lies outside the box.
  const QImage full = rendered(whole, 80, 48);
  EXPECT_EQ(px(full, 4, 20), kClear);
  EXPECT_EQ(px(full, 20, 20), kRed);
  EXPECT_EQ(px(full, 60, 20), kBlue);
  // The colour-matrix path uses the crop rectangle as the source rectangle.
  const ImageLayer cropped = layerOf("a", Rect{8, 8, 72, 40}, 32, 16, {.cropRect = Rect{16, 0, 32, 16}});
  const QImage right = rendered(cropped, 80, 48);
  // Source columns 16 to 32 now fill the 64-pixel box, so canvas x = 10 shows source x = 16.5.
  // Uncropped, the same pixel would show source x = 1, which is red.
  EXPECT_EQ(px(right, 10, 20), kBlue);
  EXPECT_EQ(px(right, 60, 20), kBlue);
}

TEST_F(ImageLayerRenderTest, EachCornerStyleClipsItsCorners) {
  decoded_["a"] = solid(20, 20, kRed);
  struct Probe {
    int x, y;
    bool painted;
  };
  struct Case {
    CornerStyle style;
    std::vector<Probe> probes;  // in the top-left corner; mirrored onto the other three
  };
  // Radius 30 on a 100 x 100 box: a round corner is the circle about (30, 30), an inverted one
  // removes the circle about the corner point, a chamfer cuts along x + y = 30.
  const std::vector<Case> cases = {
      {CornerStyle::round, {{10, 10, true}, {20, 20, true}, {4, 4, false}, {2, 28, true}, {50, 50, true}}},
      {CornerStyle::inverted, {{10, 10, false}, {18, 18, false}, {4, 4, false}, {24, 24, true}, {50, 50, true}}},
      {CornerStyle::chamfer, {{10, 10, false}, {20, 12, true}, {4, 4, false}, {2, 24, false}, {50, 50, true}}},
  };
  // The probes stay clear of the anti-aliased edge, so exact colours can be expected. Measured
  // from pixel centres, (10, 10) is 27.6 from (30, 30), inside the round corner's circle; (18, 18)
  // is 26.2 from the corner point, inside the circle an inverted corner removes; and (20, 12) sums
  // to 33, past the chamfer line at 30.
  for (const Case& c : cases) {
    const ImageLayer layer = layerOf("a", Rect{0, 0, 100, 100}, 20, 20,
                                     {.cornerTopLeft = 30,
                                      .cornerTopRight = 30,
                                      .cornerBottomLeft = 30,
                                      .cornerBottomRight = 30,
                                      .cornerStyleTopLeft = c.style,
                                      .cornerStyleTopRight = c.style,
                                      .cornerStyleBottomLeft = c.style,
                                      .cornerStyleBottomRight = c.style});
    const QImage image = rendered(layer, 100, 100);
    for (const Probe& p : c.probes) {
      // Pixel indices run from 0 to 99, so the mirror of x is 99 - x: probe (4, 4) is also checked
      // at (95, 4), (4, 95) and (95, 95).
      for (const auto& [x, y] : std::vector<std::pair<int, int>>{{p.x, p.y}, {99 - p.x, p.y}, {p.x, 99 - p.y}, {99 - p.x, 99 - p.y}}) {
        const Rgba got = px(image, x, y);
        EXPECT_EQ(got, p.painted ? kRed : kClear) << toString(c.style) << " at " << x << "," << y << " " << text(got);
      }
    }
  }
}

TEST_F(ImageLayerRenderTest, OnlyTheRadiiDecideWhetherToClip) {
  decoded_["a"] = solid(20, 20, kRed);
  // Zero radii with chamfer styles draw the image unclipped.
  const ImageLayer square = layerOf("a", Rect{0, 0, 64, 64}, 20, 20,
                                    {.cornerStyleTopLeft = CornerStyle::chamfer,
                                     .cornerStyleBottomRight = CornerStyle::chamfer});
  const QImage unclipped = rendered(square, 64, 64);
  EXPECT_EQ(px(unclipped, 0, 0), kRed);
  EXPECT_EQ(px(unclipped, 63, 63), kRed);
  // A radius beyond the box clips as half the shorter side, for round and other styles alike.
  for (CornerStyle style : {CornerStyle::round, CornerStyle::chamfer}) {
    // Half the shorter side of the 120 x 60 box is 30, so a radius of 5000 must give the same
    // image, pixel for pixel, as a radius of 30. Just the top-left corner takes the loop's style;
    // the top-right one stays round, so the chamfer pass mixes both styles.
    const ImageLayer huge = layerOf("a", Rect{0, 0, 120, 60}, 20, 20,
                                    {.cornerTopLeft = 5000, .cornerTopRight = 5000, .cornerStyleTopLeft = style});
    const ImageLayer half = layerOf("a", Rect{0, 0, 120, 60}, 20, 20,
                                    {.cornerTopLeft = 30, .cornerTopRight = 30, .cornerStyleTopLeft = style});
    EXPECT_EQ(rendered(huge, 120, 60), rendered(half, 120, 60)) << toString(style);
  }
  // A single oversized radius shows that the corners are held separately: the top-left one drops
  // from 5000 to 30 while the bottom-right one keeps its 0.
  const ImageLayer capsule = layerOf("a", Rect{0, 0, 120, 60}, 20, 20, {.cornerTopLeft = 5000});
  EXPECT_EQ(capsule.clampedRRect(toolkit::Rect::fromLTWH(0, 0, 120, 60)).tl, toolkit::Radius::circular(30));
  EXPECT_EQ(capsule.clampedRRect(toolkit::Rect::fromLTWH(0, 0, 120, 60)).br, toolkit::Radius::circular(0));
}

TEST_F(ImageLayerRenderTest, CropRasterizesToItsRoundedSizeWithinTheSource) {
  const toolkit::Image source = imageOf(40, 30, [](int x, int) { return x < 20 ? kRed : kBlue; });
  // The layer has no crop of its own, because rasterizeCrop takes the rectangle as an argument.
  // Its 10 x 10 box does not limit the result either: one case below expects 40 x 30.
  const ImageLayer layer = layerOf("a", Rect{0, 0, 10, 10}, 40, 30);
  struct Case {
    Rect crop;
    int width, height;
  };
  const Case cases[] = {
      {Rect{0, 0, 0.4, 10}, 1, 10},     // below one pixel
      {Rect{0, 0, 12.5, 7.49}, 13, 7},  // halves away from zero
      {Rect{-50, 0, 100, 90}, 40, 30},  // wider and taller than the source
      {Rect{5, 5, 2, 2}, 1, 1},         // inverted
  };
  for (const Case& c : cases) {
    const toolkit::Image cropped = layer.rasterizeCrop(source, c.crop);
    EXPECT_EQ(cropped.width(), c.width) << c.crop.width();
    EXPECT_EQ(cropped.height(), c.height) << c.crop.height();
  }
  const toolkit::Image rightHalf = layer.rasterizeCrop(source, Rect{20, 0, 40, 30});
  ASSERT_EQ(rightHalf.width(), 20);
  // The first four bytes are the top-left pixel. The crop starts at x = 20, the first blue column,
  // so a crop that ignored its origin would give red here.
  const std::vector<std::uint8_t> bytes = rightHalf.straightBytes();
  EXPECT_EQ((Rgba{bytes[0], bytes[1], bytes[2], bytes[3]}), kBlue);
}

TEST_F(ImageLayerRenderTest, BlurSpreadsTheEdge) {
  // Opaque red on the left half of the source, transparent on the right.
  decoded_["a"] = imageOf(32, 32, [](int x, int) { return x < 16 ? kRed : kClear; });
  const ImageLayer sharp = layerOf("a", Rect{0, 0, 64, 64}, 32, 32);
  const auto blurred = sharp.copyWith(ImageLayerChanges{.adjustments = ImageAdjustments::create({.blurRadius = 4})});
  // The source is drawn at twice its size, so its colour edge at x = 16 falls on canvas x = 32.
  // The probes at 35 and 29 sit about 3 pixels on either side of it, while 8 and 60 are more than
  // 20 pixels away, beyond the reach of this blur.
  const QImage a = rendered(sharp, 64, 64);
  const QImage b = rendered(*blurred, 64, 64);
  EXPECT_EQ(px(a, 35, 32)[3], 0);
  EXPECT_GT(px(b, 35, 32)[3], 10);   // spread past the edge
  EXPECT_LT(px(b, 29, 32)[3], 250);  // and softened inside it
  EXPECT_EQ(px(b, 8, 32), kRed);     // far inside stays
  EXPECT_EQ(px(b, 60, 32)[3], 0);    // far outside stays clear
}

TEST_F(ImageLayerRenderTest, MatrixPathGradesWithTheColourMatrix) {
  decoded_["a"] = solid(8, 8, {100, 100, 100, 255});
  const ImageLayer layer = layerOf("a", Rect{0, 0, 32, 32}, 8, 8,
                                   {.adjustments = ImageAdjustments::create({.brightness = 0.2})});
  // Brightness adds its share of the full range: 0.2 x 255 = 51, and 100 + 51 = 151.
  EXPECT_TRUE(near(px(rendered(layer, 32, 32), 16, 16), {151, 151, 151, 255}));
}

TEST_F(ImageLayerRenderTest, KernelPathIsChosenWhenTheSetNeedsIt) {
  decoded_["a"] = solid(8, 8, {64, 64, 64, 255});
  // Exposure is drawn only by the kernel: the matrix path leaves the grey unchanged.
  const ImageLayer layer = layerOf("a", Rect{0, 0, 32, 32}, 8, 8,
                                   {.adjustments = ImageAdjustments::create({.exposure = 1})});
  {
    toolkit::testing::CapturedLog log;
    EXPECT_EQ(px(rendered(layer, 32, 32), 16, 16), (Rgba{64, 64, 64, 255}));
  }
  // Loading the kernel between two renders of the same layer switches the path, so the difference
  // in the result comes from the kernel alone.
  loadKernel();
  const Rgba graded = px(rendered(layer, 32, 32), 16, 16);
  // A loose lower bound: it asks for a rise of more than 11 levels over the source's 64 without
  // fixing the exact exposure curve.
  EXPECT_GT(graded[0], 75) << text(graded);
  EXPECT_EQ(graded[3], 255);
  // A set the matrix can express draws the same either way.
  const ImageLayer bright = layerOf("a", Rect{0, 0, 32, 32}, 8, 8,
                                    {.adjustments = ImageAdjustments::create({.brightness = 0.2})});
  // 64 + 0.2 x 255 = 115, the same sum as on the matrix path.
  EXPECT_TRUE(near(px(rendered(bright, 32, 32), 16, 16), {115, 115, 115, 255}));
}

TEST_F(ImageLayerRenderTest, KernelPathCropsClipsAndAsksForTextures) {
  loadKernel();
  decoded_["a"] = imageOf(32, 16, [](int x, int) { return x < 16 ? kRed : kBlue; });
  ToneCurves lifted;
  // This curve lifts black to 0.1, about level 25. Pure blue has red and green at 0, so applying
  // the curve would show up in those channels; that lets the first render prove it was drawn
  // without the curve.
  lifted.rgb = ToneCurve{{{0, 0.1}, {1, 1}}};
  const auto set = ImageAdjustments::create(
      {.saturation = 0.0001, .lutId = "warm", .toneCurves = std::make_shared<const ToneCurves>(lifted)});
  const ImageLayer layer = layerOf("a", Rect{0, 0, 64, 64}, 32, 16,
                                   {.cornerTopLeft = 20, .adjustments = set, .cropRect = Rect{16, 0, 32, 16}});
  // Nothing cached yet: the LUT load and the curves are asked for, the layer drawn without them.
  const QImage first = rendered(layer, 64, 64);
  // One render makes exactly one request of each kind. The LUT is asked for by its own id, the
  // curves by the layer's id.
  EXPECT_EQ(lutRequests_, std::vector<std::string>{"warm"});
  EXPECT_EQ(curveRequests_, std::vector<std::string>{"a"});
  EXPECT_TRUE(near(px(first, 40, 40), kBlue)) << text(px(first, 40, 40));
  EXPECT_TRUE(near(px(first, 4, 40), kBlue));
  // The centre of pixel (1, 1) is about 26 from the corner circle's centre at (20, 20), beyond the
  // radius of 20.
  EXPECT_EQ(px(first, 1, 1), kClear);  // the rounded corner
  // Once the curve strip lands, it grades: a strip that maps every level to white.
  curveTextures_["a"] = solid(256, 1, {255, 255, 255, 255});
  // Blue turning white shows that the strip was applied to the red and green channels too, and
  // that it was found under the layer's id.
  const Rgba white = px(rendered(layer, 64, 64), 40, 40);
  EXPECT_TRUE(near(white, {255, 255, 255, 255}, 3)) << text(white);
  // A cached LUT is used without a new request.
  luts_["warm"] = solid(512, 512, {0, 255, 0, 255});
  // Both earlier renders ran without a cached LUT and recorded requests, so the list has to be
  // emptied before the next render can show that it adds none.
  lutRequests_.clear();
  rendered(layer, 64, 64);
  EXPECT_TRUE(lutRequests_.empty());
}

TEST_F(ImageLayerRenderTest, KernelPathBlursInsideItsLayer) {
  loadKernel();
  decoded_["a"] = imageOf(32, 32, [](int x, int) { return x < 16 ? kRed : kClear; });
  const ImageLayer layer = layerOf("a", Rect{0, 0, 64, 64}, 32, 32,
                                   {.adjustments = ImageAdjustments::create({.saturation = 0.0001, .blurRadius = 4})});
  const QImage image = rendered(layer, 64, 64);
  // As in the matrix-path blur test, the edge lies at canvas x = 32, so colour at x = 35 must come
  // from the blur. The saturation of 0.0001 is too small to show, which lets the pixel far inside
  // still be compared with plain red.
  EXPECT_GT(px(image, 35, 32)[3], 10);
  EXPECT_TRUE(near(px(image, 8, 32), kRed));
}

TEST_F(ImageLayerRenderTest, BloomBrightensAroundHighlightsAndLeavesTheDarkAlone) {
  loadKernel();
  // White on the left quarter, black elsewhere.
  decoded_["a"] = imageOf(64, 64, [](int x, int) { return x < 16 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255}; });
  // The box equals the 64 x 64 source, so source and canvas coordinates coincide and the highlight
  // ends at x = 16. The glow sigma is 64 x 0.012 = 0.768, raised to the minimum of 2: x = 17 is
  // within one sigma of the edge, and x = 60 is more than 20 sigmas away.
  const auto withGlow = [&](double bloom, double halation) {
    return layerOf("a", Rect{0, 0, 64, 64}, 64, 64,
                   {.adjustments = ImageAdjustments::create({.bloom = bloom, .halation = halation})});
  };
  const QImage plain = rendered(withGlow(0, 0), 64, 64);
  const QImage bloom = rendered(withGlow(1, 0), 64, 64);
  // The baseline: with both amounts at 0 the dark side stays fully black, so light found there in
  // the later renders comes from the glow.
  EXPECT_EQ(px(plain, 18, 32), (Rgba{0, 0, 0, 255}));
  const Rgba nearEdge = px(bloom, 17, 32);
  EXPECT_GT(nearEdge[0], 20) << text(nearEdge);                 // the dark beside the highlight brightens
  EXPECT_EQ(nearEdge[0], nearEdge[2]);                          // in white light
  EXPECT_EQ(px(bloom, 60, 32), (Rgba{0, 0, 0, 255}));           // the dark far from it does not
  EXPECT_EQ(px(bloom, 4, 32), (Rgba{255, 255, 255, 255}));      // the highlight stays white
  // Amounts beyond 1 draw at full opacity.
  EXPECT_EQ(rendered(withGlow(3, 0), 64, 64), bloom);
  // Halation adds an orange-red glow, wider than the bloom.
  const Rgba halo = px(rendered(withGlow(0, 1), 64, 64), 18, 32);
  // Orange-red means red above green above blue, so the order of the channels is checked rather
  // than exact levels.
  EXPECT_GT(halo[0], halo[1]) << text(halo);
  EXPECT_GT(halo[1], halo[2]) << text(halo);
}

TEST_F(ImageLayerRenderTest, GlowSigmaFollowsTheShorterSide) {
  struct Case {
    Rect box;
    double sigma;
  };
  const Case cases[] = {
      {Rect{0, 0, 100, 100}, 2}, {Rect{0, 0, 10000, 8000}, 48}, {Rect{0, 0, 1000, 500}, 6}, {Rect{0, 0, 0, 0}, 2}};
  // The shorter side decides: 100 x 0.012 = 1.2 is raised to 2, 8000 x 0.012 = 96 is cut to 48,
  // 500 x 0.012 = 6 is kept, and an empty box gives 0, raised to 2.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(layerOf("a", c.box, 1, 1).glowSigma(), c.sigma);
}

TEST_F(ImageLayerRenderTest, PreviewReplacesTheSourceAndTheLiquifiedImageOtherwise) {
  decoded_["a"] = solid(16, 16, kRed);
  // The fake ignores the mesh and returns plain blue at the source's size, so a blue pixel means
  // the hook's result was drawn and a red one means the decoded source was.
  setLiquifiedImageHook([](const std::string&, const toolkit::Image& source, const LiquifyMesh&) {
    return solid(source.width(), source.height(), kBlue);
  });
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 16, 16});
  std::vector<float> moved = rest.vertexRest();
  // Moving a single coordinate by 3 is enough for the mesh to count as not at rest. The flag
  // passed to copyWith next is what enables or disables it.
  moved[500] += 3;
  const auto mesh = std::make_shared<const LiquifyMesh>(rest.copyWith(nullptr, true, moved));
  const ImageLayer liquified = layerOf("a", Rect{0, 0, 32, 32}, 16, 16, {.cornerTopLeft = 10, .liquifyMesh = mesh});
  EXPECT_EQ(px(rendered(liquified, 32, 32), 16, 16), kBlue);
  // A disabled mesh, or one at rest, draws the decoded source.
  const auto disabled = std::make_shared<const LiquifyMesh>(mesh->copyWith(nullptr, false, moved));
  EXPECT_EQ(px(rendered(*liquified.copyWith(ImageLayerChanges{.liquifyMesh = disabled}), 32, 32), 16, 16), kRed);
  const auto atRest = std::make_shared<const LiquifyMesh>(rest);
  EXPECT_EQ(px(rendered(*liquified.copyWith(ImageLayerChanges{.liquifyMesh = atRest}), 32, 32), 16, 16), kRed);
  // The live preview wins and is drawn with the layer's corners; the mesh is not applied.
  previews_["a"] = solid(16, 16, kGreen);
  const QImage preview = rendered(liquified, 32, 32);
  EXPECT_EQ(px(preview, 16, 16), kGreen);
  // With a corner radius of 10, the centre of pixel (0, 0) is about 13.4 from the circle's centre
  // at (10, 10), so the preview is clipped there too.
  EXPECT_EQ(px(preview, 0, 0), kClear);
  // Without a liquify cache the mesh draws unwarped, said once.
  previews_.clear();
  setLiquifiedImageHook({});
  toolkit::testing::CapturedLog log;
  EXPECT_EQ(px(rendered(liquified, 32, 32), 16, 16), kRed);
  rendered(liquified, 32, 32);
  // Two renders may log the message once at most. Zero also passes, because a message given just
  // once may have been logged before this capture began.
  EXPECT_LE(log.count("liquified layers draw unwarped"), 1);
}

TEST_F(ImageLayerRenderTest, AnErrorOnTheKernelPathReachesTheCallerWithTheCanvasAsItWas) {
  loadKernel();
  decoded_["a"] = solid(8, 8, kRed);
  // The lut lookup is left empty, so it answers none and the layer goes on to request a load,
  // which throws in the middle of drawing.
  setAdjustmentTextureHooks({.requestLutLoad = [](const std::string&) { throw std::runtime_error("lut store gone"); }});
  const ImageLayer layer = layerOf("a", Rect{0, 0, 16, 16}, 8, 8,
                                   {.cornerTopLeft = 4, .adjustments = ImageAdjustments::create({.lutId = "warm"})});
  QImage image(16, 16, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  toolkit::Canvas canvas(image);
  // The extra save puts the canvas above its base depth, so a cleanup that unwound everything, not
  // just the layer's own saves, would also fail the check below.
  canvas.save();
  const int before = canvas.getSaveCount();
  EXPECT_THROW(layer.render(canvas), std::runtime_error);
  EXPECT_EQ(canvas.getSaveCount(), before);
}

}  // namespace
}  // namespace kestrune
