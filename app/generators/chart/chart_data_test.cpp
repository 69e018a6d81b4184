/*
 * Checks chart data along its two ways in: `fromJson` for stored maps that may hold wrong types,
 * and `fit` for lists built in code. Both give each series one value slot per label, so the number
 * of labels decides what is kept, padded or dropped. `fit` also reports whether something present
 * was cut. The later tests read the derived values and follow the data out through `toJson` and
 * `signature` and back in again.
 */
#include "app/generators/chart/chart_data.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using Values = std::vector<std::optional<double>>;

// The labels differ from each other, but the tests use mainly their number: `n` sets how many
// values a series keeps.
std::vector<std::string> labelsOf(int n) {
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) labels.push_back("L" + std::to_string(i));
  return labels;
}

TEST(ChartData, ReadsLabelsSeriesAndMaxWithoutFailing) {
  // Five labels make room for five values, so the 6 at the end of "Sales" is dropped. The text "x"
  // keeps its slot as an absent value, so the 4 after it stays under the fourth label.
  const auto data = ChartData::fromJson(toolkit::parseJsonText<Json>(R"({
    "labels": ["a", null, 3, 2.5, true],
    "series": [{"name": "Sales", "values": [1, "x", null, 4, 5, 6]}, 7, {"values": 2}, {"name": 12}],
    "max": 40})"));
  EXPECT_EQ(data.labels(), (std::vector<std::string>{"a", "", "3", "2.5", "true"}));
  ASSERT_EQ(data.series().size(), 3u);  // the 7 is no series
  EXPECT_EQ(data.series()[0].name, "Sales");
  EXPECT_EQ(data.series()[0].values, (Values{1, std::nullopt, std::nullopt, 4, 5}));
  EXPECT_EQ(data.series()[1].name, "Series 2");  // its place among the accepted series
  // `Values(5)` is five absent values, not the value 5: a "values" entry that is no list is padded
  // to the label count.
  EXPECT_EQ(data.series()[1].values, Values(5));
  EXPECT_EQ(data.series()[2].name, "12");
  EXPECT_EQ(data.max(), 40);

  // The first three texts have no members or are no map at all; the last has each member with a
  // wrong type. A maximum written as text is not converted to a number.
  for (const char* text : {"{}", "[]", "null", R"({"labels": 4, "series": {"a": 1}, "max": "9"})"}) {
    const auto empty = ChartData::fromJson(toolkit::parseJsonText<Json>(text));
    EXPECT_TRUE(empty.labels().empty()) << text;
    EXPECT_TRUE(empty.series().empty()) << text;
    EXPECT_FALSE(empty.max()) << text;
    EXPECT_TRUE(empty.isEmpty()) << text;
  }
}

TEST(ChartData, FitCutsToFiftyLabelsAndEightSeries) {
  // Ten series of 60 values under 60 labels pass both limits at once, so the labels, the series
  // and the values within each series must all be cut.
  std::vector<ChartSeries> series(10, ChartSeries{"s", Values(60, 1.0)});
  const auto fitted = ChartData::fit(labelsOf(60), series, std::nullopt);
  EXPECT_TRUE(fitted.clipped);
  EXPECT_EQ(fitted.data.labels().size(), 50u);
  ASSERT_EQ(fitted.data.series().size(), 8u);
  for (const auto& s : fitted.data.series()) EXPECT_EQ(s.values.size(), 50u);
}

TEST(ChartData, ValuesAreCutOrPaddedToTheLabelCount) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Values values;
    Values kept;
    bool clipped;
  };
  // All cases are fitted to four labels. The flag reports lost values, so padding, non-finite
  // input and absent values past the end leave it false; the 6 in the last case is lost and sets
  // it.
  const std::vector<Case> cases = {
      {"non-finite values are absent", {1, std::nullopt, std::numeric_limits<double>::quiet_NaN(), -inf},
       {1, std::nullopt, std::nullopt, std::nullopt}, false},
      {"a short list is padded", {2}, {2, std::nullopt, std::nullopt, std::nullopt}, false},
      {"absent values beyond the labels cut nothing", {1, 2, 3, 4, std::nullopt, std::nullopt}, {1, 2, 3, 4}, false},
      {"a present value beyond the labels is clipped", {1, 2, 3, 4, std::nullopt, 6}, {1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    const auto fitted = ChartData::fit(labelsOf(4), {ChartSeries{"s", c.values}}, std::nullopt);
    EXPECT_EQ(fitted.data.series()[0].values, c.kept) << c.name;
    EXPECT_EQ(fitted.clipped, c.clipped) << c.name;
  }
  // An infinite maximum is dropped like a non-finite value, leaving none.
  EXPECT_FALSE(ChartData::fit(labelsOf(2), {}, inf).data.max());
}

TEST(ChartData, DerivedValues) {
  struct Case {
    std::optional<double> max;
    double effective;
  };
  // An absent, zero or negative maximum gives an effective 100. The 0.5 case shows that the bound
  // is zero: small positive maxima are used as they are.
  for (const Case& c : {Case{std::nullopt, 100}, Case{0, 100}, Case{-5, 100}, Case{0.5, 0.5}, Case{250, 250}}) {
    const ChartData data = ChartData::fit(labelsOf(1), {}, c.max).data;
    EXPECT_EQ(data.effectiveMax(), c.effective);
    EXPECT_EQ(data.max(), c.max);  // kept and written back even when it is not used
    // Without a maximum there is no number to compare, and `[]` on the returned JSON would add a
    // null member for a missing key.
    if (c.max) {
      EXPECT_EQ(data.toJson()["max"], *c.max);
    }
  }
  // The first value skips absent ones: series "a" starts with an absent slot, so the result is 7
  // and not the 1 of series "b".
  const auto data = ChartData::fit(labelsOf(3), {ChartSeries{"a", {std::nullopt, 7, 8}}, ChartSeries{"b", {1, 2, 3}}},
                                   std::nullopt).data;
  EXPECT_EQ(data.firstValue(), 7);
  EXPECT_FALSE(data.isEmpty());
  // Series "a" is padded to two absent values. It yields no first value, yet the 5 and 6 of "b"
  // still keep the data from being empty.
  const auto blank = ChartData::fit(labelsOf(2), {ChartSeries{"a", {}}, ChartSeries{"b", {5, 6}}}, std::nullopt).data;
  EXPECT_FALSE(blank.firstValue());  // only the first series counts
  EXPECT_FALSE(blank.isEmpty());
  EXPECT_TRUE(ChartData::fit({}, {ChartSeries{"a", {1}}}, std::nullopt).data.isEmpty());  // no labels keep no value
}

TEST(ChartData, WritesItsJsonAndSignature) {
  const auto data =
      ChartData::fit({"a", "b"}, {ChartSeries{"S", {1.5, std::nullopt}}}, std::nullopt).data;
  // The absent second value is written as null to hold its place, and no "max" is written when
  // none was given.
  const Json expected =
      toolkit::parseJsonText<Json>(R"({"labels":["a","b"],"series":[{"name":"S","values":[1.5,null]}]})");
  EXPECT_EQ(data.toJson(), expected);
  EXPECT_EQ(data.signature(), "chartData|" + expected.dump());
  // The null is read back as an absent value, so writing and reading again gives equal data.
  EXPECT_EQ(ChartData::fromJson(data.toJson()), data);
  // Differs from `data` in one slot, 2 in place of an absent value, which is enough to change the
  // signature.
  const auto other = ChartData::fit({"a", "b"}, {ChartSeries{"S", {1.5, 2}}}, std::nullopt).data;
  EXPECT_NE(other.signature(), data.signature());
}

}  // namespace
}  // namespace kestrune
