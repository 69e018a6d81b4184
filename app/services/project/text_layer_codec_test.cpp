/*
 * Checks text records from reading through writing, the handling of styled runs, and the growing
 * of text boxes that are too short for their text. textRecord supplies a minimal valid record that
 * tests extend or break; expectKeptAsStored covers the records that must be refused as text. The
 * run tests mostly call textRunsForContent directly with JSON and a content string. The box tests
 * load a font in SetUp, because the heights they compare are measured from the text.
 */
#include "app/services/project/text_layer_codec.h"

#include <gtest/gtest.h>

#include "app/layers/group/group_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "app/services/project/legacy_text_box_migration.h"
#include "toolkit/core/json_text.h"

namespace kestrune::project {
namespace {

using namespace codec_test;
using Json = nlohmann::ordered_json;

// The colour is 0xFFFF0000 in ARGB, opaque red.
const Json kRed = Json{{"type", "solid"}, {"color", 4294901760u}};

// The keys in `more` are merged last, so a test can replace a required key, such as fontSize by
// "big", as well as add one. Content, size and fill are the three text keys without which the
// record is refused.
Json textRecord(const Json& more = Json::object(), const std::string& content = "Hello text") {
  return withKeys(withKeys(baseRecordOf("text"), Json{{"content", content}, {"fontSize", 24}, {"fillStyle", kRed}}), more);
}

TEST(TextLayerJson, DefaultsAndTheKeysAPlainTextWrites) {
  const auto t = readAs<TextLayer>(textRecord());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->content, "Hello text");
  EXPECT_EQ(t->fontSize, 24);
  EXPECT_EQ(t->fontFamily, "");
  EXPECT_EQ(t->fontWeight, 400);
  EXPECT_EQ(t->fontStyle, toolkit::FontStyle::normal);
  EXPECT_EQ(t->textAlign, toolkit::TextAlign::left);
  EXPECT_FALSE(t->lineHeight);
  EXPECT_FALSE(t->strokeWidth);
  EXPECT_FALSE(t->textPath);
  EXPECT_EQ(t->shadowColor.toArgb(), 0x80000000u);
  EXPECT_TRUE(t->runs.empty());
  const LayerJson out = writtenTwice(textRecord());
  EXPECT_TRUE(out.assets.empty());
  // Defaults are treated in two ways: the font, fixed-box and shadow keys are written regardless,
  // while lineHeight, strokeWidth, ignoreWrap, underline, slantDeg and runs are absent. The
  // comparison also fixes the key order.
  EXPECT_EQ(keysOf(out.record),
            baseKeysThen({"content", "fontSize", "fontFamily", "fontWeight", "fillStyle", "fontStyle", "textAlign",
                          "hasFixedWidth", "hasFixedHeight", "letterSpacing", "shadowOffsetX", "shadowOffsetY",
                          "shadowBlurRadius", "shadowColor"}));
}

TEST(TextLayerJson, IndicesWeightsLineHeightPathBaselineAndSlant) {
  const std::pair<Json, int> weights[] = {{450, 400}, {700, 700}, {100, 100}, {900, 900}, {1000, 400}};
  for (const auto& [stored, weight] : weights) {
    EXPECT_EQ(readAs<TextLayer>(textRecord({{"fontWeight", stored}}))->fontWeight, weight) << stored;
  }
  for (int align = 0; align <= 5; ++align) {
    const auto t = readAs<TextLayer>(textRecord({{"textAlign", align}}));
    EXPECT_EQ(static_cast<int>(t->textAlign), align);
    EXPECT_EQ(layerToJson(*t).record["textAlign"], align);
  }
  EXPECT_EQ(readAs<TextLayer>(textRecord({{"fontStyle", 1}}))->fontStyle, toolkit::FontStyle::italic);
  // An index outside its list is a range error: the record is kept as stored.
  expectKeptAsStored(textRecord({{"fontStyle", 2}}), "font style 2");
  expectKeptAsStored(textRecord({{"textAlign", 6}}), "align 6");
  // A fractional weight keeps the record as stored, unlike 450, which is a valid integer and
  // merely falls back to 400.
  expectKeptAsStored(textRecord({{"fontWeight", 700.5}}), "weight not an integer");
  EXPECT_FALSE(readAs<TextLayer>(textRecord({{"lineHeight", 1.0}}))->lineHeight);
  EXPECT_EQ(readAs<TextLayer>(textRecord({{"lineHeight", 1.2}}))->lineHeight, 1.2);
  EXPECT_EQ(writtenTwice(textRecord({{"lineHeight", 1.2}})).record["lineHeight"], 1.2);
  const Json path = toolkit::parseJsonText<Json>(R"({"anchors":[{"x":0,"y":0},{"x":100,"y":0}],"closed":false})");
  // The baseline is clamped and not refused, so 7 gives the last value, below, and -1 the first,
  // on.
  EXPECT_EQ(readAs<TextLayer>(textRecord({{"textPath", path}, {"pathBaseline", 7}}))->pathBaseline, PathBaseline::below);
  EXPECT_EQ(readAs<TextLayer>(textRecord({{"textPath", path}, {"pathBaseline", -1}}))->pathBaseline, PathBaseline::on);
  const Json onPath = writtenTwice(textRecord({{"textPath", path}, {"pathBaseline", 1}, {"pathStartOffset", 12}})).record;
  const std::vector<std::string> keys = keysOf(onPath);
  const auto at = std::find(keys.begin(), keys.end(), "textPath");
  ASSERT_NE(at, keys.end());
  // flipPath was not in the record, yet it is written, since a path brings all of its settings
  // with it.
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"textPath", "pathBaseline", "pathStartOffset", "flipPath"}));
  EXPECT_EQ(readAs<TextLayer>(textRecord({{"slantDeg", 45}}))->slantDeg, 30);
  EXPECT_FALSE(writtenTwice(textRecord({{"slantDeg", 0}})).record.contains("slantDeg"));
}

TEST(TextLayerJson, EveryOptionalKeyRoundTripsAndUnknownKeysFollow) {
  const Json full = textRecord(
      toolkit::parseJsonText<Json>(R"({"fontFamily":"Josefin Sans","fontWeight":700,"fontStyle":1,"textAlign":2,
    "hasFixedWidth":true,"ignoreWrap":true,"fitLinesToWidth":true,"hasFixedHeight":true,"letterSpacing":1.5,
    "lineHeight":1.4,"strokeWidth":2.0,"strokeStyle":{"type":"solid","color":4278190080},"shadowOffsetX":2.0,
    "shadowOffsetY":3.0,"shadowBlurRadius":4.0,"shadowColor":2147483903,"underline":true,"lineThrough":true,
    "slantDeg":-12.0,"runs":[{"s":0,"e":5,"fontSize":30.0}],"distortQuad":[0.1,0.0,1.0,0.0,1.0,1.0,0.0,1.0]})"));
  const Json first = writtenTwice(full).record;
  // 2147483903 is 0x800000FF, above the largest signed 32-bit number, so the colour has to stay
  // unsigned on its way through.
  EXPECT_EQ(first["shadowColor"], 2147483903u);
  EXPECT_EQ(first["ignoreWrap"], true);
  EXPECT_EQ(first["runs"].size(), 1u);
  Json future = first;
  future["curl"] = 3;
  // Compares the dumped text, so the unknown key must keep its value and its place at the end, and
  // the known keys their order.
  EXPECT_EQ(writtenTwice(future).record.dump(), future.dump());
  // "textWrap" is read and ignored for text.
  EXPECT_FALSE(writtenTwice(textRecord({{"textWrap", {{"mode", "boundingBox"}}}})).record.contains("textWrap"));
}

TEST(TextLayerJson, MissingOrMistypedRequiredKeysKeepTheRecord) {
  for (const char* key : {"content", "fontSize", "fillStyle"}) {
    Json r = textRecord();
    r.erase(key);
    expectKeptAsStored(r, key);
  }
  expectKeptAsStored(textRecord({{"fontSize", "big"}}), "size not a number");
  expectKeptAsStored(textRecord({{"fillStyle", "red"}}), "fill not an object");
  expectKeptAsStored(textRecord({{"runs", toolkit::parseJsonText<Json>(R"([{"s":0,"e":2,"underline":"yes"}])")}}),
                     "run underline");
  expectKeptAsStored(textRecord({{"runs", toolkit::parseJsonText<Json>(R"([{"s":"0","e":2,"underline":true}])")}}),
                     "run start");
  expectKeptAsStored(textRecord({{"runs", toolkit::parseJsonText<Json>(R"([{"s":0,"e":2,"fontFamily":3}])")}}),
                     "run family");
}

// Runs of a record on a content, as (start, end) pairs.
std::vector<std::pair<int, int>> rangesOf(const TextRunList& runs) {
  std::vector<std::pair<int, int>> out;
  for (const TextStyleRun& run : runs) out.emplace_back(run.s, run.e);
  return out;
}

TEST(TextRunsJson, NormalisationOfStoredRuns) {
  struct Case {
    const char* runs;
    // UTF-8 bytes. The literals with an emoji are split before "b" because b is a hex digit and
    // would otherwise extend the \x80 escape.
    const char* content;
    std::vector<std::pair<int, int>> ranges;
  };
  // A run that sets no property is dropped. Ranges are cut to the content, so -3..99 becomes
  // 0..10; the overlap of 0..10 and 3..6 splits into three runs; adjoining runs of equal style
  // merge. Fractions are cut off, which makes 1.9..4.2 into 1..4, while a bare number, a run
  // without a start and an object in place of the list yield nothing.
  const Case cases[] = {
      {R"([{"s":0,"e":5}])", "0123456789", {}},
      {R"([{"s":-3,"e":99,"underline":true}])", "0123456789", {{0, 10}}},
      {R"([{"s":0,"e":10,"fontSize":20},{"s":3,"e":6,"fontSize":30}])", "0123456789", {{0, 3}, {3, 6}, {6, 10}}},
      {R"([{"s":0,"e":4,"underline":true},{"s":4,"e":8,"underline":true}])", "0123456789", {{0, 8}}},
      {R"([3,{"e":4,"underline":true},{"s":1.9,"e":4.2,"underline":true}])", "0123456789", {{1, 4}}},
      {R"({"s":0,"e":4,"underline":true})", "0123456789", {}},
      // Offsets count UTF-16 units: "a😀b" is 4 units; a run over the emoji covers 1..3.
      {R"([{"s":1,"e":3,"fontSize":40}])", "a\xF0\x9F\x98\x80" "b", {{1, 3}}},
      // An offset inside the surrogate pair moves to the pair's start.
      {R"([{"s":2,"e":4,"fontSize":40}])", "a\xF0\x9F\x98\x80" "b", {{1, 4}}},
      {R"([{"s":0,"e":2,"fontSize":40},{"s":2,"e":4,"underline":true}])", "a\xF0\x9F\x98\x80" "b", {{0, 1}, {1, 4}}},
      // A combining mark is a code point of its own: "e" + U+0301 is two units.
      {R"([{"s":1,"e":2,"underline":true}])", "e\xCC\x81x", {{1, 2}}},
  };
  for (const Case& c : cases) {
    const TextRunList runs = textRunsForContent(toolkit::parseJsonText<Json>(c.runs), c.content);
    EXPECT_EQ(rangesOf(runs), c.ranges) << c.runs << " on " << c.content;
  }
  // In a run, fontWeight 700.9 is cut to 700 and fontStyle 2 counts as italic, whereas the same
  // style index on the layer itself refuses the record.
  const TextRunList weights =
      textRunsForContent(toolkit::parseJsonText<Json>(R"([{"s":0,"e":2,"fontWeight":700.9,"fontStyle":2}])"), "abc");
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0].fontWeight, 700);
  EXPECT_EQ(weights[0].fontStyle, toolkit::FontStyle::italic);
}

TEST(TextRunsJson, RunFillsAndTheirLegacyColour) {
  // The gradient has no stops and cannot serve as a fill, so the run falls back to "color",
  // 0xFFFF0000. Without that key, as in the next case, no property is left and the run is dropped.
  const TextRunList legacy = textRunsForContent(
      toolkit::parseJsonText<Json>(R"([{"s":0,"e":2,"fill":{"type":"gradient"},"color":4294901760}])"), "abc");
  ASSERT_EQ(legacy.size(), 1u);
  EXPECT_EQ(legacy[0].color()->toArgb(), 0xFFFF0000u);
  EXPECT_TRUE(
      textRunsForContent(toolkit::parseJsonText<Json>(R"([{"s":0,"e":2,"fill":{"type":"gradient"}}])"), "abc").empty());
  TextStyleRun gradient;
  gradient.s = 0;
  gradient.e = 2;
  gradient.fill = FillStyle::fromJson(toolkit::parseJsonText<Json>(R"({"type":"gradient","gradientType":"linear",
    "stops":[{"color":4278255360,"position":0.0},{"color":4278190335,"position":1.0}],"angle":0.0,"centerX":0.5,
    "centerY":0.5,"radius":0.5})"));
  const Json written = textRunToJson(gradient);
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"s", "e", "fill", "color"}));
  // The colour beside the gradient is that of its first stop, 0xFF00FF00.
  EXPECT_EQ(written["color"], 4278255360u);
  // Through a whole record, the runs written are read back the same.
  const Json r = textRecord({{"runs", Json::array({written, Json{{"s", 4}, {"e", 6}, {"fontWeight", 700}}})}});
  EXPECT_EQ(writtenTwice(r).record["runs"].size(), 2u);
}

// --- text boxes of older files

class LegacyTextBoxes : public ::testing::Test {
 protected:
  // Text heights depend on the font, so a family that fails to load ends the test here.
  void SetUp() override { ASSERT_TRUE(text_test::loadFamily("Josefin Sans")); }

  static std::shared_ptr<const TextLayer> text(double boxHeight, std::optional<double> lineHeight = 1.3,
                                               std::string content = "Two lines\nof text") {
    TextLayerFields f;
    f.fontFamily = "Josefin Sans";
    f.lineHeight = lineHeight;
    LayerCommon common;
    common.id = "t";
    common.bounds = Rect{5, 7, 205, 7 + boxHeight};
    return std::make_shared<const TextLayer>(common, std::move(content), 32, 400, solidFill(0xFF000000u),
                                             toolkit::TextAlign::left, f);
  }
  // The height the default content takes. Box heights in the tests are set relative to it, so they
  // hold no number tied to the font.
  static double measured() { return text(10)->measuredBounds().height(); }
};

TEST_F(LegacyTextBoxes, GrowOnlyBeyondHalfAUnit) {
  const double m = measured();
  ASSERT_GT(m, 40);
  const LayerList fits({text(m - 0.4)});
  EXPECT_TRUE(growLegacyTextBoxes(fits).items() == fits.items());
  EXPECT_EQ(&growLegacyTextBoxes(fits).items(), &fits.items());  // the very list
  // Being 0.6 short passes the threshold of 0.5, which the 0.4 above did not. The box then grows
  // to the full measured height by moving its bottom edge; left, top and right stay.
  const LayerList shortBox({text(m - 0.6)});
  const LayerList grown = growLegacyTextBoxes(shortBox);
  ASSERT_FALSE(grown == shortBox);
  EXPECT_EQ(grown[0]->bounds(), (Rect{5, 7, 205, 7 + m}));
  EXPECT_EQ(grown[0]->id, "t");
  EXPECT_EQ(static_cast<const TextLayer&>(*grown[0]).content, "Two lines\nof text");
}

TEST_F(LegacyTextBoxes, OnlyTextWithALineHeightOffAPathWithContent) {
  // All three boxes are 4 high and too short to pass for fitting; each layer fails one condition
  // instead: having a line height, having content, or being off a path.
  const auto noLineHeight = text(4, std::nullopt);
  const auto empty = text(4, 1.3, "");
  TextLayerFields onPathFields = *text(4);
  onPathFields.textPath =
      VectorPath::fromJson(toolkit::parseJsonText<nlohmann::json>(R"({"anchors":[{"x":0,"y":0},{"x":300,"y":0}]})"));
  LayerCommon common;
  common.bounds = Rect{0, 0, 200, 4};
  const auto onPath = std::make_shared<const TextLayer>(common, "On a path", 32, 400, solidFill(0xFF000000u),
                                                        toolkit::TextAlign::left, onPathFields);
  const LayerList untouched({noLineHeight, empty, onPath});
  EXPECT_EQ(&growLegacyTextBoxes(untouched).items(), &untouched.items());
}

TEST_F(LegacyTextBoxes, GroupsAndFramesAreEnteredAndCopiedOnlyWhenAChildGrows) {
  const auto shortText = text(4);
  const auto fine = text(measured());
  GroupFields inner;
  // Next to the short text sits one that fits, to show that copying a group for one child leaves
  // the other child the same object.
  inner.children = LayerList({fine, shortText});
  const auto frame = std::make_shared<const GroupLayer>(LayerCommon{.id = "f"}, [&] {
    GroupFields f;
    f.isFrame = true;
    f.children = LayerList({std::make_shared<const GroupLayer>(LayerCommon{.id = "g"}, inner)});
    return f;
  }());
  GroupFields quiet;
  quiet.children = LayerList({fine});
  const auto untouchedGroup = std::make_shared<const GroupLayer>(LayerCommon{.id = "q"}, quiet);
  // The tree is a quiet group beside frame f, which holds group g, which holds the two texts.
  // Growth at the bottom forces new copies of g and f, while the quiet group must come back as the
  // same pointer.
  const LayerList page({untouchedGroup, frame});
  const LayerList grown = growLegacyTextBoxes(page);
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_EQ(grown[0], untouchedGroup);  // unchanged, the same object
  ASSERT_NE(grown[1], frame);
  EXPECT_TRUE(grown[1]->groupChildren() != nullptr);
  const auto& group = *(*grown[1]->groupChildren())[0];
  EXPECT_EQ(group.id, "g");
  const LayerList& children = *group.groupChildren();
  EXPECT_EQ(children[0], fine);
  // A tolerance is needed because the height is recovered by subtracting the top, 7, from 7 plus
  // the height, which can round.
  EXPECT_NEAR(children[1]->bounds().height(), measured(), 1e-9);
  EXPECT_TRUE(static_cast<const GroupLayer&>(*grown[1]).isFrame());
}

}  // namespace
}  // namespace kestrune::project
