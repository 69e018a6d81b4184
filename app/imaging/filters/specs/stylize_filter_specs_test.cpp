/*
 * Checks the stylize specs from two sides: what they declare, and what their runs pass to the
 * kernels. For the second, a KernelSeam puts a lambda in place of a kernel; the lambda records its
 * arguments in local variables and answers with an image, and the test awaits the run before
 * reading the record. The last test sets up no seam and runs the real kernels. The shared input
 * has a fractional, partly negative content origin, so that rounded and unrounded uses of it give
 * different numbers.
 */
#include "app/imaging/filters/specs/stylize_filter_specs.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

// The reference points into the static list of specs, so it stays valid for the whole test.
const FilterSpec& stylize(const std::string& id) { return specById(kStylizeFilterSpecs(), id); }

FilterValuePtr flag(bool v) { return std::make_shared<FlagValue>(v); }

// A layer whose content starts at (6.4, -2.5) in the image.
FilterInput stylizeFilterSpecsPaddedInput(double scale) { return contentAt({6.4, -2.5}, scale); }

// Compares each spec with its row by position, so a filter added, removed or moved in the list
// needs the same change in this table.
TEST(StylizeSpecs, DeclareNineListedSpecsInOrder) {
  struct Expected {
    const char* id;
    const char* title;
    bool adjustable;
    bool proxy;
    // nullopt stands for a spec that declares no outset, as opposed to Solarize's 0. Emboss gives
    // 3 / 2 + 2 = 3.5 with its initial height.
    std::optional<double> outset;  // with the defaults
    std::vector<std::string> params;
  };
  const std::vector<Expected> expected = {
      {"diffuse", "Diffuse", true, false, 1, {"mode", "seed"}},
      {"emboss", "Emboss", true, false, 3.5, {"angle", "height", "amount"}},
      {"extrude", "Extrude", true, true, std::nullopt,
       {"type", "size", "depth", "depth_mode", "solid_front", "mask_incomplete", "seed"}},
      {"find_edges", "Find Edges", false, false, 1, {}},
      {"oil_paint", "Oil Paint", true, false, 35,
       {"stylization", "cleanliness", "scale", "bristle", "lighting", "angle", "shine"}},
      {"solarize", "Solarize", false, false, 0, {}},
      {"tiles", "Tiles", true, true, std::nullopt, {"tiles", "max_offset", "fill", "color", "seed"}},
      {"trace_contour", "Trace Contour", true, false, 1, {"level", "edge"}},
      {"wind", "Wind", true, false, 25, {"method", "direction", "seed"}},
  };
  // ASSERT rather than EXPECT, because the loop below indexes the spec list with the table's
  // length and would read past its end if the list were shorter.
  ASSERT_EQ(kStylizeFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kStylizeFilterSpecs()[i];
    expectDeclared(s, expected[i].id, expected[i].title, expected[i].adjustable, expected[i].params);
    EXPECT_FALSE(s.readyCheck) << s.id;
    // The preview is a variant, and the two checks together require the proxy for Extrude and
    // Tiles and the full resolution for the other seven.
    EXPECT_EQ(std::holds_alternative<ProxyPreview>(s.preview), expected[i].proxy) << s.id;
    EXPECT_EQ(std::holds_alternative<FullResPreview>(s.preview), !expected[i].proxy) << s.id;
    expectDefaultOutset(s, expected[i].outset);
  }
  const FilterSpec& oil = stylize("oil_paint");
  EXPECT_EQ(oil.params[0]->group, "Brush");
  EXPECT_EQ(oil.params[6]->group, "Lighting");
  // The cast is unchecked, so it relies on the first oil paint parameter being a slider; the ids
  // compared in the loop above put stylization in that place.
  const auto& stylization = static_cast<const SliderParam&>(*oil.params[0]);
  EXPECT_EQ(stylization.min, 0.1);
  EXPECT_EQ(stylization.decimals, 1);
  EXPECT_EQ(stylization.reference, 2.5);
  EXPECT_EQ(stylize("tiles").defaults().color("color"), 0xFFFFFFFFu);
}

// Each case changes one value and leaves the others at their defaults, so a difference from the
// default outset comes from that value alone.
TEST(StylizeSpecs, OutsetsFollowTheirValues) {
  struct Case {
    const char* id;
    const char* param;
    FilterValuePtr value;
    double outset;
  };
  // With the defaults, oil paint adds up as 2 * 4 + 12 + 12 + 3. Cleanliness at 0 still leaves a
  // length of 2 in place of 12, and scale at 10 raises flowSigma from 4 to 22, which counts three
  // times.
  for (const Case& c : std::vector<Case>{{"wind", "method", choiceValue("blast"), 97},
                                          {"wind", "method", choiceValue("stagger"), 33},
                                          {"wind", "method", choiceValue("wind"), 25},
                                          {"emboss", "height", numberValue(10), 7},
                                          {"emboss", "height", numberValue(1), 2.5},
                                          // s1 = max(1, 0.1 x 1.2 + 1) = 1.12
                                          {"oil_paint", "stylization", numberValue(0.1), 2 * 1.12 + 12 + 12 + 3},
                                          {"oil_paint", "cleanliness", numberValue(0), 2 * 4 + 2 + 12 + 3},
                                          {"oil_paint", "scale", numberValue(10), 2 * 4 + 12 + 3 * 22 + 3}}) {
    // The optional is dereferenced directly, which holds because the specs named in the table all
    // return a length. The comparison allows for rounding, as sums such as 2 * 1.12 + 27 are not
    // exact in binary.
    const FilterSpec& spec = stylize(c.id);
    EXPECT_DOUBLE_EQ(*spec.outset(withValues(spec, {{c.param, c.value}})), c.outset) << c.id << " " << c.param;
  }
}

// Hiding a parameter has two effects to keep apart: its value stays in the FilterValues, so it is
// still there when the parameter shows again, but it is left out of the wire form.
TEST(StylizeSpecs, ChoiceDependentParamsHideButKeepTheirValues) {
  const FilterSpec& oil = stylize("oil_paint");
  const FilterValues off = withValues(oil, {{"lighting", flag(false)}, {"angle", numberValue(30)}});
  // Lighting off hides angle and shine, which leaves 5 of the 7 parameters.
  EXPECT_EQ(oil.visibleParams(off).size(), 5u);
  EXPECT_EQ(off.number("angle"), 30);
  EXPECT_FALSE(valuesToWire(oil, off).contains("angle"));
  EXPECT_EQ(oil.visibleParams(oil.defaults()).size(), 7u);
  const FilterSpec& tiles = stylize("tiles");
  // A fill other than "color" hides the colour, leaving 4 of 5; in the same way pyramids hide the
  // solid front toggle below, leaving 6 of 7.
  EXPECT_EQ(tiles.visibleParams(withValues(tiles, {{"fill", choiceValue("inverse")}})).size(), 4u);
  const FilterSpec& extrude = stylize("extrude");
  EXPECT_EQ(extrude.visibleParams(withValues(extrude, {{"type", choiceValue("pyramids")}})).size(), 6u);
}

// Also covers the option tables: each mode id has to arrive as the enum value of the same name,
// which fails if a table and its enum fall out of order.
TEST(StylizeSpecs, SeededFiltersTieTheirPatternToTheRoundedContentOrigin) {
  KernelSeam seam;
  std::vector<std::string> seen;
  seam->diffuse = [&](Image image, DiffuseMode mode, std::int64_t x, std::int64_t y, FilterRunContext, std::int64_t seed) {
    seen.push_back(toString(mode) + " " + std::to_string(x) + "," + std::to_string(y) + " #" + std::to_string(seed));
    return answerImage(image);
  };
  seam->wind = [&](Image image, bool fromRight, WindMethod method, std::int64_t x, std::int64_t y, FilterRunContext,
                   double scale, std::int64_t seed) {
    seen.push_back(toString(method) + (fromRight ? " right " : " left ") + std::to_string(x) + "," + std::to_string(y) +
                   " x" + std::to_string(scale) + " #" + std::to_string(seed));
    return answerImage(image);
  };
  seam->traceContour = [&](Image image, int level, FilterRunContext, bool upper) {
    seen.push_back("level " + std::to_string(level) + (upper ? " upper" : " lower"));
    return answerImage(image);
  };
  // The expected origin is 6,-3 although the scale is 1.5, since (6.4, -2.5) is already in image
  // pixels and is rounded but not scaled.
  const FilterInput input = stylizeFilterSpecsPaddedInput(1.5);
  const FilterSpec& diffuse = stylize("diffuse");
  for (const char* mode : {"normal", "darken_only", "lighten_only", "anisotropic"}) {
    await(diffuse.run(input, withValues(diffuse, {{"mode", choiceValue(mode)}}), FilterRunContext{}));
  }
  const FilterSpec& wind = stylize("wind");
  // A seed of 2.5 has to arrive as 3. The later run with "blast" sets neither direction nor seed,
  // so it shows the defaults, from the right and seed 1.
  await(wind.run(input, withValues(wind, {{"method", choiceValue("stagger")}, {"direction", choiceValue("from_left")}, {"seed", numberValue(2.5)}}),
                 FilterRunContext{}));
  await(wind.run(input, withValues(wind, {{"method", choiceValue("blast")}}), FilterRunContext{}));
  const FilterSpec& trace = stylize("trace_contour");
  // 127.5 rounds up to 128, the same number as the default level, so the two trace runs differ in
  // their edge alone.
  await(trace.run(input, withValues(trace, {{"level", numberValue(127.5)}}), FilterRunContext{}));
  await(trace.run(input, withValues(trace, {{"edge", choiceValue("upper")}}), FilterRunContext{}));
  EXPECT_EQ(seen, (std::vector<std::string>{"DiffuseMode.normal 6,-3 #1", "DiffuseMode.darkenOnly 6,-3 #1",
                                            "DiffuseMode.lightenOnly 6,-3 #1", "DiffuseMode.anisotropic 6,-3 #1",
                                            "WindMethod.stagger left 6,-3 x1.500000 #3",
                                            "WindMethod.blast right 6,-3 x1.500000 #1", "level 128 lower",
                                            "level 128 upper"}));
}

// Uses scale 2 for one filter and 0.5 for the other, so that a length left unscaled would show up
// in either direction.
TEST(StylizeSpecs, EmbossAndOilPaintScaleTheirLengths) {
  KernelSeam seam;
  std::vector<double> emboss;
  std::optional<OilPaintParams> oil;
  seam->emboss = [&](Image image, FilterRunContext, double amount, double angle, double height) {
    emboss = {amount, angle, height};
    return answerImage(image);
  };
  seam->oilPaint = [&](Image image, OilPaintParams params, FilterRunContext) {
    oil = params;
    return answerImage(image);
  };
  await(stylize("emboss").run(stylizeFilterSpecsPaddedInput(2), stylize("emboss").defaults(), FilterRunContext{}));
  // 100 percent becomes 1.0, the angle stays at 135 degrees and the height of 3 doubles to 6.
  EXPECT_EQ(emboss, (std::vector<double>{1.0, 135, 6}));
  await(stylize("oil_paint").run(stylizeFilterSpecsPaddedInput(0.5), stylize("oil_paint").defaults(), FilterRunContext{}));
  ASSERT_TRUE(oil);
  // Expects the origin unrounded and the scale as the last argument; the other numbers are the
  // sliders' initial values.
  EXPECT_EQ(*oil, OilPaintParams::from(2.5, 5, 1, 5, true, -60, 1, 6.4, -2.5, 0.5));
}

TEST(StylizeSpecs, TilesMeasureTheShorterVisibleSide) {
  struct Case {
    double width, height, scale, tiles, size;
  };
  // The cases cover a shorter height (300 / 10 * 2 = 60), a tile below one pixel (50 / 99, held at
  // 1) and a shorter width (300 / 7 * 0.5).
  for (const Case c : {Case{400, 300, 2, 10, 60}, Case{50, 50, 1, 99, 1}, Case{300, 400, 0.5, 7, 150.0 / 7}}) {
    // The seam and the records are made anew for each case, so a run that never reached the kernel
    // would fail at the ASSERT instead of passing on the previous case's grid.
    KernelSeam seam;
    std::optional<CellGrid> grid;
    std::vector<std::string> rest;
    seam->tiles = [&](Image image, std::uint32_t colour, TilesFill fill, CellGrid g, FilterRunContext, std::int64_t seed,
                      double maxOffset) {
      grid = g;
      rest = {std::to_string(colour), toString(fill), std::to_string(seed), std::to_string(maxOffset)};
      return answerImage(image);
    };
    FilterInput input = stylizeFilterSpecsPaddedInput(c.scale);
    input.visibleRect = {0, 0, c.width, c.height};
    const FilterSpec& tiles = stylize("tiles");
    await(tiles.run(input, withValues(tiles, {{"tiles", numberValue(c.tiles)}, {"fill", choiceValue("unaltered")}}), FilterRunContext{}));
    ASSERT_TRUE(grid);
    // The sizes can be compared exactly: halving a double loses nothing, so 300 / 7 * 0.5 equals
    // 150.0 / 7 to the last bit.
    EXPECT_EQ(*grid, CellGrid(6.4, -2.5, c.size)) << c.width << " x " << c.height;
    EXPECT_EQ(rest, (std::vector<std::string>{"4294967295", "TilesFill.unaltered", "1", "0.100000"}));
  }
  KernelSeam seam;
  std::vector<std::string> fills;
  seam->tiles = [&](Image image, std::uint32_t, TilesFill fill, CellGrid, FilterRunContext, std::int64_t, double) {
    fills.push_back(toString(fill));
    return answerImage(image);
  };
  const FilterSpec& tiles = stylize("tiles");
  // Runs through the fills in the order of the table, so that each id is checked against its own
  // TilesFill value.
  for (const char* fill : {"color", "transparent", "inverse", "unaltered"}) {
    await(tiles.run(stylizeFilterSpecsPaddedInput(1), withValues(tiles, {{"fill", choiceValue(fill)}}), FilterRunContext{}));
  }
  EXPECT_EQ(fills, (std::vector<std::string>{"TilesFill.color", "TilesFill.transparent", "TilesFill.inverse",
                                             "TilesFill.unaltered"}));
}

TEST(StylizeSpecs, ExtrudeReachesHalfTheVisibleDiagonal) {
  KernelSeam seam;
  std::optional<ExtrudeSetup> setup;
  seam->extrude = [&](Image image, FilterRunContext, ExtrudeSetup s) {
    setup = s;
    return answerImage(image);
  };
  // A 300 x 400 pixel visible area: 150 x 200 source units at scale 2, from (10, 5).
  FilterInput input = stylizeFilterSpecsPaddedInput(2);
  input.visibleRect = {10, 5, 160, 205};
  const FilterSpec& extrude = stylize("extrude");
  // The size of 0.2 lies below the slider's minimum of 2 and still reaches the run, which is what
  // lets the test see the one-pixel floor.
  await(extrude.run(input,
                    withValues(extrude, {{"type", choiceValue("pyramids")},
                                   {"depth_mode", choiceValue("level")},
                                   {"mask_incomplete", flag(true)},
                                   {"size", numberValue(0.2)},
                                   {"seed", numberValue(12)}}),
                    FilterRunContext{}));
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->grid, CellGrid(6.4, -2.5, 1));  // 0.2 x 2 is held at one pixel
  // The sides of 300 and 400 pixels make a diagonal of 500, and half of it is 250.
  EXPECT_DOUBLE_EQ(setup->halfDiagonal, 250);
  EXPECT_DOUBLE_EQ(setup->centerX, 170);
  EXPECT_DOUBLE_EQ(setup->centerY, 210);
  EXPECT_EQ(std::vector<double>({setup->contentRect.left, setup->contentRect.top, setup->contentRect.right,
                                 setup->contentRect.bottom}),
            std::vector<double>({20, 10, 320, 410}));
  // The initial depth of 30 is doubled by the scale.
  EXPECT_EQ(setup->depth, 60);
  EXPECT_EQ(setup->type, ExtrudeType::pyramids);
  EXPECT_TRUE(setup->levelDepth);
  EXPECT_FALSE(setup->solidFront);
  EXPECT_TRUE(setup->maskIncomplete);
  EXPECT_EQ(setup->seed, 12);

  // A visible area of one point still reaches one pixel.
  input.visibleRect = {3, 3, 3, 3};
  // The seam is still in place, so this run overwrites the same setup. With the defaults the grid
  // is 30 * 2 = 60 pixels, and the diagonal of 0 is raised to 1.
  await(extrude.run(input, extrude.defaults(), FilterRunContext{}));
  EXPECT_EQ(setup->halfDiagonal, 1);
  EXPECT_EQ(setup->grid, CellGrid(6.4, -2.5, 60));
  EXPECT_EQ(setup->type, ExtrudeType::blocks);
}

// Awaits the real kernels with default values, so it also fails if a filter's defaults leave the
// test picture unchanged.
TEST(StylizeSpecs, EveryFilterRunsItsKernelOnANewImage) {
  const FilterInput input = stylizeFilterSpecsPaddedInput(1);
  for (const FilterSpecPtr& spec : kStylizeFilterSpecs()) {
    // Adds the spec's id to failure messages, as the checks inside the loop do not say which
    // filter they belong to.
    SCOPED_TRACE(spec->id);
    FilterValues values = spec->defaults();
    // Blocks of 30 pixels leave only partial blocks on a 64-pixel picture; 8 gives whole ones.
    if (spec->id == "extrude") values = values.with("size", numberValue(8));
    const Image out = runAndCheckFresh(*spec, input, values);
    EXPECT_NE(out.premultipliedBytes(), input.image.premultipliedBytes());
  }
}

}  // namespace
}  // namespace kestrune
