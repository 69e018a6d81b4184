// Adjustment layers on small pages: the matrix path at full opacity, the layered path at half
// opacity, inside and outside a clip chain, in an isolated group, over a page's base and
// behind a mask still being computed.
#include "app/editor/canvas/adjustment_painter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/layers/image/adjustment_grading.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/mask/layer_mask_cache.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace page_test;

// All three channels differ in both colours, so a greyed pixel cannot pass for an ungraded one.
constexpr std::uint32_t kOrange = 0xFFC86432;  // (200, 100, 50)
constexpr std::uint32_t kSky = 0xFF3264C8;     // (50, 100, 200)

// Greys fully: a set of the hue and saturation kind that the colour matrix draws.
ImageAdjustmentsPtr greying() {
  // Only the saturation is set; the other fields keep their defaults, which are the identity set
  // used further down.
  ImageAdjustmentFields fields;
  fields.saturation = -1;
  return std::make_shared<const ImageAdjustments>(fields);
}

// The tweak runs on the common fields before the layer is built, because the finished layer is
// const. The kind stays hueSaturation whatever set is passed, even one that changes only the
// exposure.
std::shared_ptr<const AdjustmentLayer> adjustment(const std::string& id,
                                                  const std::function<void(LayerCommon&)>& tweak = {},
                                                  std::shared_ptr<const LayerMask> mask = nullptr,
                                                  ImageAdjustmentsPtr set = greying()) {
  LayerCommon common{.id = id, .name = id};
  if (tweak) tweak(common);
  return std::make_shared<const AdjustmentLayer>(common, AdjustmentKind::hueSaturation, std::move(set),
                                                 std::move(mask));
}

// The colour the adjustment makes of one opaque colour, graded alone.
Rgba graded(std::uint32_t argb, const ImageAdjustments& set = *greying()) {
  // Each cast keeps the low eight bits of its shift: for 0xFFC86432, shifting by 16 leaves 0xFFC8
  // and the cast leaves 0xC8, which is 200. The alpha of the argument is ignored and 255 is used.
  const std::uint8_t rgba[4] = {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb), 255};
  const toolkit::Image one = toolkit::Image::fromStraight(1, 1, rgba);
  // The expected colour comes from the grading itself, with no LUT or curve textures, so these
  // tests check where and how strongly a grade is applied and not the grade's own arithmetic.
  const toolkit::Image out = gradeImageSync(set, {}, {}, one);
  const std::uint8_t* p = out.premultipliedData();
  return {p[0], p[1], p[2], p[3]};
}

Rgba rgbaOf(std::uint32_t argb) { return {int((argb >> 16) & 255), int((argb >> 8) & 255), int(argb & 255), 255}; }

// Integer division drops the half of an odd sum, so 200 and 121 give 160 and not 160.5. The tests
// that use it allow a difference of 2, which covers this.
Rgba halfway(const Rgba& a, const Rgba& b) {
  return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
}

struct AdjustmentPainterTest : ::testing::Test {
  PagePaintSteps steps;
  // Optional because the steps must be filled in SetUp before they are put in force. Declared
  // after steps, it is also destroyed before them.
  std::optional<ScopedPagePaintSteps> scoped;

  void SetUp() override {
    // The snapshot cache is one instance shared by the whole process, so entries left by an
    // earlier test would spoil the entry counts expected here.
    BackdropSnapshotCache::instance().clear();
    installBackdropSnapshots(steps);
    installAdjustmentPainters(steps);
    scoped.emplace(steps);
  }
  void TearDown() override { BackdropSnapshotCache::instance().clear(); }

  static QImage page(const LayerList& layers, const SiblingPaintOptions& options = {}) {
    // The canvas is 4 pixels wide for a world of 4 units, so one unit is one pixel and the
    // coordinates in the expectations are world coordinates too.
    return paintPage(4, 4, [&](toolkit::Canvas& canvas) { paintLayerSiblings(canvas, layers, {4, 4}, options); });
  }
};

TEST_F(AdjustmentPainterTest, FullOpacityGradesEverythingBelowThroughTheMatrix) {
  // If this set ever needed the shader, the test would no longer exercise the matrix path, so it
  // stops here.
  ASSERT_FALSE(adjustmentsUseShader(*greying()));
  const QImage result =
      page(LayerList{rectLayer("left", {0, 0, 2, 4}, kOrange), rectLayer("right", {2, 0, 4, 2}, kSky), adjustment("adj")});
  EXPECT_PIXEL(result, 0, 1, graded(kOrange), 2);
  EXPECT_PIXEL(result, 3, 0, graded(kSky), 2);
  // Where nothing lies below there is nothing to grade.
  EXPECT_PIXEL(result, 3, 3, kClear, 0);
}

TEST_F(AdjustmentPainterTest, HalfOpacityMixesTheGradedCopyOverWhatLiesBelow) {
  const auto half = adjustment("adj", [](LayerCommon& c) { c.opacity = 0.5; });
  const QImage result = page(LayerList{rectLayer("left", {0, 0, 2, 4}, kOrange), half});
  // Each channel is half the original and half the graded one: the red is (200 + graded red) / 2.
  // Painting the graded copy at full strength would miss this.
  EXPECT_PIXEL(result, 0, 0, halfway(rgbaOf(kOrange), graded(kOrange)), 2);
  EXPECT_PIXEL(result, 3, 3, kClear, 0);
}

TEST_F(AdjustmentPainterTest, ThePagesBaseIsGradedWithTheLayersAboveIt) {
  SiblingPaintOptions options;
  const auto fill = std::make_shared<const int>(0);
  options.base = BackdropBase{[](toolkit::Canvas& c, toolkit::Size s) {
                                c.drawRect(toolkit::Rect::fromLTWH(0, 0, s.width, s.height),
                                           toolkit::Paint(toolkit::Color(kSky)));
                              },
                              fill};
  // The bottom layer itself: with a base there is something below it.
  const QImage result = page(LayerList{adjustment("adj"), rectLayer("left", {0, 0, 2, 4}, kOrange)}, options);
  EXPECT_PIXEL(result, 3, 3, graded(kSky), 2);
  // The rectangle lies above the adjustment in the list, so it must keep its exact colour, hence
  // the tolerance of 0.
  EXPECT_PIXEL(result, 0, 0, rgbaOf(kOrange), 0);
}

TEST_F(AdjustmentPainterTest, InAClipChainOnlyTheBasesCoverageChanges) {
  // The chain starts at "base", index 1, and takes in the two clipped layers after it. The loop
  // below replaces the adjustment by its index, so it must stay at index 2.
  const LayerList layers{rectLayer("below", {0, 0, 4, 4}, kSky), rectLayer("base", {0, 0, 2, 4}, kOrange),
                         adjustment("adj", [](LayerCommon& c) { c.clipToBelow = true; }),
                         rectLayer("over", {1, 0, 4, 1}, 0xFF00FF00, [](LayerCommon& c) { c.clipToBelow = true; })};
  // Full opacity can go through the matrix alone, while half opacity needs the layered path; the
  // clipping must hold in both.
  for (double opacity : {1.0, 0.5}) {
    SCOPED_TRACE(opacity);
    LayerList chain = layers;
    if (opacity != 1) {
      LayerList::Items items(layers.begin(), layers.end());
      items[2] = adjustment("adj", [&](LayerCommon& c) {
        c.clipToBelow = true;
        c.opacity = opacity;
      });
      chain = LayerList(std::move(items));
    }
    const QImage result = page(chain);
    const Rgba expected = opacity == 1 ? graded(kOrange) : halfway(rgbaOf(kOrange), graded(kOrange));
    EXPECT_PIXEL(result, 0, 2, expected, 2);
    // The layer below the chain is not the chain's: it keeps its colour.
    EXPECT_PIXEL(result, 3, 2, rgbaOf(kSky), 0);
    // A layer clipped above the adjustment is drawn onto the adjusted base, inside it only.
    EXPECT_PIXEL(result, 1, 0, kGreen, 2);
    // The green layer covers this pixel but the base does not. Without the clip it would be green
    // here.
    EXPECT_PIXEL(result, 3, 0, rgbaOf(kSky), 0);
  }
}

TEST_F(AdjustmentPainterTest, InAGroupTheAdjustmentStaysInsideTheGroup) {
  const auto group = groupOf("group", {rectLayer("inner", {0, 0, 2, 4}, kOrange), adjustment("adj")});
  ASSERT_TRUE(groupNeedsAdjustmentIsolation(*group));
  const QImage result = page(LayerList{rectLayer("below", {0, 0, 4, 4}, kSky), group});
  // Pixel (0, 0) has group content to regrade. Pixel (3, 0) has none, only the sky layer beneath
  // the group, which the regrade would reach if the group were not isolated.
  EXPECT_PIXEL(result, 0, 0, graded(kOrange), 2);
  EXPECT_PIXEL(result, 3, 0, rgbaOf(kSky), 0);
}

TEST_F(AdjustmentPainterTest, AdjustmentsThatChangeNothingDrawNothingAndTakeNoSnapshot) {
  const ImageAdjustmentsPtr identity = std::make_shared<const ImageAdjustments>(ImageAdjustmentFields{});
  // Each entry fails exactly one of the conditions for a live adjustment: visibility, opacity, or
  // a set that changes something.
  const std::shared_ptr<const AdjustmentLayer> idle[] = {
      adjustment("hidden", [](LayerCommon& c) { c.isVisible = false; }),
      adjustment("clear", [](LayerCommon& c) { c.opacity = 0; }),
      adjustment("identity", {}, nullptr, identity),
  };
  for (const auto& layer : idle) {
    SCOPED_TRACE(layer->id);
    const QImage result = page(LayerList{rectLayer("left", {0, 0, 2, 4}, kOrange), layer});
    EXPECT_PIXEL(result, 0, 0, rgbaOf(kOrange), 0);
    // The count is not reset between the passes, so it stays 0 only if no earlier entry took a
    // snapshot either.
    EXPECT_EQ(BackdropSnapshotCache::instance().entryCount(), 0u);
    EXPECT_FALSE(hasDocumentScopeAdjustment(LayerList{layer}));
  }
  // At the bottom of a group there is nothing below and no base.
  const QImage alone = page(LayerList{groupOf("group", {adjustment("bottom"), rectLayer("r", {0, 0, 4, 4}, kSky)})});
  EXPECT_PIXEL(alone, 0, 0, rgbaOf(kSky), 0);
  // Only an unclipped adjustment needs its group isolated.
  EXPECT_FALSE(groupNeedsAdjustmentIsolation(
      *groupOf("g", {rectLayer("r", {0, 0, 4, 4}, kSky), adjustment("a", [](LayerCommon& c) { c.clipToBelow = true; })})));
}

TEST_F(AdjustmentPainterTest, AnAdjustmentReplacingEverythingBelowLeavesThoseLayersUnpaintedWithTheSamePixels) {
  // Each page is recorded and then drawn, once with every step and once without the one that
  // paints an adjustment in place of the layers below: the pixels are the same, and the layers
  // below are recorded only where the regrade cannot cover every pixel they could reach.
  struct Case {
    const char* what;
    // Side of the target in pixels, with room for the set-up's transform: 4 units at scale 2 need
    // 8, and a move by one pixel uses 6.
    int side;
    std::function<void(toolkit::Canvas&)> setUp;
    LayerList layers;
    // Whether the regrade is expected to stand in for the layers below it.
    bool replaced;
    double exportScale = 1;  // an export at a scale makes the whole-world snapshots that large
  };
  const auto left = rectLayer("left", {0, 0, 2, 4}, kOrange);
  // Reaches past the left edge of the page, so it draws outside the snapshot's area unless the
  // set-up clips it.
  const auto wide = rectLayer("wide", {-1, 0, 5, 2}, kSky);
  const auto half = adjustment("half", [](LayerCommon& c) { c.opacity = 0.5; });
  // Its case uses the same canvas set-up as the first one, so the knockout is what rules the
  // replacement out.
  const auto knocking =
      rectLayer("knocking", {2, 0, 4, 4}, kSky, [](LayerCommon& c) { c.blending.knockout = Knockout::shallow; });
  const auto toPage = [](toolkit::Canvas& c) { c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4)); };
  const std::vector<Case> cases = {
      {"on the page", 4, toPage, LayerList{left, wide, adjustment("adj")}, true},
      {"at half opacity", 4, toPage, LayerList{left, half}, true},
      {"under a layer above it", 4, toPage,
       LayerList{left, adjustment("adj"), rectLayer("over", {1, 1, 3, 3}, kSky)}, true},
      {"the topmost of two", 4, toPage, LayerList{left, adjustment("adj"), wide, half}, true},
      {"moved a pixel, clipped to the page", 6,
       [](toolkit::Canvas& c) {
         // The move comes first, so the clip lands on canvas pixels 1 to 5. It cuts off the part
         // of "wide" beyond the page, which the next case leaves visible.
         c.translate(1, 1);
         c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4));
       },
       LayerList{left, wide, adjustment("adj")}, true},
      {"moved a pixel, the layers reaching past the page", 6, [](toolkit::Canvas& c) { c.translate(1, 1); },
       LayerList{left, wide, adjustment("adj")}, false},
      {"moved half a pixel", 6,
       [](toolkit::Canvas& c) {
         // The clip is set before the move and so stays on whole pixels; only the drawing falls
         // between them.
         c.clipRect(toolkit::Rect::fromLTWH(1, 1, 4, 4));
         c.translate(0.5, 1);
       },
       LayerList{left, wide, adjustment("adj")}, false},
      {"scaled", 8,
       [](toolkit::Canvas& c) {
         // The snapshot is 4 pixels wide here and the canvas area 8, so the regrade would be
         // enlarged while the layers themselves are drawn sharp.
         c.scale(2);
         c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4));
       },
       LayerList{left, wide, adjustment("adj")}, false},
      {"exported at twice the size", 8,
       [](toolkit::Canvas& c) {
         // With an export scale of 2 the snapshot is 4 x 2 = 8 pixels wide and meets the canvas
         // pixel for pixel.
         c.scale(2);
         c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4));
       },
       LayerList{left, wide, adjustment("adj")}, true, 2},
      {"exported at twice the size, under a layer above it", 8,
       [](toolkit::Canvas& c) {
         c.scale(2);
         c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4));
       },
       LayerList{left, adjustment("adj"), rectLayer("over", {1, 1, 3, 3}, kSky)}, true, 2},
      {"exported at twice the size, drawn at three times", 12,
       [](toolkit::Canvas& c) {
         // An 8 pixel snapshot would have to be stretched over 12 pixels.
         c.scale(3);
         c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4));
       },
       LayerList{left, wide, adjustment("adj")}, false, 2},
      {"exported at twice the size, moved half a pixel", 10,
       [](toolkit::Canvas& c) {
         // Moving before scaling gives a shift of half a canvas pixel. In the other order the 0.5
         // would be doubled to a whole pixel and the case would test nothing.
         c.translate(0.5, 0);
         c.scale(2);
         c.clipRect(toolkit::Rect::fromLTWH(0, 0, 4, 4));
       },
       LayerList{left, wide, adjustment("adj")}, false, 2},
      {"clipped by a path", 4,
       [](toolkit::Canvas& c) {
         toolkit::Path oval;
         oval.addOval(toolkit::Rect::fromLTWH(0, 0, 4, 4));
         c.clipPath(oval);
       },
       LayerList{left, wide, adjustment("adj")}, false},
      {"with a knockout", 4, toPage, LayerList{left, knocking, adjustment("adj")}, false},
  };
  const auto bodiesRecorded = [](const toolkit::Picture& picture) {
    int count = 0;
    for (const std::string& name : picture.opNames()) {
      // The comparison adds 1 for a shape and 0 for any other operation, so images drawn by the
      // regrade do not count as bodies.
      count += name == "drawRect" || name == "drawPath" || name == "drawRRect";
    }
    return count;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto record = [&](const PagePaintSteps& installed) {
      const ScopedPagePaintSteps scopedSteps(installed);
      // Without this the second recording of a case could reuse the snapshot taken by the first.
      BackdropSnapshotCache::instance().clear();
      toolkit::PictureRecorder recorder;
      {
        // The export scale is in force before the canvas exists, and the block ends both before
        // the recording is closed.
        const CanvasRenderContext::ExportScaleScope exporting(k.exportScale);
        toolkit::Canvas canvas(recorder);
        k.setUp(canvas);
        paintLayerSiblings(canvas, k.layers, {4, 4});
      }
      return recorder.endRecording();
    };
    PagePaintSteps plain = steps;
    // The other steps stay the same, so any difference between the two recordings comes from this
    // one.
    plain.paintAdjustmentInsteadOfBelow = nullptr;
    const toolkit::Picture replacing = record(steps);
    const toolkit::Picture painted = record(plain);
    const QImage ours = paintPage(k.side, k.side, [&](toolkit::Canvas& c) { replacing.playback(c); });
    const QImage theirs = paintPage(k.side, k.side, [&](toolkit::Canvas& c) { painted.playback(c); });
    // memcmp reads as many bytes from both images as the first one holds, so unequal sizes must
    // stop the test first.
    ASSERT_EQ(ours.sizeInBytes(), theirs.sizeInBytes());
    EXPECT_EQ(std::memcmp(ours.constBits(), theirs.constBits(), ours.sizeInBytes()), 0);
    EXPECT_GT(bodiesRecorded(painted), 0);
    // Layers above the adjustment are recorded both times, so the counts are compared rather than
    // expected to be zero. A case marked false fails if even one body goes missing.
    EXPECT_EQ(bodiesRecorded(replacing) < bodiesRecorded(painted), k.replaced)
        << bodiesRecorded(replacing) << " bodies recorded against " << bodiesRecorded(painted);
  }
}

TEST_F(AdjustmentPainterTest, TheSamePixelsGradedBySameSetAgainTakeTheCopyGradedBefore) {
  const toolkit::Image below = toolkit::drawToImageSync(4, 4, [](toolkit::Canvas& c) {
    c.drawRect(toolkit::Rect::fromLTWH(0, 0, 2, 4), toolkit::Paint(toolkit::Color(kOrange)));
  });
  const auto layer = adjustment("memo");
  // This image hides the helper function of the same name for the rest of the test.
  const toolkit::Image graded = gradeToImage(below, *layer);
  EXPECT_TRUE(gradeToImage(below, *layer).sharesPixelsWith(graded));
  // Another set, or other pixels (even of the same colours), are graded anew.
  ImageAdjustmentFields darker;
  darker.exposure = -1;
  const auto other = adjustment("memo-other", {}, nullptr, std::make_shared<const ImageAdjustments>(darker));
  const toolkit::Image darkened = gradeToImage(below, *other);
  EXPECT_FALSE(darkened.sharesPixelsWith(graded));
  // Different storage alone could still hold the same picture; this shows that the new set was
  // really applied.
  EXPECT_NE(std::memcmp(darkened.premultipliedData(), graded.premultipliedData(), graded.byteCount()), 0);
  // The pixels are either opaque or clear, so the trip through straight bytes loses nothing and
  // the regraded copy can be compared byte for byte.
  const toolkit::Image copy = toolkit::Image::fromStraight(4, 4, below.straightBytes());
  const toolkit::Image regraded = gradeToImage(copy, *layer);
  EXPECT_FALSE(regraded.sharesPixelsWith(graded));
  EXPECT_EQ(std::memcmp(regraded.premultipliedData(), graded.premultipliedData(), graded.byteCount()), 0);
}

TEST_F(AdjustmentPainterTest, AMaskedAdjustmentWaitsForItsMaskAndThenGradesInsideIt) {
  auto mask = std::make_shared<LayerMask>();
  mask->width = 2;
  mask->height = 1;
  // Two mask pixels spread over the 4 unit anchor: the left half is let through and the right half
  // held back. The checks use columns 0 and 3, away from the step at x = 2.
  mask->pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{255, 0});
  mask->anchorRect = Rect{0, 0, 4, 4};
  // The fixture does not clear the mask cache. No other test here uses this id, so the first page
  // cannot find a mask already decoded.
  const auto masked = adjustment("masked-adj", {}, mask);
  const LayerList layers{rectLayer("all", {0, 0, 4, 4}, kOrange), masked};

  const QImage first = page(layers);
  EXPECT_PIXEL(first, 0, 0, rgbaOf(kOrange), 0);
  // Once the decoding has finished, the second page finds the mask under the same layer id and
  // mask.
  toolkit::testing::await(LayerMaskCache::instance().decodeFor(masked->id, *mask));
  const QImage second = page(layers);
  EXPECT_PIXEL(second, 0, 2, graded(kOrange), 2);
  EXPECT_PIXEL(second, 3, 2, rgbaOf(kOrange), 2);
}

}  // namespace
}  // namespace kestrune
