// A smart object with filters made in code and flattened: the page shows its content raster
// with the entries applied in order, the failing entry skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/adjustment/auto_tone.h"
#include "app/services/smart_object/smart_filter_raster_cache.h"
#include "app/services/smart_object/smart_object_baker.h"
#include "app/services/smart_object/smart_object_raster.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "app/state/export/flatten_layers.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace page_test;
using toolkit::testing::await;

// Serves both as the painter installed for smart object contents and, further down, as the direct
// way to draw the expected raster. Both sides of the comparison therefore start from the same
// drawing code and options, and a difference can only come from what happens after the content is
// painted.
void paintContent(toolkit::Canvas& canvas, const LayerList& layers, toolkit::Size size) {
  SiblingPaintOptions options;
  options.bypassCache = true;
  options.enableBackdrop = false;
  paintLayerSiblings(canvas, layers, size, options);
}

TEST(SmartObjectFlatten, TheFlattenShowsTheContentRasterWithItsEntriesApplied) {
  // The painter, the raster hooks and both caches are shared by the whole process. The caches are
  // emptied first so that the flatten has to build its rasters here instead of finding some left
  // by an earlier test.
  setSmartObjectContentPainter(&paintContent);
  installSmartObjectRasterHooks();
  SmartObjectRasterCache::instance().clear();
  SmartFilterRasterCache::instance().clear();

  // Mid-tone fields, so that auto tone has room to stretch, with edges inside mosaic cells.
  const LayerList content{rectLayer("ground", {0, 0, 256, 256}, 0xFF5A4632),
                          rectLayer("left", {37, 21, 131, 203}, 0xFF8CA06E),
                          rectLayer("right", {150, 61, 233, 239}, 0xFF4B6E96)};
  const SmartObjectSourcePtr source = SmartObjectSource::create({256, 256}, content, 3);
  const FilterSpecPtr mosaic = filterSpecById("mosaic");
  ASSERT_TRUE(mosaic);
  // None of the edges of the two inner rectangles is a multiple of 16: the left one starts at x =
  // 37, between 32 and 48, so tiling has to mix colours there.
  const FilterValues mosaicValues = withValues(*mosaic, {{"cell", numberValue(16)}});
  SmartObjectFields fields;
  fields.source = source;
  fields.sourceId = "src";
  fields.fit = SmartObjectFit::stretch;
  // The order matters: the entry that can't be applied sits between two that can, so the result
  // matches only if the list carries on past it and auto tone receives the mosaic's output.
  fields.smartFilters = SmartFilterList({
      std::make_shared<FilterSmartEntry>("mosaic", true, "mosaic", mosaicValues),
      std::make_shared<UnknownSmartEntry>("later", true, nlohmann::ordered_json{{"id", "later"}, {"kind", "later"}}),
      std::make_shared<AutoToneSmartEntry>("tone", true, AutoToneMode::tone),
  });
  const auto smart = std::make_shared<const SmartObjectLayer>(commonOf("smart", {0, 0, 256, 256}), std::move(fields));
  EditorDocumentState document;
  document.canvasSize = {256, 256};
  document.layers = LayerList{EditorLayerPtr(smart)};
  document.isBackgroundTransparent = true;

  const toolkit::Image flattened = await(flattenLayers(document));
  ASSERT_EQ(flattened.width(), 256);
  ASSERT_EQ(flattened.height(), 256);

  // The two steps by hand: the content painted at its size, mosaic over it, auto tone after.
  const toolkit::Image raster =
      toolkit::drawToImageSync(256, 256, [&](toolkit::Canvas& canvas) { paintContent(canvas, content, {256, 256}); });
  const toolkit::Image tiled = await(mosaic->run(wholeImageInput(raster, 1), mosaicValues, FilterRunContext{}));
  AutoToneRequest request;
  request.pixels = tiled.premultipliedBytes();
  request.width = 256;
  request.height = 256;
  // This has to agree with AutoToneMode::tone in the entry above, or the two results would be
  // computed differently.
  request.perChannel = true;
  const std::vector<std::uint8_t> expected = computeAutoToneRgba(request);
  // Guards the comparison below: if the filters left the content unchanged, a flatten that ignored
  // them would pass too.
  ASSERT_NE(expected, raster.premultipliedBytes());

  const std::vector<std::uint8_t> got = flattened.premultipliedBytes();
  // Keeps the largest difference over all channel bytes, so a failure reports one telling number.
  // A byte of 120 against 121 gives 1 and passes; 120 against 122 fails.
  int worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
  EXPECT_LE(worst, 1);
  // Failures are looked up by layer id, and must be read before the cache is cleared below.
  EXPECT_EQ(SmartFilterRasterCache::instance().failedIdsOf("smart"), std::set<std::string>{"later"});

  // Empty hooks and an empty painter replace the installed ones, so that later tests in this
  // process don't run with this setup.
  SmartObjectRasterCache::instance().clear();
  SmartFilterRasterCache::instance().clear();
  setSmartObjectRasterHooks({});
  setSmartObjectContentPainter({});
}

}  // namespace
}  // namespace kestrune
