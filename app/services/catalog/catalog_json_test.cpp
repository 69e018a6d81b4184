/*
 * Checks how loosely typed JSON becomes typed catalog values, from single fields up to a whole
 * file of rows. The reader tests pass one value at a time and expect std::nullopt, or a shorter
 * list, for input that does not fit. The decode tests run a small Row type through the same
 * templates the real sections use, then compare the kept rows, the dropped count and the captured
 * log lines. CapturedLog has to be created before the decode whose lines it should hold.
 */
#include "app/services/catalog/catalog_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "toolkit/core/json_text.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

using Json = CatalogJson;
using toolkit::testing::CapturedLog;

Json parse(const char* text) { return toolkit::parseJsonText<Json>(text); }

TEST(CatalogReaders, StringTakesTrimmedNonBlankTexts) {
  EXPECT_EQ(catalogString(Json("  Inter \t")), "Inter");
  // The second escape ends at the x because x is not a hex digit. A letter from a to f in its
  // place would be swallowed into the escape and change the text.
  EXPECT_EQ(catalogString(Json("\xC2\xA0x\xC2\xA0")), "x");  // no-break spaces trimmed too
  EXPECT_EQ(catalogString(Json(" \n ")), std::nullopt);
  EXPECT_EQ(catalogString(Json(7)), std::nullopt);
  EXPECT_EQ(catalogString(Json()), std::nullopt);
}

TEST(CatalogReaders, IntRoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> expected;
  };
  // The lowest 64-bit value is accepted exactly, while 9.3e18 lies just above the highest,
  // 9223372036854775807. The range has to be checked before a double is converted, since C++
  // leaves an out-of-range conversion undefined.
  const Case cases[] = {
      {"2.5", 3},
      {"-2.5", -3},
      {"2.4999", 2},
      {"7", 7},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"\"2\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"1e300", std::nullopt},   // finite, but no 64-bit integer
      {"-1e19", std::nullopt},
      {"18446744073709551615", std::nullopt},  // unsigned beyond the signed range
      {"9.3e18", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(catalogInt(parse(c.json)), c.expected) << c.json;
  // JSON has no spelling for infinity or NaN, so these values are built directly instead of going
  // through parse.
  EXPECT_EQ(catalogInt(Json(std::numeric_limits<double>::infinity())), std::nullopt);
  EXPECT_EQ(catalogInt(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
}

TEST(CatalogReaders, DoubleTakesFiniteNumbersOnly) {
  EXPECT_EQ(catalogDouble(parse("3")), 3.0);
  EXPECT_EQ(catalogDouble(parse("-0.25")), -0.25);
  EXPECT_EQ(catalogDouble(parse("\"1\"")), std::nullopt);
  EXPECT_EQ(catalogDouble(Json(std::numeric_limits<double>::infinity())), std::nullopt);
}

TEST(CatalogReaders, ListsSkipWhatTheyCannotRead) {
  // Strings keep their file order and their repeats: " a " is trimmed to "a" and the later "a"
  // stays, while 3 and the blank text are skipped.
  EXPECT_EQ(catalogStringList(parse(R"([" a ", 3, "", "b", "a"])")), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(catalogStringList(parse(R"("a")")).empty());
  // Integers come back rounded, sorted and without repeats: 700.2 becomes 700, the two 400s become
  // one, and 100 moves to the front. The quoted "500" and the oversized 1e300 are skipped.
  EXPECT_EQ(catalogIntList(parse(R"([400, 700.2, 400, "500", 1e300, 100])")), (std::vector<std::int64_t>{100, 400, 700}));
  EXPECT_TRUE(catalogIntList(parse("{}")).empty());
  // An empty object still counts as a map, so two of the four entries remain.
  const auto maps = catalogMapList(parse(R"([{"a": 1}, [1], 2, {}])"));
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0], parse(R"({"a": 1})"));
  EXPECT_TRUE(catalogMapList(parse("null")).empty());
}

TEST(CatalogReaders, ColorsAreHexStringsOnly) {
  struct Case {
    Json value;
    std::optional<std::uint32_t> expected;
  };
  // Six digits are RRGGBB and get an alpha of FF; eight digits are AARRGGBB. The leading # is
  // optional but may appear once only, and the sign in "#+f8800" must be refused even though
  // common number parsers accept one.
  const Case cases[] = {
      {Json("#abc"), std::nullopt},
      {Json("FFFFFF"), 0xFFFFFFFFu},
      {Json("00000000"), 0x00000000u},
      {Json(" #80ff8800 "), 0x80FF8800u},
      {Json("#Ff8800"), 0xFFFF8800u},
      {Json("##ff8800"), std::nullopt},
      {Json("#ff88zz"), std::nullopt},
      {Json("#+f8800"), std::nullopt},
      {Json(0xFFFF0000u), std::nullopt},
      {Json(""), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(catalogColor(c.value), c.expected) << c.value.dump();
}

TEST(CatalogReaders, ColorHexWritesAlphaOnlyWhenNotOpaque) {
  EXPECT_EQ(catalogColorToHex(0xFFFF8800u), "#ff8800");
  EXPECT_EQ(catalogColorToHex(0x80FF8800u), "#80ff8800");
  EXPECT_EQ(catalogColorToHex(0xFF000001u), "#000001");
  EXPECT_EQ(catalogColorToHex(0x00000000u), "#00000000");
  // Both written forms must read back to the same value. The second one starts with a zero digit,
  // so the alpha has to be padded to two digits or the text would have seven.
  for (std::uint32_t argb : {0xFF123456u, 0x0Aabcdefu}) EXPECT_EQ(catalogColor(Json(catalogColorToHex(argb))), argb);
}

// The defaulted equality lets whole lists of rows be compared in one expectation.
struct Row {
  std::string id;
  int value = 0;
  bool operator==(const Row&) const = default;
};

// Rows need an id and an integer "value"; "value" "boom" throws.
std::optional<Row> decodeRow(const Json& row) {
  const auto id = catalogString(row.value("id", Json()));
  // Thrown before the missing-field check, so the tests can tell a decoder that throws from one
  // that returns std::nullopt.
  if (row.value("value", Json()) == Json("boom")) throw std::runtime_error("the value went boom");
  const auto value = catalogInt(row.value("value", Json()));
  if (!id || !value) return std::nullopt;
  return Row{*id, static_cast<int>(*value)};
}

CatalogFile<Row> decode(const Json& value) { return decodeCatalogMap<Row>(value, "things", decodeRow); }

TEST(CatalogDecode, AFileThatCannotBeUsedGivesAnEmptySectionAndItsLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  // A missing kind is reported as "null" and a numeric one by its JSON text. An object under items
  // is refused just like a missing list.
  const Case cases[] = {
      {"[1, 2]", "Design catalog: things is not a JSON object"},
      {R"({"kind": "thing", "items": []})", R"(Design catalog: expected kind "things", found "thing")"},
      {R"({"items": []})", R"(Design catalog: expected kind "things", found "null")"},
      {R"({"kind": 3, "items": []})", R"(Design catalog: expected kind "things", found "3")"},
      {R"({"kind": "things"})", "Design catalog: things has no items list"},
      {R"({"kind": "things", "items": {"id": "a"}})", "Design catalog: things has no items list"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so the count of one line below belongs to that case alone.
    CapturedLog log;
    const CatalogFile<Row> file = decode(parse(c.text));
    EXPECT_TRUE(file.items.empty()) << c.text;
    // Refusing the whole file is not counted as dropping rows.
    EXPECT_EQ(file.dropped, 0) << c.text;
    ASSERT_EQ(log.lines.size(), 1u) << c.text;
    EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
  }
}

TEST(CatalogDecode, TextThatIsNotJsonIsLoggedWithTheParserError) {
  CapturedLog log;
  const CatalogFile<Row> file = decodeCatalogFile<Row>("{\"kind\": ", "things", decodeRow);
  EXPECT_TRUE(file.items.empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.contains("Design catalog: things is not valid JSON: [json.exception.parse_error"));
}

TEST(CatalogDecode, RowsAreKeptInOrderAndBadOnesCounted) {
  CapturedLog log;
  // The text schemaVersion has no effect on the result. Of the four items, 12 is not an object and
  // the second has no id, which leaves b and then a, in file order and not sorted.
  const CatalogFile<Row> file = decodeCatalogFile<Row>(
      R"({"kind": "things", "schemaVersion": "one", "items": [12, {"value": 1}, {"id": "b", "value": 2},
          {"id": "a", "value": 1}]})",
      "things", decodeRow);
  EXPECT_EQ(file.items, (SharedList<Row>{{"b", 2}, {"a", 1}}));
  EXPECT_EQ(file.dropped, 2);
  // A number and a row without id are dropped silently; only the summary is written.
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.contains("Design catalog: things dropped 2 malformed row(s)"));
}

TEST(CatalogDecode, IdsAreTrimmedAndStayTakenByARowThatFailed) {
  CapturedLog log;
  // Five rows go in. The second is a duplicate once trimmed, the third fails on its value but
  // still claims "b", and so the fourth is a duplicate too. That makes three dropped, with a and c
  // kept.
  const CatalogFile<Row> file = decode(parse(R"({"kind": "things", "items": [
      {"id": "a", "value": 1}, {"id": "  a ", "value": 2},
      {"id": "b", "value": "not a number"}, {"id": "b", "value": 3},
      {"id": "c", "value": 4}]})"));
  EXPECT_EQ(file.items, (SharedList<Row>{{"a", 1}, {"c", 4}}));
  EXPECT_EQ(file.dropped, 3);
  EXPECT_TRUE(log.contains(R"(Design catalog: things has a duplicate id "a")"));
  EXPECT_TRUE(log.contains(R"(Design catalog: things has a duplicate id "b")"));
  EXPECT_TRUE(log.contains("Design catalog: things dropped 3 malformed row(s)"));
}

TEST(CatalogDecode, ARowWhoseDecoderThrowsIsDroppedWithTheError) {
  CapturedLog log;
  // The exception costs only the row that raised it; decoding goes on with b.
  const CatalogFile<Row> file =
      decode(parse(R"({"kind": "things", "items": [{"id": "a", "value": "boom"}, {"id": "b", "value": 1}]})"));
  EXPECT_EQ(file.items, (SharedList<Row>{{"b", 1}}));
  EXPECT_EQ(file.dropped, 1);
  EXPECT_TRUE(log.contains("Design catalog: things row threw while decoding: the value went boom"));
  EXPECT_TRUE(log.contains("Design catalog: things dropped 1 malformed row(s)"));
}

TEST(CatalogDecode, ACleanFileLogsNothing) {
  CapturedLog log;
  // An empty items list is valid, and with nothing dropped no summary line is written.
  const CatalogFile<Row> file = decode(parse(R"({"kind": "things", "items": []})"));
  EXPECT_TRUE(file.items.empty());
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace kestrune
