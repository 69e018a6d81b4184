/*
 * Checks the pixelate specs as declarations, then the arguments their runs hand to the kernels,
 * then real runs. For the arguments a KernelSeam takes a recording lambda in place of the kernel,
 * and the recorded grid, size, seed or type is compared with numbers worked out from the values
 * and the scale. Most inputs come from paddedInput, whose content starts at (6, -2), so an origin
 * that is dropped or has its axes swapped shows up. The last test sets up no seam and compares the
 * bytes the real kernels produce.
 */
#include "app/imaging/filters/specs/pixelate_filter_specs.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/imaging/filters/specs/family_spec_test_support.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

// The specs sit in a static list, so a test can keep the reference as long as it likes.
const FilterSpec& pixelate(const std::string& id) { return specById(kPixelateFilterSpecs(), id); }

// The input of a layer whose content starts at (6, -2) in the image.
FilterInput paddedInput(double scale) { return contentAt({6, -2}, scale); }

// Compares by position, so the order is part of what is checked. An outset of nullopt marks the
// filters whose builders set none; Facet and Fragment have fixed ones.
TEST(PixelateSpecs, DeclareSevenListedSpecsInOrder) {
  struct Expected {
    const char* id;
    const char* title;
    bool adjustable;
    bool proxy;
    std::optional<double> outset;
    std::vector<std::string> params;
  };
  const std::vector<Expected> expected = {
      {"color_halftone", "Color Halftone", true, true, std::nullopt, {"max_radius", "angle_r", "angle_g", "angle_b"}},
      {"crystallize", "Crystallize", true, true, std::nullopt, {"cell", "seed"}},
      {"facet", "Facet", false, false, 3, {}},
      {"fragment", "Fragment", false, false, 5, {}},
      {"mezzotint", "Mezzotint", true, false, std::nullopt, {"type", "seed"}},
      {"mosaic", "Mosaic", true, true, std::nullopt, {"cell"}},
      {"pointillize", "Pointillize", true, true, std::nullopt, {"cell", "background", "seed"}},
  };
  // Stops here on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(kPixelateFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kPixelateFilterSpecs()[i];
    expectDeclared(s, expected[i].id, expected[i].title, expected[i].adjustable, expected[i].params);
    EXPECT_FALSE(s.readyCheck) << s.id;
    if (expected[i].proxy) {
      ASSERT_TRUE(std::holds_alternative<ProxyPreview>(s.preview)) << s.id;
      EXPECT_EQ(std::get<ProxyPreview>(s.preview).proxySide, 2048);
    } else {
      EXPECT_TRUE(std::holds_alternative<FullResPreview>(s.preview)) << s.id;
    }
    expectDefaultOutset(s, expected[i].outset);
  }
  // The cast is unchecked, so it relies on params[1] really being a slider; the loop above has
  // compared the parameter ids, which put angle_r in that place.
  const auto& red = static_cast<const SliderParam&>(*pixelate("color_halftone").params[1]);
  EXPECT_EQ(red.group, "Screen angles");
  EXPECT_EQ(red.min, -360);
  EXPECT_EQ(red.initial, 108);
  EXPECT_EQ(red.reference, 108);
  EXPECT_EQ(red.unit, ParamUnit::degrees);
  EXPECT_EQ(pixelate("pointillize").defaults().color("background"), 0xFFFFFFFFu);
  const auto& cell = static_cast<const SliderParam&>(*pixelate("pointillize").params[0]);
  EXPECT_EQ(cell.min, 3);
  EXPECT_EQ(cell.max, 300);
  EXPECT_EQ(cell.initial, 5);
  // Every seeded filter shares the one seed slider's form.
  for (const char* id : {"crystallize", "mezzotint", "pointillize"}) {
    // Takes the last parameter without looking for its id, so a seeded filter has to declare its
    // seed last.
    const auto& seed = static_cast<const SliderParam&>(*pixelate(id).params.back());
    EXPECT_EQ(seed.id, "seed");
    EXPECT_EQ(seed.max, 999999);
    EXPECT_EQ(seed.initial, 1);
    EXPECT_EQ(seed.reference, 1);
    EXPECT_EQ(seed.decimals, 0);
  }
}

// The cell is multiplied by the scale, kept at 1 or more and not rounded: 3 at 0.25 is 0.75 and
// becomes 1, 7 at 1.5 stays 10.5. The origin is expected at (6, -2) whatever the scale, as it is
// already in image pixels.
TEST(PixelateSpecs, CellGridsFollowTheScaleFromTheContentOrigin) {
  struct Case {
    double cell, scale, size;
  };
  for (const Case c : {Case{3, 0.25, 1}, Case{10, 0.1, 1}, Case{10, 0.5, 5}, Case{10, 1, 10}, Case{7, 1.5, 10.5},
                       Case{200, 2, 400}}) {
    KernelSeam seam;
    std::optional<CellGrid> seen;
    seam->mosaic = [&](Image image, CellGrid grid, FilterRunContext) {
      seen = grid;
      return answerImage(image);
    };
    await(pixelate("mosaic").run(paddedInput(c.scale), withValues(pixelate("mosaic"), {{"cell", numberValue(c.cell)}}), FilterRunContext{}));
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, CellGrid(6, -2, c.size)) << c.cell << " at " << c.scale;
  }
  // Without a recorded origin the grid sits where the source origin falls in the image.
  FilterInput shifted = wholeImageInput(familyPicture(), 2);
  // The source rectangle starts at (-3, 4), so source point (0, 0) lies 3 units right of and 4
  // units above the image's corner. At scale 2 that is (6, -8), and the cell of 10 becomes 20.
  shifted.sourceRect = {-3, 4, 29, 36};
  EXPECT_EQ(gridFor(shifted, 10), CellGrid(6, -8, 20));
}

// Both recorders append to one list, so the indices below follow the order of the three runs:
// Crystallize twice, then Pointillize.
TEST(PixelateSpecs, SeededCellFiltersPassTheirGridAndTheRoundedSeed) {
  KernelSeam seam;
  std::vector<std::pair<CellGrid, std::int64_t>> crystals;
  std::optional<std::uint32_t> background;
  seam->crystallize = [&](Image image, CellGrid grid, FilterRunContext, std::int64_t seed) {
    crystals.emplace_back(grid, seed);
    return answerImage(image);
  };
  seam->pointillize = [&](Image image, CellGrid grid, std::uint32_t colour, FilterRunContext, std::int64_t seed) {
    crystals.emplace_back(grid, seed);
    background = colour;
    return answerImage(image);
  };
  await(pixelate("crystallize").run(paddedInput(0.5), pixelate("crystallize").defaults(), FilterRunContext{}));
  await(pixelate("crystallize").run(paddedInput(0.5), withValues(pixelate("crystallize"), {{"seed", numberValue(41.5)}}), FilterRunContext{}));
  await(pixelate("pointillize").run(paddedInput(2),
                                    withValues(pixelate("pointillize"), {{"background", std::make_shared<ColorValue>(0xFF102030u)}}),
                                    FilterRunContext{}));
  // Guards the indexing that follows: a run that missed its kernel would leave fewer than three
  // entries.
  ASSERT_EQ(crystals.size(), 3u);
  // The default cell of 10 at scale 0.5 is 5, with the default seed 1.
  EXPECT_EQ(crystals[0], std::make_pair(CellGrid(6, -2, 5), std::int64_t{1}));
  // 41.5 rounds away from zero to 42; cutting off the fraction would give 41.
  EXPECT_EQ(crystals[1].second, 42);
  // Pointillize starts from a default cell of 5, which scale 2 turns into 10.
  EXPECT_EQ(crystals[2], std::make_pair(CellGrid(6, -2, 10), std::int64_t{1}));
  EXPECT_EQ(background, 0xFF102030u);
}

TEST(PixelateSpecs, FacetAndFragmentMeasureInWholePixelsOfAtLeastOne) {
  struct Case {
    const char* id;
    double scale;
    int pixels;
  };
  for (const Case c : {Case{"facet", 0.1, 1}, Case{"facet", 0.25, 1}, Case{"facet", 1, 2}, Case{"facet", 1.25, 3},
                       Case{"facet", 2, 4}, Case{"fragment", 0.1, 1}, Case{"fragment", 0.3, 1},
                       Case{"fragment", 0.625, 3}, Case{"fragment", 1, 4}, Case{"fragment", 2, 8}}) {
    KernelSeam seam;
    std::optional<int> seen;
    // Both kernels take the same arguments, so one recorder serves whichever filter the case
    // names.
    const auto record = [&](Image image, int px, FilterRunContext) {
      seen = px;
      return answerImage(image);
    };
    seam->facet = record;
    seam->fragment = record;
    // Empty values are enough, because these two filters declare no parameters and their runs read
    // none.
    await(pixelate(c.id).run(paddedInput(c.scale), {}, FilterRunContext{}));
    EXPECT_EQ(seen, c.pixels) << c.id << " at " << c.scale;
  }
}

// Radius 4 at 0.2 makes 1.6 and at 0.1 makes 0.8, both lifted to 2. Radius 8 at 0.3 stays at 4.8,
// which shows that the cell is not rounded, and 127 at 2 gives 508.
TEST(PixelateSpecs, ColorHalftoneDotCellIsTwiceTheRadiusScaledAndAtLeastTwo) {
  struct Case {
    double radius, scale, cell;
  };
  for (const Case c : {Case{4, 0.2, 2}, Case{4, 0.1, 2}, Case{8, 1, 16}, Case{8, 0.3, 4.8}, Case{127, 2, 508}}) {
    KernelSeam seam;
    std::optional<double> cell;
    std::array<double, 3> angles{};
    std::pair<double, double> origin;
    seam->colorHalftone = [&](Image image, std::array<double, 3> a, FilterRunContext, double size, double x, double y) {
      cell = size;
      angles = a;
      origin = {x, y};
      return answerImage(image);
    };
    const FilterSpec& halftone = pixelate("color_halftone");
    await(halftone.run(paddedInput(c.scale), withValues(halftone, {{"max_radius", numberValue(c.radius)}}), FilterRunContext{}));
    ASSERT_TRUE(cell);
    // Allows for the tiny error of floating point, since 0.3 has no exact binary form and 16 * 0.3
    // need not equal the literal 4.8 bit for bit.
    EXPECT_DOUBLE_EQ(*cell, c.cell) << c.radius << " at " << c.scale;
    // The angles are the same at each scale and arrive in the order red, green, blue.
    EXPECT_EQ(angles, (std::array<double, 3>{108, 162, 90}));
    EXPECT_EQ(origin, std::make_pair(6.0, -2.0));
  }
}

// Pairs each option id with the enum value expected at the same position. A run picks the type by
// position, so an option moved or inserted without the matching enum change would show up here as
// a wrong name.
TEST(PixelateSpecs, MezzotintSelectsItsTypeByTheOptionsPosition) {
  const std::vector<std::pair<std::string, std::string>> types = {
      {"fine_dots", "MezzotintType.fineDots"},         {"medium_dots", "MezzotintType.mediumDots"},
      {"grainy_dots", "MezzotintType.grainyDots"},     {"coarse_dots", "MezzotintType.coarseDots"},
      {"short_lines", "MezzotintType.shortLines"},     {"medium_lines", "MezzotintType.mediumLines"},
      {"long_lines", "MezzotintType.longLines"},       {"short_strokes", "MezzotintType.shortStrokes"},
      {"medium_strokes", "MezzotintType.mediumStrokes"}, {"long_strokes", "MezzotintType.longStrokes"},
  };
  const FilterSpec& mezzotint = pixelate("mezzotint");
  const auto& options = static_cast<const ChoiceParam&>(*mezzotint.params[0]).options;
  ASSERT_EQ(options.size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(options[i].id, types[i].first);
    KernelSeam seam;
    std::string seen;
    std::vector<double> rest;
    seam->mezzotint = [&](Image image, FilterRunContext, std::int64_t seed, MezzotintType type, double x, double y,
                          double scale) {
      seen = toString(type);
      // Gathers the remaining arguments as doubles so that one comparison covers them; the small
      // seed converts exactly.
      rest = {static_cast<double>(seed), x, y, scale};
      return answerImage(image);
    };
    await(mezzotint.run(paddedInput(1.5), withValues(mezzotint, {{"type", choiceValue(types[i].first)}}),
                        FilterRunContext{}));
    EXPECT_EQ(seen, types[i].second);
    // The default seed 1, the content origin and the scale itself: Mezzotint receives 1.5 as it
    // is, not a size multiplied by it.
    EXPECT_EQ(rest, (std::vector<double>{1, 6, -2, 1.5}));
  }
}

// Uses the real kernels on content that starts off the image's corner. The second run with equal
// values must give equal bytes, so a kernel that drew on a random source other than the seed would
// fail.
TEST(PixelateSpecs, EveryFilterRunsItsKernelOnANewImage) {
  const FilterInput input = paddedInput(1);
  for (const FilterSpecPtr& spec : kPixelateFilterSpecs()) {
    SCOPED_TRACE(spec->id);
    const Image out = runAndCheckFresh(*spec, input, spec->defaults());
    EXPECT_NE(out.premultipliedBytes(), input.image.premultipliedBytes());
    // Default values give the same pattern on every run.
    EXPECT_EQ(runAndCheckFresh(*spec, input, spec->defaults()).premultipliedBytes(), out.premultipliedBytes());
  }
}

}  // namespace
}  // namespace kestrune
