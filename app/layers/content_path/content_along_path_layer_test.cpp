#include "app/layers/content_path/content_along_path_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/value_errors.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/line/raster_probe_test.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::painted;
using testing::pixel;

PathAnchor at(double x, double y) {
  PathAnchor a;
  a.position = {x, y};
  return a;
}

VectorPath line(double x0, double y0, double x1, double y1) { return VectorPath{{at(x0, y0), at(x1, y1)}, false}; }

// A w x h picture, top half red and bottom half blue.
toolkit::Image twoTone(int w, int h) {
  // The bytes start at zero, so green is never written and stays 0.
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
      p[0] = y < h / 2 ? 255 : 0;
      p[2] = y < h / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return toolkit::Image::fromStraight(w, h, rgba);
}

// The item: an image layer of box (100, 100)-(110, 110) and a transform that moves it far off;
// copies draw only its body, centred on each copy.
std::shared_ptr<const ImageLayer> item(Rect box = {100, 100, 110, 110}) {
  // The picture data is a single placeholder byte; the pixels come from the fixture's hook, which
  // looks them up by the id "tpl". Changing the id here would leave the copies without that
  // picture.
  return std::make_shared<const ImageLayer>(
      LayerCommon{.id = "tpl", .name = "tpl", .transform = toolkit::Matrix4::translationValues(1000, 1000), .bounds = box},
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1}), 10, 10, "tpl.png");
}

ContentAlongPathLayer layerOf(ContentAlongPathFields fields, std::optional<Rect> bounds = std::nullopt) {
  // Fills in the standard item, so a test names only the fields it is about.
  if (!fields.templateLayer) fields.templateLayer = item();
  return ContentAlongPathLayer(LayerCommon{.id = "cap", .name = "cap"}, std::move(fields), bounds);
}

class ContentAlongPathLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setDecodedLayerImageHook([](const std::string& id) -> std::optional<toolkit::Image> {
      if (id == "tpl") return twoTone(10, 10);
      return std::nullopt;
    });
  }
  // The hook is set through a free function and would outlive the fixture, so it is cleared for
  // the tests that follow.
  void TearDown() override { setDecodedLayerImageHook(nullptr); }
};

TEST_F(ContentAlongPathLayerTest, BoundsAreMeasuredUnlessGiven) {
  // Three copies stand at x 10, 60 and 110. Half an item of 10 on either side gives 5 to 115
  // across and a top of 45.
  const ContentAlongPathLayer measured = layerOf({.path = line(10, 50, 110, 50), .count = 3});
  EXPECT_EQ(measured.bounds(), measureContentAlongPathBounds(measured.layoutArgs()));
  EXPECT_NEAR(measured.bounds().left, 5, 1e-4);
  EXPECT_NEAR(measured.bounds().right, 115, 1e-4);
  EXPECT_NEAR(measured.bounds().top, 45, 1e-4);
  EXPECT_EQ(measured.layoutArgs().templateSize, toolkit::Size(10, 10));

  const ContentAlongPathLayer given = layerOf({.path = line(10, 50, 110, 50)}, Rect{0, 0, 7, 7});
  EXPECT_EQ(given.bounds(), (Rect{0, 0, 7, 7}));
  // Given bounds do not touch the placement: the default count of 8 still applies.
  EXPECT_EQ(given.layout().copies.size(), 8u);
}

// Each copy is made from the same base, so one change cannot hide the effect of another.
TEST_F(ContentAlongPathLayerTest, CopiesRemeasureOnlyForANewPathOrScale) {
  const auto base = std::make_shared<const ContentAlongPathLayer>(layerOf({.path = line(10, 50, 110, 50), .count = 2}));
  const Rect before = base->bounds();

  const auto renamed = base->copyWith(ContentAlongPathChanges{.common = {.name = "other"}});
  EXPECT_EQ(renamed->bounds(), before);
  EXPECT_EQ(renamed->name, "other");

  // The new line runs from y 0 to 200, and half an item beyond each end gives -5 and 205.
  const auto moved = base->copyWith(ContentAlongPathChanges{.path = line(0, 0, 0, 200)});
  EXPECT_NEAR(moved->bounds().top, -5, 1e-4);
  EXPECT_NEAR(moved->bounds().bottom, 205, 1e-4);

  // At scale 3 the item is 30 units high, so its top is 50 - 15 = 35.
  const auto scaled = base->copyWith(ContentAlongPathChanges{.itemScale = 3});
  EXPECT_NEAR(scaled->bounds().top, 35, 1e-4);
  EXPECT_EQ(scaled->fields().itemScale, 3);

  // The scale alone would cause a new measurement; the bounds given with it must suppress that.
  const auto pinned = base->copyWith(ContentAlongPathChanges{.common = {.bounds = Rect{1, 2, 3, 4}}, .itemScale = 3});
  EXPECT_EQ(pinned->bounds(), (Rect{1, 2, 3, 4})) << "explicit bounds win";

  const LayerMaterialPtr material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  const auto withSource = base->copyWith(ContentAlongPathChanges{.common = {.material = material}, .source = item()});
  EXPECT_TRUE(withSource->fields().source);
  EXPECT_EQ(withSource->material, material) << "this kind's copies apply the material";
  EXPECT_EQ(withSource->fields().count, 2);
  // Compares pointers: the copy shares the template instead of cloning it.
  EXPECT_EQ(withSource->templateLayer(), base->templateLayer());
}

TEST_F(ContentAlongPathLayerTest, RenderDrawsTheItemsBodyAtEveryCopyOverThePathStroke) {
  const ContentAlongPathLayer layer = layerOf({.path = line(10, 50, 110, 50),
                                               .count = 3,
                                               .showPath = true,
                                               .pathStroke = solidFill(0xFF00FF00),
                                               .pathStrokeWidth = 4});
  const QImage img = painted([&](toolkit::Canvas& c) { layer.render(c, toolkit::Size(500, 500)); });
  // The item covers y 45 to 55 at each copy, so 47 falls in its red half and 52 in its blue half.
  for (const double x : {10.0, 60.0, 110.0}) {
    EXPECT_EQ(pixel(img, x, 47), (std::array<int, 4>{255, 0, 0, 255})) << "the item's top half at " << x;
    EXPECT_EQ(pixel(img, x, 52), (std::array<int, 4>{0, 0, 255, 255})) << "its bottom half, over the stroke, at " << x;
  }
  // x 35 lies between the copies, which end at 15 and start again at 55. The stroke of width 4
  // covers y 48 to 52, so 50 is green and 53 is empty.
  EXPECT_EQ(pixel(img, 35, 50), (std::array<int, 4>{0, 255, 0, 255})) << "the stroke between copies";
  EXPECT_EQ(alphaAt(img, 35, 53), 0);
  // The copy ends at y 55. A template drawn through its own transform would land 1000 units away,
  // and the red and blue checks above would fail.
  EXPECT_EQ(alphaAt(img, 60, 57), 0) << "the item's transform is not applied";

  // Down a vertical path the copies turn a quarter clockwise: the item's top (red) faces +x.
  const ContentAlongPathLayer turned = layerOf({.path = line(60, 10, 60, 110), .count = 2, .itemScale = 2});
  const QImage down = painted([&](toolkit::Canvas& c) { turned.render(c, {}); });
  // The first copy is centred on (60, 10) and 20 units wide after scaling, so 62 and 57 lie on
  // either side of its middle.
  EXPECT_EQ(pixel(down, 62, 12), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(down, 57, 12), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_GT(alphaAt(down, 69, 110), 0) << "scaled to 20 units";
  // The second copy reaches x 60 + 10 = 70, so 69 is painted and 72 is not.
  EXPECT_EQ(alphaAt(down, 72, 110), 0);
}

TEST_F(ContentAlongPathLayerTest, AGradientStrokeIsLaidOverThePathsBoxAndShownOnlyWhenAsked) {
  const auto gradient = std::make_shared<const GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}}, 0.0);
  // The two offsets of 60 add up to more than the path's 100 units, which leaves no room for a
  // copy. What is painted is therefore the stroke alone.
  const ContentAlongPathFields fields{.path = line(10, 50, 110, 50),
                                      .count = 1,
                                      .startOffset = 60,
                                      .endOffset = 60,
                                      .showPath = true,
                                      .pathStroke = gradient,
                                      .pathStrokeWidth = 6};
  const QImage img = painted([&](toolkit::Canvas& c) { layerOf(fields).render(c, {}); });
  // Sampled 2 units inside each end, where the colour is close to that end's stop.
  const auto left = pixel(img, 12, 50), right = pixel(img, 108, 50);
  EXPECT_GT(right[0], 200) << "angle 0 runs from the right (+x) end of the path's box";
  EXPECT_GT(left[2], 200);
  ContentAlongPathFields hidden = fields;
  hidden.showPath = false;
  // Also shows that the offsets leave no copies, since a single one would paint something.
  EXPECT_TRUE(testing::blank(painted([&](toolkit::Canvas& c) { layerOf(hidden).render(c, {}); })));
  hidden.showPath = true;
  // The path is shown again here, so it is the zero width that must keep the stroke away.
  hidden.pathStrokeWidth = 0;
  EXPECT_TRUE(testing::blank(painted([&](toolkit::Canvas& c) { layerOf(hidden).render(c, {}); })));
}

TEST_F(ContentAlongPathLayerTest, TheRasterBoundsHoldAShownPathBeyondTheCopies) {
  // One copy in the middle of a long path: the bounds hold the copy, the shown stroke runs on.
  const ContentAlongPathLayer layer = layerOf({.path = line(10, 50, 110, 50),
                                               .count = 1,
                                               .showPath = true,
                                               .pathStroke = solidFill(0xFF00FF00),
                                               .pathStrokeWidth = 4});
  // The single copy is centred at x 60, so the measured bounds start at 55, far inside the path's
  // start at 10.
  EXPECT_NEAR(layer.bounds().left, 55, 1e-4);
  const Rect raster = layer.rasterBounds();
  // Left and right come from the stroke, half its width of 4 beyond 10 and 110. The top of 45
  // comes from the copy, since the stroke reaches up only to 48.
  EXPECT_NEAR(raster.left, 8, 1e-6);
  EXPECT_NEAR(raster.right, 112, 1e-6);
  EXPECT_NEAR(raster.top, 45, 1e-4);
  const QImage img = painted([&](toolkit::Canvas& c) { layer.render(c, {}); });
  testing::expectPaintedWithin(img, raster, "stroke and copy");
  // With the path hidden nothing runs past the copies, so the raster bounds are the layer's own
  // bounds.
  EXPECT_EQ(layerOf({.path = line(10, 50, 110, 50), .count = 1}).rasterBounds(),
            layerOf({.path = line(10, 50, 110, 50), .count = 1}).bounds());
}

TEST_F(ContentAlongPathLayerTest, FewerThanTwoAnchorsPaintNothing) {
  // The stroke is shown, opaque and 4 wide, and a template is set, so the lone anchor is the only
  // reason for a blank result.
  const ContentAlongPathLayer layer = layerOf(
      {.path = VectorPath{{at(30, 30)}, false}, .showPath = true, .pathStroke = solidFill(0xFF00FF00), .pathStrokeWidth = 4});
  EXPECT_EQ(layer.bounds(), (Rect{0, 0, 1, 1}));
  EXPECT_TRUE(testing::blank(painted([&](toolkit::Canvas& c) { layer.render(c, {}); })));
}

TEST(ContentAlongPathTemplate, MustBeAnImageLayer) {
  const auto image = item();
  // The same object is handed back, not a copy of it.
  EXPECT_EQ(contentAlongPathTemplateOf(image), image);
  // This layer holds a valid image layer as its own template, yet it must be refused: the check
  // looks at the layer itself, not inside it.
  const EditorLayerPtr other = std::make_shared<const ContentAlongPathLayer>(
      LayerCommon{.id = "x"}, ContentAlongPathFields{.path = line(0, 0, 1, 1), .templateLayer = image});
  // Catches the exception by hand because the message is checked too, which EXPECT_THROW does not
  // do.
  try {
    contentAlongPathTemplateOf(other);
    FAIL() << "a content layer is not a template";
  } catch (const ValueArgumentError& e) {
    EXPECT_STREQ(e.what(), "contentAlongPath template must be an ImageLayer");
  }
  EXPECT_THROW(contentAlongPathTemplateOf(nullptr), ValueArgumentError);
}

}  // namespace
}  // namespace kestrune
