/*
 * Checks the run list operations on small hand-made lists: normalising, slicing, lookup, clearing,
 * listing families, equality, hashing and the stored form. Builders make runs that set a single
 * property, and whole lists are mostly compared through their printed text, so one string pins
 * order, ranges and style together. That text leaves out an underline or strike-through set to
 * false, so the tests where false matters also compare the field or the run itself. The
 * table-driven tests add the case name to the failure message.
 */
#include "app/layers/text/text_style_run.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Each builder sets one property: bold beside red differs in weight and fill, while red beside
// blue differs in the fill alone.
TextStyleRun bold(int s, int e) { return TextStyleRun{.s = s, .e = e, .fontWeight = 700}; }
TextStyleRun red(int s, int e) { return TextStyleRun{.s = s, .e = e, .fill = solidFill(0xFFFF0000)}; }
TextStyleRun blue(int s, int e) { return TextStyleRun{.s = s, .e = e, .fill = solidFill(0xFF0000FF)}; }

// The space follows every run, the last one too, so the expected strings end in a space and an
// empty list gives "".
std::string text(const TextRunList& runs) {
  std::string out;
  for (const auto& r : runs) out += r.toString() + " ";
  return out;
}

TEST(NormalizeRuns, ClampsOverlaysSortsAndMerges) {
  struct Case {
    const char* name;
    std::vector<TextStyleRun> in;
    int length;
    std::string want;
  };
  // False is a set value, so this run has style and must not be dropped with the styleless ones.
  const TextStyleRun underlineOff{.s = 1, .e = 4, .underline = false};
  const std::vector<Case> cases = {
      {"empty", {}, 10, ""},
      {"all beyond the end", {bold(10, 12), bold(14, 20)}, 10, ""},
      {"clamped at the end", {bold(3, 50)}, 10, "TextStyleRun(3..10, weight: 700) "},
      {"clamped at the start", {bold(-5, 2)}, 10, "TextStyleRun(0..2, weight: 700) "},
      {"reversed range dropped", {bold(6, 2)}, 10, ""},
      {"no style dropped", {TextStyleRun{.s = 0, .e = 3}}, 10, ""},
      {"sorted", {red(6, 8), bold(0, 2)}, 10, "TextStyleRun(0..2, weight: 700) TextStyleRun(6..8, fill: ffff0000) "},
      {"later run splits the earlier", {bold(0, 10), red(4, 6)}, 10,
       "TextStyleRun(0..4, weight: 700) TextStyleRun(4..6, fill: ffff0000) TextStyleRun(6..10, weight: 700) "},
      {"later run covers the earlier", {red(4, 6), bold(0, 10)}, 10, "TextStyleRun(0..10, weight: 700) "},
      {"touching equal runs merge", {bold(0, 3), bold(3, 5)}, 10, "TextStyleRun(0..5, weight: 700) "},
      {"a gap keeps them apart", {bold(0, 3), bold(4, 5)}, 10,
       "TextStyleRun(0..3, weight: 700) TextStyleRun(4..5, weight: 700) "},
      {"underline false survives", {underlineOff}, 10, "TextStyleRun(1..4) "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(normalizeRuns(c.in, c.length)), c.want) << c.name;
  }
  // The printed form cannot tell false from unset, so the field is read directly. The size is
  // asserted first because ASSERT_EQ leaves the test before an empty list could be indexed.
  const TextRunList off = normalizeRuns(std::vector<TextStyleRun>{underlineOff}, 10);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].underline, false);
}

TEST(NormalizeRuns, TheOverlayReplacesStyleWholesale) {
  // The later red run leaves the weight unset: over its range the layer's weight applies.
  const TextRunList runs = normalizeRuns(std::vector<TextStyleRun>{bold(0, 10), red(4, 6)}, 10);
  // Bold 0..10 cut by red 4..6 gives 0..4, 4..6 and 6..10, so index 1 is the overlay.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[1].fontWeight.has_value());
  EXPECT_EQ(runs[1].color()->toArgb(), 0xFFFF0000u);
}

TEST(RunsInRange, ClipsAndShiftsRunsThatOverlap) {
  const std::vector<TextStyleRun> runs{bold(0, 4), red(6, 10)};
  // For the range 2..8, bold 0..4 is clipped to 2..4 and shifted by 2 to 0..2; red 6..10 is
  // clipped to 6..8 and lands on 4..6.
  const auto slice = runsInRange(runs, 2, 8);
  ASSERT_EQ(slice.size(), 2u);
  EXPECT_EQ(slice[0], bold(0, 2));
  EXPECT_EQ(slice[1], red(4, 6));
  // The end 8 is exclusive, so a run that starts there shares no unit with the range.
  EXPECT_TRUE(runsInRange({bold(8, 9)}, 2, 8).empty());
  EXPECT_TRUE(runsInRange({bold(0, 2)}, 2, 8).empty());  // touching only
}

TEST(RunAt, FindsTheRunHoldingAnIndex) {
  // The list is sorted, as the lookup requires; 3 is a border shared by two runs and 5..7 is a
  // gap.
  const std::vector<TextStyleRun> runs{bold(0, 3), red(3, 5), blue(7, 9)};
  EXPECT_EQ(*runAt(runs, 0), bold(0, 3));
  EXPECT_EQ(*runAt(runs, 3), red(3, 5));  // at an end only the next run that starts there
  EXPECT_EQ(runAt(runs, 5), nullptr);     // in a gap
  EXPECT_EQ(runAt(runs, 6), nullptr);
  EXPECT_EQ(*runAt(runs, 8), blue(7, 9));
  // The last run ends before 9 and no other run starts there.
  EXPECT_EQ(runAt(runs, 9), nullptr);
}

TEST(ClearRunProperties, MergesRunsThatDifferedOnlyInTheClearedProperty) {
  // The two runs touch at 3 and share the weight, so only the fill keeps them apart; once it is
  // cleared they must become one run 0..6.
  TextStyleRun a = red(0, 3);
  a.fontWeight = 700;
  TextStyleRun b = blue(3, 6);
  b.fontWeight = 700;
  const TextRunList runs{a, b};
  const TextRunList cleared = clearRunProperties(runs, {TextRunProperty::fill});
  EXPECT_EQ(text(cleared), "TextStyleRun(0..6, weight: 700) ");
  // Checks identity, not equality: with nothing to clear the list itself must come back, not an
  // equal copy.
  EXPECT_TRUE(clearRunProperties(runs, {}).sameAs(runs));
  EXPECT_TRUE(clearRunProperties(TextRunList(), {TextRunProperty::fill}).empty());
  // The fill was the only property set, so the run is left without style and goes.
  EXPECT_TRUE(clearRunProperties(TextRunList{red(0, 2)}, {TextRunProperty::fill}).empty());
}

TEST(RunFontFamilies, ListsSetFamiliesOnceInFirstSeenOrder) {
  // A repeated name is listed once, an empty name is set but not listed, and the bold run sets no
  // family, so five runs give two names.
  const std::vector<TextStyleRun> runs{
      {.s = 0, .e = 1, .fontFamily = "Geist"}, {.s = 1, .e = 2, .fontFamily = ""},
      {.s = 2, .e = 3, .fontFamily = "Lora"},  {.s = 3, .e = 4, .fontFamily = "Geist"}, bold(4, 5)};
  EXPECT_EQ(runFontFamilies(runs), (std::vector<std::string>{"Geist", "Lora"}));
}

TEST(TextStyleRun, EqualityHashAndTextForm) {
  TextStyleRun a{.s = 0, .e = 4, .fontFamily = "Geist", .fontSize = 24, .fontWeight = 700,
                 .fontStyle = toolkit::FontStyle::italic, .fill = solidFill(0xFF00FF00), .letterSpacing = 1.5,
                 .underline = true, .lineThrough = false};
  TextStyleRun b = a;
  b.fill = solidFill(0xFF00FF00);  // another object, the same value
  EXPECT_EQ(a, b);
  // Equal runs must hash alike; a hash taken from the fill's pointer instead of its value would
  // fail here.
  EXPECT_EQ(std::hash<TextStyleRun>{}(a), std::hash<TextStyleRun>{}(b));
  // The style comparison ignores the range, while == also compares it, hence the opposite results
  // for the same pair.
  EXPECT_TRUE(a.sameStyleAs(b.withRange(5, 9)));
  EXPECT_NE(a, b.withRange(5, 9));
  b.lineThrough.reset();  // unset is not false
  EXPECT_NE(a, b);
  // The run still has lineThrough set to false, which leaves no mark in the text.
  EXPECT_EQ(a.toString(),
            "TextStyleRun(0..4, family: Geist, size: 24.0, weight: 700, style: italic, fill: ff00ff00, tracking: 1.5, "
            "underline)");
  // A single stop is enough for color() to answer, although the text form only says "gradient".
  const TextStyleRun gradient{.s = 1, .e = 2,
                              .fill = std::make_shared<GradientFill>(
                                  GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(0xFF112233), 0}})};
  EXPECT_EQ(gradient.toString(), "TextStyleRun(1..2, fill: gradient)");
  EXPECT_EQ(gradient.color()->toArgb(), 0xFF112233u);
  EXPECT_FALSE(TextStyleRun{}.color().has_value());
  EXPECT_EQ(toString(TextRunProperty::lineThrough), "TextRunProperty.lineThrough");
}

TEST(TextStyleRunJson, WritesSetKeysInOrderWithTheColourBesideTheFill) {
  TextStyleRun run{.s = 2, .e = 5, .fontSize = 12, .fontWeight = 600, .fontStyle = toolkit::FontStyle::italic,
                   .fill = solidFill(0xFFFF0000), .lineThrough = true};
  // The ordered JSON type keeps insertion order, so the key list checks the order as well as the
  // presence. Family, letter spacing and underline are unset and must have no key.
  const Json j = run.toJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"s", "e", "fontSize", "fontWeight", "fontStyle", "fill", "color", "lineThrough"}));
  EXPECT_EQ(j["fontStyle"], 1);
  // 4294901760 is 0xFFFF0000, the opaque red of the fill, written as an unsigned number because it
  // exceeds a signed 32-bit int.
  EXPECT_EQ(j["color"], 4294901760u);
  // The length 10 leaves the range 2..5 unclipped, so the round trip must give back an equal run.
  const TextRunList back = textRunsFromJson(textRunsToJson(TextRunList{run}), 10);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], run);
}

TEST(TextStyleRunJson, ReadsTheStoredQuirks) {
  struct Case {
    const char* name;
    Json element;
    std::string want;
  };
  // A braced list of pairs that start with a string becomes a JSON object. The colours are ARGB
  // numbers: 4278190335 is 0xFF0000FF and 4278255360 is 0xFF00FF00. The end 1e300 does not fit an
  // int, so it has to be limited before it is converted.
  const std::vector<Case> cases = {
      {"an odd weight reads as 400", Json{{"s", 0}, {"e", 2}, {"fontWeight", 450}}, "TextStyleRun(0..2, weight: 400) "},
      {"a known weight", Json{{"s", 0}, {"e", 2}, {"fontWeight", 800}}, "TextStyleRun(0..2, weight: 800) "},
      {"a weight with a fraction is truncated", Json{{"s", 0}, {"e", 2}, {"fontWeight", 700.9}}, "TextStyleRun(0..2, weight: 700) "},
      {"style index 7 is italic", Json{{"s", 0}, {"e", 2}, {"fontStyle", 7}}, "TextStyleRun(0..2, style: italic) "},
      {"style index -3 is normal", Json{{"s", 0}, {"e", 2}, {"fontStyle", -3}}, "TextStyleRun(0..2, style: normal) "},
      {"an unreadable fill falls back to the colour",
       Json{{"s", 0}, {"e", 2}, {"fill", Json{{"type", "bogus"}}}, {"color", 4294901760u}},
       "TextStyleRun(0..2, fill: ffff0000) "},
      {"a fill that is not an object falls back", Json{{"s", 0}, {"e", 2}, {"fill", 3}, {"color", 4278190335u}},
       "TextStyleRun(0..2, fill: ff0000ff) "},
      {"the fill wins over the colour",
       Json{{"s", 0}, {"e", 2}, {"fill", Json{{"type", "solid"}, {"color", 4278255360u}}}, {"color", 4294901760u}},
       "TextStyleRun(0..2, fill: ff00ff00) "},
      {"offsets are truncated", Json{{"s", 1.9}, {"e", 3.7}, {"underline", true}}, "TextStyleRun(1..3, underline) "},
      {"a run without e is skipped", Json{{"s", 0}, {"underline", true}}, ""},
      {"a run with a string s is skipped", Json{{"s", "0"}, {"e", 2}, {"underline", true}}, ""},
      {"a huge end is clamped", Json{{"s", 0}, {"e", 1e300}, {"fontSize", 9}}, "TextStyleRun(0..10, size: 9.0) "},
  };
  for (const Case& c : cases) {
    // Each element is wrapped in a list of its own, so one case cannot overlay another.
    EXPECT_EQ(text(textRunsFromJson(Json::array({c.element}), 10)), c.want) << c.name;
  }
  // A value of the wrong kind, or a list of elements of the wrong kind, gives an empty list rather
  // than an error.
  EXPECT_TRUE(textRunsFromJson(Json::object(), 10).empty());
  EXPECT_TRUE(textRunsFromJson(Json::array({1, "x", nullptr}), 10).empty());
  // Elements are read in order and normalised: the later run wins.
  EXPECT_EQ(text(textRunsFromJson(Json::array({Json{{"s", 0}, {"e", 10}, {"fontWeight", 700}},
                                               Json{{"s", 0}, {"e", 10}, {"fontSize", 30}}}),
                                  10)),
            "TextStyleRun(0..10, size: 30.0) ");
}

}  // namespace
}  // namespace kestrune
