// Masks applied on the canvas: the image method against the shader method, a body masked
// once its alpha is ready (and painted unmasked until then), a disabled mask, and the
// composite clipped only when the mask hides the effects.
#include "app/editor/canvas/masked_body_painter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/editor/canvas/paint_layer_tree.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/services/mask/layer_mask_cache.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace page_test;

// A plane of `values` one row high, on `anchor` of the layer's mask space.
std::shared_ptr<const LayerMask> maskOf(std::vector<std::uint8_t> values, Rect anchor, bool enabled = true) {
  auto mask = std::make_shared<LayerMask>();
  mask->width = int(values.size());
  mask->height = 1;
  mask->pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(values));
  mask->anchorRect = anchor;
  mask->isEnabled = enabled;
  return mask;
}

// A red 8 x 4 body in a group (a group's mask lies on its bounds).
std::shared_ptr<const GroupLayer> maskedGroup(const std::string& id, std::shared_ptr<const LayerMask> mask,
                                              bool maskHidesEffects = false) {
  return groupOf(
      id, {rectLayer(id + "-body", {0, 0, 8, 4}, 0xFFFF0000)},
      [&](LayerCommon& c) { c.blending.maskHidesEffects = maskHidesEffects; }, [&](GroupFields& f) { f.mask = mask; });
}

void awaitAlpha(const EditorLayer& layer) {
  toolkit::testing::await(LayerMaskCache::instance().decodeFor(layer.id, *layer.mask()));
}

// The red body of those groups (a group paints nothing through its own render).
void redBody(toolkit::Canvas& canvas) {
  canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 8, 4), toolkit::Paint(toolkit::Color(0xFFFF0000)));
}

// White with a straight alpha per pixel, one row.
toolkit::Image alphaRow(std::vector<std::uint8_t> alphas) {
  std::vector<std::uint8_t> rgba;
  for (std::uint8_t a : alphas) rgba.insert(rgba.end(), {255, 255, 255, a});
  return toolkit::Image::fromStraight(int(alphas.size()), 1, rgba);
}

TEST(MaskedBodyPainter, TheImageMethodHidesOutsideTheDestinationTheShaderMethodExtendsItsEdge) {
  const toolkit::Image alpha = alphaRow({0, 255});
  for (bool shader : {false, true}) {
    const QImage page = paintPage(8, 4, [&](toolkit::Canvas& canvas) {
      canvas.saveLayer(toolkit::Rect::fromLTWH(0, 0, 8, 4), toolkit::Paint());
      canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 8, 4), toolkit::Paint(toolkit::Color(0xFFFF0000)));
      clipToMaskAlpha(canvas, alpha, Rect{0, 0, 4, 4}, Rect{0, 0, 8, 4}, shader);
      canvas.restore();
    });
    EXPECT_LT(px(page, 0, 1)[3], 64) << "shader " << shader;
    EXPECT_GT(px(page, 3, 1)[3], 192) << "shader " << shader;
    if (shader) {
      EXPECT_PIXEL(page, 6, 1, kRed, 2);
    } else {
      EXPECT_PIXEL(page, 6, 1, kClear, 0);
    }
  }
}

TEST(MaskedBodyPainter, AMaskStillBeingComputedPaintsTheBodyUnmaskedUntilTheCacheNotifies) {
  const auto group = maskedGroup("masked-late", maskOf({255, 0}, {0, 0, 8, 4}));
  const QImage first = paintPage(8, 4, [&](toolkit::Canvas& c) { paintLayerTree(c, *group, {8, 4}, true, {}); });
  EXPECT_PIXEL(first, 6, 1, kRed, 0);

  bool notified = false;
  const std::size_t listener = LayerMaskCache::instance().addListener([&] { notified = true; });
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return notified; }));
  LayerMaskCache::instance().removeListener(listener);

  const QImage second = paintPage(8, 4, [&](toolkit::Canvas& c) { paintLayerTree(c, *group, {8, 4}, true, {}); });
  EXPECT_PIXEL(second, 1, 1, kRed, 2);
  EXPECT_PIXEL(second, 6, 1, kClear, 2);
}

TEST(MaskedBodyPainter, ADisabledMaskLeavesTheBodyUntouched) {
  const auto group = maskedGroup("masked-off", maskOf({255, 0}, {0, 0, 8, 4}, /*enabled=*/false));
  const QImage page = paintPage(8, 4, [&](toolkit::Canvas& c) { paintLayerTree(c, *group, {8, 4}, true, {}); });
  EXPECT_PIXEL(page, 6, 1, kRed, 0);
  EXPECT_PIXEL(page, 1, 1, kRed, 0);
}

// The plane (hidden, shown) covers the left half of the body. The body path hides the right
// half; the composite path, when it applies, keeps the mask's right edge beyond it.
TEST(MaskedBodyPainter, TheCompositeIsClippedOnlyWhenTheMaskHidesEffectsOfALayerWithEffects) {
  struct Case {
    bool hasEffects, maskHidesEffects;
    bool clipped;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    const std::string id = std::string("masked-fx-") + (c.hasEffects ? "1" : "0") + (c.maskHidesEffects ? "1" : "0");
    const auto group = maskedGroup(id, maskOf({0, 255}, {0, 0, 4, 4}), c.maskHidesEffects);
    awaitAlpha(*group);
    const QImage page = paintPage(8, 4, [&](toolkit::Canvas& canvas) {
      paintWithMaskHidingEffects(canvas, *group, Rect{0, 0, 8, 4}, redBody, c.hasEffects);
    });
    const std::string name = "effects " + std::to_string(c.hasEffects) + ", hides " + std::to_string(c.maskHidesEffects);
    if (c.clipped) {
      EXPECT_LT(px(page, 0, 1)[3], 64) << name;
    } else {
      EXPECT_PIXEL(page, 0, 1, kRed, 0) << name;
    }
    EXPECT_PIXEL(page, 6, 1, kRed, 2) << name;  // beyond the destination the edge column shows
  }

  const auto group = maskedGroup("masked-body", maskOf({0, 255}, {0, 0, 4, 4}));
  awaitAlpha(*group);
  const QImage body = paintPage(8, 4, [&](toolkit::Canvas& canvas) { paintMaskedBody(canvas, *group, {8, 4}, redBody); });
  EXPECT_LT(px(body, 0, 1)[3], 64);
  EXPECT_GT(px(body, 3, 1)[3], 192);
  EXPECT_PIXEL(body, 6, 1, kClear, 0);
}

TEST(MaskedBodyPainter, AMaskedBodyIsMaskedOnceAndItsCompositeAgainWhenTheMaskHidesEffects) {
  // A half-transparent mask pixel over the whole body: m for the body, m x m once the
  // composite is masked too.
  const auto group = maskedGroup("masked-twice", maskOf({128}, {0, 0, 8, 4}), /*maskHidesEffects=*/true);
  awaitAlpha(*group);
  const QImage page = paintPage(8, 4, [&](toolkit::Canvas& canvas) {
    paintWithMaskHidingEffects(
        canvas, *group, Rect{0, 0, 8, 4}, [&](toolkit::Canvas& inner) { paintMaskedBody(inner, *group, {8, 4}, redBody); }, true);
  });
  EXPECT_NEAR(px(page, 4, 2)[3], 64, 3);
}

TEST(MaskedBodyPainter, TheMaskIsAppliedToTheBodyBeforeItsDeformation) {
  PagePaintSteps steps;
  steps.paintDeformedBody = [](toolkit::Canvas& canvas, const EditorLayer&, toolkit::Size, const BodyRenderer& body) {
    canvas.save();
    canvas.translate(8, 0);  // the "deformation" moves the body
    body(canvas);
    canvas.restore();
  };
  ScopedPagePaintSteps installed(std::move(steps));
  const toolkit::Image picture = toolkit::Image::fromStraight(8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 255));
  setDecodedLayerImageHook([&](const std::string&) -> std::optional<toolkit::Image> { return picture; });
  ImageLayerFields fields;
  fields.mask = maskOf({255, 0}, {0, 0, 8, 4});
  fields.distortQuad = DistortQuad{};
  const auto image = std::make_shared<ImageLayer>(commonOf("masked-warped", {0, 0, 8, 4}),
                                                  std::make_shared<const std::vector<std::uint8_t>>(), 8, 4,
                                                  "masked-warped.png", fields);
  awaitAlpha(*image);
  const QImage page = paintPage(16, 4, [&](toolkit::Canvas& c) { paintLayerTree(c, *image, {16, 4}, true, {}); });
  setDecodedLayerImageHook({});
  const Rgba white{255, 255, 255, 255};
  EXPECT_PIXEL(page, 9, 1, white, 2);   // the shown half, moved
  EXPECT_PIXEL(page, 14, 1, kClear, 2);  // the hidden half stays hidden where it was moved to
  EXPECT_PIXEL(page, 1, 1, kClear, 0);
}

}  // namespace
}  // namespace kestrune
