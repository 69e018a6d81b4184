/*
 * Checks the schema through one sample record that has a field of each kind, using a single shared
 * schema. Values travel both ways: JSON is overlaid on the defaults to make a record, and a record
 * becomes either JSON without its default values or a signature with every field. Some tests go
 * through the whole schema, while others call the fields one at a time, starting from a record
 * that is not the default, to see what a refused value leaves behind. Expected texts depend on the
 * order in which the fields are listed.
 */
#include "app/generators/params_schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using json = ParamsJson;

enum class Shape { round, square, diamond };

// A record with one field of every kind.
struct Sample {
  std::int64_t count = 3;
  double amount = 0.5;
  bool on = true;
  std::string label = "a";
  Shape shape = Shape::round;
  std::int64_t kind = 0;
  // Held in 64 bits the value stays positive, so the signature prints 4278190080 and not a
  // negative number.
  std::int64_t ink = 0xFF000000;
  std::optional<std::int64_t> accent;
  std::vector<std::int64_t> palette;
  std::vector<double> stops{0.0, 1.0};
  // Members compare with their own ==, so a -0.0 in stops equals 0.0, and a record holding a NaN
  // does not even equal itself.
  bool operator==(const Sample&) const = default;
};

// Built on first use and then shared by the tests. The field order is part of what they check: it
// fixes the key order in JSON, the signature text and the position used to pick out the shape
// field.
const ParamsSchema<Sample>& sampleSchema() {
  static const ParamsSchema<Sample> schema(
      "sample", Sample{},
      {
          fields::integer<Sample>("count", &Sample::count),
          fields::real<Sample>("amount", &Sample::amount),
          fields::boolean<Sample>("on", &Sample::on),
          fields::text<Sample>("label", &Sample::label),
          fields::enumeration<Sample, Shape>(
              "shape", {{Shape::round, "round"}, {Shape::square, "square"}, {Shape::diamond, "diamond"}},
              &Sample::shape),
          fields::enumIndex<Sample>("kind", {"checker", "grid", "dots"}, &Sample::kind),
          fields::color<Sample>("ink", &Sample::ink),
          fields::nullableColor<Sample>("accent", &Sample::accent),
          fields::colorList<Sample>("palette", &Sample::palette),
          fields::realList<Sample>("stops", &Sample::stops),
      });
  return schema;
}

Sample read(const json& map) { return sampleSchema().fromJson(map); }

TEST(ParamsSchemaTest, JsonHoldsOnlyTheFieldsThatDifferFromTheDefaults) {
  const auto& schema = sampleSchema();
  EXPECT_EQ(schema.toJson(Sample{}), json::object());
  Sample changed;
  changed.amount = 0.8;
  EXPECT_EQ(schema.toJson(changed).dump(), R"({"amount":0.8})");
  changed.amount = 0.5;
  // Restoring 0.5 removes the key again, because toJson compares current values with the defaults
  // and keeps no record of what was assigned.
  EXPECT_EQ(schema.toJson(changed), json::object());

  // Each field is moved off its default so that each key must appear. The index 2 is written as
  // "dots" and the real 1 as 1.0.
  Sample all;
  all.count = 4;
  all.amount = 1;
  all.on = false;
  all.label = "b";
  all.shape = Shape::diamond;
  all.kind = 2;
  all.ink = 16;
  all.accent = 7;
  all.palette = {1, 2};
  all.stops = {};
  EXPECT_EQ(schema.toJson(all).dump(),
            R"({"count":4,"amount":1.0,"on":false,"label":"b","shape":"diamond","kind":"dots","ink":16,)"
            R"("accent":7,"palette":[1,2],"stops":[]})");
  // The trip back works because "dots" is looked up as index 2, and an empty array is an accepted
  // value that replaces the default stops.
  EXPECT_EQ(schema.fromJson(schema.toJson(all)), all);
}

TEST(ParamsSchemaTest, AMinusZeroEqualsItsDefaultAndANotANumberIsAlwaysWritten) {
  Sample s;
  s.stops = {-0.0, 1};
  // The lists are compared element by element, and -0.0 == 0.0 holds for the first one.
  EXPECT_EQ(sampleSchema().toJson(s), json::object());
  s.amount = std::nan("");
  // NaN differs from the default as from everything else. The test looks for the key because
  // dump() would print the value as null.
  EXPECT_TRUE(sampleSchema().toJson(s).contains("amount"));
}

TEST(ParamsSchemaTest, ReadingTakesTheDefaultsAndTheUsableKeys) {
  struct Case {
    const char* json;
    Sample expected;
  };
  // Builds an expected record from the defaults plus one change, so each row names just the field
  // that its JSON should affect.
  auto with = [](auto change) {
    Sample s;
    change(s);
    return s;
  };
  // Integers truncate toward zero (7.9 to 7, -7.9 to -7) and saturate at the 64-bit limits. Wrong
  // types, unknown keys and names in another case leave the defaults. A numeric kind is stored
  // without a range check, so 9 survives, whereas a list drops its unusable elements and keeps the
  // rest.
  const Case cases[] = {
      {R"({})", Sample{}},
      {R"({"amount": 1})", with([](Sample& s) { s.amount = 1.0; })},
      {R"({"amount": "1"})", Sample{}},
      {R"({"on": 1})", Sample{}},
      {R"({"on": false})", with([](Sample& s) { s.on = false; })},
      {R"({"unknown": 5, "label": 3})", Sample{}},
      {R"({"label": "x"})", with([](Sample& s) { s.label = "x"; })},
      {R"({"count": 7.9})", with([](Sample& s) { s.count = 7; })},
      {R"({"count": -7.9})", with([](Sample& s) { s.count = -7; })},
      {R"({"count": null})", Sample{}},
      {R"({"count": true})", Sample{}},
      {R"({"count": 1e300})", with([](Sample& s) { s.count = std::numeric_limits<std::int64_t>::max(); })},
      {R"({"count": -1e300})", with([](Sample& s) { s.count = std::numeric_limits<std::int64_t>::min(); })},
      {R"({"count": 18446744073709551615})",
       with([](Sample& s) { s.count = std::numeric_limits<std::int64_t>::max(); })},
      {R"({"shape": "square"})", with([](Sample& s) { s.shape = Shape::square; })},
      {R"({"shape": "Square"})", Sample{}},
      {R"({"shape": 1})", Sample{}},
      {R"({"kind": "grid"})", with([](Sample& s) { s.kind = 1; })},
      {R"({"kind": 1})", with([](Sample& s) { s.kind = 1; })},
      {R"({"kind": 1.9})", with([](Sample& s) { s.kind = 1; })},
      {R"({"kind": "Grid"})", Sample{}},
      {R"({"kind": 9})", with([](Sample& s) { s.kind = 9; })},
      {R"({"ink": null})", Sample{}},
      {R"({"ink": 4294967295.7})", with([](Sample& s) { s.ink = 4294967295; })},
      {R"({"accent": 5})", with([](Sample& s) { s.accent = 5; })},
      {R"({"accent": "5"})", Sample{}},
      {R"({"palette": [1, "a", 2.7, null]})", with([](Sample& s) {
         s.palette = {1, 2};
       })},
      {R"({"palette": 3})", Sample{}},
      {R"({"stops": [0.25, true, 1]})", with([](Sample& s) {
         s.stops = {0.25, 1.0};
       })},
      {R"({"stops": {"a": 1}})", Sample{}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(toolkit::parseJsonText<json>(c.json)), c.expected) << c.json;
  EXPECT_EQ(read(json::array()), Sample{}) << "a value that is not a map counts as empty";
}

TEST(ParamsSchemaTest, NonFiniteNumbersKeepTheCurrentValue) {
  Sample current;
  current.count = 11;
  current.ink = 12;
  current.accent = 13;
  current.palette = {14};
  const auto& fieldsOf = sampleSchema().fields();
  // Only the fields that read through truncatedNumber are tried; a real field such as amount would
  // accept these values.
  for (const double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Sample s = current;
    for (const auto& field : fieldsOf) {
      if (field->name() == "count" || field->name() == "ink" || field->name() == "accent" || field->name() == "kind") {
        s = field->writeJson(s, json(bad));
      }
      // The array itself is accepted, so the old {14} is replaced: the bad element is dropped and
      // 15 stays.
      if (field->name() == "palette") s = field->writeJson(s, json::array({bad, 15}));
    }
    EXPECT_EQ(s.count, 11);
    EXPECT_EQ(s.ink, 12);
    EXPECT_EQ(s.accent, 13);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.palette, (std::vector<std::int64_t>{15}));
  }
}

TEST(ParamsSchemaTest, NullClearsAnOptionalColourOnly) {
  Sample s;
  s.accent = 5;
  s.ink = 6;
  const Sample cleared = sampleSchema().fromJson(toolkit::parseJsonText<json>(R"({"accent": null, "ink": null})"));
  EXPECT_EQ(cleared.accent, std::nullopt);
  EXPECT_EQ(cleared.ink, 0xFF000000);
  // Starting from accent 5 shows a real change to none, since the defaults used by fromJson
  // already have no accent. The other fields refuse null, so ink keeps its 6.
  for (const auto& field : sampleSchema().fields()) s = field->writeJson(s, nullptr);
  EXPECT_EQ(s.accent, std::nullopt);
  EXPECT_EQ(s.ink, 6);
}

TEST(ParamsSchemaTest, AnIndexOutsideTheListIsKeptButWrittenAsNull) {
  const Sample s = read(toolkit::parseJsonText<json>(R"({"kind": -2})"));
  EXPECT_EQ(s.kind, -2);
  // -2 names no entry, so its JSON form is null, which differs from the default's "checker" and is
  // therefore written.
  EXPECT_EQ(sampleSchema().toJson(s).dump(), R"({"kind":null})");
  // The signature prints the raw index, so two different out-of-range values still give different
  // signatures although both are null in JSON.
  EXPECT_NE(sampleSchema().signature(s).find("|kind=-2|"), std::string::npos);
  EXPECT_EQ(read(sampleSchema().toJson(s)).kind, 0) << "null reads back as the default";
}

TEST(ParamsSchemaTest, TheSignatureListsEveryFieldInSchemaOrder) {
  // An empty list prints nothing after its equals sign, while an absent colour prints "null".
  EXPECT_EQ(sampleSchema().signature(Sample{}),
            "sample|count=3|amount=0.5|on=true|label=a|shape=round|kind=0|ink=4278190080|accent=null|palette=|"
            "stops=0.0,1.0");
  Sample s;
  s.amount = 1;
  s.on = false;
  s.accent = 255;
  s.palette = {1, 4294967295};
  // The signature keeps the sign of -0.0, unlike the JSON comparison, so a record can have empty
  // JSON and still a signature of its own.
  s.stops = {1e-7, 2.5e-7, 1e21, -0.0};
  EXPECT_EQ(sampleSchema().signature(s),
            "sample|count=3|amount=1.0|on=false|label=a|shape=round|kind=0|ink=4278190080|accent=255|"
            "palette=1,4294967295|stops=1e-7,2.5e-7,1e+21,-0.0");
  s.stops = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0};
  EXPECT_NE(sampleSchema().signature(s).find("stops=NaN,Infinity,-Infinity,0.0"), std::string::npos);
}

TEST(ParamsSchemaTest, JsonEqualityComparesNumbersByValue) {
  struct Case {
    json a, b;
    bool equal;
  };
  const double nan = std::nan("");
  // The largest unsigned value and -1 have the same 64 bits, so only the sign check tells them
  // apart. Booleans and null are not numbers, which is why true does not equal 1.
  const Case cases[] = {
      {0.0, -0.0, true},
      {1, 1.0, true},
      {toolkit::parseJsonText<json>("4294967295"), json(std::int64_t{4294967295}), true},
      {json(std::uint64_t{18446744073709551615ull}), json(std::int64_t{-1}), false},
      {nan, nan, false},
      {json::array({nan}), json::array({nan}), false},
      {json::array({1, 2}), json::array({1.0, 2.0}), true},
      {json::array({1, 2}), json::array({1}), false},
      {json::array({"a"}), json::array({"a"}), true},
      {json::array(), json::array(), true},
      {nullptr, nullptr, true},
      {nullptr, 0, false},
      {"a", "b", false},
      {true, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParamsSchema<Sample>::sameJson(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
  }
}

TEST(ParamsSchemaTest, WritingNeverChangesTheRecordItWasGiven) {
  const Sample original;
  for (const auto& field : sampleSchema().fields()) {
    // Only label and shape accept "square"; kind looks it up among its own names and finds
    // nothing. Either way the result is a separate record, so the original must still equal the
    // defaults.
    const Sample changed = field->writeJson(original, toolkit::parseJsonText<json>(R"("square")"));
    (void)changed;
    EXPECT_EQ(original, Sample{});
  }
  // Position 4 is shape, after count, amount, on and label; inserting a field before it would
  // shift this index.
  const auto shape = sampleSchema().fields()[4];
  EXPECT_EQ(shape->writeJson(original, "square").shape, Shape::square);
  EXPECT_EQ(shape->readJson(original), "round");
  EXPECT_EQ(shape->readRaw(original), "round");
}

}  // namespace
}  // namespace kestrune
