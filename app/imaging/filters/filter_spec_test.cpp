/*
 * Exercises the filter model without running a filter: angle folding, the mapping from source to
 * image coordinates, the defaults of the parameter kinds, the problem messages of kernels and
 * curves, visibility rules and enumeration names. Params and specs are built by hand with just the
 * fields a case needs. Problem messages are compared word for word, so rewording one in the model
 * means changing it here as well.
 */
#include "app/imaging/filters/filter_spec.h"

#include <gtest/gtest.h>

#include "app/imaging/filters/filter_engine_support.h"

namespace kestrune {
namespace {

const FilterTargetFacts kNoFacts;

TEST(FoldAngle90, FoldsLineDirectionsIntoMinus90To90) {
  struct Case {
    double in, out;
  };
  // Includes both ends of the range, one step past an end (-91 gives 89), a full turn, and 270 and
  // -270, which both land on 90 rather than -90.
  for (const Case& c : {Case{135, -45}, Case{-135, 45}, Case{90, 90}, Case{270, 90}, Case{-90, -90}, Case{0, 0},
                        Case{45, 45}, Case{360, 0}, Case{-270, 90}, Case{180 + 30, 30}, Case{-91, 89}}) {
    EXPECT_DOUBLE_EQ(foldAngle90(c.in), c.out) << c.in;
  }
}

TEST(FilterInput, MapsSourcePointsFractionsAndTheContentOrigin) {
  FilterInput input;
  input.scale = 2;
  input.sourceRect = {0, 0, 200, 300};
  input.visibleRect = {10, 20, 110, 220};
  input.frameRect = {30, 40, 5, 10};  // corners given the wrong way round: the frame is normalised
  // The middle of visibleRect is (60, 120) in source units, since 10 + 0.5 x 100 = 60 and 20 + 0.5
  // x 200 = 120; the scale of 2 doubles it.
  const Point p = input.visibleFractionToImage({0.5, 0.5});
  EXPECT_DOUBLE_EQ(p.x, 120);
  EXPECT_DOUBLE_EQ(p.y, 240);
  // The corners map to (60, 80) and (10, 20), then swap into left, top, right, bottom order.
  EXPECT_EQ(input.imageFrame(), (Rect{10, 20, 60, 80}));

  // With the image starting left of and above the source origin, the origin lies inside it: (0 +
  // 5) x 2 = 10 and (0 + 3) x 2 = 6.
  input.sourceRect = {-5, -3, 100, 100};
  EXPECT_EQ(input.contentOriginInImage(), (Point{10, 6}));
  EXPECT_EQ(input.sourceToImage({0, 0}), (Point{10, 6}));
  // An explicit origin wins over the one computed from sourceRect, which would still be (10, 6).
  input.contentOrigin = Point{4, 7};
  EXPECT_EQ(input.contentOriginInImage(), (Point{4, 7}));
}

TEST(ParamKinds, DefaultsOfEveryKind) {
  const SliderParam slider({.id = "radius", .label = "Radius"},
                           {.min = 0.1, .max = 1000, .initial = 6, .reference = 6, .unit = ParamUnit::pixels});
  // Dereferenced so that the values are compared, not the pointers; defaultValue makes a new
  // object on each call.
  EXPECT_TRUE(*slider.defaultValue(kNoFacts) == NumberValue(6));
  EXPECT_EQ(slider.acceptMin(), 0.1);
  EXPECT_EQ(slider.acceptMax(), 1000);
  // The accepted range is wider than the slider's own: 135 may be entered and the fold brings it
  // back to -45.
  const SliderParam angle({.id = "angle"},
                          {.min = -90, .max = 90, .acceptMinimum = -360, .acceptMaximum = 360, .fold = &foldAngle90});
  EXPECT_EQ(angle.acceptMin(), -360);
  EXPECT_EQ(angle.acceptMax(), 360);
  EXPECT_EQ(angle.fold(135), -45);

  EXPECT_TRUE(*ChoiceParam({.id = "q"}, {{"draft", "Draft"}, {"best", "Best"}}, "best").defaultValue(kNoFacts) ==
              ChoiceValue("best"));
  EXPECT_TRUE(*ToggleParam({.id = "t"}, true).defaultValue(kNoFacts) == FlagValue(true));
  // The alpha byte given is 00, and the default must come back with FF there and the same colour.
  const auto colour = ColorParam({.id = "c"}, 0x00336699u).defaultValue(kNoFacts);
  EXPECT_EQ(static_cast<const ColorValue&>(*colour).argb(), 0xFF336699u);
  EXPECT_TRUE(*PointParam({.id = "center"}, 0.35, 0.4, false).defaultValue(kNoFacts) == PointValue(0.35, 0.4));
  // The offsets 0.2 and 0.1 passed in do not appear in the default, which is the flat curve
  // whatever the param's initial points are.
  EXPECT_TRUE(*CurveParam({.id = "curve"}, {{0, 0.2}, {1, 0.1}}).defaultValue(kNoFacts) ==
              CurveValue({{0, 0}, {1, 0}}));
  const std::vector<int> cells(25, 1);
  EXPECT_TRUE(*KernelParam({.id = "kernel"}, cells).defaultValue(kNoFacts) == KernelValue(cells));
  EXPECT_TRUE(*ImageParam({.id = "map"}).defaultValue(kNoFacts) == ImageRefValue(std::nullopt));
  EXPECT_EQ(ImageParam({.id = "map"}).missingMessage, "The displacement map is missing");
  const auto pins = BlurPinsParam({.id = "pins"}).defaultValue(kNoFacts);
  EXPECT_TRUE(*pins == BlurPinsValue({BlurPin::initial()}));
}

TEST(ParamKinds, KernelProblems) {
  const KernelParam kernel({.id = "kernel"}, std::vector<int>(25, 0));
  EXPECT_EQ(kernel.problemWith(std::vector<int>(24, 0)),
            "kernel needs 25 whole numbers (a 5 x 5 grid, row by row)");
  std::vector<int> cells(25, 0);
  // Index 6 is the seventh cell, and -1000 is one past the limit; -999 below shows that the limit
  // itself is accepted.
  cells[6] = -1000;
  EXPECT_EQ(kernel.problemWith(cells), "kernel cell 7 is -1000, outside -999..999");
  cells[6] = -999;
  EXPECT_EQ(kernel.problemWith(cells), std::nullopt);
}

TEST(ParamKinds, CurveProblems) {
  const CurveParam curve({.id = "curve"}, {{0, 0}, {1, 0}});
  struct Case {
    std::vector<CurvePoint> points;
    std::optional<std::string> message;
  };
  // Cases follow the order of the checks. The 17 equal points also break the rising order, but the
  // count is reported first, and the last case shows that offsets of exactly -0.5 and 0.5 pass.
  const Case cases[] = {
      {{{0, 0}}, "curve needs 2..16 points"},
      {std::vector<CurvePoint>(17, CurvePoint{0, 0}), "curve needs 2..16 points"},
      {{{0, 0}, {1.5, 0}}, "curve point 2 has y outside 0..1"},
      {{{0, 0.6}, {1, 0}}, "curve point 1 has offset outside -0.5..0.5"},
      {{{0, 0}, {0.5, 0}, {0.5, 0}, {1, 0}}, "curve points must be sorted by strictly increasing y"},
      {{{0.1, 0}, {1, 0}}, "curve must start at y 0 and end at y 1"},
      {{{0, 0}, {0.9, 0}}, "curve must start at y 0 and end at y 1"},
      {{{0, -0.5}, {0.5, 0.5}, {1, 0}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(curve.problemWith(c.points), c.message) << c.points.size();
}

TEST(FilterSpecModel, DefaultsAndVisibilityFollowTheCompleteValues) {
  // A spec without params must give empty results rather than fail.
  FilterSpec empty;
  EXPECT_TRUE(empty.defaults().empty());
  EXPECT_TRUE(empty.visibleParams(empty.defaults()).empty());

  FilterSpec spec;
  spec.params = {
      std::make_shared<ChoiceParam>(ParamBase{.id = "type"}, std::vector<ChoiceOption>{{"wave", "Wave"}, {"pinch", "P"}},
                                    "wave"),
      std::make_shared<SliderParam>(ParamBase{.id = "amplitude", .visibleWhen = whenChoice("type", "wave")},
                                    SliderFields{.max = 100, .initial = 12}),
      std::make_shared<SliderParam>(ParamBase{.id = "amount", .visibleWhen = whenChoice("type", "pinch")},
                                    SliderFields{.min = -100, .max = 100, .initial = 50}),
  };
  const FilterValues defaults = spec.defaults();
  ASSERT_EQ(defaults.size(), 3u);
  // Walks the entries in their stored order. "amplitude" comes before "amount" as declared,
  // whereas sorting by name would put "amount" first.
  auto it = defaults.entries().begin();
  EXPECT_EQ((it++)->first, "type");
  EXPECT_EQ((it++)->first, "amplitude");
  EXPECT_EQ(it->first, "amount");
  auto ids = [](const std::vector<FilterParamPtr>& params) {
    std::vector<std::string> out;
    for (const auto& p : params) out.push_back(p->id);
    return out;
  };
  EXPECT_EQ(ids(spec.visibleParams(defaults)), (std::vector<std::string>{"type", "amplitude"}));
  // Changing the choice swaps which slider is visible: the "wave" rule turns false and the "pinch"
  // rule true. "type" has no rule, so it shows both times.
  const FilterValues pinch = defaults.with("type", std::make_shared<ChoiceValue>("pinch"));
  EXPECT_EQ(ids(spec.visibleParams(pinch)), (std::vector<std::string>{"type", "amount"}));
  EXPECT_EQ(pinch.number("amplitude"), 12);  // hidden params keep their values
}

TEST(FilterModelEnums, PrintAsEnumNameDotValue) {
  EXPECT_EQ(toString(ParamUnit::pixels), "ParamUnit.pixels");
  EXPECT_EQ(toString(ParamGroupTone::blue), "ParamGroupTone.blue");
  EXPECT_EQ(toString(FilterColorSource::background), "FilterColorSource.background");
  EXPECT_EQ(toString(RadialMethod::zoom), "RadialMethod.zoom");
  EXPECT_EQ(toString(RadialQuality::good), "RadialQuality.good");
  EXPECT_EQ(toString(AutoToneMode::contrast), "AutoToneMode.contrast");
  EXPECT_EQ(autoToneModeFromName("color"), AutoToneMode::color);
  // Stored names are matched with their case, so a capital letter is enough to find no mode.
  EXPECT_EQ(autoToneModeFromName("Color"), std::nullopt);
  EXPECT_EQ(autoToneModeTitle(AutoToneMode::tone), "Auto Tone");
  // Color has both properties; the next line shows that contrast is not per channel and that tone
  // does not balance neutrals.
  EXPECT_TRUE(autoTonePerChannel(AutoToneMode::color) && autoToneNeutralize(AutoToneMode::color));
  EXPECT_FALSE(autoTonePerChannel(AutoToneMode::contrast) || autoToneNeutralize(AutoToneMode::tone));
}

}  // namespace
}  // namespace kestrune
