// Documents flattened into images: the size from a scale or a target, the background and its
// base, preview layers left out, the export scale while the layers paint and after a layer
// throws, image layers decoded before they paint, text wrapped round traced outlines, the
// watermark over everything, distorted pictures, spatial groups and animated posters, and the
// prewarm walk.
#include "app/state/export/flatten_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/editor/canvas/animated_playback_body.h"
#include "app/editor/canvas/deformed_body_painter.h"
#include "app/editor/canvas/adjustment_painter.h"
#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/masked_body_painter.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/editor/canvas/paint_spatial_scene.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/device3d/device3d_layer.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "app/layers/text_wrap/wrap_obstacles.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/services/effects/bevel_emboss_painter.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/bevel_shader.h"
#include "app/services/effects/effect_passes.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/effects/material_renderer.h"
#include "app/services/effects/material_texture_cache.h"
#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/services/image/liquid_glass_shader.h"
#include "app/services/templates/appicon_builder.h"
#include "app/services/effects/reflection_painter.h"
#include "app/services/effects/stroke_contour/alpha_contour_tracer.h"
#include "app/services/effects/stroke_contour_cache.h"
#include "app/services/effects/stroke_painter.h"
#include "app/services/effects/water_reflection_shader.h"
#include "app/services/image/animated_export_frames.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/services/image/wrap_contour_cache.h"
#include "app/services/render3d/device3d_image_cache.h"
#include "app/services/render3d/device3d_renderer.h"
#include "app/state/layer_tree.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace page_test;
using toolkit::testing::await;

// The pixel is found at row-major offset (y * width + x) * 4, with the row widened to size_t
// before the multiplication. The channels come back premultiplied, so red at half opacity reads as
// about 128, 0, 0, 128. Nothing is checked here: x and y must lie inside the image.
Rgba flattenLayersPixelOf(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (std::size_t(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult imagePixelIs(const toolkit::Image& image, int x, int y, const Rgba& expected,
                                        int tolerance = 2) {
  // The range is tested before the read because flattenLayersPixelOf has no check of its own. A
  // probe outside the image becomes a readable failure instead of a read past the buffer.
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the image";
  const Rgba got = flattenLayersPixelOf(image, x, y);
  if (near(got, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << text(got) << " instead of "
                                       << text(expected);
}

// The background starts out transparent, so a pixel that no layer covers reads as clear. Tests
// that want a fill behind the layers set backgroundFill and turn the flag off themselves.
EditorDocumentState documentOf(double width, double height, std::vector<EditorLayerPtr> layers) {
  EditorDocumentState document;
  document.canvasSize = {width, height};
  document.layers = LayerList(std::move(layers));
  document.isBackgroundTransparent = true;
  return document;
}

// A layer that notes the painters' export scale while it paints.
class ScaleNotingLayer final : public EditorLayer {
 public:
  // The vector is borrowed, not owned, and must outlive the layer's last paint. Writing through
  // the pointer is also what lets the const render record anything.
  ScaleNotingLayer(LayerCommon common, std::vector<double>* seen) : EditorLayer(std::move(common)), seen_(seen) {}
  std::string_view kindName() const override { return "scaleNoting"; }
  void render(toolkit::Canvas&, toolkit::Size) const override {
    // The scale has to be read here, during the paint, because the flatten puts the former value
    // back before it returns.
    seen_->push_back(CanvasRenderContext::instance().exportScale());
  }
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override { return copiedWith(*this, changes); }

 private:
  std::vector<double>* seen_;
};

// The target 32 x 32 over a 16 x 16 canvas gives factor 2 on both axes, so the red edge at x = 8
// lands at x = 16. The probes at 14 and 18 sit two pixels to either side of it, clear of
// antialiasing.
TEST(FlattenLayers, ATargetOfTwiceTheCanvasDrawsAtFactorTwo) {
  const auto document = documentOf(16, 16, {rectLayer("left", {0, 0, 8, 16}, 0xFFFF0000)});
  const toolkit::Image image = await(flattenLayers(document, {}, 1.0, toolkit::Size(32, 32)));
  ASSERT_EQ(image.width(), 32);
  ASSERT_EQ(image.height(), 32);
  EXPECT_TRUE(imagePixelIs(image, 14, 16, kRed));
  EXPECT_TRUE(imagePixelIs(image, 18, 16, kClear));
}

TEST(FlattenLayers, SizesAreTheRoundedTargetOrTheRoundedScaledCanvas) {
  struct Case {
    double canvasWidth, canvasHeight, scale;
    // When set, the target decides the size alone: the last case has scale 3 and still comes out
    // at 13 x 7, from 12.5 and 7.49, not at 30 x 30.
    std::optional<toolkit::Size> target;
    int width, height;
  };
  const Case cases[] = {
      {15, 9, 0.5, std::nullopt, 8, 5},             // 7.5 and 4.5 round away from zero
      {16, 16, 2.0, std::nullopt, 32, 32},
      {10, 10, 1.0, toolkit::Size(33.4, 20.6), 33, 21},  // the target wins over the scale
      {10, 10, 3.0, toolkit::Size(12.5, 7.49), 13, 7},
  };
  for (const Case& c : cases) {
    // The rectangle is 100 x 100, larger than the canvases in the table, so the probe near the far
    // corner finds green unless the layers were painted at too small a factor.
    const auto document = documentOf(c.canvasWidth, c.canvasHeight, {rectLayer("all", {0, 0, 100, 100}, 0xFF00FF00)});
    const toolkit::Image image = await(flattenLayers(document, {}, c.scale, c.target));
    EXPECT_EQ(image.width(), c.width) << c.canvasWidth << " x " << c.canvasHeight << " at " << c.scale;
    EXPECT_EQ(image.height(), c.height) << c.canvasWidth << " x " << c.canvasHeight << " at " << c.scale;
    // The layer covers the scaled canvas (the last row and column may be partly covered).
    EXPECT_TRUE(imagePixelIs(image, image.width() - 2, image.height() - 2, kGreen, 3));
  }
}

// The factors are 40 / 10 = 4 across and 20 / 10 = 2 down, so the 5 x 5 square ends at x = 20 and
// y = 10. One probe lies inside, one past the right edge and one past the bottom; a single shared
// factor would put one of them on the wrong side.
TEST(FlattenLayers, ANonUniformTargetScalesEachAxisByItsOwnFactor) {
  const auto document = documentOf(10, 10, {rectLayer("top-left", {0, 0, 5, 5}, 0xFF0000FF)});
  const toolkit::Image image = await(flattenLayers(document, {}, 1.0, toolkit::Size(40, 20)));
  ASSERT_EQ(image.width(), 40);
  ASSERT_EQ(image.height(), 20);
  EXPECT_TRUE(imagePixelIs(image, 18, 8, kBlue));
  EXPECT_TRUE(imagePixelIs(image, 22, 8, kClear));
  EXPECT_TRUE(imagePixelIs(image, 18, 12, kClear));
}

TEST(FlattenLayers, TheBackgroundIsPaintedOnlyWhenItIsNotTransparent) {
  auto document = documentOf(8, 8, {rectLayer("dot", {0, 0, 4, 4}, 0xFFFF0000)});
  // The fill is present in both flattens and only the flag differs, which shows that the flag
  // decides and not the absence of a fill.
  document.backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0xFF0000FFu));
  document.isBackgroundTransparent = true;
  const toolkit::Image transparent = await(flattenLayers(document));
  EXPECT_TRUE(imagePixelIs(transparent, 2, 2, kRed));
  // Tolerance 0: a transparent background must leave untouched pixels exactly clear, without a
  // faint trace of the blue fill.
  EXPECT_TRUE(imagePixelIs(transparent, 6, 6, kClear, 0));

  // The flatten takes the document by value, so changing this copy between two calls cannot reach
  // into the first result.
  document.isBackgroundTransparent = false;
  const toolkit::Image opaque = await(flattenLayers(document));
  EXPECT_TRUE(imagePixelIs(opaque, 2, 2, kRed));
  EXPECT_TRUE(imagePixelIs(opaque, 6, 6, kBlue));
}

TEST(FlattenLayers, PreviewLayersAreLeftOut) {
  // The preview layer comes last in the list and covers the whole page. Were it painted, the left
  // half would turn green and the right half would no longer be clear, so both probes would notice
  // it.
  const auto document = documentOf(8, 8,
                                   {rectLayer("kept", {0, 0, 4, 8}, 0xFFFF0000),
                                    rectLayer("preview", {0, 0, 8, 8}, 0xFF00FF00,
                                              [](LayerCommon& c) { c.isPreview = true; })});
  const toolkit::Image image = await(flattenLayers(document));
  EXPECT_TRUE(imagePixelIs(image, 2, 4, kRed));
  EXPECT_TRUE(imagePixelIs(image, 6, 4, kClear, 0));
}

TEST(FlattenLayers, TheLayersPaintAtTheLargerFactorAndTheScaleComesBackAfterAThrowingLayer) {
  std::vector<double> seen;
  const auto noting = std::make_shared<ScaleNotingLayer>(commonOf("noting", {0, 0, 4, 4}), &seen);
  // A value other than the default 1 is put in force first. Coming back to 1.5 then proves that
  // the flatten restores what it found, rather than resetting the scale to 1.
  const CanvasRenderContext::ExportScaleScope outer(1.5);

  // The factors are 20 / 10 = 2 and 50 / 10 = 5, and the layer must see the larger, 5.
  await(flattenLayers(documentOf(10, 10, {noting}), {}, 1.0, toolkit::Size(20, 50)));
  // The loop below would pass without checking anything if the layer had not been painted, hence
  // this assertion. A flatten may paint its layers more than once, so the number of notes is left
  // open.
  ASSERT_FALSE(seen.empty());
  for (double scale : seen) EXPECT_DOUBLE_EQ(scale, 5.0);
  EXPECT_DOUBLE_EQ(CanvasRenderContext::instance().exportScale(), 1.5);

  seen.clear();
  const auto throwing = std::make_shared<ThrowingLayer>(commonOf("throws", {0, 0, 4, 4}));
  // The noting layer stands before the throwing one, so it has painted at 3 by the time the error
  // is raised. The error then travels out through the awaited task to the caller.
  EXPECT_THROW(await(flattenLayers(documentOf(10, 10, {noting, throwing}), {}, 3.0)), std::runtime_error);
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back(), 3.0);
  EXPECT_DOUBLE_EQ(CanvasRenderContext::instance().exportScale(), 1.5);

  // The next flatten paints as if nothing had happened.
  seen.clear();
  const toolkit::Image image = await(flattenLayers(documentOf(10, 10, {noting, rectLayer("r", {0, 0, 10, 10}, 0xFFFF0000)})));
  EXPECT_TRUE(imagePixelIs(image, 5, 5, kRed));
  // The outer scope of 1.5 is still in force here. Reading 1 shows that the flatten sets its own
  // factor for the paint and does not multiply it with the surrounding one.
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST(FlattenLayers, AnImageLayerIsDecodedBeforeItPaints) {
  installImageLayerCacheHook();
  // The source picture is plain opaque blue, 4 x 4, painted into an 8 x 8 box. With one colour
  // throughout, the enlargement cannot change the probed value beyond the small tolerance.
  toolkit::RgbaImage picture(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
    }
  }
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(picture));
  const std::string id = "flatten-decoded-picture";
  // The cache is one instance for the whole process, looked up by layer id, so an entry left by an
  // earlier run of the same id is dropped first.
  ImageLayerCache::instance().remove(id);
  const auto layer = std::make_shared<ImageLayer>(commonOf(id, {0, 0, 8, 8}), bytes, 4, 4, "blue.png");
  // With the entry known to be absent, finding it after the flatten proves that the flatten itself
  // caused the decode.
  ASSERT_FALSE(ImageLayerCache::instance().contains(id));

  const toolkit::Image image = await(flattenLayers(documentOf(8, 8, {layer})));
  EXPECT_TRUE(ImageLayerCache::instance().contains(id));
  EXPECT_TRUE(imagePixelIs(image, 4, 4, kBlue, 3));
  ImageLayerCache::instance().remove(id);
}

// The effects whose resources are made off the paint path: a bevel (its program, its distance
// field) and a dashed stroke (its traced outline), none of them there when the export starts.
TEST(FlattenLayers, TheFirstExportShowsABevelAndADashedStrokeMadeMeanwhile) {
  // The installers fill one set of parts, which is then moved into the scoped object. A painter
  // has to be added before the move; afterwards it would go into the emptied local and not take
  // effect.
  EffectPassParts parts;
  installEffectPasses(parts);
  installStrokePainters(parts);
  installBevelEmbossPainter(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  installAlphaContourTracer();
  // These caches are shared by the whole process. A field or outline left over from another test
  // would be found at once, and the flatten would no longer have to wait for the work this test is
  // about.
  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
  StrokeContourCache::instance().clear();

  const auto bevel = std::make_shared<BevelEmbossEffect>(
      EffectCommon{.id = "bevel"},
      BevelEmbossFields{.size = 6, .useGlobalLight = false, .highlightOpacity = 1, .shadowOpacity = 1});
  const auto dashed = std::make_shared<StrokeEffect>(
      EffectCommon{.id = "dashes"}, StrokeFields{.fillStyle = solidFill(0xFF00FF00),
                                                 .width = 3,
                                                 .position = StrokePosition::outside,
                                                 .dashStyle = StrokeDashStyle::dashed});
  // With bevel size 6 on a body from (8, 8) to (40, 56), the probes at y = 9 and y = 54 fall in
  // the rims. The one at (24, 32) is at least 16 away from every side and so lies on the flat
  // part.
  const auto bevelled = rectLayer("bevelled", {8, 8, 40, 56}, 0xFF0000FF, [&](LayerCommon& c) { c.effects = {bevel}; });
  // The outside stroke is 3 wide around a body that starts at y = 12, so its upper band runs from
  // y = 9 to y = 12 and row 10 passes through it.
  const auto stroked = rectLayer("stroked", {60, 12, 92, 52}, 0xFFFF0000, [&](LayerCommon& c) { c.effects = {dashed}; });
  // The flatten can get an outline only if a tracer is installed, and a trace still pending from
  // elsewhere would blur what it waited for. Both are settled before it starts.
  ASSERT_TRUE(StrokeContourCache::instance().hasTracer());
  ASSERT_FALSE(StrokeContourCache::instance().hasPending());

  const toolkit::Image image = await(flattenLayers(documentOf(100, 64, {bevelled, stroked})));

  // The bevel: lit from the upper left, the top rim brightens and the bottom rim darkens; the
  // flat middle keeps its colour.
  EXPECT_TRUE(BevelShader::instance().isLoaded());
  // The body is pure blue with no red, so red above 60 at the top can come only from the
  // highlight. At the bottom it is the blue, 255 in the plain body, that has to drop under 200
  // through the shadow.
  const Rgba top = flattenLayersPixelOf(image, 24, 9);
  const Rgba bottom = flattenLayersPixelOf(image, 24, 54);
  EXPECT_GT(top[0], 60) << text(top);
  EXPECT_LT(bottom[2], 200) << text(bottom);
  EXPECT_TRUE(imagePixelIs(image, 24, 32, kBlue));
  // The dashes: green just outside the top edge of the stroked body, with gaps between them;
  // nothing of the stroke inside the body.
  int dashPixels = 0, gapPixels = 0;
  // The scan keeps two units from the body's corners at x = 60 and x = 92. Pixels half covered by
  // the end of a dash count neither as dash nor as gap, so the limits below are low enough to
  // allow for them.
  for (int x = 62; x < 90; ++x) {
    const Rgba above = flattenLayersPixelOf(image, x, 10);
    if (near(above, kGreen, 8)) ++dashPixels;
    if (above[3] < 8) ++gapPixels;
  }
  EXPECT_GT(dashPixels, 6);
  EXPECT_GT(gapPixels, 3);
  // Two rows inside the body the colour is still plain red, as a stroke placed outside must not
  // reach inwards.
  EXPECT_TRUE(imagePixelIs(image, 76, 14, kRed));

  // The caches are emptied again so that later tests do not find these layers' passes, fields and
  // outlines.
  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
  StrokeContourCache::instance().clear();
}

TEST(FlattenLayers, AnAppIconGlassTileShowsWhatLiesBelowItOnTheFirstExport) {
  EffectPassParts parts;
  installEffectPasses(parts);
  installMaterialRenderer(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  PagePaintSteps steps;
  installBackdropSnapshots(steps);
  ScopedPagePaintSteps installed(std::move(steps));
  LayerEffectCache::instance().clear();

  // The halves are laid out in canvas units and the target is 128 x 128, so the seam between red
  // and blue falls at x = 64 whatever the side is. The probes at 40 and 88 are both 24 pixels from
  // it, which keeps blur from mixing the colours much.
  const double side = kAppIconCanvasSide;
  for (AppIconTileFinish finish : {AppIconTileFinish::glass, AppIconTileFinish::liquidGlass}) {
    // The program is unloaded before each finish. Otherwise the check at the end of the loop could
    // see a program loaded earlier and not what this flatten loaded.
    LiquidGlassShader::instance().resetForTesting();
    AppIconBorder border;
    border.finish = finish;
    // The asserts on the tile and its material guard the premise: a tile without a material would
    // not go through the glass painter, and the colours below would say nothing about it.
    const EditorLayerPtr tile = buildTileFillGroup(border);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->material, nullptr);
    const auto red = rectLayer("red", {0, 0, side / 2, side}, 0xFFFF0000);
    const auto blue = rectLayer("blue", {side / 2, 0, side, side}, 0xFF0000FF);
    const toolkit::Image image =
        await(flattenLayers(documentOf(side, side, {red, blue, tile}), {}, 1, toolkit::Size(128, 128)));
    // Through the glass: the red and the blue below, lightened a little by the white tint,
    // never the tile's own white fill; the liquid program loaded for the liquid finish.
    const Rgba left = flattenLayersPixelOf(image, 40, 64);
    const Rgba right = flattenLayersPixelOf(image, 88, 64);
    // Green tells the cases apart. Red below and blue below have none, the tile's own white fill
    // would give 255, and a light white tint raises it only a little, so the limit is 80 instead
    // of 0.
    EXPECT_GT(left[0], 200) << text(left);
    EXPECT_LT(left[1], 80) << text(left);
    EXPECT_GT(right[2], 200) << text(right);
    EXPECT_LT(right[1], 80) << text(right);
    // The equality checks both directions: the liquid finish has to load the program, and the
    // plain glass finish must leave it unloaded.
    EXPECT_EQ(LiquidGlassShader::instance().isLoaded(), finish == AppIconTileFinish::liquidGlass);
  }
  LayerEffectCache::instance().clear();
}

TEST(FlattenLayers, TheFirstExportShowsATextureMaterialsPicture) {
  EffectPassParts parts;
  installEffectPasses(parts);
  installMaterialRenderer(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  // The texture cache is emptied first so that the picture has to be obtained during the flatten.
  MaterialTextureCache::instance().resetForTesting();
  // A built-in texture that is not shipped: painted as oak.
  const auto texture = std::make_shared<TextureMaterial>(
      MaterialCommon{}, TextureMaterialFields{.textureAssetPath = "assets/textures/Wood_Oak_Albedo.jpg"});
  const auto panel = rectLayer("panel", {0, 0, 64, 64}, 0xFF0000FF, [&](LayerCommon& c) { c.material = texture; });
  const toolkit::Image image = await(flattenLayers(documentOf(64, 64, {panel})));
  // Warm wood, not the white tint that stands in while the picture loads.
  const Rgba px = flattenLayersPixelOf(image, 32, 32);
  // A neutral white tint has equal red and blue, and the panel's own fill is pure blue, so neither
  // can pass a check that red exceeds blue by more than 30.
  EXPECT_GT(px[0], px[2] + 30) << text(px);
  EXPECT_LT(px[1], 235) << text(px);
  // The cache is asked by asset path, the same string as in the material's fields.
  EXPECT_TRUE(MaterialTextureCache::instance().contains("assets/textures/Wood_Oak_Albedo.jpg"));
  MaterialTextureCache::instance().resetForTesting();
}

// A rippled reflection draws through a program nothing has loaded when the export starts: the
// export waits for it, and the first image already shows the reflection under the cut body.
TEST(FlattenLayers, TheFirstExportShowsARippledReflection) {
  EffectPassParts parts;
  installEffectPasses(parts);
  installReflectionPainter(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  LayerEffectCache::instance().clear();
  // The ripple program must not be loaded when the flatten starts, or the test would not show that
  // the export waits for it.
  WaterReflectionShader::instance().resetForTesting();

  const auto reflection = std::make_shared<ReflectionEffect>(
      EffectCommon{.id = "water", .opacity = 1},
      ReflectionFields{.length = 1, .style = ReflectionStyle::ripple, .waterline = 0.75, .ripple = 2, .blur = 0});
  const auto icon =
      rectLayer("icon", {8, 4, 40, 36}, 0xFF0000FF, [&](LayerCommon& c) { c.effects = {reflection}; });
  // The page is 64 high while the icon ends at y = 36, which leaves room below for the whole
  // reflection and for clear rows after it.
  const EditorDocumentState document = documentOf(48, 64, {icon});

  const toolkit::Image first = await(flattenLayers(document));
  EXPECT_TRUE(WaterReflectionShader::instance().isLoaded());
  // The body above its waterline (y = 4 + 0.75 x 32 = 28), nothing of it below.
  EXPECT_TRUE(imagePixelIs(first, 24, 16, kBlue));
  EXPECT_TRUE(imagePixelIs(first, 4, 16, {0, 0, 0, 0}));
  // Blue reflected from the waterline down, fading out.
  const Rgba near = flattenLayersPixelOf(first, 24, 29);
  // From here to the end of the test the local near hides the comparison helper of the same name.
  // imagePixelIs is unaffected, since it looks the helper up in its own scope.
  const Rgba far = flattenLayersPixelOf(first, 24, 48);
  EXPECT_GT(near[2], 150) << text(near);
  EXPECT_LT(near[0], 10) << text(near);
  // Alpha is compared and not blue, as the bytes are premultiplied and blue falls along with the
  // opacity. The far probe at y = 48 must still hold something, being four rows before the end.
  EXPECT_GT(near[3], far[3]);
  EXPECT_GT(far[3], 0);
  EXPECT_EQ(flattenLayersPixelOf(first, 24, 62)[3], 0);  // 24 reflected rows end at y = 52
  // The same image as once everything is loaded.
  const toolkit::Image second = await(flattenLayers(document));
  EXPECT_EQ(first.premultipliedBytes(), second.premultipliedBytes());

  WaterReflectionShader::instance().resetForTesting();
  LayerEffectCache::instance().clear();
}

TEST(FlattenLayers, ADeviceLayerIsBakedBeforeItPaints) {
  // The hook is what connects the device layer to the renderer. It is process-wide state, so the
  // test takes it out again with an empty one at its end.
  render3d::installDevice3DRenderHook();
  const std::string glb = rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb");
  // The screen picture is red throughout, so the probe in the middle of the phone need not hit a
  // particular part of it.
  toolkit::RgbaImage picture(8, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) picture.setPixel(x, y, {255, 0, 0, 255});
  }
  Device3DFields fields;
  fields.modelBytes = std::make_shared<const std::vector<std::uint8_t>>(glb.begin(), glb.end());
  fields.screenImageBytes = std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(picture));
  fields.yaw = 0;
  fields.pitch = 0;
  fields.catalogId = "phone_island";
  const std::string id = "flatten-device";
  // A picture baked earlier under this layer id would let the flatten skip the work under test.
  render3d::Device3DImageCache::instance().remove(id);
  const auto layer = std::make_shared<Device3DLayer>(commonOf(id, {0, 0, 100, 200}), std::move(fields));

  // Nothing of the device is baked or loaded when the flatten starts.
  const toolkit::Image image = await(flattenLayers(documentOf(100, 200, {layer})));
  // The tolerance is as wide as 40 because the screen is part of a rendered model, not a flat copy
  // of the picture's pixels.
  EXPECT_TRUE(imagePixelIs(image, 50, 100, kRed, 40));  // the screen picture on the phone
  EXPECT_TRUE(render3d::Device3DImageCache::instance().bakedSignature(id).has_value());
  // The corner is exactly clear: the baked picture brings no background of its own into the
  // layer's box.
  EXPECT_TRUE(imagePixelIs(image, 1, 1, {0, 0, 0, 0}, 0));
  render3d::Device3DImageCache::instance().remove(id);
  setDevice3DRenderHook({});
}

// A w x h PNG, of one colour inside the pixel rectangle (left, top, right, bottom), clear
// elsewhere.
std::vector<std::uint8_t> pngOf(int w, int h, std::array<int, 4> inside, std::array<std::uint8_t, 4> colour) {
  toolkit::RgbaImage picture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      // Right and bottom are exclusive, so {50, 0, 100, 100} in a picture 100 wide fills the
      // columns 50 to 99.
      const bool in = x >= inside[0] && x < inside[2] && y >= inside[1] && y < inside[3];
      // Outside the rectangle the colour channels are zeroed together with alpha, so no colour can
      // bleed in from clear pixels when the picture is scaled.
      for (int c = 0; c < 4; ++c) p[c] = in ? colour[c] : 0;
    }
  }
  return toolkit::encodePng(picture);
}

TEST(FlattenLayers, TextWrapsRoundTheTracedOutlineOfAPictureNotYetDecoded) {
  // Where the lines break depends on the glyph widths, so the test stops here when the family is
  // not available rather than measuring another font's layout.
  ASSERT_TRUE(text_test::loadFamily("Josefin Sans"));
  resetWrapObstacleMemoForTesting();
  installImageLayerCacheHook();
  // Tracing an outline needs the layer's body painted, and the cache gets the painter for it
  // through this static function. It stays set for the whole process until the last line of the
  // test replaces it with an empty one.
  WrapContourCache::setBodyPainter([](toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size) {
    paintMaskedBody(canvas, layer, size);
  });
  // A picture over the right half of the text box, opaque only in its own right half: text
  // wrapping round the picture's box would stay left of x = 100, round its outline it runs on
  // to x = 150.
  const std::string pictureId = "flatten-wrapped-picture";
  // The picture is dropped from both caches: it must be neither decoded nor traced, as the outline
  // can be traced only after the decode.
  ImageLayerCache::instance().remove(pictureId);
  WrapContourCache::instance().remove(pictureId);
  // At one picture pixel per canvas unit the clear columns 0 to 49 land on x = 100 to 149, and the
  // opaque ones begin at x = 150.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(pngOf(100, 100, {50, 0, 100, 100}, {0, 0, 255, 255}));
  ImageLayerFields pictureFields;
  pictureFields.textWrap = std::make_shared<const TextWrap>(TextWrapMode::contour, 0);
  const auto picture =
      std::make_shared<ImageLayer>(commonOf(pictureId, {100, 0, 200, 100}), bytes, 100, 100, "half.png", pictureFields);
  TextLayerFields textFields;
  textFields.fontFamily = "Josefin Sans";
  textFields.hasFixedWidth = true;
  // The text box spans the full width of 200 and so overlaps the picture. Without any wrapping the
  // lines would run across the opaque half.
  const auto words = std::make_shared<const TextLayer>(
      commonOf("flowing", {0, 0, 200, 40}),
      "Text that flows around the obstacles in its way, over several lines of the box and further on", 16, 400,
      solidFill(0xFF000000), toolkit::TextAlign::left, textFields);

  // The words come after the picture in the list and paint over it, so glyphs that strayed onto
  // the opaque half would be visible there and not hidden beneath it.
  const toolkit::Image image = await(flattenLayers(documentOf(200, 200, {picture, words})));
  ASSERT_EQ(image.width(), 200);
  int inkInTheClearHalf = 0;
  for (int y = 0; y < 90; ++y) {
    // Page and picture are both clear between x = 100 and x = 150, so alpha above 128 can only be
    // ink. The scanned columns 104 to 145 keep about four pixels from either edge.
    for (int x = 104; x < 146; ++x) inkInTheClearHalf += flattenLayersPixelOf(image, x, y)[3] > 128 ? 1 : 0;
  }
  EXPECT_GT(inkInTheClearHalf, 20) << "the text kept to the picture's box";
  // A grid with steps of 3 is enough to meet stray glyphs of size 16. It starts at x = 153 to stay
  // clear of the outline's antialiased edge at 150.
  for (int y = 0; y < 100; y += 3) {
    for (int x = 153; x < 200; x += 3) ASSERT_TRUE(imagePixelIs(image, x, y, kBlue, 2)) << "text over the picture";
  }
  ImageLayerCache::instance().remove(pictureId);
  WrapContourCache::instance().remove(pictureId);
  WrapContourCache::setBodyPainter({});
}

// A logo of 20 x 10 red pixels under the id, and a watermark of it alone at the top left: with
// the shorter side 100 the logo is drawn 40 x 20 at (10, 10).
constexpr const char* kLogoId = "flatten-logo";

// The numbers follow from the shorter side of 100: the margin is 0.1 x 100 = 10 and the size 0.2 x
// 100 = 20. The logo's ratio of 2 to 1 then makes it 40 wide, so it covers x from 10 to 50 and y
// from 10 to 30.
WatermarkSettings logoWatermark() {
  WatermarkSettings w;
  w.enabled = true;
  w.logoAssetId = kLogoId;
  w.anchor = WatermarkAnchor::topLeft;
  w.marginFraction = 0.1;
  w.sizeFraction = 0.2;
  w.opacity = 1;
  return w;
}

TEST(FlattenLayers, TheWatermarkIsPaintedOverTheLayersInDocumentUnits) {
  // The bytes are put into the cache by hand, so no logo has to be fetched from elsewhere.
  WatermarkLogoCache::instance().putBytes(kLogoId, pngOf(20, 10, {0, 0, 20, 10}, {255, 0, 0, 255}));
  struct Probe {
    int x, y;
    Rgba colour;
  };
  struct Case {
    const char* name;
    // An empty function means the settings stay as logoWatermark gives them. It must be tested
    // before the call, because calling an empty std::function throws.
    std::function<void(WatermarkSettings&)> change;
    std::optional<toolkit::Size> target;
    std::vector<Probe> probes;
  };
  // Half of 255 is 127.5 for both colours, which comes out as about 128 red over 127 green. The
  // ground is opaque, so alpha stays 255.
  const Rgba halfRedOverGreen{128, 127, 0, 255};
  // At a target of 200 x 200 the logo doubles along with the page and covers x from 20 to 100 and
  // y from 20 to 60. The probe at (100, 40) is therefore the first column past it, and (60, 70)
  // lies below it.
  const Case cases[] = {
      {"at the anchor", {}, std::nullopt, {{30, 20, kRed}, {12, 12, kRed}, {60, 20, kGreen}, {30, 40, kGreen}, {5, 5, kGreen}}},
      {"scaled with the target", {}, toolkit::Size(200, 200), {{60, 40, kRed}, {100, 40, kGreen}, {60, 70, kGreen}}},
      {"at half opacity", [](WatermarkSettings& w) { w.opacity = 0.5; }, std::nullopt, {{30, 20, halfRedOverGreen}}},
      {"disabled", [](WatermarkSettings& w) { w.enabled = false; }, std::nullopt, {{30, 20, kGreen}}},
      {"a logo the cache does not hold, no text", [](WatermarkSettings& w) { w.logoAssetId = "flatten-missing-logo"; },
       std::nullopt, {{30, 20, kGreen}, {12, 12, kGreen}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is built anew for each case, so a change made to one case's watermark does not
    // carry over to the next.
    auto document = documentOf(100, 100, {rectLayer("ground", {0, 0, 100, 100}, 0xFF00FF00)});
    document.watermark = logoWatermark();
    if (c.change) c.change(document.watermark);
    const toolkit::Image image = await(flattenLayers(document, {}, 1.0, c.target));
    for (const Probe& p : c.probes) EXPECT_TRUE(imagePixelIs(image, p.x, p.y, p.colour, 3));
  }
  WatermarkLogoCache::instance().clear();
}

TEST(EnsureWatermarkLogo, TheLogoComesOnlyForAWatermarkWithContentThatNamesOne) {
  // Logos left by other tests are removed first, so that the id without bytes is really unknown to
  // the cache.
  WatermarkLogoCache::instance().clear();
  WatermarkLogoCache::instance().putBytes(kLogoId, pngOf(20, 10, {0, 0, 20, 10}, {255, 0, 0, 255}));
  // Four arbitrary bytes are stored under a valid id. This separates a failed decode from a
  // missing entry: both must end in no logo, without an error.
  WatermarkLogoCache::instance().putBytes("flatten-broken-logo", {1, 2, 3, 4});
  struct Case {
    const char* name;
    std::function<void(WatermarkSettings&)> change;
    bool logo;
  };
  // The cases vary one condition at a time. A text counts as content but gives nothing to fetch
  // without a logo id, and a disabled watermark gives no logo although its bytes are there.
  const Case cases[] = {
      {"a logo alone", {}, true},
      {"a logo beside a text", [](WatermarkSettings& w) { w.text = "Draft"; }, true},
      {"disabled", [](WatermarkSettings& w) { w.enabled = false; }, false},
      {"no logo id, a text", [](WatermarkSettings& w) { w.logoAssetId.reset(); w.text = "Draft"; }, false},
      {"an id without bytes", [](WatermarkSettings& w) { w.logoAssetId = "flatten-missing-logo"; }, false},
      {"bytes that do not decode", [](WatermarkSettings& w) { w.logoAssetId = "flatten-broken-logo"; }, false},
  };
  for (const Case& c : cases) {
    // The settings start from the same logo watermark in each round, so the changes of the cases
    // do not add up.
    WatermarkSettings watermark = logoWatermark();
    if (c.change) c.change(watermark);
    const std::optional<toolkit::Image> logo = await(ensureWatermarkLogo(watermark));
    EXPECT_EQ(logo.has_value(), c.logo) << c.name;
    if (logo) {
      // The logo comes at its own width of 20 pixels, not at the 40 it is drawn with; the scaling
      // belongs to the paint.
      EXPECT_EQ(logo->width(), 20) << c.name;
    }
  }
  WatermarkLogoCache::instance().clear();
}

// The painters the program installs at start-up for deformed bodies, spatial scenes and
// animated layers.
PagePaintSteps startupPainters() {
  // The installers add their painters to one set, which the caller then hands to a scoped object.
  // Without that hand-over the returned steps have no effect on the page.
  PagePaintSteps steps;
  installDeformedBodyPainter(steps);
  installSpatialScenePainter(steps);
  installAnimatedPlayback(steps);
  return steps;
}

TEST(FlattenLayers, AnAppIconWhoseForegroundIsADistortedPictureIsFlattenedDistorted) {
  ScopedPagePaintSteps installed(startupPainters());
  installImageLayerCacheHook();
  const std::string id = "flatten-distorted-picture";
  ImageLayerCache::instance().remove(id);
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(pngOf(8, 8, {0, 0, 8, 8}, {0, 0, 255, 255}));
  ImageLayerFields fields;
  // The corners are fractions of the layer's box, clockwise from the top left. In the 100 x 100
  // box they become (10, 10), (90, 20), (80, 90) and (20, 80).
  fields.distortQuad = DistortQuad{{0.1, 0.1}, {0.9, 0.2}, {0.8, 0.9}, {0.2, 0.8}};
  const auto picture = std::make_shared<ImageLayer>(commonOf(id, {0, 0, 100, 100}), bytes, 8, 8, "icon.png", fields);
  auto document = documentOf(100, 100, {picture});
  // With an opaque white page the places the picture has left read as white, so the probes can
  // tell the picture's shape from its ground.
  document.isBackgroundTransparent = false;
  document.backgroundFill = solidFill(0xFFFFFFFF);

  const toolkit::Image image = await(flattenLayers(document));
  const Rgba white{255, 255, 255, 255};
  EXPECT_TRUE(imagePixelIs(image, 50, 50, kBlue, 3));
  // This probe and the next two lie a few pixels inside three of the moved corners, where
  // resampling may soften the colour, hence 12 instead of 3.
  EXPECT_TRUE(imagePixelIs(image, 13, 14, kBlue, 12));
  EXPECT_TRUE(imagePixelIs(image, 86, 23, kBlue, 12));
  EXPECT_TRUE(imagePixelIs(image, 77, 86, kBlue, 12));
  EXPECT_TRUE(imagePixelIs(image, 2, 2, white, 3));    // the picture's own corners moved in
  EXPECT_TRUE(imagePixelIs(image, 97, 97, white, 3));
  // This point is inside the layer's box but just right of the corner at (90, 20). A picture drawn
  // without its distortion would be blue here.
  EXPECT_TRUE(imagePixelIs(image, 93, 18, white, 3));
  ImageLayerCache::instance().remove(id);
}

TEST(FlattenLayers, ASpatialGroupIsFlattenedWithItsContactShadow) {
  ScopedPagePaintSteps installed(startupPainters());
  // Softness 0 gives the shadow a hard edge and strength 1 makes it fully black, so single pixels
  // can be compared with plain colours. A light angle of 180 degrees throws it to the right.
  SpatialStudioSettings studio;
  studio.shadowsEnabled = true;
  studio.lightAngleDegrees = 180;
  studio.shadowStrength = 1;
  studio.shadowSoftness = 0;
  std::vector<SpatialPlane> planes;
  // The planes carry the same ids as the group's two layers, back and card, which is how a plane
  // and its layer belong together.
  planes.emplace_back("back", SpatialPlaneRole::background, -1, 0, toolkit::Matrix4::identity(), std::nullopt, false);
  planes.emplace_back("card", SpatialPlaneRole::content, 0, 1, toolkit::Matrix4::translationValues(10, 0),
                      std::nullopt, true);
  const auto scene = std::make_shared<SpatialSceneData>(SpatialCamera{}, 0, std::vector<std::uint8_t>{}, 0,
                                                        std::nullopt, std::move(planes), studio);
  const auto group = groupOf("spatial", {rectLayer("back", {0, 0, 100, 100}, 0xFFFF0000),
                                         rectLayer("card", {20, 20, 50, 50}, 0xFF00FF00)},
                             {}, [&](GroupFields& f) { f.spatialScene = scene; });

  const toolkit::Image image = await(flattenLayers(documentOf(100, 100, {group})));
  // The card's box runs from x = 20 to 50 and its plane moves it to 30 to 60. At x = 25 an unmoved
  // card would show green, so red there proves the move.
  EXPECT_TRUE(imagePixelIs(image, 25, 40, kRed));    // the card moved 10 to the right by its plane
  EXPECT_TRUE(imagePixelIs(image, 40, 40, kGreen));
  EXPECT_TRUE(imagePixelIs(image, 63, 40, kBlack));  // its shadow, 6 further right
  // The shadow covers the strip from x = 60 to 66, and x = 68 is already past it, so the plain
  // background shows again.
  EXPECT_TRUE(imagePixelIs(image, 68, 40, kRed));
}

TEST(FlattenLayers, AnAnimatedPictureShowsItsPosterOrTheExportFrame) {
  ScopedPagePaintSteps installed(startupPainters());
  installImageLayerCacheHook();
  const std::string id = "flatten-animated-picture";
  ImageLayerCache::instance().remove(id);
  AnimatedImageFields fields;
  // Three bytes are too few for a GIF, so the animation itself cannot supply a picture. What the
  // test sees must come from the poster or from the export frames.
  fields.animationBytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'G', 'I', 'F'});
  fields.posterBytes = std::make_shared<const std::vector<std::uint8_t>>(pngOf(4, 4, {0, 0, 4, 4}, {255, 0, 0, 255}));
  fields.durationsMs = {100, 100, 100};
  const auto animated = std::make_shared<AnimatedImageLayer>(commonOf(id, {0, 0, 16, 16}), fields);
  const auto document = documentOf(16, 16, {animated});

  // No playback time: the poster, decoded by the warm-up.
  const toolkit::Image poster = await(flattenLayers(document));
  EXPECT_TRUE(imagePixelIs(poster, 8, 8, kRed, 3));

  // An animated export's frame for the layer at its playback time.
  auto frames = std::make_shared<AnimatedExportFramesHolder>();
  // Frames are looked up by layer id. One pixel of blue is enough, because it is stretched over
  // the layer's box of 16 x 16.
  frames->current = std::make_shared<const AnimatedExportFrames>(std::unordered_map<std::string, toolkit::Image>{
      {id, toolkit::Image::fromPremultiplied(1, 1, {0, 0, 255, 255})}});
  SpatialRenderContext playing;
  // With three frames of 100 ms, 150 ms falls in the second. The poster is red and the supplied
  // frame blue, so the colour shows which of the two was painted.
  playing.playbackTimeMs = 150;
  playing.exportFrames = frames;
  // The document is the same as for the poster; the render context alone makes the difference.
  const toolkit::Image frame = await(flattenLayers(document, playing));
  EXPECT_TRUE(imagePixelIs(frame, 8, 8, kBlue, 3));
  ImageLayerCache::instance().remove(id);
}

// A picture layer of one colour, decoded by the flatten itself.
std::shared_ptr<const ImageLayer> pictureLayer(const std::string& id, Rect box, std::uint8_t r, std::uint8_t g,
                                                std::uint8_t b) {
  toolkit::RgbaImage picture(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(picture));
  // The id may have been decoded before with other colours. Dropping the entry makes sure that the
  // next flatten decodes these bytes.
  ImageLayerCache::instance().remove(id);
  return std::make_shared<ImageLayer>(commonOf(id, box), bytes, 4, 4, id + ".png");
}

TEST(FlattenLayers, CurvesAndLutAdjustmentsAreGradedOnTheFirstFlatten) {
  // An adjustment grades what has been painted below it, so the snapshot steps are installed along
  // with the adjustment painters.
  installImageLayerCacheHook();
  PagePaintSteps steps;
  installBackdropSnapshots(steps);
  installAdjustmentPainters(steps);
  const ScopedPagePaintSteps scoped(steps);

  // Curves that lift black to half grey, over a black picture on the left.
  ToneCurves lift;
  // The curve runs from (0, 128 / 255) to (1, 1), so an input of 0 comes out as 128. Black is the
  // best input for this test: without the curve it would stay 0.
  lift.rgb = ToneCurve{{Point{0, 128 / 255.0}, Point{1, 1}}};
  ImageAdjustmentFields curvesFields;
  curvesFields.toneCurves = std::make_shared<const ToneCurves>(lift);
  const auto curves = std::make_shared<const AdjustmentLayer>(
      LayerCommon{.id = "flatten-curves", .name = "Curves"}, AdjustmentKind::curves,
      std::make_shared<const ImageAdjustments>(curvesFields));
  // The table made from the curves is cached under the adjustment layer's id, so it is removed to
  // make the flatten build it.
  ToneCurveLutCache::instance().remove(curves->id);
  const toolkit::Image lifted = await(flattenLayers(documentOf(8, 8, {pictureLayer("flatten-black", {0, 0, 8, 8}, 0, 0, 0), curves})));
  EXPECT_TRUE(imagePixelIs(lifted, 4, 4, {128, 128, 128, 255}, 4));

  // The black-and-white table over an orange picture.
  ASSERT_FALSE(LutTextureCache::instance().get("bw"));
  ImageAdjustmentFields lutFields;
  lutFields.lutId = "bw";
  const auto lut = std::make_shared<const AdjustmentLayer>(LayerCommon{.id = "flatten-lut", .name = "Look"},
                                                           AdjustmentKind::colorLookup,
                                                           std::make_shared<const ImageAdjustments>(lutFields));
  const toolkit::Image grey =
      await(flattenLayers(documentOf(8, 8, {pictureLayer("flatten-orange", {0, 0, 8, 8}, 230, 120, 30), lut})));
  const Rgba graded = flattenLayersPixelOf(grey, 4, 4);
  // Equal channels mean grey, although the orange put in was 230, 120, 30. The lower limit of 60
  // on blue, which started at 30, rules out a picture that merely went dark.
  EXPECT_NEAR(graded[0], graded[1], 3) << text(graded);
  EXPECT_NEAR(graded[1], graded[2], 3) << text(graded);
  EXPECT_GT(graded[2], 60) << text(graded);
  for (const char* id : {"flatten-black", "flatten-orange"}) ImageLayerCache::instance().remove(id);
  ToneCurveLutCache::instance().remove(curves->id);
}

// The bytes are copied into a vector of their own, so the result stays valid when the image passed
// in is a temporary, as in calls that flatten inside the argument.
std::vector<std::uint8_t> flattenedBytesOf(const toolkit::Image& image) {
  return std::vector<std::uint8_t>(image.premultipliedData(), image.premultipliedData() + image.byteCount());
}

// Saturation -1 takes the colour out of what lies below. The layer has no picture of its own, so a
// grey result shows that it worked on the backdrop.
std::shared_ptr<const AdjustmentLayer> greyingLayer(const std::string& id) {
  ImageAdjustmentFields grey;
  grey.saturation = -1;
  return std::make_shared<const AdjustmentLayer>(LayerCommon{.id = id, .name = id}, AdjustmentKind::hueSaturation,
                                                 std::make_shared<const ImageAdjustments>(grey));
}

TEST(FlattenLayers, AnEditUnderAnAdjustmentShowsOnTheNextFlattenWhileUnchangedLayersReuseTheirSnapshot) {
  PagePaintSteps steps;
  installBackdropSnapshots(steps);
  installAdjustmentPainters(steps);
  const ScopedPagePaintSteps scoped(steps);
  BackdropSnapshotCache& snapshots = BackdropSnapshotCache::instance();
  // The counts and key lists below are exact, so the cache has to start empty.
  snapshots.clear();

  const auto orange = rectLayer("kept-orange", {0, 0, 8, 16}, 0xFFC86432);
  // The adjustment sits inside the group and kept-top outside it. One adjustment means one
  // snapshot, which is the count asserted after the first flatten.
  const EditorDocumentState document =
      documentOf(16, 16,
                 {groupOf("kept-bg", {orange, rectLayer("kept-sky", {8, 0, 16, 16}, 0xFF3264C8), greyingLayer("kept-grey")}),
                  rectLayer("kept-top", {4, 4, 12, 12}, 0xFF00FF00)});
  const toolkit::Image first = await(flattenLayers(document));
  const Rgba greyed = flattenLayersPixelOf(first, 2, 2);
  EXPECT_NEAR(greyed[0], greyed[1], 1);
  EXPECT_NEAR(greyed[1], greyed[2], 1);
  ASSERT_EQ(snapshots.entryCount(), 1u);
  const std::vector<std::string> kept = snapshots.keys();
  // Equal bytes alone would also result from painting everything again. The unchanged key list
  // adds that the second flatten stored no new snapshot.
  EXPECT_EQ(flattenedBytesOf(await(flattenLayers(document))), flattenedBytesOf(first));
  EXPECT_EQ(snapshots.keys(), kept);

  // The orange turned red, edited as the tree edits one layer: the group and the list are new,
  // the layers beside it the same objects.
  EditorDocumentState edited = document;
  // The path {0, 0} leads to the first child of the first layer, which is the orange rectangle
  // inside the group.
  edited.layers = replaceAtPath(document.layers, {0, 0}, rectLayer("kept-orange", {0, 0, 8, 16}, 0xFFFF0000));
  const toolkit::Image after = await(flattenLayers(edited));
  // Orange and red differ in brightness and so turn into different greys. An unchanged pixel would
  // mean that the old snapshot had been used.
  EXPECT_NE(flattenLayersPixelOf(after, 2, 2), greyed);
  // The sky at (12, 2) was not edited and kept-top begins only at y = 4, so this pixel must be the
  // same as before.
  EXPECT_EQ(flattenLayersPixelOf(after, 12, 2), flattenLayersPixelOf(first, 12, 2));
  snapshots.clear();
  // After clearing, the edited document is painted from nothing. Equality shows that the flatten
  // with the older snapshot still in the cache took nothing outdated from it.
  EXPECT_EQ(flattenedBytesOf(after), flattenedBytesOf(await(flattenLayers(edited))));

  // The editor's paint leaves out the layer being edited in place: its snapshot of the same
  // layers never serves a flatten.
  snapshots.clear();
  SiblingPaintOptions editing;
  editing.editingLayerId = orange->id;
  // The group's children are painted straight, as the editor does, with the orange layer left out.
  // This leaves a snapshot that would be wrong for a flatten, and the assertion on the count
  // confirms that it is there.
  paintPage(16, 16, [&](toolkit::Canvas& canvas) { paintLayerSiblings(canvas, *document.layers[0]->groupChildren(), {16, 16}, editing); });
  ASSERT_EQ(snapshots.entryCount(), 1u);
  EXPECT_EQ(flattenedBytesOf(await(flattenLayers(document))), flattenedBytesOf(first));
  snapshots.clear();
}

TEST(FlattenLayers, ABevelUnderAnAdjustmentShowsOnTheFirstFlattenAsOnALaterOne) {
  // The first render paints the snapshot before the bevel's field is made and is painted
  // again: the snapshot it took must not serve the second render.
  EffectPassParts parts;
  installEffectPasses(parts);
  installBevelEmbossPainter(parts);
  ScopedEffectPassParts scopedParts(std::move(parts));
  PagePaintSteps steps;
  installBackdropSnapshots(steps);
  installAdjustmentPainters(steps);
  const ScopedPagePaintSteps scopedSteps(steps);
  BackdropSnapshotCache& snapshots = BackdropSnapshotCache::instance();
  // The bevel's field must be missing at the first render, and no snapshot may exist yet, or the
  // repeated render would not take place.
  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
  snapshots.clear();

  const auto bevel = std::make_shared<BevelEmbossEffect>(
      EffectCommon{.id = "kept-bevel"},
      BevelEmbossFields{.size = 6, .useGlobalLight = false, .highlightOpacity = 1, .shadowOpacity = 1});
  const EditorDocumentState document = documentOf(
      48, 64, {rectLayer("kept-bevelled", {8, 8, 40, 56}, 0xFF0000FF, [&](LayerCommon& c) { c.effects = {bevel}; }),
               greyingLayer("kept-bevel-grey")});
  const toolkit::Image first = await(flattenLayers(document));
  const Rgba top = flattenLayersPixelOf(first, 24, 9);
  const Rgba bottom = flattenLayersPixelOf(first, 24, 54);
  // One channel is enough as the result is grey. If the early snapshot had been reused, the top
  // and bottom rims would have the same flat tone and the difference of more than 40 would vanish.
  EXPECT_GT(top[0], bottom[0] + 40) << text(top) << " over " << text(bottom);
  // The field is made by now, so this flatten has what it needs from the start. Equal bytes show
  // that the first flatten had settled on the finished picture.
  snapshots.clear();
  EXPECT_EQ(flattenedBytesOf(first), flattenedBytesOf(await(flattenLayers(document))));

  LayerEffectCache::instance().clear();
  BevelFieldCache::instance().clear();
  snapshots.clear();
}

// The effect renderer's passes with the bevel painter, the pass and bevel-field caches empty
// from the start and emptied again at the end.
struct BevelPassesScope {
  // Static, so that the constructor can call it while initialising the member, and so that a test
  // needing further painters can start from the same parts.
  static EffectPassParts bevelParts() {
    EffectPassParts parts;
    installEffectPasses(parts);
    installBevelEmbossPainter(parts);
    return parts;
  }
  // Tests also call this midway, to compare a result with one painted from nothing while the
  // passes stay installed.
  static void clear() {
    LayerEffectCache::instance().clear();
    BevelFieldCache::instance().clear();
  }
  BevelPassesScope() : scoped(bevelParts()) { clear(); }
  // The body of the destructor runs before the member is destroyed, so the caches are emptied
  // while the bevel passes are still installed.
  ~BevelPassesScope() { clear(); }
  ScopedEffectPassParts scoped;
};

// The bevel uses its own light, so document settings do not affect it, and full highlight and
// shadow opacity make the rims easy to measure.
std::shared_ptr<const BevelEmbossEffect> plainBevel(const std::string& id, double size) {
  return std::make_shared<BevelEmbossEffect>(
      EffectCommon{.id = id},
      BevelEmbossFields{.size = size, .useGlobalLight = false, .highlightOpacity = 1, .shadowOpacity = 1});
}

TEST(FlattenLayers, ALayersEffectPassesServeTheNextFlattenOfTheSameObjectAndNoOtherLayerOfItsId) {
  const BevelPassesScope scope;
  LayerEffectCache& passes = LayerEffectCache::instance();
  int letGo = 0;
  // The probe captures a local counter by reference. It has to be taken out before the test
  // returns, which its last line does.
  setEffectImageDisposalProbe([&](const toolkit::Image&) { ++letGo; });

  const auto bevel = plainBevel("pass-bevel", 6);
  // Each call creates a new layer object with the same id. That difference between the object and
  // its id is what the test turns on.
  const auto bevelled = [&](std::uint32_t colour) {
    return rectLayer("pass-bevelled", {8, 8, 40, 56}, colour, [&](LayerCommon& c) { c.effects = {bevel}; });
  };
  const EditorDocumentState blue = documentOf(48, 64, {bevelled(0xFF0000FF)});
  const toolkit::Image first = await(flattenLayers(blue));
  ASSERT_GT(passes.size(), 0u) << "the flatten keeps the layer's passes";
  const std::vector<std::string> kept = passes.keys();
  // The first flatten may itself have let images go while painting, so counting starts again here.
  letGo = 0;
  EXPECT_EQ(flattenedBytesOf(await(flattenLayers(blue))), flattenedBytesOf(first));
  EXPECT_EQ(passes.keys(), kept);
  EXPECT_EQ(letGo, 0) << "the second flatten drew the kept passes instead of painting them again";
  // The same object on a page of another size paints passes of its own.
  (void)await(flattenLayers(documentOf(96, 64, {blue.layers[0]})));
  EXPECT_GT(passes.size(), kept.size());

  // Another object of the same id (as another document holding that layer would have it)
  // paints its own passes: the same pixels as with nothing kept.
  const EditorDocumentState red = documentOf(48, 64, {bevelled(0xFFFF0000)});
  const toolkit::Image redFirst = await(flattenLayers(red));
  // At (24, 30), in the flat middle of the body, the colour is the layer's own. Equal pixels would
  // mean that the blue layer's passes had been drawn for the red one.
  EXPECT_NE(flattenLayersPixelOf(redFirst, 24, 30), flattenLayersPixelOf(first, 24, 30));
  // With the caches empty the red layer is painted afresh, and equal bytes show that the kept blue
  // passes had no influence on the earlier result.
  BevelPassesScope::clear();
  EXPECT_EQ(flattenedBytesOf(await(flattenLayers(red))), flattenedBytesOf(redFirst));

  // The editor's paint of the layer keys its passes by layer id alone: it never finds a flatten's.
  BevelPassesScope::clear();
  (void)await(flattenLayers(blue));
  const std::size_t flattenPasses = passes.size();
  // Had the editor's paint found the flatten's passes, the number of entries would have stayed the
  // same. The growth shows that it stored its own.
  paintPage(48, 64, [&](toolkit::Canvas& canvas) { paintLayerSiblings(canvas, blue.layers, {48, 64}, {}); });
  EXPECT_GT(passes.size(), flattenPasses);

  setEffectImageDisposalProbe(nullptr);
}

// A render painted before a bevel's field was made lets go of the passes it stored at once and
// lists none of them: throwing it away later must not take the passes that another flatten of
// the same layers stored under the same keys meanwhile (the stroke's pass does not depend on the
// field, so both flattens store it under one key).
TEST(FlattenLayers, ARenderThrownAwayLeavesThePassesAnotherFlattenKeptMeanwhile) {
  // The scope object cannot be used here because the strokes have to be in the same set of parts.
  // Its static helpers supply the bevel parts and the clearing instead.
  EffectPassParts parts = BevelPassesScope::bevelParts();
  installStrokePainters(parts);
  ScopedEffectPassParts scoped(std::move(parts));
  BevelPassesScope::clear();
  LayerEffectCache& passes = LayerEffectCache::instance();

  const auto bevelled = rectLayer("shared-bevelled", {8, 8, 40, 56}, 0xFF0000FF,
                                  [&](LayerCommon& c) { c.effects = {plainBevel("shared-bevel", 6)}; });
  const auto stroke = std::make_shared<StrokeEffect>(
      EffectCommon{.id = "shared-stroke"},
      StrokeFields{.fillStyle = solidFill(0xFF00FF00), .width = 3, .position = StrokePosition::outside});
  const auto stroked =
      rectLayer("shared-stroked", {60, 12, 92, 52}, 0xFFFF0000, [&](LayerCommon& c) { c.effects = {stroke}; });
  // The bevel lacks its field in the first render while the plain stroke is complete at once. The
  // complete pass is the one that two flattens could share.
  const EditorDocumentState document = documentOf(100, 64, {bevelled, stroked});

  // The first render misses the bevel's field: nothing it painted stays, nothing is listed.
  const auto thrownAway = std::make_shared<FlattenKeptEntries>();
  (void)await(_flattenLayers(document, {}, 1.0, std::nullopt, thrownAway));
  // The stroke's pass goes as well, although it was complete: one missing field in the render is
  // enough for nothing to be kept or listed.
  EXPECT_EQ(passes.size(), 0u);
  EXPECT_TRUE(thrownAway->effectPasses.empty());
  EXPECT_TRUE(thrownAway->snapshots.empty());

  // Another flatten of the same layers, once the field is made, keeps the passes of both.
  const toolkit::Image settled = await(flattenLayers(document));
  const std::vector<std::string> kept = passes.keys();
  // Two keys, one for the bevel's pass and one for the stroke's.
  ASSERT_EQ(kept.size(), 2u);

  // Throwing the first render away leaves them, and the next flatten draws them as they are.
  forgetKeptSnapshots(*thrownAway);
  // The list of the discarded render is empty, so forgetting it removes nothing, even though the
  // stroke's key would have been the same in both.
  EXPECT_EQ(passes.keys(), kept);
  int letGo = 0;
  setEffectImageDisposalProbe([&](const toolkit::Image&) { ++letGo; });
  EXPECT_EQ(flattenedBytesOf(await(flattenLayers(document))), flattenedBytesOf(settled));
  EXPECT_EQ(letGo, 0) << "a kept pass was painted again";
  setEffectImageDisposalProbe(nullptr);
  StrokeContourCache::instance().clear();
}

TEST(FlattenLayers, APictureDrawingTheLivePreviewOfItsReplacementKeepsNoPassesForLaterFlattens) {
  installImageLayerCacheHook();
  const BevelPassesScope scope;
  LayerCommonChanges bevelled;
  bevelled.effects = EffectList{plainBevel("replace-bevel", 4)};
  // The bevel is added through copyWith, which yields a new object. That one object is then used
  // in all three flattens, so passes kept from one would be candidates for the next.
  const EditorLayerPtr picture = pictureLayer("replace-picture", {8, 8, 40, 56}, 0, 0, 255)->copyWith(bevelled);
  const EditorDocumentState document = documentOf(48, 64, {picture});
  const toolkit::Image blue = await(flattenLayers(document));

  // The same object while a red picture is being tried in its place, then after the try ends.
  setLiveImageReplaceHook([](const std::string& layerId) -> std::optional<toolkit::Image> {
    // The hook is asked by layer id, and no value means that the layer draws its own picture.
    if (layerId != "replace-picture") return std::nullopt;
    return toolkit::Image::fromPremultiplied(4, 4, std::vector<std::uint8_t>{
        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255});
  });
  const toolkit::Image tried = await(flattenLayers(document));
  // The hook is process-wide and has to be gone before the last flatten, which must show the
  // layer's own picture again.
  setLiveImageReplaceHook(nullptr);
  const toolkit::Image after = await(flattenLayers(document));

  // The layer's own picture is blue without any red, so a high red value can only come from the
  // replacement.
  EXPECT_GT(flattenLayersPixelOf(tried, 24, 32)[0], 200) << "the try shows the red picture";
  // The bytes are compared with the flatten made before the try. A pass kept from the red picture
  // would show up here, since the layer object and the page are the same.
  EXPECT_EQ(flattenedBytesOf(after), flattenedBytesOf(blue)) << "the try's passes never serve the picture itself";
  ImageLayerCache::instance().remove("replace-picture");
}

TEST(WalkForWarm, EachLayerComesBeforeItsChildrenWithItsGroupsAsAncestors) {
  // The group inner lies inside outer, and a further layer follows both. The walk thus has to go
  // down two levels and come back up.
  const auto inner = groupOf("inner", {rectLayer("deep", {0, 0, 1, 1}, 0xFF000000)});
  const auto outer = groupOf("outer", {rectLayer("a", {0, 0, 1, 1}, 0xFF000000), inner});
  const auto walk = walkForWarm(LayerList(std::vector<EditorLayerPtr>{outer, rectLayer("top", {0, 0, 1, 1}, 0xFF000000)}));
  std::vector<std::string> order;
  std::vector<std::string> ancestry;
  for (const WarmWalkEntry& entry : walk) {
    order.push_back(entry.layer->id);
    // The ids are joined from the outermost group inwards, so an ancestor list in the wrong order
    // would give inner/outer/ for the deepest layer.
    std::string chain;
    for (const EditorLayerPtr& ancestor : entry.ancestors) chain += ancestor->id + "/";
    ancestry.push_back(chain);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "a", "inner", "deep", "top"}));
  // A group is not its own ancestor: inner has outer/ alone, while deep has both. The empty last
  // entry shows that the groups are dropped again once the walk has left them.
  EXPECT_EQ(ancestry, (std::vector<std::string>{"", "outer/", "outer/", "outer/inner/", ""}));
}

}  // namespace
}  // namespace kestrune
