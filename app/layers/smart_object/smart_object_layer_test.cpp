/*
 * Tests a smart object layer by drawing it into small images and reading single pixels back, and
 * by comparing the records its copies hold. No real baking happens: the tests install hook
 * functions that hand render a raster, its rectangles or the filters' paint area. Those hooks are
 * shared by the whole process, so the fixture clears them after each test. Layers come from
 * layerWith, which fills in a source and a source id when a test gives none.
 */
#include "app/layers/smart_object/smart_object_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Rgba = std::array<int, 4>;

// The tests read the rectangle, strength and serial of a displacement built on these bytes, so
// their content does not matter.
AssetBytes someBytes() { return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}); }

// A missing source becomes one with no layers, sized to the box, and an empty id becomes "src". A
// source or id given by the test is kept, so ItsContentIsTheSourcesLayers can compare against its
// own.
std::shared_ptr<const SmartObjectLayer> layerWith(Rect box, SmartObjectFields fields) {
  if (!fields.source) fields.source = SmartObjectSource::create({box.width(), box.height()}, {});
  if (fields.sourceId.empty()) fields.sourceId = "src";
  return std::make_shared<const SmartObjectLayer>(LayerCommon{.id = "so", .name = "Smart", .bounds = box},
                                                  std::move(fields));
}

// A raster of `width` x 1 pixels: red, then green, then blue, repeating.
toolkit::Image stripes(int width) {
  std::vector<std::uint8_t> px;
  for (int x = 0; x < width; ++x) {
    const int c = x % 3;
    // Alpha is 255, so the premultiplied bytes equal the plain colour and a test can compare
    // against 255 or 0 directly.
    px.insert(px.end(), {std::uint8_t(c == 0 ? 255 : 0), std::uint8_t(c == 1 ? 255 : 0), std::uint8_t(c == 2 ? 255 : 0), 255});
  }
  return toolkit::Image::fromPremultiplied(width, 1, std::move(px));
}

// Rows are packed with four bytes per pixel: in a 60 wide image, (30, 10) starts at byte (10 * 60
// + 30) * 4 = 2520. The caller must keep x and y inside the image.
Rgba pixel(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Each channel within 8 of the expected one (the raster is drawn with high-quality filtering).
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected) {
  // The failure message carries the actual channels, as EXPECT_TRUE alone would not show the
  // colour that was found.
  for (int i = 0; i < 4; ++i) {
    if (std::abs(actual[i] - expected[i]) > 8) {
      return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                           << actual[3] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The image size is also passed on as the page size. A layer whose box is taller than 20 needs its
// own size, as in the contain case, or the lower part could not be sampled.
toolkit::Image rendered(const EditorLayer& layer, int w = 60, int h = 20) {
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) { layer.render(canvas, {double(w), double(h)}); });
}

using RasterFor = decltype(SmartObjectRasterHooks::rasterFor);
using DrawRects = decltype(SmartObjectRasterHooks::drawRects);
using FilterPaintRect = decltype(SmartObjectRasterHooks::filterPaintRect);

// Replaces all three hooks at once; one that is left out is set to an empty function, so nothing
// from an earlier call in the same test remains.
void installHooks(RasterFor rasterFor, DrawRects drawRects = {}, FilterPaintRect filterPaintRect = {}) {
  setSmartObjectRasterHooks({std::move(rasterFor), std::move(drawRects), std::move(filterPaintRect)});
}

// The test lambdas capture locals by reference, and those are gone once the test body returns.
// Clearing the hooks here keeps a later test from calling into them.
struct SmartObjectLayerTest : ::testing::Test {
  void TearDown() override { setSmartObjectRasterHooks({}); }
};

// Covers both ways of having no raster: no hook at all, and a hook that returns an empty optional.
// Alpha 0 in the middle of the box shows that no placeholder is drawn there.
TEST_F(SmartObjectLayerTest, RenderDrawsNothingUntilARasterExists) {
  const auto layer = layerWith({0, 0, 60, 20}, {});
  EXPECT_EQ(pixel(rendered(*layer), 30, 10)[3], 0);  // no hooks installed
  int asked = 0;
  installHooks([&](const SmartObjectLayer& l, bool request) {
    EXPECT_EQ(&l, layer.get());
    EXPECT_TRUE(request);
    ++asked;
    return std::optional<toolkit::Image>();
  });
  EXPECT_EQ(pixel(rendered(*layer), 30, 10)[3], 0);
  // The hook was installed after the first render, so the count belongs to the second one alone:
  // one render asks once.
  EXPECT_EQ(asked, 1);
}

TEST_F(SmartObjectLayerTest, RenderPlacesTheRasterByTheFitMode) {
  // A 3-pixel raster: red, green, blue thirds.
  installHooks([](const SmartObjectLayer&, bool) { return std::optional(stripes(3)); });
  // Stretch over the whole 60 x 20 box.
  const toolkit::Image stretched = rendered(*layerWith({0, 0, 60, 20}, {.fit = SmartObjectFit::stretch}));
  // Each raster pixel is stretched to 20 pixels, which puts the seams at x 20 and 40. The samples
  // at 5, 30 and 55 fall inside red, green and blue.
  EXPECT_EQ(pixel(stretched, 5, 10), (Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(stretched, 30, 10), {0, 255, 0, 255}));
  EXPECT_EQ(pixel(stretched, 55, 10), (Rgba{0, 0, 255, 255}));
  // Cover into a 20 x 20 box keeps the middle third (the green pixel) only.
  const toolkit::Image covered = rendered(*layerWith({20, 0, 40, 20}, {.fit = SmartObjectFit::cover}));
  // The raster is 3 x 1 and the box is square, so cover keeps a source 1 wide starting at (3 - 1)
  // / 2 = 1. Sampling near both box edges shows that neither red nor blue leaks in. The source
  // made by layerWith is 20 x 20, so this crop follows from the raster's own size.
  EXPECT_EQ(pixel(covered, 21, 10), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(covered, 38, 10), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(covered, 10, 10)[3], 0);
  // Contain into a 60 x 40 box: a 60 x 20 strip centred from y 10 to 30.
  const toolkit::Image contained = rendered(*layerWith({0, 0, 60, 40}, {.fit = SmartObjectFit::contain}), 60, 40);
  // The scale is min(60 / 3, 40 / 1) = 20, giving a 60 x 20 strip with (40 - 20) / 2 = 10 empty
  // rows above and below; y 5 and 35 sample those.
  EXPECT_TRUE(near(pixel(contained, 30, 20), {0, 255, 0, 255}));
  EXPECT_EQ(pixel(contained, 30, 5)[3], 0);
  EXPECT_EQ(pixel(contained, 30, 35)[3], 0);
}

TEST_F(SmartObjectLayerTest, RenderUsesTheServicesDrawRectsAndSkipsAnEmptySource) {
  // Selects the third raster pixel, the blue one, and sends it to the top left 10 x 10 corner. The
  // hook reads this variable by reference, so changing it later affects the next render without
  // installing the hooks again.
  SmartObjectPlacement rects{{2, 0, 3, 1}, {0, 0, 10, 10}};
  installHooks([](const SmartObjectLayer&, bool) { return std::optional(stripes(3)); },
               [&](const SmartObjectLayer&, const toolkit::Image& raster) {
                 EXPECT_EQ(raster.width(), 3);
                 return rects;
               });
  const auto layer = layerWith({0, 0, 60, 20}, {.fit = SmartObjectFit::stretch});
  const toolkit::Image blue = rendered(*layer);
  EXPECT_EQ(pixel(blue, 5, 5), (Rgba{0, 0, 255, 255}));
  // Stretch would have filled this point too; its being transparent shows that the hook's
  // rectangles replace those of the fit.
  EXPECT_EQ(pixel(blue, 30, 10)[3], 0);
  rects.src = Rect{2, 0, 2, 1};  // no width
  EXPECT_EQ(pixel(rendered(*layer), 5, 5)[3], 0);
}

TEST_F(SmartObjectLayerTest, PaintBoundsFollowTheMeshAndTheFilters) {
  const Rect box{0, 0, 100, 50};
  const auto plain = layerWith(box, {});
  EXPECT_EQ(plain->paintBounds(), box);
  // The vertices are (-10, 5), (80, 0), (0, 70) and (90, 60), so each side of the envelope comes
  // from a different vertex.
  auto mesh = std::make_shared<const SurfaceMesh>(SurfaceMesh{1, 1, {-10, 5, 80, 0, 0, 70, 90, 60}});
  const auto meshed = layerWith(box, {.surfaceMesh = mesh});
  EXPECT_EQ(meshed->paintBounds(), (Rect{-10, 0, 90, 70}));  // the envelope, not the box
  EXPECT_EQ(surfaceMeshOf(*meshed), mesh.get());
  EXPECT_FALSE(surfaceMeshOf(*plain));
  EXPECT_FALSE(displacementOf(*meshed));
  installHooks({}, {}, [](const SmartObjectLayer& l) {
    return l.smartFilters().anyEnabled() ? std::optional<Rect>(Rect{-4, -4, 104, 54}) : std::nullopt;
  });
  EXPECT_EQ(meshed->paintBounds(), (Rect{-10, 0, 90, 70}));  // no enabled filters: none
  const SmartFilterList filters =
      smartFiltersFromJson(toolkit::parseJsonText<nlohmann::ordered_json>(R"([{"id":"f","kind":"k"}])"));
  // The result is the union of the envelope (-10, 0, 90, 70) and the filter area (-4, -4, 104,
  // 54): left and bottom come from the mesh, top and right from the filters. The filter's JSON has
  // no enabled key, and the filter still counts as enabled.
  EXPECT_EQ(meshed->copyWith(SmartObjectChanges{.smartFilters = filters})->paintBounds(), (Rect{-10, -4, 104, 70}));
}

TEST_F(SmartObjectLayerTest, CopiesKeepOrMapTheirSubRecordsWithTheBox) {
  const Rect box{10, 0, 110, 50};
  auto mesh = std::make_shared<const SurfaceMesh>(SurfaceMesh{1, 1, {10, 0, 110, 0, 10, 50, 60, 50}});
  auto displacement = std::make_shared<const DisplacementSpec>(someBytes(), Rect{10, 0, 60, 50}, 3);
  const auto layer = layerWith(box, {.sourceId = "s7",
                                     .fit = SmartObjectFit::contain,
                                     .linkedPageId = "page2",
                                     .puppet = PuppetSpec(),
                                     .displacement = displacement,
                                     .surfaceMesh = mesh});
  // The same box (a move, a rename): the very same objects.
  const auto renamed = layer->copyWith(SmartObjectChanges{.common = {.name = "Renamed", .bounds = box}});
  // Shared pointers compare by address, so these checks fail for an equal but newly made object.
  EXPECT_EQ(renamed->fields().surfaceMesh, mesh);
  EXPECT_EQ(renamed->fields().displacement, displacement);
  EXPECT_EQ(renamed->source(), layer->source());
  EXPECT_EQ(renamed->name, "Renamed");
  // Twice as wide from the same left edge.
  const auto wider = layer->copyWith(SmartObjectChanges{.common = {.bounds = Rect{10, 0, 210, 50}}});
  // The x scale is 200 / 100 = 2, so the vertex at x 60 goes to 2 * (60 - 10) + 10 = 110, while y
  // stays as it was.
  EXPECT_EQ(wider->fields().surfaceMesh->points, (std::vector<float>{10, 0, 210, 0, 10, 50, 110, 50}));
  // 4.5 is 3 times 1.5, the mean of the scales 2 across and 1 down. In the mirrored case below the
  // scales are 1 in size on both axes, which leaves 3.
  EXPECT_DOUBLE_EQ(wider->fields().displacement->strength(), 4.5);
  EXPECT_EQ(wider->fields().displacement->rect(), (Rect{10, 0, 110, 50}));
  // Mapping changes where the displacement lies and how strong it is, but not its map, so the
  // serial must survive the resize.
  EXPECT_EQ(wider->fields().displacement->mapSerial(), displacement->mapSerial());
  // Mirrored: the strength stays positive.
  EXPECT_DOUBLE_EQ(layer->copyWith(SmartObjectChanges{.common = {.bounds = Rect{110, 0, 10, 50}}})
                       ->fields()
                       .displacement->strength(),
                   3);
  // Always kept: source id, fit, puppet; the linked page can be replaced.
  EXPECT_EQ(wider->sourceId(), "s7");
  EXPECT_EQ(wider->fit(), SmartObjectFit::contain);
  EXPECT_TRUE(wider->puppet());
  EXPECT_EQ(wider->linkedPageId(), "page2");
  EXPECT_EQ(layer->copyWith(SmartObjectChanges{.linkedPageId = "page3"})->linkedPageId(), "page3");
}

// The layer starts with a mask, quad and warp but no perspective warp. For the first three,
// clearing must remove the old value and ignore the new one; for the last, only the new one is
// there to ignore.
TEST_F(SmartObjectLayerTest, ClearFlagsWinOverValuesGivenBesideThem) {
  auto mask = std::make_shared<const LayerMask>();
  const auto layer = layerWith({0, 0, 10, 10}, {.mask = mask, .distortQuad = DistortQuad{}, .warp = WarpSpec{}});
  const auto cleared = layer->copyWith(SmartObjectChanges{.mask = std::make_shared<const LayerMask>(),
                                                          .clearMask = true,
                                                          .distortQuad = DistortQuad{},
                                                          .clearDistortQuad = true,
                                                          .perspectiveWarp = PerspectiveWarpSpec(),
                                                          .clearPerspectiveWarp = true,
                                                          .warp = WarpSpec{},
                                                          .clearWarp = true});
  EXPECT_FALSE(cleared->mask());
  EXPECT_FALSE(cleared->distortQuad());
  EXPECT_FALSE(cleared->perspectiveWarp());
  EXPECT_FALSE(cleared->warp());
  auto other = std::make_shared<const LayerMask>();
  EXPECT_EQ(layer->copyWith(SmartObjectChanges{.mask = other})->mask(), other.get());
  // Without a value or a clear flag the copy keeps the mask it had, so an absent value must not be
  // taken as a request to clear.
  EXPECT_EQ(layer->copyWith(SmartObjectChanges{})->mask(), mask.get());
}

TEST_F(SmartObjectLayerTest, ItsContentIsTheSourcesLayers) {
  const auto inner = layerWith({0, 0, 5, 5}, {});
  const auto source = SmartObjectSource::create({5, 5}, LayerList{inner});
  const auto layer = layerWith({0, 0, 10, 10}, {.source = source});
  ASSERT_TRUE(layer->smartObjectContent());
  EXPECT_TRUE(layer->smartObjectContent()->sameAs(source->content()));
  const auto replaced = SmartObjectSource::create({5, 5}, {});
  // A source without layers still gives a content list, an empty one, so the result can be
  // dereferenced here.
  EXPECT_TRUE(layer->copyWith(SmartObjectChanges{.source = replaced})->smartObjectContent()->empty());
  EXPECT_EQ(layer->kindName(), "smartObject");
}

}  // namespace
}  // namespace kestrune
