// Sibling lists painted bottom to top: knockout erasing only inside its list, clip chains
// masked by their base's coverage (grouped or not), the steps handed to other painters, the
// glass backdrop, the page size while a list paints, and the canvas left as it was found
// when a painter throws.
#include "app/editor/canvas/sibling_compositor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

using namespace page_test;

// The default page for these tests; the rectangles and sampled pixels below are chosen to fit its
// 32 by 32 pixels.
const toolkit::Size kSiblingCompositorPage(32, 32);

// `fill` is what the canvas holds before the list paints. Clear shows the list alone, while blue
// reveals whether an erase went through to the pixels underneath. The layers are moved out when
// the callback runs, so it is good for one run.
QImage paintList(std::vector<EditorLayerPtr> layers, const SiblingPaintOptions& options = {}, Rgba fill = kClear,
                 toolkit::Size size = kSiblingCompositorPage) {
  return paintPage(
      int(size.width), int(size.height),
      [&](toolkit::Canvas& canvas) { paintLayerSiblings(canvas, LayerList(std::move(layers)), size, options); },
      fill);
}

// Returns an edit for the layer fixtures. The mode is captured by value because the returned
// function outlives this call.
auto knockout(Knockout k) {
  return [k](LayerCommon& c) { c.blending.knockout = k; };
}
auto clipped(LayerCommon& c) { c.clipToBelow = true; }

TEST(SiblingCompositor, AnEmptyListPaintsNothing) {
  // With a count of zero neither loop in the painter runs, and the blue fill must come back
  // unchanged.
  const QImage page = paintList({}, {}, kBlue);
  EXPECT_PIXEL(page, 5, 5, kBlue, 0);
}

TEST(SiblingCompositor, LayersArePaintedBottomFirst) {
  // The two rectangles overlap from (10, 10) to (20, 20), so (15, 15) shows which one was painted
  // last, and (25, 5) lies outside both.
  const QImage page = paintList({rectLayer("a", {0, 0, 20, 20}, 0xFFFF0000), rectLayer("b", {10, 10, 30, 30}, 0xFF0000FF)});
  EXPECT_PIXEL(page, 5, 5, kRed, 0);
  EXPECT_PIXEL(page, 15, 15, kBlue, 0);
  EXPECT_PIXEL(page, 25, 25, kBlue, 0);
  EXPECT_PIXEL(page, 25, 5, kClear, 0);
}

// Two groups, the second half transparent and moved: each group's children composite inside
// it, and the groups meet bottom to top.
TEST(SiblingCompositor, TwoGroupsArePaintedBottomToTop) {
  const auto first = groupOf("g1", {rectLayer("g1a", {0, 0, 16, 32}, 0xFFFF0000), rectLayer("g1b", {8, 0, 24, 16}, 0xFF0000FF)});
  const auto second = groupOf(
      "g2", {rectLayer("g2a", {0, 0, 8, 8}, 0xFF00FF00), rectLayer("g2b", {4, 4, 12, 12}, 0xFFFFFFFF)},
      [](LayerCommon& c) {
        c.opacity = 0.5;
        // The move puts the green child at (16, 16) to (24, 24) and the white one at (20, 20) to
        // (28, 28), so page pixel (17, 17) is the group's own (1, 1).
        c.transform = toolkit::Matrix4::translationValues(16, 16);
      });
  const QImage page = paintList({first, second});
  EXPECT_PIXEL(page, 4, 4, kRed, 0);                        // first group's bottom child
  EXPECT_PIXEL(page, 12, 8, kBlue, 0);                      // its top child over it
  EXPECT_PIXEL(page, 20, 8, kBlue, 0);                      // its top child alone
  EXPECT_PIXEL(page, 17, 17, (Rgba{0, 128, 0, 128}), 2);    // second group at half, over nothing
  // Equal channels prove that the opacity is applied to the group as a whole. Applied child by
  // child, white at half over green at half would give about (128, 192, 128, 192).
  EXPECT_PIXEL(page, 22, 22, (Rgba{128, 128, 128, 128}), 2);  // its white child hides its green one
  EXPECT_PIXEL(page, 10, 20, kRed, 0);                      // below the second group, untouched
  EXPECT_PIXEL(page, 30, 30, kClear, 0);
}

TEST(SiblingCompositor, KnockoutErasesTheListBelowButNotWhatTheCanvasHeldBefore) {
  // Both modes must act alike here, since the painter asks no more than whether the mode differs
  // from none.
  for (Knockout k : {Knockout::shallow, Knockout::deep}) {
    const QImage page = paintList({rectLayer("under", {0, 0, 32, 32}, 0xFFFF0000),
                                   rectLayer("punch", {0, 0, 16, 32}, 0xFFFFFFFF,
                                             [&](LayerCommon& c) {
                                               // Half opacity must not soften the hole. If just
                                               // half of the red were erased, (4, 4) would come out
                                               // near (192, 128, 192) instead of (128, 128, 255).
                                               c.opacity = 0.5;
                                               knockout(k)(c);
                                             })},
                                  {}, kBlue);
    EXPECT_PIXEL(page, 4, 4, (Rgba{128, 128, 255, 255}), 2) << knockoutName(k);  // white at half over the blue below
    EXPECT_PIXEL(page, 24, 4, kRed, 0) << knockoutName(k);
  }
}

TEST(SiblingCompositor, AnInvisibleKnockoutLayerErasesNothing) {
  const QImage page = paintList({rectLayer("under", {0, 0, 32, 32}, 0xFFFF0000),
                                 rectLayer("punch", {0, 0, 16, 32}, 0xFFFFFFFF,
                                           [](LayerCommon& c) {
                                             // Being hidden, the layer neither isolates the list
                                             // nor punches, so the red below it stays whole even
                                             // though the mode is set.
                                             c.isVisible = false;
                                             c.blending.knockout = Knockout::deep;
                                           })},
                                {}, kBlue);
  EXPECT_PIXEL(page, 4, 4, kRed, 0);
}

TEST(SiblingCompositor, AKnockoutInsideAGroupErasesOnlyTheGroupsChildren) {
  // The punch covers the left half of the group, and the red page layer belongs to the outer list.
  // An erase that escaped the group would leave (4, 4) clear instead of red.
  const auto group = groupOf("g", {rectLayer("inner", {0, 0, 32, 32}, 0xFF00FF00),
                                   rectLayer("punch", {0, 0, 16, 32}, 0xFFFFFFFF, [](LayerCommon& c) {
                                     c.fillOpacity = 0;  // erases without painting anything itself
                                     c.blending.knockout = Knockout::shallow;
                                   })});
  const QImage page = paintList({rectLayer("page", {0, 0, 32, 32}, 0xFFFF0000), group});
  EXPECT_PIXEL(page, 4, 4, kRed, 0);     // the group's green is punched through to the page's red
  EXPECT_PIXEL(page, 24, 4, kGreen, 0);
}

TEST(SiblingCompositor, ClippedLayersShowOnlyWhereTheirBaseCovers) {
  // The chain runs from index 0 to 3. Both clipped layers cover (12, 4), so the upper one wins
  // there, and both also cover (20, 4), where the base has already ended at x = 16.
  const QImage page = paintList({rectLayer("base", {0, 0, 16, 16}, 0xFFFF0000),
                                 rectLayer("clip1", {0, 0, 32, 32}, 0xFF0000FF, clipped),
                                 rectLayer("clip2", {8, 0, 32, 32}, 0xFF00FF00, clipped),
                                 rectLayer("free", {24, 24, 32, 32}, 0xFFFFFFFF)});
  EXPECT_PIXEL(page, 4, 4, kBlue, 0);
  EXPECT_PIXEL(page, 12, 4, kGreen, 0);
  EXPECT_PIXEL(page, 20, 4, kClear, 0);   // the clipped layers stop at the base's edge
  EXPECT_PIXEL(page, 4, 20, kClear, 0);
  EXPECT_PIXEL(page, 28, 28, (Rgba{255, 255, 255, 255}), 0);  // the chain ends at the unclipped layer
}

TEST(SiblingCompositor, AClippedLayerAtTheBottomIsPaintedUnclipped) {
  // Index 0 has nothing below it to clip to, so it goes through the plain step with its full box,
  // and the unclipped layer above it does not extend a chain.
  const QImage page = paintList({rectLayer("first", {0, 0, 32, 32}, 0xFF0000FF, clipped),
                                 rectLayer("second", {0, 0, 8, 8}, 0xFFFF0000)});
  EXPECT_PIXEL(page, 20, 20, kBlue, 0);
  EXPECT_PIXEL(page, 4, 4, kRed, 0);
}

TEST(SiblingCompositor, AChainWithAnInvisibleBaseDrawsNothing) {
  // The chain still takes in its clipped layer when the base is hidden. (20, 20) checks that the
  // clipped layer is not painted on its own afterwards.
  const QImage page = paintList({rectLayer("base", {0, 0, 16, 16}, 0xFFFF0000, [](LayerCommon& c) { c.isVisible = false; }),
                                 rectLayer("clip", {0, 0, 32, 32}, 0xFF0000FF, clipped)});
  EXPECT_PIXEL(page, 4, 4, kClear, 0);
  EXPECT_PIXEL(page, 20, 20, kClear, 0);
}

TEST(SiblingCompositor, LayersClippedToAnAdjustmentLayerArePaintedUnclipped) {
  // An adjustment cannot be a clip base, so no chain forms and the blue layer shows far outside
  // the adjustment's 4 by 4 box.
  const auto adjustment = std::make_shared<AdjustmentLayer>(commonOf("adj", {0, 0, 4, 4}), AdjustmentKind::levels, nullptr);
  const QImage page = paintList({rectLayer("under", {0, 0, 8, 8}, 0xFFFF0000), adjustment,
                                 rectLayer("clip", {16, 16, 32, 32}, 0xFF0000FF, clipped)});
  EXPECT_PIXEL(page, 4, 4, kRed, 0);
  EXPECT_PIXEL(page, 20, 20, kBlue, 0);
}

// A base at half opacity in multiply over grey, a clipped opaque layer over its left half.
// Grouped, the two meet first and the result multiplies at half; not grouped, the clipped layer
// lies at full strength over the half-transparent base.
TEST(SiblingCompositor, GroupedClippingBlendsTheChainAsOne) {
  struct Case {
    bool asGroup;
    Rgba clippedPixel;
    Rgba basePixel;
  };
  // Grey 128 below. Base white at 0.5 in multiply: 128 stays 128. Clipped blue: grouped, blue
  // multiplies grey at half: (64, 64, 128); not grouped, blue covers fully.
  const Case cases[] = {{true, {64, 64, 128, 255}, {128, 128, 128, 255}}, {false, {0, 0, 255, 255}, {128, 128, 128, 255}}};
  for (const Case& c : cases) {
    const QImage page = paintList({rectLayer("grey", {0, 0, 32, 32}, 0xFF808080),
                                   rectLayer("base", {0, 0, 32, 32}, 0xFFFFFFFF,
                                             [&](LayerCommon& l) {
                                               l.opacity = 0.5;
                                               l.blendMode = toolkit::BlendMode::multiply;
                                               l.blending.blendClippedAsGroup = c.asGroup;
                                             }),
                                   rectLayer("clip", {0, 0, 16, 32}, 0xFF0000FF, clipped)});
    // The clipped layer ends at x = 16: (4, 4) samples it over the base, and (24, 4) samples the
    // base alone.
    EXPECT_PIXEL(page, 4, 4, c.clippedPixel, 2) << "as group " << c.asGroup;
    EXPECT_PIXEL(page, 24, 4, c.basePixel, 2) << "as group " << c.asGroup;
  }
}

TEST(SiblingCompositor, ChainBoundsJoinTheTransformedBoxesOfBaseAndClippedLayers) {
  const auto base = rectLayer("b", {0, 0, 10, 10}, 0xFFFF0000, [](LayerCommon& c) {
    c.transform = toolkit::Matrix4::translationValues(5, 5);
  });
  const auto turned = rectLayer("c", {0, 0, 10, 20}, 0xFFFF0000, [](LayerCommon& c) {
    // The rotation applies first, then the move. A quarter turn sends (x, y) to (-y, x), so the 10
    // by 20 box spans x from -20 to 0 and y from 0 to 10, and the move shifts x to 20 through 40.
    c.transform = toolkit::Matrix4::translationValues(40, 0) * toolkit::Matrix4::rotationZ(std::acos(-1.0) / 2);
    c.clipToBelow = true;
  });
  EXPECT_EQ(transformedAabb(*base), (Rect{5, 5, 15, 15}));
  const Rect t = transformedAabb(*turned);
  // The cosine of a quarter turn is not exactly zero in floating point, so these edges are
  // compared with a tolerance, unlike the purely moved box above.
  EXPECT_NEAR(t.left, 20, 1e-9);
  EXPECT_NEAR(t.top, 0, 1e-9);
  EXPECT_NEAR(t.right, 40, 1e-9);
  EXPECT_NEAR(t.bottom, 10, 1e-9);
  // The range 1 to 2 takes in just the turned layer. Joining 5..15 with 20..40 across gives 5 to
  // 40, and the lower edge is the larger of 15 and 10.
  const Rect chain = chainBounds(*base, LayerList({base, turned}), 1, 2);
  EXPECT_NEAR(chain.left, 5, 1e-9);
  EXPECT_NEAR(chain.right, 40, 1e-9);
  EXPECT_NEAR(chain.bottom, 15, 1e-9);
  // A box without width gives the zero rectangle, not an empty one left standing at (3, 3).
  EXPECT_EQ(transformedAabb(*rectLayer("empty", {3, 3, 3, 9}, 0xFFFF0000)), Rect{});
}

TEST(SiblingCompositor, SilhouetteIsTheBodysCoverageWithoutOpacityOrBlend) {
  // The colour's own alpha of 128 is part of the body and must survive, while the layer's 0.25
  // opacity must not; applying it would bring the alpha down to about 32.
  const auto layer = rectLayer("s", {0, 0, 8, 8}, 0x80FF0000, [](LayerCommon& c) {
    c.opacity = 0.25;
    c.blendMode = toolkit::BlendMode::screen;
    c.transform = toolkit::Matrix4::translationValues(4, 4);
  });
  const QImage page = paintPage(16, 16, [&](toolkit::Canvas& canvas) { paintLayerSilhouette(canvas, *layer, kSiblingCompositorPage, {}); });
  // The move places the body at (4, 4) to (12, 12), so (6, 6) is inside it. Red reads 128 and not
  // 255 because the pixels are premultiplied.
  EXPECT_PIXEL(page, 6, 6, (Rgba{128, 0, 0, 128}), 1);
  EXPECT_PIXEL(page, 2, 2, kClear, 0);
}

// ---- steps handed to other painters

struct Recorded {
  // Holds one entry for each recorded call in the order made, so a comparison checks the order of
  // the steps as well as the choice of step.
  std::vector<std::string> calls;
};

// The steps write to `rec` by reference, so it must outlive their installation; the tests declare
// it before the scoped installer. Apart from the log entry the steps do nothing, so a layer they
// take leaves no pixels.
PagePaintSteps recordingSteps(Recorded& rec) {
  PagePaintSteps steps;
  steps.paintAdjustment = [&rec](toolkit::Canvas&, const LayerList& layers, std::size_t i, toolkit::Size,
                                 const SiblingPaintOptions&) { rec.calls.push_back("adjust:" + layers[i]->id); };
  steps.paintAdjustmentChain = [&rec](toolkit::Canvas&, const LayerList& layers, std::size_t base, std::size_t end,
                                      toolkit::Size, const SiblingPaintOptions&) {
    // The number logged is the end index, one past the last clipped layer: a base at 0 with one
    // clipped layer reads "..2".
    rec.calls.push_back("adjustChain:" + layers[base]->id + ".." + std::to_string(end));
  };
  steps.paintCustomBlend = [&rec](toolkit::Canvas&, const LayerList& layers, std::size_t i, toolkit::Size,
                                  const SiblingPaintOptions&) { rec.calls.push_back("blend:" + layers[i]->id); };
  steps.paintDissolve = [&rec](toolkit::Canvas&, const LayerList& layers, std::size_t i, toolkit::Size,
                               const SiblingPaintOptions&) {
    rec.calls.push_back("dissolve:" + layers[i]->id);
    // Reports success for one id, so both outcomes can be tested: true means the layer is done,
    // false sends it on to the plain painter.
    return layers[i]->id == "dissolved";
  };
  return steps;
}

TEST(SiblingCompositor, EachLayerGoesToTheStepThatPaintsIt) {
  Recorded rec;
  ScopedPagePaintSteps installed(recordingSteps(rec));
  const auto adjustment = std::make_shared<AdjustmentLayer>(commonOf("adj", {0, 0, 4, 4}), AdjustmentKind::levels, nullptr);
  const auto clippedAdjustment =
      std::make_shared<AdjustmentLayer>(commonOf("cadj", {0, 0, 4, 4}, clipped), AdjustmentKind::levels, nullptr);
  // The first two layers form a chain that holds an adjustment, and the unclipped adjustment after
  // them ends it. The next three each need the custom blend for a different reason: an extended
  // mode, an active blend-if and a channel switched off.
  const QImage page = paintList({
      rectLayer("chainBase", {0, 0, 4, 4}, 0xFFFF0000),
      clippedAdjustment,
      adjustment,
      rectLayer("linear", {0, 0, 4, 4}, 0xFFFF0000, [](LayerCommon& c) { c.extendedBlend = ExtendedBlendMode::linearBurn; }),
      rectLayer("blendIf", {0, 0, 4, 4}, 0xFFFF0000, [](LayerCommon& c) { c.blending.blendIf.current.lowEnd = 10; }),
      rectLayer("noRed", {0, 0, 4, 4}, 0xFFFF0000, [](LayerCommon& c) { c.blending.channels.r = false; }),
      rectLayer("dissolved", {0, 0, 4, 4}, 0xFFFF0000, [](LayerCommon& c) { c.extendedBlend = ExtendedBlendMode::dissolve; }),
      rectLayer("undissolved", {24, 24, 32, 32}, 0xFF0000FF, [](LayerCommon& c) { c.extendedBlend = ExtendedBlendMode::dissolve; }),
  });
  const std::vector<std::string> expected{"adjustChain:chainBase..2", "adjust:adj",           "blend:linear",
                                          "blend:blendIf",            "blend:noRed",          "dissolve:dissolved",
                                          "dissolve:undissolved"};
  EXPECT_EQ(rec.calls, expected);
  EXPECT_PIXEL(page, 28, 28, kBlue, 0);  // the dissolve that did not paint falls through to the plain step
}

TEST(SiblingCompositor, WithoutBackdropsCustomBlendsArePaintedPlainAndDissolveStillDissolves) {
  Recorded rec;
  ScopedPagePaintSteps installed(recordingSteps(rec));
  SiblingPaintOptions options;
  // Custom blending is tied to this flag because it needs the pixels below, whereas dissolve does
  // not depend on it. The log must therefore hold the dissolve call alone.
  options.enableBackdrop = false;
  const QImage page = paintList(
      {rectLayer("linear", {0, 0, 8, 8}, 0xFFFF0000, [](LayerCommon& c) { c.extendedBlend = ExtendedBlendMode::linearBurn; }),
       rectLayer("dissolved", {0, 0, 4, 4}, 0xFFFF0000, [](LayerCommon& c) { c.extendedBlend = ExtendedBlendMode::dissolve; })},
      options);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"dissolve:dissolved"});
  // This pixel lies outside the 4 by 4 dissolve layer, so its red can come from nothing but the
  // plainly painted linear burn layer.
  EXPECT_PIXEL(page, 6, 6, kRed, 0);
}

TEST(SiblingCompositor, WithoutItsPainterAnAdjustmentChangesNothingAndItsChainPaintsAsAnyOther) {
  // With an empty table the chain cannot be handed over, so it takes the ordinary mask path: the
  // clipped blue covers the base and stops at its edge.
  ScopedPagePaintSteps none{PagePaintSteps{}};
  const auto clippedAdjustment =
      std::make_shared<AdjustmentLayer>(commonOf("cadj", {0, 0, 4, 4}, clipped), AdjustmentKind::levels, nullptr);
  const QImage page = paintList({rectLayer("base", {0, 0, 16, 16}, 0xFFFF0000), clippedAdjustment,
                                 rectLayer("clip", {0, 0, 32, 32}, 0xFF0000FF, clipped)});
  EXPECT_PIXEL(page, 4, 4, kBlue, 0);
  EXPECT_PIXEL(page, 20, 20, kClear, 0);
}

TEST(SiblingCompositor, GlassAndMagnifierLayersGetTheSnapshotBelowThem) {
  std::vector<std::string> asked;
  PagePaintSteps steps;
  steps.snapshotBelow = [&](const LayerList& layers, std::size_t i, toolkit::Size size, const std::string& purpose,
                            const SiblingPaintOptions& options) -> std::optional<BackdropSnapshot> {
    // Packs the whole request into one string: the layer, the purpose, whether backdrops are on,
    // and a suffix if a base was passed along.
    asked.push_back(layers[i]->id + ":" + purpose + (options.enableBackdrop ? ":backdrops" : ":plain") +
                    (options.base ? ":base" : ""));
    // Nothing lies below index 0, and answering with no snapshot checks that the glass layer there
    // still paints without a backdrop.
    if (i == 0) return std::nullopt;
    return BackdropSnapshot{toolkit::drawToImageSync(int(size.width), int(size.height), [](toolkit::Canvas&) {}), true};
  };
  ScopedPagePaintSteps installed(std::move(steps));
  const auto glass = std::make_shared<GlassMaterial>(MaterialCommon{}, GlassMaterialFields{});
  SiblingPaintOptions options;
  // The caller sets a base on purpose. That no expected entry ends in ":base" shows it was dropped
  // from the options used for the snapshot.
  options.base = BackdropBase{[](toolkit::Canvas&, toolkit::Size) {}, std::make_shared<int>(1)};
  paintList({rectLayer("bottomGlass", {0, 0, 4, 4}, 0xFFFF0000, [&](LayerCommon& c) { c.material = glass; }),
             rectLayer("plain", {0, 0, 4, 4}, 0xFFFF0000),
             rectLayer("glass", {0, 0, 4, 4}, 0xFFFF0000, [&](LayerCommon& c) { c.material = glass; }),
             std::make_shared<MagnifierLayer>(commonOf("lens", {0, 0, 8, 8}), MagnifierFields{})},
            options);
  // The plain layer does not ask. The magnifier asks under the same "glass" purpose, and the
  // bottom glass layer asks even though it gets nothing back.
  const std::vector<std::string> expected{"bottomGlass:glass:plain", "glass:glass:plain", "lens:glass:plain"};
  EXPECT_EQ(asked, expected);

  asked.clear();
  // With backdrops off the glass layer must not request a snapshot at all, which is also what
  // stops the request from nesting.
  options.enableBackdrop = false;
  paintList({rectLayer("plain", {0, 0, 4, 4}, 0xFFFF0000),
             rectLayer("glass", {0, 0, 4, 4}, 0xFFFF0000, [&](LayerCommon& c) { c.material = glass; })},
            options);
  EXPECT_TRUE(asked.empty());
}

TEST(SiblingCompositor, ThePageSizeIsSetWhileAListPaints) {
  std::optional<toolkit::Size> seen;
  PagePaintSteps steps;
  steps.paintAdjustment = [&](toolkit::Canvas&, const LayerList&, std::size_t, toolkit::Size, const SiblingPaintOptions&) {
    // The size is read while the step runs, since it is gone again once the list has returned.
    seen = CanvasRenderContext::instance().pageSize();
  };
  ScopedPagePaintSteps installed(std::move(steps));
  const auto adjustment = std::make_shared<AdjustmentLayer>(commonOf("adj", {0, 0, 4, 4}), AdjustmentKind::levels, nullptr);
  // 24 by 16 differs from the default page and is not square, so neither a leftover size nor
  // swapped sides could pass.
  paintList({adjustment}, {}, kClear, toolkit::Size(24, 16));
  EXPECT_EQ(seen, toolkit::Size(24, 16));
  EXPECT_FALSE(CanvasRenderContext::instance().pageSize());
}

// ---- a painter that throws

TEST(SiblingCompositor, APainterThatThrowsLeavesTheCanvasAsItFoundIt) {
  struct Case {
    const char* name;
    std::vector<EditorLayerPtr> layers;
  };
  const Rect box{0, 0, 16, 16};
  // The cases differ in which offscreen layers are open when the exception comes: the list's
  // isolation and the knockout's erase layer, a clip chain's mask layers with or without the group
  // around them, or the layers of a group or frame.
  const std::vector<Case> cases = {
      {"knockout layer", {rectLayer("under", box, 0xFF0000FF), throwingLayer("t", box, knockout(Knockout::deep))}},
      {"layer above a knockout", {rectLayer("k", box, 0xFF0000FF, knockout(Knockout::shallow)), throwingLayer("t", box)}},
      {"clipped layer", {rectLayer("base", box, 0xFF0000FF), throwingLayer("t", box, clipped)}},
      {"ungrouped clipped layer",
       {rectLayer("base", box, 0xFF0000FF, [](LayerCommon& c) { c.blending.blendClippedAsGroup = false; }),
        throwingLayer("t", box, clipped)}},
      {"clip base", {throwingLayer("t", box, [](LayerCommon& c) { c.opacity = 0.5; }), rectLayer("c", box, 0xFF0000FF, clipped)}},
      {"group child", {groupOf("g", {throwingLayer("t", box)}, [](LayerCommon& c) { c.opacity = 0.5; })}},
      {"frame content",
       {groupOf("f", {rectLayer("m", box, 0xFFFFFFFF), throwingLayer("t", box)}, {},
                [](GroupFields& f) { f.isFrame = true; })}},
      {"isolated layer", {throwingLayer("t", box, [](LayerCommon& c) { c.blendMode = toolkit::BlendMode::multiply; })}},
  };
  for (const Case& c : cases) {
    QImage img = blankPage(16, 16);
    toolkit::Canvas canvas(img);
    // Two entries are put on the stack first, so a painter that restored too far, down to the
    // bottom of the stack, would fail the count as surely as one that restored too little.
    canvas.save();
    canvas.saveLayer(toolkit::Rect::fromLTWH(0, 0, 16, 16), toolkit::Paint());
    const int before = canvas.getSaveCount();
    // The fixture's error must reach the caller with its type intact; the cleanup may not swallow
    // or replace it.
    EXPECT_THROW(paintLayerSiblings(canvas, LayerList(c.layers), toolkit::Size(16, 16)), std::runtime_error) << c.name;
    EXPECT_EQ(canvas.getSaveCount(), before) << c.name;
    // The page size scope has to unwind with the exception too, or later painting would see the
    // size of a list that failed.
    EXPECT_FALSE(CanvasRenderContext::instance().pageSize()) << c.name;
  }
}

}  // namespace
}  // namespace kestrune
