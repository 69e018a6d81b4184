/*
 * Checks what the distort specs declare and, with the distort kernel swapped for a recorder, which
 * mapping, edge rule, frame and centre their runs hand over. Inputs come from wholeImageInput and
 * values from withValues over the defaults, so an expected number follows from the frame, the
 * scale and a few parameters. The recorder holds a KernelSeam, whose destructor restores the real
 * kernel table, so replacements end with the test that made them. The last test leaves the real
 * kernels in place and compares pixels instead.
 */
#include "app/imaging/filters/specs/distort_filter_specs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "app/imaging/distort/offset_tables.h"
#include "app/imaging/filters/filter_map_store.h"
#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/filters/specs/family_spec_test_support.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

const FilterSpec& distort(const std::string& id) { return specById(kDistortFilterSpecs(), id); }

FilterValuePtr mapRef(std::optional<std::string> sha) { return std::make_shared<ImageRefValue>(std::move(sha)); }

// A 64 x 64 image whose layer frame is 400 x 300 source units at scale 2, from (-100, -50).
FilterInput bigFrame() {
  FilterInput input = wholeImageInput(familyPicture(), 2);
  // Only the frame changes; the source and visible rectangles stay the image's own 32 x 32 units
  // (64 pixels / 2). In image pixels the frame runs from (-200, -100) to (600, 500), well past the
  // image on all sides.
  input.frameRect = {-100, -50, 300, 250};
  return input;
}

// What one call of the distort kernel was handed.
struct DistortCall {
  std::string edges;
  toolkit::Rect frame;
  // Shares ownership, so a recorded call keeps its mapping, and a displacement map inside it,
  // alive until the call is dropped.
  std::shared_ptr<const DistortMapping> mapping;
  std::optional<toolkit::Offset> centre;
};

// The installed lambda holds `this`, so the recorder has to stay at one address. The KernelSeam
// member cannot be copied, which rules out copying or moving the recorder too.
struct RecordingDistort {
  KernelSeam seam;
  std::vector<DistortCall> calls;
  RecordingDistort() {
    seam->applyDistort = [this](Image image, DistortEdges edges, toolkit::Rect frame,
                                std::shared_ptr<const DistortMapping> mapping, std::optional<toolkit::Offset> centre) {
      // Answering the input image lets the run finish normally without any remapping.
      calls.push_back({toString(edges), frame, std::move(mapping), centre});
      return answerImage(image);
    };
  }
  // The returned reference points into `calls`. A later run may reallocate that vector, so finish
  // with one result before asking for the next.
  const DistortCall& run(const std::string& id, const FilterInput& input, const FilterValues& values) {
    await(distort(id).run(input, values, FilterRunContext{}));
    if (calls.empty()) throw std::logic_error(id + " did not call the kernel");
    return calls.back();
  }
};

template <typename Mapping>
const Mapping& as(const DistortCall& call) {
  // The pointer form of dynamic_cast gives null for another mapping type as well as for a null
  // mapping, so both end in the throw and not in a bad dereference.
  const auto* m = dynamic_cast<const Mapping*>(call.mapping.get());
  if (!m) throw std::logic_error("another mapping");
  return *m;
}

void expectLists(const std::vector<float>& seen, const std::vector<float>& expected) {
  // ASSERT_EQ leaves this helper when the lengths differ, which keeps the loop from indexing past
  // the end of `expected`.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-4) << i;
}

TEST(DistortSpecs, DeclareNineSpecsOnProxiesWithoutMargins) {
  // The parameter ids stand in declared order. That order matters further down, where parameters
  // are fetched by index and cast to a concrete type without a check.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"displace", {"horizontal_scale", "vertical_scale", "fit", "undefined_areas", "map"}},
      {"ripple", {"amount", "size"}},
      {"wave",
       {"generators", "wavelength_min", "wavelength_max", "amplitude_min", "amplitude_max", "scale_h", "scale_v", "type",
        "undefined_areas", "seed"}},
      {"shear", {"curve", "undefined_areas"}},
      {"twirl", {"angle", "center"}},
      {"pinch", {"amount", "center"}},
      {"spherize", {"amount", "mode", "center"}},
      {"zigzag", {"amount", "ridges", "style", "center"}},
      {"polar_coordinates", {"mode", "center"}},
  };
  const std::vector<std::string> titles = {"Displace", "Ripple", "Wave",   "Shear", "Twirl",
                                           "Pinch",    "Spherize", "ZigZag", "Polar Coordinates"};
  // Stops the test on a wrong count, since the loop uses one index for the specs, the expected ids
  // and the titles.
  ASSERT_EQ(kDistortFilterSpecs().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FilterSpec& s = *kDistortFilterSpecs()[i];
    expectDeclared(s, expected[i].first, titles[i], true, expected[i].second);
    ASSERT_TRUE(std::holds_alternative<ProxyPreview>(s.preview)) << s.id;
    EXPECT_EQ(std::get<ProxyPreview>(s.preview).proxySide, 2048);
    // The rule has to exist and answer nullopt with the default values, which is a different state
    // from a spec that has no outset rule.
    ASSERT_TRUE(s.outset) << s.id;
    EXPECT_EQ(s.outset(s.defaults()), std::nullopt) << s.id;
    EXPECT_EQ(static_cast<bool>(s.readyCheck), s.id == "wave") << s.id;
  }
  EXPECT_EQ(distort("displace").defaults().choice("undefined_areas"), "repeat");
  EXPECT_EQ(distort("shear").defaults().choice("undefined_areas"), "wrap");
  // A curve from (0, 0) to (1, 0) is zero all along, so the default Shear shifts nothing.
  EXPECT_EQ(distort("shear").defaults().curve("curve").points(), (std::vector<CurvePoint>{{0, 0}, {1, 0}}));
  const auto& centre = static_cast<const PointParam&>(*distort("twirl").params[1]);
  EXPECT_TRUE(centre.isCentre);
  EXPECT_EQ(centre.initialX, 0.5);
  const auto& amount = static_cast<const SliderParam&>(*distort("spherize").params[0]);
  EXPECT_EQ(amount.initial, 100);
  EXPECT_EQ(amount.reference, 0);
  EXPECT_EQ(amount.unit, ParamUnit::percent);
  const auto& map = static_cast<const ImageParam&>(*distort("displace").params[4]);
  EXPECT_EQ(map.missingMessage, "The displacement map is missing");
}

TEST(DistortSpecs, ReadyChecks) {
  const FilterSpec& wave = distort("wave");
  struct Case {
    double wmin, wmax, amin, amax;
    std::optional<std::string> message;
  };
  // Equal bounds pass, because only a minimum strictly above its maximum is refused. With both
  // pairs reversed, the wavelength message wins. Numbers are printed without needless decimals,
  // 130 but 12.5, and a NaN bound is reported as a problem too.
  for (const Case& c : std::vector<Case>{
           {10, 120, 5, 35, std::nullopt},
           {120, 120, 35, 35, std::nullopt},
           {130, 120, 5, 35, "wavelength_min (130) is above wavelength_max (120)"},
           {10, 120, 36, 35, "amplitude_min (36) is above amplitude_max (35)"},
           {130, 120, 36, 35, "wavelength_min (130) is above wavelength_max (120)"},
           {12.5, 12.25, 5, 35, "wavelength_min (12.5) is above wavelength_max (12.25)"},
           {10, std::nan(""), 5, 35, "wavelength_min (10) is above wavelength_max (NaN)"},
       }) {
    const FilterValues values = withValues(wave, {{"wavelength_min", numberValue(c.wmin)},
                                            {"wavelength_max", numberValue(c.wmax)},
                                            {"amplitude_min", numberValue(c.amin)},
                                            {"amplitude_max", numberValue(c.amax)}});
    EXPECT_EQ(wave.readyCheck(values), c.message) << c.wmin << " " << c.wmax << " " << c.amin << " " << c.amax;
  }
}

TEST(DistortSpecs, RadialFiltersPassTheirMappingAboutTheCentre) {
  FilterInput input = bigFrame();
  // Makes the visible rectangle differ from the frame and the image, so the centre shows which one
  // was used: the frame's middle would give (200, 200) and the image's (32, 32), not (20, 30).
  input.visibleRect = {0, 0, 20, 30};
  RecordingDistort k;
  const DistortCall& zigzag = k.run("zigzag", input, distort("zigzag").defaults());
  EXPECT_EQ(as<DistortZigZag>(zigzag).amount, 24);  // 10 x 0.004 x 300 x 2
  EXPECT_EQ(as<DistortZigZag>(zigzag).ridges, 5);
  EXPECT_EQ(toString(as<DistortZigZag>(zigzag).style), "ZigZagStyle.pondRipples");
  EXPECT_EQ(zigzag.edges, "DistortEdges.repeat");
  EXPECT_EQ(zigzag.frame, toolkit::Rect::fromLTRB(-200, -100, 600, 500));
  EXPECT_EQ(zigzag.centre, toolkit::Offset(20, 30));  // (10, 15) of the visible rectangle at scale 2

  struct Case {
    const char* id;
    const char* param;
    const char* option;
    std::string expected;
  };
  // The id "other" is not a declared style and has to select pond ripples, the same as the
  // default.
  for (const Case& c : std::vector<Case>{{"zigzag", "style", "around_center", "ZigZagStyle.aroundCenter"},
                                          {"zigzag", "style", "out_from_center", "ZigZagStyle.outFromCenter"},
                                          {"zigzag", "style", "other", "ZigZagStyle.pondRipples"},
                                          {"spherize", "mode", "normal", "SpherizeAxis.normal"},
                                          {"spherize", "mode", "horizontal", "SpherizeAxis.horizontal"},
                                          {"spherize", "mode", "vertical", "SpherizeAxis.vertical"},
                                          {"polar_coordinates", "mode", "rect_to_polar", "PolarDirection.rectToPolar"},
                                          {"polar_coordinates", "mode", "polar_to_rect", "PolarDirection.polarToRect"}}) {
    const DistortCall& call = k.run(c.id, input, withValues(distort(c.id), {{c.param, choiceValue(c.option)}}));
    // Stays empty when the mapping is none of the three types, and then fails the comparison.
    std::string seen;
    if (const auto* z = dynamic_cast<const DistortZigZag*>(call.mapping.get())) seen = toString(z->style);
    if (const auto* s = dynamic_cast<const DistortSpherize*>(call.mapping.get())) seen = toString(s->axis);
    if (const auto* p = dynamic_cast<const DistortPolar*>(call.mapping.get())) seen = toString(p->direction);
    EXPECT_EQ(seen, c.expected) << c.id << " " << c.option;
  }
  // Angles reach the mapping in radians, so 180 degrees becomes pi. Percentages become fractions
  // with their sign kept: -40 gives -0.4.
  EXPECT_DOUBLE_EQ(as<DistortTwirl>(k.run("twirl", input, withValues(distort("twirl"), {{"angle", numberValue(180)}}))).angle,
                   std::numbers::pi);
  EXPECT_DOUBLE_EQ(as<DistortPinch>(k.run("pinch", input, distort("pinch").defaults())).amount, 0.5);
  EXPECT_DOUBLE_EQ(as<DistortSpherize>(k.run("spherize", input, withValues(distort("spherize"), {{"amount", numberValue(-40)}}))).amount,
                   -0.4);
}

TEST(DistortSpecs, RowAndColumnTablesAreSizedFromTheClippedFrame) {
  RecordingDistort k;
  // Ripple on the 400 x 300 frame at scale 2: S = 600, so "large" at 100 % is a wavelength of
  // 36 and an amplitude of 5.4 image pixels; the table covers the image's 64 x 64 only.
  const DistortCall& large = k.run("ripple", bigFrame(), withValues(distort("ripple"), {{"size", choiceValue("large")}}));
  EXPECT_EQ(large.edges, "DistortEdges.repeat");
  EXPECT_FALSE(large.centre);
  const OffsetLists ripple = buildRippleTable(64, 64, 5.4, 36);
  expectLists(as<DistortOffsetTable>(large).rowOffsets, ripple.rowOffsets);
  expectLists(as<DistortOffsetTable>(large).columnOffsets, ripple.columnOffsets);
  // The size changes the wavelength alone, and an unknown size counts as medium. The amount scales
  // the amplitude with its sign: -50 % of 5.4 is -2.7.
  for (const auto& [size, wavelength] :
       std::vector<std::pair<std::string, double>>{{"small", 9}, {"medium", 18}, {"unknown", 18}}) {
    const DistortCall& call = k.run("ripple", bigFrame(), withValues(distort("ripple"), {{"size", choiceValue(size)}, {"amount", numberValue(-50)}}));
    expectLists(as<DistortOffsetTable>(call).rowOffsets, buildRippleTable(64, 64, -2.7, wavelength).rowOffsets);
  }

  // A frame of (10.5, 3.2) to (40.1, 200) image pixels clips to columns 10..41 and rows 3..64.
  FilterInput input = wholeImageInput(familyPicture(), 1);
  input.frameRect = {10.5, 3.2, 40.1, 200};
  const DistortCall& shear = k.run("shear", input,
                                   withValues(distort("shear"), {{"curve", std::make_shared<CurveValue>(std::vector<CurvePoint>{
                                                                         {0, 0.2}, {0.5, -0.1}, {1, 0.3}})}}));
  EXPECT_EQ(shear.edges, "DistortEdges.wrap");
  // The clipped frame has 41 - 10 = 31 columns and 64 - 3 = 61 rows, as fractional bounds widen
  // outward to whole pixels. Shear moves rows only, so its 31 column offsets are all zero.
  expectLists(as<DistortOffsetTable>(shear).rowOffsets, buildShearTable(31, {{0, 0.2}, {0.5, -0.1}, {1, 0.3}}, 61));
  expectLists(as<DistortOffsetTable>(shear).columnOffsets, std::vector<float>(31, 0));

  const DistortCall& wave = k.run("wave", input,
                                  withValues(distort("wave"), {{"type", choiceValue("square")},
                                                         {"undefined_areas", choiceValue("wrap")},
                                                         {"generators", numberValue(3.5)},
                                                         {"seed", numberValue(9)},
                                                         {"scale_h", numberValue(50)}}));
  EXPECT_EQ(wave.edges, "DistortEdges.wrap");
  // 3.5 generators become 4 and a horizontal scale of 50 % becomes 0.5. At scale 1 the default
  // amplitudes (5 to 35) and wavelengths (10 to 120) arrive unchanged.
  const OffsetLists waves = buildWaveTable(31, 4, 61, 9, WaveShape::square, 35, 5, 0.5, 1, 120, 10);
  expectLists(as<DistortOffsetTable>(wave).rowOffsets, waves.rowOffsets);
  expectLists(as<DistortOffsetTable>(wave).columnOffsets, waves.columnOffsets);

  // A frame far outside the image: no rows, no columns.
  input.frameRect = {5000, 5000, 90000, 70000};
  for (const char* id : {"ripple", "wave", "shear"}) {
    const DistortCall& outside = k.run(id, input, distort(id).defaults());
    EXPECT_TRUE(as<DistortOffsetTable>(outside).rowOffsets.empty()) << id;
    EXPECT_TRUE(as<DistortOffsetTable>(outside).columnOffsets.empty()) << id;
  }
}

TEST(DistortSpecs, DisplaceScalesByTheMapFactorAndReleasesTheMap) {
  RecordingDistort k;
  std::vector<std::string> asked;
  // Watches the map's pixels without owning them, so expired() tells when the last owner has let
  // go. Each successful request points it at a fresh buffer.
  std::weak_ptr<const std::vector<std::uint8_t>> mapPixels;
  k.seam->mapImageOf = [&](std::string sha) -> QCoro::Task<std::optional<Image>> {
    asked.push_back(sha);
    // Plays a store that knows one key only; any other key is answered with nullopt.
    if (sha != std::string(40, 'b')) return [] () -> QCoro::Task<std::optional<Image>> { co_return std::nullopt; }();
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(4 * 4 * 4, 200);
    mapPixels = pixels;
    // The image is passed as a parameter because parameters are kept in the coroutine's own frame.
    // A capture would die with the temporary lambda at the end of this statement, before a
    // suspended task had used it.
    return [](Image map) -> QCoro::Task<std::optional<Image>> { co_return map; }(
               Image::fromSharedPremultiplied(4, 4, pixels));
  };
  const FilterSpec& displace = distort("displace");
  const FilterValues chosen = withValues(displace, {{"map", mapRef(std::string(40, 'b'))}});
  const DistortCall& ten = k.run("displace", wholeImageInput(familyPicture(), 1), chosen);
  EXPECT_DOUBLE_EQ(as<DistortDisplace>(ten).horizontalScale, 12.8);
  EXPECT_DOUBLE_EQ(as<DistortDisplace>(ten).verticalScale, 12.8);
  EXPECT_EQ(toString(as<DistortDisplace>(ten).fit), "DisplaceFit.stretch");
  EXPECT_EQ(as<DistortDisplace>(ten).scale, 1);
  EXPECT_EQ(as<DistortDisplace>(ten).map.width(), 4);
  EXPECT_EQ(ten.edges, "DistortEdges.repeat");
  EXPECT_FALSE(ten.centre);
  const DistortCall& far = k.run("displace", wholeImageInput(familyPicture(), 2),
                                 withValues(displace, {{"map", mapRef(std::string(40, 'b'))},
                                                 {"horizontal_scale", numberValue(-999)},
                                                 {"vertical_scale", numberValue(5)},
                                                 {"fit", choiceValue("tile")},
                                                 {"undefined_areas", choiceValue("wrap")}}));
  // -999 x 1.28 x 2 = -2557.44, the last factor being the input's scale. Likewise 5 x 1.28 x 2 =
  // 12.8, the value the default reaches at scale 1.
  EXPECT_NEAR(as<DistortDisplace>(far).horizontalScale, -2557.44, 1e-9);
  EXPECT_NEAR(as<DistortDisplace>(far).verticalScale, 12.8, 1e-12);
  EXPECT_EQ(toString(as<DistortDisplace>(far).fit), "DisplaceFit.tile");
  EXPECT_EQ(far.edges, "DistortEdges.wrap");
  // The recorded mappings still own their maps, so they have to go first. If the pixels then
  // outlive them, something else has kept a reference.
  k.calls.clear();
  EXPECT_TRUE(mapPixels.expired());

  // A map the store cannot give.
  try {
    await(displace.run(wholeImageInput(familyPicture(), 1), withValues(displace, {{"map", mapRef(std::string(40, 'c'))}}),
                       FilterRunContext{}));
    // Reached only when the run returns normally; a refusal jumps straight to the handler.
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "The displacement map is missing");
  }
  EXPECT_EQ(asked.back(), std::string(40, 'c'));

  // Without a map chosen the picture comes back as it was, and the store is not asked.
  const std::size_t asks = asked.size();
  const Image same = await(displace.run(wholeImageInput(familyPicture(), 1), displace.defaults(), FilterRunContext{}));
  EXPECT_EQ(asked.size(), asks);
  EXPECT_EQ(same.premultipliedBytes(), familyPicture().premultipliedBytes());

  // The kernel fails: its error passes through, and the map is released all the same.
  k.seam->applyDistort = [](Image, DistortEdges, toolkit::Rect, std::shared_ptr<const DistortMapping>,
                            std::optional<toolkit::Offset>) -> QCoro::Task<Image> {
    throw FilterRefusal(kFilterCouldNotStart);
  };
  // The chosen map is requested anew here, so the check below is about the buffer of this failing
  // run.
  EXPECT_THROW(await(displace.run(wholeImageInput(familyPicture(), 1), chosen, FilterRunContext{})), FilterRefusal);
  EXPECT_TRUE(mapPixels.expired());
}

// The input with a registered map, a smooth ramp.
std::string registerMap() {
  toolkit::RgbaImage map(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = map.data() + (y * 16 + x) * 4;
      // Red climbs from 0 to 240 across the map and green falls from 255 to 15 down it, so both
      // stay within a byte.
      p[0] = static_cast<std::uint8_t>(x * 16), p[1] = static_cast<std::uint8_t>(255 - y * 16), p[2] = 0, p[3] = 255;
    }
  }
  return FilterMapStore::instance().put(toolkit::encodePng(map));
}

TEST(DistortSpecs, EveryFilterRunsTheDistortProgramOnANewImage) {
  const FilterInput input = wholeImageInput(familyPicture(), 1);
  const std::string map = registerMap();
  for (const FilterSpecPtr& spec : kDistortFilterSpecs()) {
    SCOPED_TRACE(spec->id);
    FilterValues values = spec->defaults();
    // Displace needs a map here; without one it answers a copy and the check for changed pixels
    // would fail.
    if (spec->id == "displace") values = values.with("map", mapRef(map));
    // Throws if the result has another size, shares pixels with the input or changed it, so even
    // an unchanged picture is known to be a separate image.
    const Image out = runAndCheckFresh(*spec, input, values);
    // Shear's default curve moves nothing; every other default moves pixels.
    if (spec->id == "shear") {
      EXPECT_EQ(out.premultipliedBytes(), input.image.premultipliedBytes());
    } else {
      EXPECT_NE(out.premultipliedBytes(), input.image.premultipliedBytes());
    }
    // A frame wholly outside the image gives a copy.
    FilterInput outside = input;
    // The picture ends at 64 and this frame starts at 100, so the two do not touch.
    outside.frameRect = {100, 100, 180, 150};
    EXPECT_EQ(runAndCheckFresh(*spec, outside, values).premultipliedBytes(), input.image.premultipliedBytes());
  }
  // Without a map Displace answers a copy.
  EXPECT_EQ(runAndCheckFresh(distort("displace"), input, distort("displace").defaults()).premultipliedBytes(),
            input.image.premultipliedBytes());
}

}  // namespace
}  // namespace kestrune
