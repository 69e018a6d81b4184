// Documents flattened into images: the size from a scale or a target, the background and its
// base, preview layers left out, the export scale while the layers paint and after a layer
// throws, image layers decoded before they paint, and the prewarm walk.
#include "app/state/export/flatten_layers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/layers/image/image_layer.h"
#include "app/services/image/image_layer_cache.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace page_test;
using toolkit::testing::await;

Rgba pixelOf(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (std::size_t(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult imagePixelIs(const toolkit::Image& image, int x, int y, const Rgba& expected,
                                        int tolerance = 2) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the image";
  const Rgba got = pixelOf(image, x, y);
  if (near(got, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << text(got) << " instead of "
                                       << text(expected);
}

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
  ScaleNotingLayer(LayerCommon common, std::vector<double>* seen) : EditorLayer(std::move(common)), seen_(seen) {}
  std::string_view kindName() const override { return "scaleNoting"; }
  void render(toolkit::Canvas&, toolkit::Size) const override {
    seen_->push_back(CanvasRenderContext::instance().exportScale());
  }
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override { return copiedWith(*this, changes); }

 private:
  std::vector<double>* seen_;
};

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
    const auto document = documentOf(c.canvasWidth, c.canvasHeight, {rectLayer("all", {0, 0, 100, 100}, 0xFF00FF00)});
    const toolkit::Image image = await(flattenLayers(document, {}, c.scale, c.target));
    EXPECT_EQ(image.width(), c.width) << c.canvasWidth << " x " << c.canvasHeight << " at " << c.scale;
    EXPECT_EQ(image.height(), c.height) << c.canvasWidth << " x " << c.canvasHeight << " at " << c.scale;
    // The layer covers the scaled canvas (the last row and column may be partly covered).
    EXPECT_TRUE(imagePixelIs(image, image.width() - 2, image.height() - 2, kGreen, 3));
  }
}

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
  document.backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0xFF0000FFu));
  document.isBackgroundTransparent = true;
  const toolkit::Image transparent = await(flattenLayers(document));
  EXPECT_TRUE(imagePixelIs(transparent, 2, 2, kRed));
  EXPECT_TRUE(imagePixelIs(transparent, 6, 6, kClear, 0));

  document.isBackgroundTransparent = false;
  const toolkit::Image opaque = await(flattenLayers(document));
  EXPECT_TRUE(imagePixelIs(opaque, 2, 2, kRed));
  EXPECT_TRUE(imagePixelIs(opaque, 6, 6, kBlue));
}

TEST(FlattenLayers, PreviewLayersAreLeftOut) {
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
  const CanvasRenderContext::ExportScaleScope outer(1.5);

  await(flattenLayers(documentOf(10, 10, {noting}), {}, 1.0, toolkit::Size(20, 50)));
  ASSERT_FALSE(seen.empty());
  for (double scale : seen) EXPECT_DOUBLE_EQ(scale, 5.0);
  EXPECT_DOUBLE_EQ(CanvasRenderContext::instance().exportScale(), 1.5);

  seen.clear();
  const auto throwing = std::make_shared<ThrowingLayer>(commonOf("throws", {0, 0, 4, 4}));
  EXPECT_THROW(await(flattenLayers(documentOf(10, 10, {noting, throwing}), {}, 3.0)), std::runtime_error);
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back(), 3.0);
  EXPECT_DOUBLE_EQ(CanvasRenderContext::instance().exportScale(), 1.5);

  // The next flatten paints as if nothing had happened.
  seen.clear();
  const toolkit::Image image = await(flattenLayers(documentOf(10, 10, {noting, rectLayer("r", {0, 0, 10, 10}, 0xFFFF0000)})));
  EXPECT_TRUE(imagePixelIs(image, 5, 5, kRed));
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST(FlattenLayers, AnImageLayerIsDecodedBeforeItPaints) {
  installImageLayerCacheHook();
  toolkit::RgbaImage picture(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
    }
  }
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(picture));
  const std::string id = "flatten-decoded-picture";
  ImageLayerCache::instance().remove(id);
  const auto layer = std::make_shared<ImageLayer>(commonOf(id, {0, 0, 8, 8}), bytes, 4, 4, "blue.png");
  ASSERT_FALSE(ImageLayerCache::instance().contains(id));

  const toolkit::Image image = await(flattenLayers(documentOf(8, 8, {layer})));
  EXPECT_TRUE(ImageLayerCache::instance().contains(id));
  EXPECT_TRUE(imagePixelIs(image, 4, 4, kBlue, 3));
  ImageLayerCache::instance().remove(id);
}

TEST(WalkForWarm, EachLayerComesBeforeItsChildrenWithItsGroupsAsAncestors) {
  const auto inner = groupOf("inner", {rectLayer("deep", {0, 0, 1, 1}, 0xFF000000)});
  const auto outer = groupOf("outer", {rectLayer("a", {0, 0, 1, 1}, 0xFF000000), inner});
  const auto walk = _walkForWarm(LayerList(std::vector<EditorLayerPtr>{outer, rectLayer("top", {0, 0, 1, 1}, 0xFF000000)}));
  std::vector<std::string> order;
  std::vector<std::string> ancestry;
  for (const WarmWalkEntry& entry : walk) {
    order.push_back(entry.layer->id);
    std::string chain;
    for (const EditorLayerPtr& ancestor : entry.ancestors) chain += ancestor->id + "/";
    ancestry.push_back(chain);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "a", "inner", "deep", "top"}));
  EXPECT_EQ(ancestry, (std::vector<std::string>{"", "outer/", "outer/", "outer/inner/", ""}));
}

}  // namespace
}  // namespace kestrune
