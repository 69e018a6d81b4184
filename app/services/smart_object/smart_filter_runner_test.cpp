/*
 * Checks smart-filter runs by replacing filter kernels with ones that note what they were given
 * and answer a copy, so that sizes, radii and grid origins show how the run padded and scaled its
 * images. The runner tests apply one entry or a whole list and compare the resulting padding,
 * failures and log lines. The outset tests need no filter run: they compare the reach of entries
 * and the drawing rectangles that follow from it. Padding belongs to an image and is found through
 * any handle of it, so the helpers make new images where input and output must stay apart.
 */
#include "app/services/smart_object/smart_filter_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/services/smart_object/smart_filter_outset.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// An unknown spec id gives an entry with empty values instead of an error, so tests can build
// entries whose filter does not exist.
SmartFilterEntryPtr filterEntry(const std::string& id, const std::string& specId,
                                std::initializer_list<std::pair<std::string, FilterValuePtr>> changes = {},
                                bool enabled = true) {
  const FilterSpecPtr spec = filterSpecById(specId);
  return std::make_shared<FilterSmartEntry>(id, enabled, specId, spec ? withValues(*spec, changes) : FilterValues{});
}

FilterValuePtr pointValue(double x, double y) { return std::make_shared<PointValue>(x, y); }

// Goes through the bytes to get an image with pixels of its own. If a kernel answered its input
// handle, padding set on the output would land on the input as well.
toolkit::Image freshCopy(const toolkit::Image& image) {
  return toolkit::Image::fromPremultiplied(image.width(), image.height(), image.premultipliedBytes());
}

// Takes the image by value, so the coroutine holds its own handle, and gives the replaced kernels
// the task they have to return.
QCoro::Task<toolkit::Image> answerCopy(toolkit::Image image) { co_return freshCopy(image); }

void expectPadding(const toolkit::Image& image, double side) {
  EXPECT_EQ(smartFilterPaddingOf(image), (Insets{side, side, side, side}));
}

// The sizes of what the replaced kernels of emboss, facet, mosaic and minimum/maximum were
// given, and the grids and radii that tell the run's scale and content origin.
struct SeenRuns {
  // One width per kernel call, in call order and across all four kernels, so the list also shows
  // which entries ran.
  std::vector<int> widths;
  std::vector<int> facetRadii;
  std::vector<CellGrid> grids;
};

// The kernels keep a reference to `seen`, which therefore has to exist for as long as a filter may
// run.
void watchKernels(const KernelSeam& seam, SeenRuns& seen) {
  seam->emboss = [&seen](toolkit::Image image, FilterRunContext, double, double, double) {
    seen.widths.push_back(image.width());
    return answerCopy(image);
  };
  seam->facet = [&seen](toolkit::Image image, int radius, FilterRunContext) {
    seen.widths.push_back(image.width());
    seen.facetRadii.push_back(radius);
    return answerCopy(image);
  };
  seam->mosaic = [&seen](toolkit::Image image, CellGrid grid, FilterRunContext) {
    seen.widths.push_back(image.width());
    seen.grids.push_back(grid);
    return answerCopy(image);
  };
  seam->minMax = [&seen](toolkit::Image image, MinMaxOp, bool, FilterRunContext, double) {
    seen.widths.push_back(image.width());
    return answerCopy(image);
  };
}

TEST(SmartFilterRunner, OutsetsPadWholePixelsPerSide) {
  KernelSeam seam;
  SeenRuns seen;
  watchKernels(seam, seen);
  // Emboss reaches height / 2 + 2 content units; the raster has 2 pixels a unit.
  const toolkit::Image raster = familyPicture(32, 32);
  struct Case {
    double height;
    double padding;
  };
  // Height 1 reaches 2.5 units, exactly 5 pixels, and must not gain a sixth through rounding.
  // Height 1.2 reaches 2.6 units, or 5.2 pixels, and has to go up to 6.
  for (const Case c : {Case{1, 5}, Case{1.2, 6}}) {
    const toolkit::Image out = await(applySmartFilterEntry(
        raster, {16, 16}, filterEntry("e", "emboss", {{"height", numberValue(c.height)}}), "smart-filter:so"));
    EXPECT_EQ(out.width(), 32 + 2 * c.padding);
    EXPECT_EQ(seen.widths.back(), 32 + 2 * c.padding);
    expectPadding(out, c.padding);
    // The padded working copy holds the raster at the padding, transparent around it.
    const std::uint8_t* px = out.premultipliedData();
    const std::size_t w = out.width();
    // Alpha of the top left corner, which lies in the padding, then of the raster's first pixel.
    // With 5 pixels of padding and a width of 42 that one is pixel 5 * 42 + 5 = 215.
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[(static_cast<std::size_t>(c.padding) * w + static_cast<std::size_t>(c.padding)) * 4 + 3], 255);
  }
  // The padding went to the output only; the raster passed in keeps its own record.
  expectPadding(raster, 0);
}

TEST(SmartFilterRunner, SecondOutsetPadsThePaddedImageAtTheContentScale) {
  KernelSeam seam;
  SeenRuns seen;
  watchKernels(seam, seen);
  const SmartFilterList list({filterEntry("a", "emboss", {{"height", numberValue(1)}}), filterEntry("b", "facet"),
                              filterEntry("c", "mosaic", {{"cell", numberValue(10)}})});
  const SmartFilterRunResult result = await(runSmartFilters(familyPicture(32, 32), {16, 16}, "smart-filter:so", list));
  // 5 pixels of emboss, then facet's 3 units at 2 pixels a unit (its radius of 2 units is 4
  // pixels), then mosaic without outset whose grid starts at the content origin.
  EXPECT_EQ(seen.widths, (std::vector<int>{42, 54, 54}));
  EXPECT_EQ(seen.facetRadii, std::vector<int>{4});
  ASSERT_EQ(seen.grids.size(), 1u);
  // The origin is the sum of both paddings, 5 + 6, and the cell of 10 units is 20 pixels at scale
  // 2.
  EXPECT_EQ(seen.grids[0].originX, 11);
  EXPECT_EQ(seen.grids[0].originY, 11);
  EXPECT_EQ(seen.grids[0].cellSize, 20);
  EXPECT_TRUE(result.failures.empty());
  expectPadding(result.image, 11);
}

TEST(SmartFilterRunner, PaddingStopsAtTheContentsLongerSide) {
  KernelSeam seam;
  SeenRuns seen;
  watchKernels(seam, seen);
  std::vector<SmartFilterEntryPtr> blurs;
  for (int i = 0; i < 10; ++i) blurs.push_back(filterEntry("m" + std::to_string(i), "maximum", {{"radius", numberValue(100)}}));
  const SmartFilterList list(blurs);
  const SmartFilterRunResult result = await(runSmartFilters(familyPicture(32, 32), {16, 16}, "smart-filter:so", list));
  // 101 units of each would be 202 pixels a side; the first pads 32 (16 units), the rest none.
  EXPECT_EQ(seen.widths, std::vector<int>(10, 96));
  expectPadding(result.image, 32);
  // The outsets computed without a run stop at the same limit, given in content units: 32 pixels
  // at scale 2 are 16.
  EXPECT_EQ(smartFilterOutsets(list, {16, 16}), (Insets{16, 16, 16, 16}));

  // A padded image past 16384 pixels a side is refused before anything is made; the entries
  // after it run.
  seen.widths.clear();
  // At amount 100 a zoom blur reaches as far as the distance from its centre to each side. Left
  // and right then add up to the content's 9000, which would make the image 18000 pixels wide.
  const SmartFilterList wide({filterEntry("zoom", "radial_blur", {{"method", choiceValue("zoom")}, {"amount", numberValue(100)}}),
                              filterEntry("after", "facet")});
  toolkit::testing::CapturedLog log;
  const SmartFilterRunResult refused = await(runSmartFilters(familyPicture(9000, 10), {9000, 10}, "smart-filter:so", wide));
  EXPECT_EQ(refused.failures.at("zoom"), "Bad state: padded image too large");
  EXPECT_EQ(refused.failedIds(), std::set<std::string>{"zoom"});
  // Only facet ran, with 3 pixels a side at scale 1. It started from the 9000 pixel raster, so
  // nothing of the refused padding was carried on.
  EXPECT_EQ(seen.widths, std::vector<int>{9006});
  EXPECT_TRUE(log.contains("Smart filter zoom skipped - Bad state: padded image too large"));
}

TEST(SmartFilterRunner, FailedAndDisabledEntriesLeaveACopyWithTheInputsPadding) {
  KernelSeam seam;
  SeenRuns seen;
  watchKernels(seam, seen);
  const toolkit::Image input = familyPicture(20, 20);
  // 20 pixels less 2 on each side leave the 16 of the content, so the scale is 1.
  setSmartFilterPadding(input, {2, 2, 2, 2});
  // Three ways to make no image: a type the dispatcher does not know, a filter id without a spec,
  // and an entry that is switched off.
  const SmartFilterList list({
      std::make_shared<UnknownSmartEntry>("u", true, nlohmann::ordered_json{{"id", "u"}, {"kind", "sparkle"}}),
      filterEntry("gone", "no_such_filter"),
      filterEntry("off", "facet", {}, false),
  });
  toolkit::testing::CapturedLog log;
  const SmartFilterRunResult result = await(runSmartFilters(input, {16, 16}, "smart-filter:so", list));
  // The caller owns the result, so even an untouched image has to come back as separate pixels
  // with equal bytes.
  EXPECT_FALSE(result.image.sharesPixelsWith(input));
  EXPECT_EQ(result.image.premultipliedBytes(), input.premultipliedBytes());
  expectPadding(result.image, 2);
  // Two and not three, because a disabled entry is passed over without being listed.
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(result.failures.at("u"), "Bad state: an entry this build cannot read");
  EXPECT_EQ(result.failures.at("gone"), "Bad state: unknown filter no_such_filter");
  EXPECT_TRUE(log.contains("Smart filter u skipped - Bad state: an entry this build cannot read"));
  // No kernel was called: both failures come before any filter work.
  EXPECT_TRUE(seen.widths.empty());
}

TEST(SmartFilterRunner, RefusalsAreListedByTheirMessage) {
  KernelSeam seam;
  // The co_return after the throw is not reached but makes the lambda a coroutine, so the refusal
  // is stored in the task and comes out when the run awaits it.
  seam->facet = [](toolkit::Image, int, FilterRunContext) -> QCoro::Task<toolkit::Image> {
    throw FilterRefusal(kFilterCouldNotRead);
    co_return toolkit::Image();
  };
  SeenRuns seen;
  seam->mosaic = [&seen](toolkit::Image image, CellGrid grid, FilterRunContext) {
    seen.grids.push_back(grid);
    return answerCopy(image);
  };
  toolkit::testing::CapturedLog log;
  const SmartFilterList list({filterEntry("f", "facet"), filterEntry("m", "mosaic")});
  const SmartFilterRunResult result = await(runSmartFilters(familyPicture(16, 16), {16, 16}, "k", list));
  // The listed reason is the bare message; the log line has the type name in front of it.
  EXPECT_EQ(result.failures.at("f"), kFilterCouldNotRead);
  EXPECT_TRUE(log.contains(std::string("Smart filter f skipped - FilterRefusal: ") + kFilterCouldNotRead));
  // Mosaic worked on the unpadded input: the failed entry's padded copy is gone.
  ASSERT_EQ(seen.grids.size(), 1u);
  EXPECT_EQ(seen.grids[0].originX, 0);
  expectPadding(result.image, 0);
}

TEST(SmartFilterRunner, AdjustAndAutoToneEntriesKeepTheInputsPadding) {
  const toolkit::Image input = familyPicture(24, 24);
  setSmartFilterPadding(input, {4, 4, 4, 4});
  ImageAdjustmentFields matrixFields;
  matrixFields.brightness = 0.25;
  const auto brighten = std::make_shared<AdjustSmartEntry>("b", true, AdjustmentKind::brightnessContrast,
                                                           ImageAdjustments::create(matrixFields));
  // The padding of 4 must survive although the adjustment answers a new image, and the bytes must
  // differ, which shows that the brightness was applied.
  const toolkit::Image brighter = await(applySmartFilterEntry(input, {16, 16}, brighten, "smart-filter:so"));
  expectPadding(brighter, 4);
  EXPECT_NE(brighter.premultipliedBytes(), input.premultipliedBytes());
  const auto tone = std::make_shared<AutoToneSmartEntry>("t", true, AutoToneMode::contrast);
  const toolkit::Image toned = await(applySmartFilterEntry(input, {16, 16}, tone, "smart-filter:so"));
  expectPadding(toned, 4);
  EXPECT_EQ(toned.width(), 24);

  // A set that needs the adjustment kernel while the kernel cannot load is refused.
  ImageAdjustmentsShader::instance().resetForTesting(
      []() -> toolkit::FragmentProgram { throw std::runtime_error("no program"); });
  ImageAdjustmentFields kernelFields;
  kernelFields.exposure = 1;
  const SmartFilterList list({std::make_shared<AdjustSmartEntry>("x", true, AdjustmentKind::exposure,
                                                                 ImageAdjustments::create(kernelFields)),
                              tone});
  const SmartFilterRunResult result = await(runSmartFilters(input, {16, 16}, "smart-filter:so", list));
  // The shader instance is shared by the whole process, so the normal loader goes back in before
  // later tests need it.
  ImageAdjustmentsShader::instance().resetForTesting();
  EXPECT_EQ(result.failures.at("x"), "Bad state: adjustment shader unavailable");
  // The failed adjustment left the input as the current image, so auto tone gives the same bytes
  // as when it ran alone.
  EXPECT_EQ(result.image.premultipliedBytes(), toned.premultipliedBytes());
}

TEST(SmartFilterOutsets, RadialBlurReachesFromItsCentre) {
  const double a = 40;
  struct Case {
    const char* method;
    double amount;
    double cx, cy;
    Insets outset;
  };
  const double diagonal = a * std::sqrt(2.0);
  // Centres are fractions of the 40 unit content, so 0.25, 0.5 is the point (10, 20). Zoom takes a
  // share of the distance to each side: all of it at amount 100, a third at 50. Spin takes the
  // distance to the farthest corner less the distance to the side: from the top left corner about
  // 56.57 on the left and 16.57 on the right, and from the middle about 28.28 - 20 = 8.28
  // everywhere.
  const Case cases[] = {
      {"zoom", 100, 0.25, 0.5, {10, 20, 30, 20}},  // m = 1: the distance to each side
      {"zoom", 50, 0.5, 0.5, {20.0 / 3, 20.0 / 3, 20.0 / 3, 20.0 / 3}},
      {"spin", 10, 0, 0, {diagonal, diagonal, diagonal - a, diagonal - a}},
      {"spin", 10, 0.5, 0.5, {diagonal / 2 - 20, diagonal / 2 - 20, diagonal / 2 - 20, diagonal / 2 - 20}},
  };
  for (const Case& c : cases) {
    const SmartFilterEntryPtr entry = filterEntry(
        "r", "radial_blur",
        {{"method", choiceValue(c.method)}, {"amount", numberValue(c.amount)}, {"center", pointValue(c.cx, c.cy)}});
    const Insets o = smartFilterEntryOutset(*entry, {a, a});
    EXPECT_NEAR(o.left, c.outset.left, 1e-9) << c.method << c.amount;
    EXPECT_NEAR(o.top, c.outset.top, 1e-9) << c.method << c.amount;
    EXPECT_NEAR(o.right, c.outset.right, 1e-9) << c.method << c.amount;
    EXPECT_NEAR(o.bottom, c.outset.bottom, 1e-9) << c.method << c.amount;
  }
  // Disabled, unknown or rule-less entries reach nothing; a number reaches it on every side.
  EXPECT_TRUE(smartFilterEntryOutset(*filterEntry("d", "facet", {}, false), {a, a}).isZero());
  EXPECT_TRUE(smartFilterEntryOutset(*filterEntry("x", "no_such_filter"), {a, a}).isZero());
  EXPECT_TRUE(smartFilterEntryOutset(*filterEntry("m", "mosaic"), {a, a}).isZero());
  EXPECT_EQ(smartFilterEntryOutset(*filterEntry("f", "facet"), {a, a}), (Insets{3, 3, 3, 3}));
}

// Builds a layer whose source has a size but no content layers, which is enough for tests that
// only compute rectangles.
std::shared_ptr<const SmartObjectLayer> smartLayer(Rect box, SmartObjectFit fit, toolkit::Size content,
                                                   SmartFilterList filters) {
  SmartObjectFields fields;
  fields.source = SmartObjectSource::create(content, {});
  fields.sourceId = "src";
  fields.fit = fit;
  fields.smartFilters = std::move(filters);
  return std::make_shared<const SmartObjectLayer>(LayerCommon{.id = "so", .bounds = box}, std::move(fields));
}

TEST(SmartFilterOutsets, CoverCutEdgesGetNoOutset) {
  // Maximum with radius 9 reaches 10 units. Cover shows rows 25..75 of the 100 x 100 content
  // in a 100 x 50 box: only the left and right edges are on screen.
  const SmartFilterList list({filterEntry("m", "maximum", {{"radius", numberValue(9)}})});
  const auto cover = smartLayer({0, 0, 100, 50}, SmartObjectFit::cover, {100, 100}, list);
  // Only left and right grow by the 10 units. The top and bottom edges of the box cut through the
  // content, so what the filter draws beyond the content's own edges there is not on screen.
  EXPECT_EQ(smartFilterPaintRect(*cover), (Rect{-10, 0, 110, 50}));
  const toolkit::Image padded = familyPicture(120, 120);
  setSmartFilterPadding(padded, {10, 10, 10, 10});
  const SmartObjectPlacement rects = smartObjectDrawRects(*cover, padded);
  // The padding moves the content by 10 pixels within the raster, so rows 25 to 75 are found at 35
  // to 85, while the columns take in the padding on both sides.
  EXPECT_EQ(rects.src, (Rect{0, 35, 120, 85}));
  EXPECT_EQ(rects.dst, (Rect{-10, 0, 110, 50}));

  // Contain at half size shows every edge, each grown by its padding at the placement's ratio.
  const auto contain = smartLayer({0, 0, 50, 100}, SmartObjectFit::contain, {100, 100}, list);
  // Half size puts the content at 0, 25 to 50, 75 in the box, and 10 units of reach become 5 on
  // each side.
  EXPECT_EQ(smartFilterPaintRect(*contain), (Rect{-5, 20, 55, 80}));
  const SmartObjectPlacement all = smartObjectDrawRects(*contain, padded);
  EXPECT_EQ(all.src, (Rect{0, 0, 120, 120}));
  EXPECT_EQ(all.dst, (Rect{-5, 20, 55, 80}));

  // No outsets, or a plain raster: the ordinary placement.
  EXPECT_FALSE(smartFilterPaintRect(*smartLayer({0, 0, 50, 50}, SmartObjectFit::cover, {100, 100}, {})));
  const toolkit::Image plain = familyPicture(100, 100);
  // The layer still has its filter here; it is the missing padding of the raster that leads to the
  // ordinary placement.
  EXPECT_EQ(smartObjectDrawRects(*cover, plain), smartObjectPlacement({0, 0, 100, 50}, SmartObjectFit::cover, {100, 100}));
}

TEST(SmartFilterPadding, EntriesGoWithTheirImages) {
  toolkit::Image image = familyPicture(4, 4);
  setSmartFilterPadding(image, {1, 2, 3, 4});
  EXPECT_EQ(smartFilterPaddingOf(toolkit::Image(image)), (Insets{1, 2, 3, 4}));  // any handle of it
  EXPECT_EQ(smartFilterPaddingOf(familyPicture(4, 4)), Insets{});
  setSmartFilterPadding(image, {});
  // The padding record keeps a handle of its image, so a count of 1 shows that setting zero
  // padding removed the record.
  EXPECT_EQ(image.shareCount(), 1);  // zero padding: no entry holds it
  setSmartFilterPadding(image, {1, 1, 1, 1});
  toolkit::Image other = image;
  // Releasing empties the handle passed in, but the record stays as long as another handle shares
  // the image.
  releaseSmartFilterImage(image);
  EXPECT_TRUE(image.isNull());
  EXPECT_EQ(smartFilterPaddingOf(other), (Insets{1, 1, 1, 1}));  // still held elsewhere
  releaseSmartFilterImage(other);
}

}  // namespace
}  // namespace kestrune
