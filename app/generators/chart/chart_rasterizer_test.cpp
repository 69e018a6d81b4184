/*
 * Runs charts from recipe text to pixels and checks both the geometry and the image. A test parses
 * JSON into a ChartRecipe, then waits for ChartRasterizer::rasterize and reads the image's
 * straight bytes, or asks buildChartGeometry for the shapes of the same recipe and size. The bar
 * and pictograph tests combine the two: the geometry tells where a shape lies, and the pixel there
 * must show its colour. Both calls must therefore get the same size.
 */
#include "app/generators/chart/chart_rasterizer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/generators/chart/chart_geometry_builder.h"
#include "app/generators/chart/chart_layout.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;
using Rgba = std::array<int, 4>;  // straight red, green, blue, alpha

// The cast gives a null pointer if the text reads as something other than a chart recipe, so a
// test that dereferences the result depends on its text being a chart.
std::shared_ptr<const ChartRecipe> chart(const char* text) {
  return std::dynamic_pointer_cast<const ChartRecipe>(
      ChartRecipe::read(toolkit::parseJsonText<json>(text), "chart", 0));
}

// Waits for the task to end; an exception from the task comes out here, which the null recipe case
// relies on.
toolkit::Image raster(const std::shared_ptr<const ChartRecipe>& recipe, double w, double h) {
  return toolkit::testing::await(ChartRasterizer::rasterize(recipe, toolkit::Size(w, h)));
}

ChartGeometry geometryOf(const ChartRecipe& recipe, double w, double h) {
  return buildChartGeometry(recipe.kind, recipe.data, recipe.style, {w, h});
}

// Rows follow each other without padding, four bytes a pixel, and coordinates are cut to whole
// pixels: (190, 100) at width 300 starts at byte (100 * 300 + 190) * 4 = 120760. The point must
// lie inside the image, as nothing here checks it.
Rgba pixelAt(const std::vector<std::uint8_t>& bytes, int width, double x, double y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// The packed colour has alpha in its top byte, while the image bytes end with it: 0xFF5B5BD6
// becomes 91, 91, 214, 255.
Rgba chartRasterizerRgbaOf(std::uint32_t argb) {
  return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24)};
}

// The tolerance holds for each channel on its own, alpha included, and is not a sum over the four.
bool chartRasterizerNear(const Rgba& a, const Rgba& b, int tolerance = 2) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// Looks at every fourth byte from index 3, the alpha; the colour bytes of a clear pixel do not
// matter.
bool allTransparent(const toolkit::Image& image) {
  const std::vector<std::uint8_t> bytes = image.straightBytes();
  for (std::size_t i = 3; i < bytes.size(); i += 4)
    if (bytes[i] != 0) return false;
  return true;
}

// These are the opaque colours expected for series 0 and 1 when the recipe sets none.
constexpr std::uint32_t kFirst = 0xFF5B5BD6, kSecond = 0xFF2EB5A6;
// The default track, 0x26808080, over nothing.
const Rgba kTrack = {128, 128, 128, 0x26};

// No legend, grid, values or category labels: only the kind's own shapes.
constexpr const char* kBare = R"("legend": "off", "showGrid": false, "showValues": false, "showCategories": false)";

// The style is the inside of an object, without braces, so a caller can append members to kBare; a
// style passed in otherwise replaces kBare entirely.
std::string recipeText(const std::string& kind, const std::string& data, const std::string& style = kBare) {
  return R"({"kind": ")" + kind + R"(", "data": )" + data + R"(, "style": {)" + style + "}}";
}

TEST(ChartRasterizer, TheSizeIsRoundedAndClampedPerSide) {
  const auto bars = chart(R"({"kind": "bar", "data": {"labels": ["a"], "series": [{"values": [3]}]}})");
  struct Case {
    double w, h;
    int width, height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Halves round away from zero, so 2.5 gives 3 and 50.5 gives 51; a negative side and NaN end at
  // 1, and infinity at 16384.
  for (const Case& c : {Case{0.4, 20000, 1, 16384}, Case{2.5, -3, 3, 1}, Case{100.49, 50.5, 100, 51},
                        Case{nan, 12, 1, 12}, Case{12, std::numeric_limits<double>::infinity(), 12, 16384}}) {
    const toolkit::Image image = raster(bars, c.w, c.h);
    EXPECT_EQ(image.width(), c.width) << c.w << " x " << c.h;
    EXPECT_EQ(image.height(), c.height) << c.w << " x " << c.h;
  }
  EXPECT_THROW(raster(nullptr, 10, 10), std::invalid_argument);
}

TEST(ChartRasterizer, NothingToDrawGivesATransparentImageWithoutALegend) {
  // No data at all, and a pie whose labels would make a legend but whose values give no slice.
  for (const char* text : {R"({"family": "chart", "token": "chart"})",
                           R"({"kind": "pie", "data": {"labels": ["a", "b"], "series": [{"values": [0, -4]}]}})",
                           R"({"kind": "gauge", "data": {"labels": ["a"], "series": [{"values": [null]}]}})"}) {
    const auto recipe = chart(text);
    EXPECT_TRUE(geometryOf(*recipe, 300, 200).shapes.empty()) << text;
    const toolkit::Image image = raster(recipe, 300, 200);
    EXPECT_EQ(image.width(), 300);
    EXPECT_EQ(image.height(), 200);
    EXPECT_TRUE(allTransparent(image)) << text;
  }
}

TEST(ChartGeometryBuilder, TheLegendComesFirstAndOnlyWithKindShapes) {
  const auto pie = chart(R"({"kind": "pie", "data": {"labels": ["a", "b"], "series": [{"values": [1, 3]}]}})");
  const ChartGeometry geometry = geometryOf(*pie, 300, 200);
  // The frame is laid out separately, with the pie's labels as legend entries, to learn how many
  // leading shapes belong to the legend.
  const ChartFrame frame = layoutChartFrame({"a", "b"}, {300, 200}, pie->style);
  ASSERT_EQ(frame.shapes.size(), 4u);  // swatch and label per entry
  ASSERT_GT(geometry.shapes.size(), frame.shapes.size());
  // Only the kind of shape is compared here, not its position or colour.
  for (std::size_t i = 0; i < frame.shapes.size(); ++i)
    EXPECT_EQ(geometry.shapes[i].index(), frame.shapes[i].index()) << i;
  // Then the two slices, each a filled path in its series' ink.
  const auto* slice = std::get_if<ChartPathShape>(&geometry.shapes[frame.shapes.size()]);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->ink, ChartInk::series);
  EXPECT_EQ(slice->series, 0);
  // A canvas without room, or a side that is not a number, draws nothing.
  for (toolkit::Size size : {toolkit::Size(0, 200), toolkit::Size(300, -1),
                             toolkit::Size(std::numeric_limits<double>::quiet_NaN(), 200)})
    EXPECT_TRUE(buildChartGeometry(pie->kind, pie->data, pie->style, size).shapes.empty());
  // Each kind goes to its own builder: bars are rounded rectangles, a pictograph is paths.
  const auto bars = chart(recipeText("bar", R"({"labels": ["a"], "series": [{"values": [3]}]})").c_str());
  const ChartGeometry barShapes = geometryOf(*bars, 300, 200);
  ASSERT_EQ(barShapes.shapes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ChartRRectShape>(barShapes.shapes[0]));
  const auto glyphs = chart(recipeText("pictograph", R"({"labels": ["a"], "series": [{"values": [37]}]})").c_str());
  const ChartGeometry glyphShapes = geometryOf(*glyphs, 300, 200);
  // A value of 37 fills three glyphs and 0.7 of the fourth, which takes a track and a clipped fill
  // over it.
  ASSERT_EQ(glyphShapes.shapes.size(), 11u);  // ten glyphs, the fourth twice
  for (const ChartShape& s : glyphShapes.shapes) EXPECT_TRUE(std::holds_alternative<ChartPathShape>(s));
}

TEST(ChartRasterizer, BarsStandInTheirSeriesColoursOverNothing) {
  const auto bars = chart(
      recipeText("bar", R"({"labels": ["a", "b"], "series": [{"values": [10, 20]}, {"values": [15, -5]}]})").c_str());
  const ChartGeometry geometry = geometryOf(*bars, 320, 200);
  const toolkit::Image image = raster(bars, 320, 200);
  const std::vector<std::uint8_t> bytes = image.straightBytes();
  int checked = 0;
  for (const ChartShape& shape : geometry.shapes) {
    const auto* bar = std::get_if<ChartRRectShape>(&shape);
    ASSERT_TRUE(bar);
    // The middle of a bar is clear of its rounded corners and blended edges, so its pixel shows
    // the plain series colour.
    const toolkit::Offset mid = bar->rrect.outerRect().center();
    EXPECT_TRUE(chartRasterizerNear(pixelAt(bytes, 320, mid.dx, mid.dy), chartRasterizerRgbaOf(bar->series == 0 ? kFirst : kSecond)))
        << "bar " << checked;
    ++checked;
  }
  // Without this count a geometry with no bars would pass the loop unnoticed. The negative value
  // has a bar too.
  EXPECT_EQ(checked, 4);
  EXPECT_EQ(pixelAt(bytes, 320, 1, 1)[3], 0);      // the margin
  EXPECT_EQ(pixelAt(bytes, 320, 160, 20)[3], 0);  // above the bars, between the groups
}

TEST(ChartRasterizer, PieSlicesAndRingsCoverTheirAngles) {
  // Two halves from twelve o'clock, clockwise: the first on the right, the second on the left.
  const auto pie = chart(recipeText("pie", R"({"labels": ["a", "b"], "series": [{"values": [50, 50]}]})").c_str());
  const std::vector<std::uint8_t> pieBytes = raster(pie, 300, 200).straightBytes();
  // The plot is the canvas inset by 8 pixels: a disc of radius 92 around (150, 100).
  EXPECT_TRUE(chartRasterizerNear(pixelAt(pieBytes, 300, 190, 100), chartRasterizerRgbaOf(kFirst)));
  EXPECT_TRUE(chartRasterizerNear(pixelAt(pieBytes, 300, 110, 100), chartRasterizerRgbaOf(kSecond)));
  // The disc ends at y 100 + 92 = 192, so 196 is just below it; x 30 is 120 left of the centre,
  // also beyond the radius.
  EXPECT_EQ(pixelAt(pieBytes, 300, 150, 196)[3], 0);
  EXPECT_EQ(pixelAt(pieBytes, 300, 30, 100)[3], 0);

  // A ring at 50 %: the band from twelve to six o'clock over the track, the rest track only,
  // nothing inside the hole.
  const auto ring = chart(
      recipeText("progressRing", R"({"labels": ["a"], "series": [{"values": [50]}]})", R"("legend": "off")").c_str());
  const std::vector<std::uint8_t> ringBytes = raster(ring, 300, 200).straightBytes();
  // The band is 0.35 * 92 = 32.2 thick, so its middle lies at 75.9 and the hole has radius 59.8;
  // the later probe at x 105 is 45 from the centre.
  const double r = 92 - 0.35 * 92 / 2;  // mid radius of the band
  EXPECT_TRUE(chartRasterizerNear(pixelAt(ringBytes, 300, 150 + r, 100), chartRasterizerRgbaOf(kFirst)));
  EXPECT_TRUE(chartRasterizerNear(pixelAt(ringBytes, 300, 150 - r, 100), kTrack, 3));
  EXPECT_EQ(pixelAt(ringBytes, 300, 105, 100)[3], 0);  // in the hole, left of the number
  // ...with its big number and caption in the label colour inside the hole.
  bool labelInk = false;
  // Where the strokes of the letters fall depends on the font, so the search covers an 80 by 80
  // box around the centre and stops at the first pixel near the label colour.
  for (int y = 60; y < 140 && !labelInk; ++y)
    for (int x = 110; x < 190 && !labelInk; ++x) labelInk = chartRasterizerNear(pixelAt(ringBytes, 300, x, y), chartRasterizerRgbaOf(0xFF5A6070), 6);
  EXPECT_TRUE(labelInk);
}

TEST(ChartRasterizer, APictographFillsItsShareOfGlyphs) {
  const auto glyphs = chart(recipeText("pictograph", R"({"labels": ["a"], "series": [{"values": [37]}]})",
                                       std::string(kBare) + R"(, "glyph": "square")")
                                .c_str());
  const ChartGeometry geometry = geometryOf(*glyphs, 600, 120);
  const std::vector<std::uint8_t> bytes = raster(glyphs, 600, 120).straightBytes();
  std::vector<toolkit::Rect> boxes;
  for (const ChartShape& shape : geometry.shapes) {
    const auto& path = std::get<ChartPathShape>(shape);
    // The partly filled glyph adds a second path with a clip; leaving that out keeps one box per
    // glyph, so boxes[3] is the fourth glyph.
    if (!path.clip) boxes.push_back(path.path.getBounds());
  }
  ASSERT_EQ(boxes.size(), 10u);
  auto probe = [&](const toolkit::Rect& box, double fx) {
    return pixelAt(bytes, 600, box.left + fx * box.width(), box.center().dy);
  };
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(chartRasterizerNear(probe(boxes[k], 0.5), chartRasterizerRgbaOf(kFirst))) << k;
  EXPECT_TRUE(chartRasterizerNear(probe(boxes[3], 0.3), chartRasterizerRgbaOf(kFirst)));  // 70 % of the fourth from its left
  // The probes at 0.3 and 0.9 of the width stand on either side of the fill's edge at 0.7.
  EXPECT_TRUE(chartRasterizerNear(probe(boxes[3], 0.9), kTrack, 3));
  for (int k = 4; k < 10; ++k) EXPECT_TRUE(chartRasterizerNear(probe(boxes[k], 0.5), kTrack, 3)) << k;
}

TEST(ChartRasterizer, ValueLabelsAreDrawnInTheLabelColour) {
  const auto plain = chart(recipeText("bar", R"({"labels": ["a"], "series": [{"values": [40]}]})").c_str());
  // This style replaces kBare, so values and categories keep their default of being shown;
  // 4294901760 is 0xFFFF0000, opaque red.
  const auto labelled = chart(recipeText("bar", R"({"labels": ["a"], "series": [{"values": [40]}]})",
                                         R"("legend": "off", "showGrid": false, "labelColor": {"type": "solid", "color": 4294901760})")
                                  .c_str());
  const std::vector<std::uint8_t> without = raster(plain, 300, 200).straightBytes();
  const std::vector<std::uint8_t> with = raster(labelled, 300, 200).straightBytes();
  // The thresholds leave room for text edges that are only partly covered, yet keep out the bar,
  // whose red is 91.
  auto reddish = [](const std::vector<std::uint8_t>& bytes) {
    int count = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4)
      if (bytes[i] > 150 && bytes[i + 1] < 60 && bytes[i + 2] < 60 && bytes[i + 3] > 100) ++count;
    return count;
  };
  EXPECT_GT(reddish(with), 6);  // the value above the bar and the category below it
  EXPECT_EQ(reddish(without), 0);
}

// One set of data serves all ten kinds, with an absent value to step over and a second series;
// pie, donut and radialBar read just the first series, progressRing and gauge a single value.
TEST(ChartRasterizer, EveryKindDrawsAt512By320) {
  const std::string data =
      R"({"labels": ["Mon", "Tue", "Wed", "Thu"], "series": [{"name": "Visits", "values": [42, 58, null, 71]},
          {"name": "Sales", "values": [30, 44, 52, 38]}], "max": 100})";
  for (const char* kind : {"bar", "barHorizontal", "line", "area", "pie", "donut", "radialBar", "progressRing",
                           "gauge", "pictograph"}) {
    const auto recipe = chart((R"({"kind": ")" + std::string(kind) + R"(", "data": )" + data + "}").c_str());
    ASSERT_TRUE(recipe) << kind;
    const toolkit::Image image = raster(recipe, 512, 320);
    const std::vector<std::uint8_t> bytes = image.straightBytes();
    int first = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4)
      if (chartRasterizerNear({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]}, chartRasterizerRgbaOf(kFirst))) ++first;
    // Counting over the whole image lets one check serve every kind, wherever it puts its first
    // series; the next line probes the margin, which must stay clear.
    EXPECT_GT(first, 200) << kind;
    EXPECT_EQ(pixelAt(bytes, 512, 2, 2)[3], 0) << kind;
  }
}

}  // namespace
}  // namespace kestrune
