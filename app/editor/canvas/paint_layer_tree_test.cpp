// One layer painted onto a small page: its transform, opacity times fill opacity, each native
// blend mode, group isolation, frames with their clipped content and border, the skips, the
// effect renderer's blit opacity, and the save count after a paint, a skip and a throw.
#include "app/editor/canvas/paint_layer_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/group/group_scene_specs.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/material/layer_material.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

using namespace page_test;

const toolkit::Size kPage(32, 32);

// Paints with the caches bypassed and a default render context, so one test's pixels do not depend
// on what another test painted before it.
QImage paintOne(const EditorLayerPtr& layer, int w = 32, int h = 32, Rgba fill = kClear,
                const LayerTreePaintOptions& options = {}) {
  return paintPage(
      w, h, [&](toolkit::Canvas& canvas) { paintLayerTree(canvas, *layer, toolkit::Size(w, h), true, {}, options); },
      fill);
}

// Page pixels are stored premultiplied, so colours have to be brought to the same form before they
// are compared or blended: 0xB36496FA has alpha 179, and its red of 100 becomes 100 x 179 / 255,
// about 70.
Rgba premultiplied(std::uint32_t argb) {
  const auto p = toolkit::Color(argb).premultipliedRgba();
  return {p[0], p[1], p[2], p[3]};
}

TEST(PaintLayerTree, TheLayersTransformPlacesItsBody) {
  struct Case {
    const char* name;
    EditorLayerPtr layer;
    int inX, inY, outX, outY;
  };
  // In the quarter turn the right-hand matrix acts first. The rotation sends (x, y) to (-y, x),
  // which moves the 4 x 4 box to x -4..0, and the shift by 20 then puts it at x 16..20 and y 0..4,
  // so (18, 2) is inside and (14, 2) is not.
  const double quarter = std::numbers::pi / 2;
  const auto moved = [](toolkit::Matrix4 m) { return [m](LayerCommon& c) { c.transform = m; }; };
  // Each case gives one point inside the moved box and one just outside it. Scaling by 2 stretches
  // the box to 8 x 8, which separates (7, 7) from (9, 9). In the nested case the translations add
  // up, 10 + 5 = 15, so the child covers 15..19 and (14, 14) stays clear.
  const std::vector<Case> cases = {
      {"translation", rectLayer("t", {0, 0, 4, 4}, 0xFFFF0000, moved(toolkit::Matrix4::translationValues(10, 5))), 11, 6, 9, 6},
      {"scale", rectLayer("s", {0, 0, 4, 4}, 0xFFFF0000, moved(toolkit::Matrix4::diagonal3Values(2, 2))), 7, 7, 9, 9},
      {"quarter turn",
       rectLayer("r", {0, 0, 4, 4}, 0xFFFF0000,
                 moved(toolkit::Matrix4::translationValues(20, 0) * toolkit::Matrix4::rotationZ(quarter))),
       18, 2, 14, 2},
      {"group and child",
       groupOf("g", {rectLayer("c", {0, 0, 4, 4}, 0xFFFF0000, moved(toolkit::Matrix4::translationValues(5, 5)))},
               moved(toolkit::Matrix4::translationValues(10, 10))),
       16, 16, 14, 14},
  };
  for (const Case& c : cases) {
    const QImage page = paintOne(c.layer);
    EXPECT_PIXEL(page, c.inX, c.inY, kRed, 0) << c.name;
    EXPECT_PIXEL(page, c.outX, c.outY, kClear, 0) << c.name;
  }
}

TEST(PaintLayerTree, ALayerWithoutEffectsFadesByOpacityTimesFillOpacity) {
  struct Case {
    double opacity, fillOpacity;
    int alpha;
  };
  // The expected alpha is the product of both values times 255: 0.5 alone gives 127.5, rounded to
  // 128, and 0.5 x 0.5 gives 63.75, rounded to 64. A zero in either factor leaves the page clear.
  const Case cases[] = {{1, 1, 255}, {0.5, 1, 128}, {1, 0.5, 128}, {0.5, 0.5, 64}, {0, 1, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    const QImage page = paintOne(rectLayer("o", {0, 0, 32, 32}, 0xFFFFFFFF, [&](LayerCommon& l) {
      l.opacity = c.opacity;
      l.fillOpacity = c.fillOpacity;
    }));
    // White on a clear page has every premultiplied channel equal to its alpha, so one number
    // describes the whole pixel. The tolerance of 1 allows for rounding.
    EXPECT_PIXEL(page, 8, 8, (Rgba{c.alpha, c.alpha, c.alpha, c.alpha}), 1) << c.opacity << " x " << c.fillOpacity;
  }
}

// A 2 x 2 page: an opaque pixel column and a translucent one under a translucent layer.
QImage blendPage(std::optional<toolkit::BlendMode> top, std::uint32_t topArgb, std::uint32_t leftArgb,
                 std::uint32_t rightArgb) {
  return paintPage(2, 2, [&](toolkit::Canvas& canvas) {
    // The two columns do not overlap: x = 0 holds the left colour and x = 1 the right one, so one
    // page tests the top layer against two different backdrops.
    paintLayerTree(canvas, *rectLayer("l", {0, 0, 1, 2}, leftArgb), toolkit::Size(2, 2), true, {});
    paintLayerTree(canvas, *rectLayer("r", {1, 0, 2, 2}, rightArgb), toolkit::Size(2, 2), true, {});
    // Without a top mode the page holds the backdrop alone, which a test can read back as the
    // destination of a blend.
    if (top) {
      paintLayerTree(canvas, *rectLayer("top", {0, 0, 2, 2}, topArgb, [&](LayerCommon& c) { c.blendMode = *top; }),
                     toolkit::Size(2, 2), true, {});
    }
  });
}

TEST(PaintLayerTree, BlendModesFollowTheirFormulasOnOpaquePixels) {
  // Below (200, 100, 50), above (100, 200, 250), both opaque.
  struct Case {
    toolkit::BlendMode mode;
    Rgba expected;
  };
  using toolkit::BlendMode;
  // Worked for red, with 200 below and 100 above: multiply is 200 x 100 / 255 = 78, screen 200 +
  // 100 - 78 = 222, exclusion 200 + 100 - 2 x 78.4 = 143, and plus reaches 300 and clamps to 255.
  // dst ignores the top layer. clear empties the pixel, and so does dstOut, because the top layer
  // is opaque.
  const Case cases[] = {
      {BlendMode::srcOver, {100, 200, 250, 255}}, {BlendMode::dst, {200, 100, 50, 255}},
      {BlendMode::clear, {0, 0, 0, 0}},           {BlendMode::dstOut, {0, 0, 0, 0}},
      {BlendMode::multiply, {78, 78, 49, 255}},   {BlendMode::screen, {222, 222, 251, 255}},
      {BlendMode::difference, {100, 100, 200, 255}}, {BlendMode::exclusion, {143, 143, 202, 255}},
      {BlendMode::darken, {100, 100, 50, 255}},   {BlendMode::lighten, {200, 200, 250, 255}},
      {BlendMode::plus, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    // The first colour is the top layer (100, 200, 250); both columns get the same (200, 100, 50),
    // so all four pixels must agree.
    const QImage page = blendPage(c.mode, 0xFF64C8FA, 0xFFC86432, 0xFFC86432);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) EXPECT_PIXEL(page, x, y, c.expected, 1) << toolkit::blendModeName(c.mode);
    }
  }
}

TEST(PaintLayerTree, BlendModesFollowTheirFormulasOnTranslucentPixels) {
  // Above (100, 200, 250) at alpha 179, premultiplied s = (70, 140, 176, 179); below
  // (64, 192, 255) at alpha 128, premultiplied d = (32, 96, 128, 128). Multiply gives
  // s(1 - da) + d(1 - sa) + sd, screen s + d - sd, source-over s + d(1 - sa), all with alpha
  // sa + da - sa da.
  struct Case {
    toolkit::BlendMode mode;
    Rgba expected;
  };
  // Red under multiply: 70 x 127 / 255 = 34.9, plus 32 x 76 / 255 = 9.5, plus 70 x 32 / 255 = 8.8,
  // which makes 53. Screen gives 70 + 32 - 8.8 = 93 and source-over 70 + 9.5, about 80. The alpha
  // is 179 + 128 - 89.9 = 217 in all three.
  const Case cases[] = {{toolkit::BlendMode::multiply, {53, 151, 214, 217}},
                        {toolkit::BlendMode::screen, {93, 183, 216, 217}},
                        {toolkit::BlendMode::srcOver, {80, 169, 214, 217}}};
  for (const Case& c : cases) {
    const QImage page = blendPage(c.mode, 0xB364C8FA, 0x8040C0FF, 0x8040C0FF);
    // Both columns hold the same colour here, so one pixel is enough. The tolerance is 2 because
    // the layer below and the one above are each rounded.
    EXPECT_PIXEL(page, 1, 1, c.expected, 2) << toolkit::blendModeName(c.mode);
  }
}

TEST(PaintLayerTree, EachOfTheTwentyNineBlendModesCompositesTheLayerOnceWithItsMode) {
  // The top layer is translucent on purpose: compositing it twice would show. Over the right
  // column, source-over gives alpha 217 when done once but about 244 when done twice.
  const std::uint32_t top = 0xB36496FA, left = 0xFFC86432, right = 0x8040C0FF;
  // The backdrop is painted by itself first and its pixels are read back as the destination, so
  // the expected values start from what the page really holds, rounding included.
  const QImage below = blendPage(std::nullopt, top, left, right);
  const Rgba src = premultiplied(top);
  for (int m = 0; m < toolkit::kBlendModeCount; ++m) {
    const auto mode = static_cast<toolkit::BlendMode>(m);
    const QImage page = blendPage(mode, top, left, right);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        const Rgba dst = px(below, x, y);
        // blendPixel serves as the reference for each mode. It is given premultiplied source and
        // destination, and the painter's offscreen route has to arrive at the same result within
        // 2.
        const toolkit::Rgba8 want = toolkit::blendPixel(
            mode, {std::uint8_t(src[0]), std::uint8_t(src[1]), std::uint8_t(src[2]), std::uint8_t(src[3])},
            {std::uint8_t(dst[0]), std::uint8_t(dst[1]), std::uint8_t(dst[2]), std::uint8_t(dst[3])});
        EXPECT_PIXEL(page, x, y, (Rgba{want[0], want[1], want[2], want[3]}), 2) << toolkit::blendModeName(mode);
      }
    }
  }
}

TEST(PaintLayerTree, AGroupBelowFullOpacityCompositesItsChildrenAsOne) {
  // The squares overlap between 10 and 20, so (15, 15) lies in both and (5, 5) only in the red
  // one.
  const std::vector<EditorLayerPtr> children{rectLayer("a", {0, 0, 20, 20}, 0xFFFF0000),
                                             rectLayer("b", {10, 10, 30, 30}, 0xFF0000FF)};
  const QImage half = paintOne(groupOf("g", children, [](LayerCommon& c) { c.opacity = 0.5; }));
  // Fading each child separately would let red through at this point: red at half, then blue at
  // half over it, gives (64, 0, 128, 192) and not a pure half blue.
  EXPECT_PIXEL(half, 15, 15, (Rgba{0, 0, 128, 128}), 1);  // the top child hides the bottom one inside the group
  EXPECT_PIXEL(half, 5, 5, (Rgba{128, 0, 0, 128}), 1);
  const QImage whole = paintOne(groupOf("g", children));
  EXPECT_PIXEL(whole, 15, 15, kBlue, 0);
  EXPECT_PIXEL(whole, 5, 5, kRed, 0);
}

// A body that paints twice as wide as its box: what an offscreen layer bounded by the box cuts.
class OverdrawLayer final : public EditorLayer {
 public:
  explicit OverdrawLayer(LayerCommon common) : EditorLayer(std::move(common)) {}
  std::string_view kindName() const override { return "overdraw"; }
  void render(toolkit::Canvas& canvas, toolkit::Size) const override {
    const Rect b = bounds();
    // The right edge is pushed out by the box's own width, so a box of 0..8 paints 0..16. The
    // pixels from 8 to 16 tell whether an offscreen layer has cut the drawing.
    canvas.drawRect(toolkit::Rect::fromLTRB(b.left, b.top, b.right + b.width(), b.bottom),
                    toolkit::Paint(toolkit::Color(0xFFFF0000)));
  }
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override { return copiedWith(*this, changes); }
};

TEST(PaintLayerTree, AGroupIsIsolatedOnlyBelowFullOpacityAndThenWithinItsRasterBounds) {
  const EditorLayerPtr child = std::make_shared<OverdrawLayer>(commonOf("wide", {0, 0, 8, 8}));
  // At full opacity in source-over the group opens no offscreen layer, so x = 12 keeps the red
  // that lies beyond the child's box.
  const QImage straight = paintOne(groupOf("g", {child}));
  EXPECT_PIXEL(straight, 12, 4, kRed, 0);  // no offscreen layer: the overdraw lands
  // Half opacity forces the offscreen layer. Its bounds come from the child's box of 0..8, so x =
  // 4 shows half red and the overdraw at x = 12 is lost.
  const QImage isolated = paintOne(groupOf("g", {child}, [](LayerCommon& c) { c.opacity = 0.5; }));
  EXPECT_PIXEL(isolated, 4, 4, (Rgba{128, 0, 0, 128}), 1);
  EXPECT_PIXEL(isolated, 12, 4, kClear, 0);  // cut at the group's raster bounds
}

TEST(PaintLayerTree, AGroupsBlendModeActsOnItsCompositeAgainstWhatLiesBelow) {
  // White covers the left half of the grey child, so the group's composite is white for x below 16
  // and grey (128) beyond it.
  const auto group = groupOf("g", {rectLayer("a", {0, 0, 32, 32}, 0xFF808080), rectLayer("b", {0, 0, 16, 32}, 0xFFFFFFFF)},
                             [](LayerCommon& c) { c.blendMode = toolkit::BlendMode::multiply; });
  const QImage page = paintOne(group, 32, 32, Rgba{200, 100, 50, 255});
  // Had each child been multiplied onto the page in turn, the grey one would have darkened this
  // point to about (100, 50, 25) before the white one reached it.
  EXPECT_PIXEL(page, 4, 4, (Rgba{200, 100, 50, 255}), 1);  // white multiplies to what lay below
  // Grey multiplies each channel by 128 / 255: 200 becomes 100, 100 becomes 50 and 50 becomes 25.
  EXPECT_PIXEL(page, 24, 4, (Rgba{100, 50, 25, 255}), 1);
}

// Builds a group flagged as a frame. The first child acts as the mask and the second as the
// content, so the order of the list matters.
std::shared_ptr<const GroupLayer> frameOf(std::vector<EditorLayerPtr> children, std::optional<FrameBorder> border) {
  return groupOf("frame", std::move(children), {}, [&](GroupFields& f) {
    f.isFrame = true;
    f.frameBorder = border;
  });
}

const FrameBorder kBorder{FrameBorderStyle::solid, 2, toolkit::Color(0xFF000000)};

TEST(PaintLayerTree, AFrameShowsItsSecondChildClippedToTheMaskThenTheBorder) {
  // The third child is a full-page blue square, so it would show at (4, 4) and (28, 16) if the
  // frame painted more than its first two children.
  const QImage page = paintOne(frameOf({rectLayer("mask", {8, 8, 24, 24}, 0xFFFFFFFF), rectLayer("content", {0, 0, 32, 32}, 0xFFFF0000),
                                        rectLayer("third", {0, 0, 32, 32}, 0xFF0000FF)},
                                       kBorder));
  EXPECT_PIXEL(page, 16, 16, kRed, 0);
  EXPECT_PIXEL(page, 12, 20, kRed, 0);
  EXPECT_PIXEL(page, 4, 4, kClear, 0);  // neither the content outside the mask nor the third child
  EXPECT_PIXEL(page, 28, 16, kClear, 0);
  // The border lies across the mask's edge: around the top edge at y = 8 the rows 7 and 8 are both
  // black, which also shows that the stroke is not clipped by the mask.
  EXPECT_PIXEL(page, 8, 16, kBlack, 0);  // the border on the mask's edge
  EXPECT_PIXEL(page, 16, 23, kBlack, 0);
  EXPECT_PIXEL(page, 16, 7, kBlack, 0);
}

TEST(PaintLayerTree, AnImageMaskClipsTheFrameByItsPixelsAlpha) {
  // Left half opaque, right half transparent.
  std::vector<std::uint8_t> rgba;
  // One row of eight black pixels, the first four opaque. Stretched over a box 32 wide, each
  // covers 4 page pixels, so the stencil is opaque up to x = 16. The black itself does not show,
  // as srcIn uses only the mask's alpha.
  for (int x = 0; x < 8; ++x) rgba.insert(rgba.end(), {0, 0, 0, std::uint8_t(x < 4 ? 255 : 0)});
  const toolkit::Image picture = toolkit::Image::fromStraight(8, 1, rgba);
  // The hook captures the local picture by reference and is global, so it has to be taken out
  // again before this test returns.
  setDecodedLayerImageHook([&](const std::string& id) -> std::optional<toolkit::Image> {
    if (id == "picture") return picture;
    return std::nullopt;
  });
  // The layer's byte vector is empty; its pixels come from the hook, which matches on the id
  // "picture".
  const auto mask = std::make_shared<ImageLayer>(commonOf("picture", {0, 0, 32, 32}),
                                                 std::make_shared<const std::vector<std::uint8_t>>(), 8, 1, "picture.png");
  const QImage page = paintOne(frameOf({mask, rectLayer("content", {0, 0, 32, 32}, 0xFFFF0000)}, kBorder));
  setDecodedLayerImageHook({});
  // Both points lie far from the edge at x = 16, where smoothing in the stretched image could blur
  // the result.
  EXPECT_PIXEL(page, 4, 16, kRed, 0);
  EXPECT_PIXEL(page, 28, 16, kClear, 0);
}

TEST(PaintLayerTree, AFrameWithOnlyItsMaskPaintsTheMaskAndTheBorder) {
  // With a single child the frame takes the plain route, so the mask keeps its own green fill and
  // does not turn into a white stencil.
  const QImage page = paintOne(frameOf({rectLayer("mask", {8, 8, 24, 24}, 0xFF00FF00)}, kBorder));
  EXPECT_PIXEL(page, 16, 16, kGreen, 0);
  EXPECT_PIXEL(page, 8, 16, kBlack, 0);
  EXPECT_PIXEL(page, 4, 4, kClear, 0);
}

TEST(PaintLayerTree, AFrameWhoseMaskIsBeingEditedClipsItsContentAway) {
  LayerTreePaintOptions options;
  // Editing the mask makes paintMaskAlpha draw nothing, and srcIn against an empty layer leaves
  // nothing of the content. No border is given, so the page must stay fully clear.
  options.editingLayerId = "mask";
  const QImage page = paintOne(
      frameOf({rectLayer("mask", {8, 8, 24, 24}, 0xFFFFFFFF), rectLayer("content", {0, 0, 32, 32}, 0xFFFF0000)}, std::nullopt),
      32, 32, kClear, options);
  EXPECT_PIXEL(page, 16, 16, kClear, 0);
}

TEST(PaintLayerTree, TheEditedLayerIsLeftOutWhereverItLies) {
  LayerTreePaintOptions options;
  options.editingLayerId = "edited";
  const QImage alone = paintOne(rectLayer("edited", {0, 0, 32, 32}, 0xFFFF0000), 32, 32, kClear, options);
  EXPECT_PIXEL(alone, 4, 4, kClear, 0);
  // The id has to travel through the group to its children. The blue sibling on the left half
  // stays, while the right half shows neither the red layer nor anything in its place.
  const QImage inGroup = paintOne(
      groupOf("g", {rectLayer("kept", {0, 0, 16, 32}, 0xFF0000FF), rectLayer("edited", {0, 0, 32, 32}, 0xFFFF0000)}), 32, 32,
      kClear, options);
  EXPECT_PIXEL(inGroup, 4, 4, kBlue, 0);
  EXPECT_PIXEL(inGroup, 24, 4, kClear, 0);
}

TEST(PaintLayerTree, SkippedLayersDrawNothingAndLeaveTheSaveCount) {
  // One layer for each reason to skip: not visible, a box of zero width (left and right are both
  // 4), an adjustment layer, and a group without children.
  const std::vector<EditorLayerPtr> skipped = {
      rectLayer("hidden", {0, 0, 32, 32}, 0xFFFF0000, [](LayerCommon& c) { c.isVisible = false; }),
      rectLayer("empty", {4, 4, 4, 20}, 0xFFFF0000),
      std::make_shared<AdjustmentLayer>(commonOf("adj", {0, 0, 32, 32}), AdjustmentKind::levels, nullptr),
      groupOf("emptyGroup", {}),
  };
  for (const EditorLayerPtr& layer : skipped) {
    QImage img = blankPage(32, 32, kBlue);
    toolkit::Canvas canvas(img);
    // This save puts the canvas above its base level, so a restore too many inside the painter
    // would show up as a lower count.
    canvas.save();
    const int before = canvas.getSaveCount();
    paintLayerTree(canvas, *layer, kPage, true, {});
    EXPECT_EQ(canvas.getSaveCount(), before) << layer->id;
    canvas.restore();
    // The page starts blue and the layers are red, so blue in the middle shows that nothing was
    // drawn.
    EXPECT_PIXEL(img, 16, 16, kBlue, 0) << layer->id;
  }
}

TEST(PaintLayerTree, APaintAndAThrowLeaveTheSaveCount) {
  const auto throwing = [](std::function<void(LayerCommon&)> tweak) { return throwingLayer("t", {0, 0, 16, 16}, tweak); };
  struct Case {
    const char* name;
    EditorLayerPtr layer;
    bool throws;
  };
  // The throwing cases differ in how many saves are open at the moment of the throw: only the
  // transform's for the plain body, one offscreen layer more for the isolated one, a group's layer
  // around a child, and two nested layers inside a frame.
  const std::vector<Case> cases = {
      {"plain", rectLayer("p", {0, 0, 16, 16}, 0xFFFF0000, [](LayerCommon& c) { c.opacity = 0.5; }), false},
      {"body", throwing({}), true},
      {"isolated body", throwing([](LayerCommon& c) { c.opacity = 0.5; }), true},
      {"group child", groupOf("g", {throwing({})}, [](LayerCommon& c) { c.blendMode = toolkit::BlendMode::screen; }), true},
      {"frame content", frameOf({rectLayer("m", {0, 0, 16, 16}, 0xFFFFFFFF), throwing({})}, kBorder), true},
  };
  for (const Case& c : cases) {
    QImage img = blankPage(16, 16);
    toolkit::Canvas canvas(img);
    // Starts inside an offscreen layer, as a nested paint would, so the count to return to is not
    // the base level of the canvas.
    canvas.saveLayer(std::nullopt, toolkit::Paint());
    const int before = canvas.getSaveCount();
    if (c.throws) {
      // The exception must reach the caller unchanged, and the save count checked below must
      // already be back to its old value when it does.
      EXPECT_THROW(paintLayerTree(canvas, *c.layer, toolkit::Size(16, 16), true, {}), std::runtime_error) << c.name;
    } else {
      paintLayerTree(canvas, *c.layer, toolkit::Size(16, 16), true, {});
    }
    EXPECT_EQ(canvas.getSaveCount(), before) << c.name;
  }
}

TEST(PaintLayerTree, FrameMaskAlphaAndBorderFollowTheMaskKind) {
  // A rectangle's silhouette is opaque white whatever its fill; a layer of another kind gives
  // neither silhouette nor outline.
  const auto shape = rectLayer("m", {2, 2, 10, 10}, 0x40FF0000);
  // The fill has alpha 0x40 but the silhouette has to be 255, or a faint mask fill would fade the
  // frame's content as well.
  const QImage alpha = paintPage(12, 12, [&](toolkit::Canvas& c) { paintMaskAlpha(c, *shape, kPage, std::nullopt); });
  EXPECT_PIXEL(alpha, 6, 6, (Rgba{255, 255, 255, 255}), 0);
  EXPECT_PIXEL(alpha, 1, 1, kClear, 0);
  // The id matches the mask itself, so the stencil stays empty. This is the rule the frame test
  // with an edited mask relies on.
  const QImage skipped = paintPage(12, 12, [&](toolkit::Canvas& c) { paintMaskAlpha(c, *shape, kPage, std::string("m")); });
  EXPECT_PIXEL(skipped, 6, 6, kClear, 0);

  // This layer throws from its render, so getting through both calls also shows that neither of
  // them renders a layer of an unsupported kind.
  const auto other = throwingLayer("x", {2, 2, 10, 10});
  const QImage none = paintPage(12, 12, [&](toolkit::Canvas& c) {
    paintMaskAlpha(c, *other, kPage, std::nullopt);
    paintFrameBorder(c, *other, kBorder);
  });
  EXPECT_PIXEL(none, 6, 6, kClear, 0);
  // The point lies on the left edge of the box, where a border would have been stroked had there
  // been an outline.
  EXPECT_PIXEL(none, 2, 6, kClear, 0);
}

// ---- the steps other painters own

TEST(PaintLayerTree, DeformedBodiesSpatialScenesAndPlaybackGoToTheirSteps) {
  // Each fake step appends an entry here, so the final comparison checks which steps ran, with
  // what arguments and in what order.
  std::vector<std::string> calls;
  PagePaintSteps steps;
  steps.paintDeformedBody = [&](toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size, const BodyRenderer& body) {
    calls.push_back("deform:" + layer.id);
    canvas.save();
    // The shift by 16 moves the box from 0..8 to 16..24. Finding red at x = 20 and nothing at x =
    // 4 proves that the body was drawn through the step and not also in its old place.
    canvas.translate(16, 0);  // the "deformation" moves the body
    body(canvas);
    canvas.restore();
  };
  steps.paintSpatialScene = [&](toolkit::Canvas&, const GroupLayer& group, toolkit::Size, const SpatialRenderContext& context,
                                bool bypassCache, const std::optional<std::string>&) {
    // The entry records bypassCache and the light too, so the test notices if paintGroup fails to
    // hand either of them on.
    calls.push_back("scene:" + group.id + (bypassCache ? ":bypass" : "") + (context.globalLight ? ":light" : ""));
  };
  steps.playbackBody = [&](const AnimatedImageLayer& layer, const SpatialRenderContext& context) -> BodyRenderer {
    calls.push_back("play:" + layer.id + "@" + std::to_string(*context.playbackTimeMs));
    return [](toolkit::Canvas& canvas) {
      canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 8, 8), toolkit::Paint(toolkit::Color(0xFF0000FF)));
    };
  };
  // The steps are moved in, and the earlier ones come back when this object goes out of scope. The
  // lambdas capture calls by reference, which works because calls is declared first and so
  // outlives them.
  ScopedPagePaintSteps installed(std::move(steps));

  ShapeLayerFields quad;
  // A quad with default values is enough: hasBodyDeformation asks whether there is one, not
  // whether it changes the shape.
  quad.specs.distortQuad = DistortQuad{};
  const auto distorted = std::make_shared<ShapeLayer>(commonOf("quad", {0, 0, 8, 8}), ShapeType::rectangle,
                                                      solidFill(0xFFFF0000), quad);
  const QImage moved = paintOne(distorted);
  EXPECT_PIXEL(moved, 20, 4, kRed, 0);
  EXPECT_PIXEL(moved, 4, 4, kClear, 0);

  const auto scene = std::make_shared<SpatialSceneData>(SpatialCamera{}, 0, std::vector<std::uint8_t>{}, 0, std::nullopt,
                                                        std::vector<SpatialPlane>{}, std::nullopt);
  // The fake scene step draws nothing, so if the children were painted as in a plain group, the
  // red child would show at (4, 4). No bounds step is installed, so the group's own bounds are
  // used.
  const auto spatial = groupOf("scene", {rectLayer("child", {0, 0, 8, 8}, 0xFFFF0000)}, {},
                               [&](GroupFields& f) { f.spatialScene = scene; });
  SpatialRenderContext lit;
  lit.globalLight = GlobalLight{};
  const QImage sceneOnly = paintPage(32, 32, [&](toolkit::Canvas& c) { paintLayerTree(c, *spatial, kPage, true, lit); });
  EXPECT_PIXEL(sceneOnly, 4, 4, kClear, 0);  // the scene painter alone draws the children

  AnimatedImageFields frames;
  frames.durationsMs = {100, 100};
  const auto animated = std::make_shared<AnimatedImageLayer>(commonOf("anim", {0, 0, 8, 8}), frames);
  SpatialRenderContext playing;
  // Both a playing layer and a playback time are needed before the step is asked; this supplies
  // the time.
  playing.playbackTimeMs = 500;
  const QImage played = paintPage(32, 32, [&](toolkit::Canvas& c) { paintLayerTree(c, *animated, kPage, false, playing); });
  EXPECT_PIXEL(played, 4, 4, kBlue, 0);
  // The picture is ignored here. What counts is that the log gets no further entry, as the layer
  // then draws itself.
  paintPage(32, 32, [&](toolkit::Canvas& c) { paintLayerTree(c, *animated, kPage, false, {}); });  // no playback time

  const std::vector<std::string> expected{"deform:quad", "scene:scene:bypass:light", "play:anim@500"};
  EXPECT_EQ(calls, expected);
}

// ---- layers with effects, through fake effect passes that blit the body and record the opacity

struct FakePasses {
  // Collects the opacity of each blit in order and keeps them across paints, so a test that paints
  // twice has to clear the list in between.
  std::vector<double> blitOpacities;

  // The blit callback keeps a pointer to this object. The tests declare the fake before the scoped
  // parts, so the parts are uninstalled before the fake is destroyed.
  EffectPassParts parts() {
    EffectPassParts p;
    p.planPasses = [](const EffectList& effects, bool hollow) {
      std::vector<_CompositePass> passes{{toolkit::BlendMode::srcOver, effects, false, {}}};
      // The second pass, the one without effects, is left out for a hollow layer. A single
      // recorded blit therefore means that the layer was treated as hollow.
      if (!hollow) passes.push_back({toolkit::BlendMode::srcOver, {}, true, {}});
      return passes;
    };
    p.rasterizeBody = [](const EditorLayer& layer, toolkit::Size size, const BodyRenderer& body, double scale,
                         const toolkit::Rect& region) {
      return toolkit::drawToImageSync(int(std::ceil(region.width())), int(std::ceil(region.height())),
                                      [&](toolkit::Canvas& c) {
                                        // Translating before scaling sends a point p to p x scale
                                        // - region origin, so the region is measured in raster
                                        // pixels, not in layer units.
                                        c.translate(-region.left, -region.top);
                                        c.scale(scale);
                                        // An empty body means the layer draws itself, the same
                                        // convention the painter follows when it has nothing to
                                        // wrap.
                                        if (body) {
                                          body(c);
                                        } else {
                                          layer.render(c, size);
                                        }
                                      });
    };
    // The "shadow" is the body itself.
    p.paintOuter = [](toolkit::Canvas& canvas, const LayerEffect&, const toolkit::Image& image, toolkit::Offset offset,
                      bool, const std::optional<toolkit::Path>&, double, const toolkit::Rect&) {
      canvas.drawImage(image, offset, toolkit::Paint());
    };
    p.blit = [this](toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset, toolkit::BlendMode mode,
                    double scale, double opacity) {
      blitOpacities.push_back(opacity);
      toolkit::Paint paint(toolkit::Color(0xFFFFFFFF).withOpacity(opacity));
      paint.blendMode = mode;
      // The image is scale times larger than the layer, so it is drawn back at its size divided by
      // scale: 64 pixels at scale 2 cover 32 units.
      canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()),
                           toolkit::Rect::fromLTWH(offset.dx, offset.dy, image.width() / scale, image.height() / scale),
                           paint);
    };
    // Lists of equal length share a hash, which is enough here because these tests use either no
    // effect or the one shadow.
    p.effectsHash = [](const EffectList& effects) { return std::to_string(effects.size()); };
    return p;
  }
};

EffectList dropShadow() {
  // With no offset and no blur the shadow falls exactly on the body, so its pixels can be
  // predicted from the box alone.
  return EffectList{std::make_shared<DropShadowEffect>(EffectCommon{.id = "shadow"}, DropShadowFields{.offset = {0, 0}, .blur = 0})};
}

TEST(PaintLayerTree, AHollowLayerHandsItsOpacityToTheEffectsUnlessItHasAMaterial) {
  FakePasses fake;
  ScopedEffectPassParts installed(fake.parts());
  const auto hollow = rectLayer("hollow", {8, 8, 24, 24}, 0xFFFF0000, [](LayerCommon& c) {
    c.opacity = 0.5;
    c.fillOpacity = 0;
    c.effects = dropShadow();
  });
  const QImage page = paintOne(hollow);
  // One blit at exactly 0.5 shows that the effects carried the layer's opacity. An offscreen layer
  // applying it as well would leave about 64 at the centre and not 128.
  EXPECT_EQ(fake.blitOpacities, std::vector<double>{0.5});
  EXPECT_PIXEL(page, 16, 16, (Rgba{128, 0, 0, 128}), 2);

  fake.blitOpacities.clear();
  const auto material = std::make_shared<GlassMaterial>(MaterialCommon{}, GlassMaterialFields{});
  // Only the material differs from the first layer, and it alone turns the shortcut off: the blits
  // go back to 1.0 and the isolation layer applies the half opacity.
  paintOne(hollow->copyWith(LayerCommonChanges{.material = material}));
  // Without this check the loop below would pass on an empty list, that is, even if no blit had
  // happened at all.
  ASSERT_FALSE(fake.blitOpacities.empty());
  for (double opacity : fake.blitOpacities) EXPECT_EQ(opacity, 1.0);
}

TEST(PaintLayerTree, ALayerWithEffectsIsIsolatedAtItsOpacityWithItsBlendMode) {
  FakePasses fake;
  ScopedEffectPassParts installed(fake.parts());
  const auto layer = rectLayer("fx", {0, 0, 32, 32}, 0xFFFFFFFF, [](LayerCommon& c) {
    c.opacity = 0.5;
    c.blendMode = toolkit::BlendMode::difference;
    c.effects = dropShadow();
  });
  const QImage page = paintOne(layer, 32, 32, Rgba{200, 100, 50, 255});
  ASSERT_FALSE(fake.blitOpacities.empty());
  // The half opacity belongs to the isolation layer. If the blits carried it too, the layer would
  // count only a quarter, and red would end near 164 instead of 128.
  for (double opacity : fake.blitOpacities) EXPECT_EQ(opacity, 1.0);
  // White's difference (55, 155, 205) at half over the colour below.
  EXPECT_PIXEL(page, 16, 16, (Rgba{128, 128, 128, 255}), 2);
}

}  // namespace
}  // namespace kestrune
