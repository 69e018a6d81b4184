// Custom blends and dissolve on small pages: each extended mode against its formula, blend-if
// ranges, channel switches, the plain fallbacks, and the dissolve's sizes, seeds and grain.
#include "app/editor/canvas/custom_blend_painter.h"

#include <gtest/gtest.h>

#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/imaging/shader_wrappers.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {
namespace {

using namespace page_test;

// One light and one dark colour under the same top colour take the formulas to both sides of their
// limits.
constexpr std::uint32_t kLeft = 0xFFC86432;   // (200, 100, 50)
constexpr std::uint32_t kRight = 0xFF28140A;  // (40, 20, 10)
constexpr std::uint32_t kTop = 0xFF64C8FA;    // (100, 200, 250)

// Holds a step table of its own and the scope that puts it in place. The scope is optional because
// it may only be built once SetUp has filled the table, and as the later member it is destroyed
// before the table.
struct CustomBlendTest : ::testing::Test {
  PagePaintSteps steps;
  std::optional<ScopedPagePaintSteps> scoped;

  // The shader wrappers are singletons, and some tests leave them with a loader that throws, so
  // they are reset before loading. Each load is waited for, because the painters fall back to
  // plain painting while a program or the noise is absent. Clearing the snapshot cache first keeps
  // entries of an earlier test out of this one.
  void SetUp() override {
    BackdropSnapshotCache::instance().clear();
    installBackdropSnapshots(steps);
    installCustomBlendPainters(steps);
    scoped.emplace(steps);
    ExtendedBlendShader::instance().resetForTesting();
    DissolveShader::instance().resetForTesting();
    toolkit::blockingWait(ExtendedBlendShader::instance().preload());
    toolkit::blockingWait(DissolveShader::instance().preload());
    toolkit::blockingWait(FrostNoiseTexture::instance().ensure());
  }
  void TearDown() override { BackdropSnapshotCache::instance().clear(); }

  // A 4 x 4 page: the left half kLeft, the right half kRight, then the top layer over all of it.
  static QImage page(const EditorLayerPtr& top) {
    // The list runs from bottom to top, so the tested layer at index 2 has both halves in its
    // snapshot.
    const LayerList layers{rectLayer("left", {0, 0, 2, 4}, kLeft), rectLayer("right", {2, 0, 4, 4}, kRight), top};
    return paintPage(4, 4, [&](toolkit::Canvas& canvas) { paintLayerSiblings(canvas, layers, {4, 4}); });
  }
  static EditorLayerPtr top(const std::function<void(LayerCommon&)>& tweak, std::uint32_t argb = kTop) {
    return rectLayer("top", {0, 0, 4, 4}, argb, tweak);
  }
};

TEST_F(CustomBlendTest, EachExtendedModeFollowsItsFormula) {
  struct Case {
    ExtendedBlendMode mode;
    Rgba overLeft;
    Rgba overRight;
  };
  // Linear burn is the sum less 255: red 200 + 100 - 255 = 45 on the left, and 40 + 100 - 255
  // stops at 0 on the right. Hard mix gives 255 where the sum reaches 255: blue 10 + 250 does,
  // green 20 + 200 does not. Divide gives green 100 / 200 * 255 = 127.5, so 128. Darker colour
  // picks a whole colour by grey: 124.2 on the left is below the layer's 175.8, so the left colour
  // stays.
  const Case cases[] = {
      {ExtendedBlendMode::linearBurn, {45, 45, 45, 255}, {0, 0, 5, 255}},
      {ExtendedBlendMode::linearDodge, {255, 255, 255, 255}, {140, 220, 255, 255}},
      {ExtendedBlendMode::linearLight, {145, 245, 255, 255}, {0, 165, 255, 255}},
      {ExtendedBlendMode::vividLight, {185, 232, 255, 255}, {0, 46, 255, 255}},
      {ExtendedBlendMode::pinLight, {200, 145, 245, 255}, {40, 145, 245, 255}},
      {ExtendedBlendMode::hardMix, {255, 255, 255, 255}, {0, 0, 255, 255}},
      {ExtendedBlendMode::subtract, {100, 0, 0, 255}, {0, 0, 0, 255}},
      {ExtendedBlendMode::divide, {255, 128, 51, 255}, {102, 26, 10, 255}},
      {ExtendedBlendMode::darkerColor, {200, 100, 50, 255}, {40, 20, 10, 255}},
      {ExtendedBlendMode::lighterColor, {100, 200, 250, 255}, {100, 200, 250, 255}},
  };
  for (const Case& c : cases) {
    const QImage result = page(top([&](LayerCommon& l) { l.extendedBlend = c.mode; }));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        // The tolerance of 2 leaves room for rounding in the program and in 8-bit storage.
        EXPECT_PIXEL(result, x, y, x < 2 ? c.overLeft : c.overRight, 2) << extendedBlendModeName(c.mode);
      }
    }
  }
}

TEST_F(CustomBlendTest, BlendIfRangesFadeTheLayerByItsOwnAndTheUnderlyingValues) {
  // The layer shows only over pixels below whose grey lies at 64 or above: the left half.
  const QImage under = page(top([](LayerCommon& l) { l.blending.blendIf.under = BlendIfRange{64, 64, 255, 255}; }));
  // The left half's grey is 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2, above 64, so the layer
  // shows there. The right half's is 24.8, so its own colour stays.
  EXPECT_PIXEL(under, 0, 0, (Rgba{100, 200, 250, 255}), 1);
  EXPECT_PIXEL(under, 3, 3, (Rgba{40, 20, 10, 255}), 1);
  // Grey 0.299 * 100 + 0.587 * 200 + 0.114 * 250 = 175.8 of the layer, halfway up a fade from
  // 151.8 to 199.8: half the layer over what lies below.
  const QImage own = page(top([](LayerCommon& l) { l.blending.blendIf.current = BlendIfRange{0, 0, 151, 200}; }));
  // Halfway between (200, 100, 50) and (100, 200, 250) is 150 in each channel.
  EXPECT_PIXEL(own, 0, 0, (Rgba{150, 150, 150, 255}), 3);
  // On the red channel: red 100 of the layer lies above the range ending at 90: hidden.
  const QImage red = page(top([](LayerCommon& l) {
    // With its last two numbers equal the range ends in a hard step rather than a fade, so the
    // layer vanishes completely.
    l.blending.blendIf.channel = BlendIfChannel::red;
    l.blending.blendIf.current = BlendIfRange{0, 0, 90, 90};
  }));
  EXPECT_PIXEL(red, 0, 0, (Rgba{200, 100, 50, 255}), 1);
}

TEST_F(CustomBlendTest, AChannelSwitchedOffKeepsWhatLiesBelow) {
  const QImage result = page(top([](LayerCommon& l) { l.blending.channels.b = false; }));
  // Red and green come from the layer and blue from the half below: 50 on the left, 10 on the
  // right.
  EXPECT_PIXEL(result, 0, 0, (Rgba{100, 200, 50, 255}), 1);
  EXPECT_PIXEL(result, 3, 0, (Rgba{100, 200, 10, 255}), 1);
  // With an extended mode the switched-off channel still comes from below.
  const QImage dodge = page(top([](LayerCommon& l) {
    l.extendedBlend = ExtendedBlendMode::linearDodge;
    l.blending.channels.r = false;
  }));
  // Linear dodge would raise red to 40 + 100 = 140, but the switch keeps 40. Green is 20 + 200 =
  // 220, and blue 10 + 250 stops at 255.
  EXPECT_PIXEL(dodge, 3, 0, (Rgba{40, 220, 255, 255}), 2);
}

TEST_F(CustomBlendTest, WithoutASnapshotOrAProgramTheLayerIsPaintedPlain) {
  // At the bottom of its list there is nothing below: the layer with its native mode alone.
  const LayerList alone{rectLayer("only", {0, 0, 4, 4}, kTop, [](LayerCommon& l) {
    // The extended mode sends the layer down the custom blend path, which then finds no snapshot
    // to blend with.
    l.extendedBlend = ExtendedBlendMode::linearBurn;
  })};
  const QImage bottom = paintPage(4, 4, [&](toolkit::Canvas& c) { paintLayerSiblings(c, alone, {4, 4}); });
  EXPECT_PIXEL(bottom, 1, 1, (Rgba{100, 200, 250, 255}), 1);

  ExtendedBlendShader::instance().resetForTesting(
      [](const std::string&) -> toolkit::FragmentProgram { throw toolkit::FragmentProgramError("gone"); });
  // The load error reaches the caller of the first preload, so it has to be expected here.
  EXPECT_THROW(toolkit::blockingWait(ExtendedBlendShader::instance().preload()), std::exception);
  const QImage plain = page(top([](LayerCommon& l) { l.extendedBlend = ExtendedBlendMode::linearBurn; }));
  // Linear burn would have given red 45 here; 100 shows that the layer was painted plainly.
  EXPECT_PIXEL(plain, 0, 0, (Rgba{100, 200, 250, 255}), 1);
  // The failure is remembered: no second load.
  toolkit::blockingWait(ExtendedBlendShader::instance().preload());
  EXPECT_FALSE(ExtendedBlendShader::instance().isLoaded());
}

TEST_F(CustomBlendTest, ALayerOutsideThePageTakesNoSnapshotAndPaintsNothing) {
  // Clipped to the page, the far layer's box runs from 10 to 4 on both axes, which counts as empty
  // and ends the paint before a snapshot is taken.
  const LayerList layers{rectLayer("left", {0, 0, 4, 4}, kLeft),
                         rectLayer("away", {10, 10, 14, 14}, kTop,
                                   [](LayerCommon& l) { l.extendedBlend = ExtendedBlendMode::linearBurn; })};
  const QImage result = paintPage(4, 4, [&](toolkit::Canvas& c) { paintLayerSiblings(c, layers, {4, 4}); });
  EXPECT_PIXEL(result, 3, 3, (Rgba{200, 100, 50, 255}), 0);
  // Relies on SetUp having emptied the cache, which is shared between tests.
  EXPECT_EQ(BackdropSnapshotCache::instance().entryCount(), 0u);
}

TEST_F(CustomBlendTest, TheRegionIsTheFootprintOnThePageSnappedOutAndItsScaleKeepsTheCap) {
  EXPECT_EQ(snapOut(Rect{1.2, 2.7, 3.1, 4.0}), (Rect{1, 2, 4, 4}));
  // A rectangle without width gives the zero rectangle, not one that keeps its position.
  EXPECT_EQ(snapOut(Rect{3, 3, 3, 5}), Rect{});
  const toolkit::Matrix4 two = toolkit::Matrix4::diagonal3Values(2, 2, 1);
  // 100 x 100 at scale 2 is 40,000 pixels, far under the cap, so the scale stays.
  EXPECT_EQ(customBlendScale(two, Rect{0, 0, 100, 100}), 2);
  // 2000 x 2000 at 2 would be 16 M pixels: sqrt(8e6 / 4e6) = 1.41, down to 1.25.
  EXPECT_EQ(customBlendScale(two, Rect{0, 0, 2000, 2000}), 1.25);
  // sqrt(8e6 / 16e6) = 0.71 would go down to 0.5, but the scale stops at 1, even though the region
  // then holds 16 M pixels.
  EXPECT_EQ(customBlendScale(two, Rect{0, 0, 4000, 4000}), 1);
}

TEST_F(CustomBlendTest, DissolveSizesSeedsAndFilterQuality) {
  const DissolveRaster big = dissolveRasterFor(Rect{0, 0, 8000, 4000});
  EXPECT_NEAR(big.scale, std::sqrt(0.5), 1e-12);
  // 8000 * 0.7071 = 5656.9 and 4000 * 0.7071 = 2828.4, each rounded to the nearest pixel, together
  // just under 16 M.
  EXPECT_EQ(big.width, 5657);
  EXPECT_EQ(big.height, 2828);
  // A box away from the origin shows that the size comes from the differences of its edges: 13 - 3
  // and 24 - 4.
  const DissolveRaster small = dissolveRasterFor(Rect{3, 4, 13, 24});
  EXPECT_EQ(small.scale, 1);
  EXPECT_EQ(small.width, 10);
  EXPECT_EQ(small.height, 20);

  const toolkit::Image layer = toolkit::Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(16, 255));
  const auto shader = DissolveShader::instance().buildShader(*FrostNoiseTexture::instance().image(), {6, 8}, 70000,
                                                             toolkit::Size(2, 2), layer);
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->floatAt(2), 6);
  EXPECT_EQ(shader->floatAt(3), 8);
  // 70000 is 1 * 65536 + 4464, the two numbers expected at floats 5 and 4.
  EXPECT_EQ(shader->floatAt(4), 4464);
  EXPECT_EQ(shader->floatAt(5), 1);

  const toolkit::Matrix4 identity = toolkit::Matrix4::identity();
  EXPECT_EQ(dissolveFilterQuality(identity, 100, 100), toolkit::FilterQuality::none);
  // Each raster pixel covers 0.5 * 100 / 100 = 0.5 device pixels, less than one, so the result is
  // filtered.
  EXPECT_EQ(dissolveFilterQuality(toolkit::Matrix4::diagonal3Values(0.5, 0.5, 1), 100, 100),
            toolkit::FilterQuality::medium);
  EXPECT_EQ(dissolveFilterQuality(identity, 100, 0), toolkit::FilterQuality::none);
}

// How many pixels of a 32 x 32 half-transparent dissolve layer show, and the page.
QImage dissolvePage(std::int64_t seed, double opacityAlpha = 0.5) {
  // The default alpha gives 0.5 * 255 + 0.5 = 128 after truncation, placed in the top byte over
  // pure red.
  const auto argb = (std::uint32_t(opacityAlpha * 255 + 0.5) << 24) | 0x00FF0000u;
  const LayerList layers{rectLayer("d", {0, 0, 32, 32}, argb, [&](LayerCommon& l) {
    l.extendedBlend = ExtendedBlendMode::dissolve;
    l.blending.dissolveSeed = seed;
  })};
  return paintPage(32, 32, [&](toolkit::Canvas& c) { paintLayerSiblings(c, layers, {32, 32}); });
}

// Besides counting, fails the test at a pixel that is neither clear nor full red, so partial alpha
// cannot slip through as shown or hidden.
int opaqueCount(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgba p = px(image, x, y);
      EXPECT_TRUE(p[3] == 0 || p == kRed) << "at " << x << ", " << y;
      n += p[3] == 255;
    }
  }
  return n;
}

TEST_F(CustomBlendTest, ADissolveShowsWholePixelsInProportionToItsAlphaAndItsSeedMovesThem) {
  const QImage a = dissolvePage(1);
  const int shown = opaqueCount(a);
  EXPECT_NEAR(shown, 512, 80);  // about half of 1024
  EXPECT_EQ(opaqueCount(dissolvePage(1)), shown);  // the same grain every time
  const QImage b = dissolvePage(70000);
  int differ = 0;
  for (int y = 0; y < 32; ++y) {
    // Two unrelated half-filled grains would differ at about 512 of the 1024 pixels, so a bound of
    // 200 leaves a wide margin.
    for (int x = 0; x < 32; ++x) differ += px(a, x, y)[3] != px(b, x, y)[3];
  }
  EXPECT_GT(differ, 200);
}

TEST_F(CustomBlendTest, ADissolveBeforeItsProgramOrNoiseIsDrawnUndissolved) {
  DissolveShader::instance().resetForTesting(
      [](const std::string&) -> toolkit::FragmentProgram { throw toolkit::FragmentProgramError("gone"); });
  EXPECT_THROW(toolkit::blockingWait(DissolveShader::instance().preload()), std::exception);
  const QImage plain = dissolvePage(1);
  // The undissolved layer keeps its alpha of 128 in every pixel, and premultiplied red is 128 as
  // well.
  EXPECT_PIXEL(plain, 5, 5, (Rgba{128, 0, 0, 128}), 1);
  // The program is loaded again first, so that the second half fails for the absent noise alone.
  DissolveShader::instance().resetForTesting();
  toolkit::blockingWait(DissolveShader::instance().preload());
  FrostNoiseTexture::instance().resetForTesting();
  const QImage noNoise = dissolvePage(1);
  EXPECT_PIXEL(noNoise, 5, 5, (Rgba{128, 0, 0, 128}), 1);
  // The noise texture is a singleton that outlives this test, so it is loaded again.
  toolkit::blockingWait(FrostNoiseTexture::instance().ensure());
}

}  // namespace
}  // namespace kestrune
