/*
 * Tests reading, writing and hashing of export slices, and the notifier that holds the selected
 * slice id. Reading is driven by a table of JSON texts, and lists, round trips and notifications
 * have tests of their own. The selection test goes through a real ProviderContainer, so it covers
 * the provider's factory as well as the notifier.
 */
#include "app/state/slices/export_slice.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/state/slices/selected_export_slice.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(ExportSlice, ReadingTable) {
  struct Case {
    const char* json;
    std::optional<ExportSlice> expected;
  };
  // Rows two and three sit on either side of the size limit: width 1 is read, width 0 is not. An
  // empty name is accepted, a missing one is refused.
  const Case cases[] = {
      {R"({"id":"s","name":"Hero","x":10,"y":20,"w":30,"h":40})", ExportSlice{"s", "Hero", {10, 20, 40, 60}}},
      {R"({"id":"s","name":"","x":0,"y":0,"w":1,"h":1})", ExportSlice{"s", "", {0, 0, 1, 1}}},
      {R"({"id":"s","name":"n","x":0,"y":0,"w":0,"h":1})", std::nullopt},
      {R"({"id":"s","name":"n","x":0,"y":0,"w":1,"h":-1})", std::nullopt},
      {R"({"id":"s","name":"n","x":"0","y":0,"w":1,"h":1})", std::nullopt},
      {R"({"id":"s","x":0,"y":0,"w":1,"h":1})", std::nullopt},
      {R"({"id":"","name":"n","x":0,"y":0,"w":1,"h":1})", std::nullopt},
      {R"("s")", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExportSlice::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  // JSON text has no literal for infinity, so this value is built directly instead of parsed.
  const Json infinite{{"id", "s"}, {"name", "n"}, {"x", std::numeric_limits<double>::infinity()}, {"y", 0}, {"w", 1}, {"h", 1}};
  EXPECT_EQ(ExportSlice::fromJson(infinite), std::nullopt);
}

TEST(ExportSlice, TheFirstSliceOfAnIdWins) {
  // The first "b" has width 0 and is refused without claiming the id, so the later "b" gets in.
  // The second "a" is valid but comes too late.
  const auto slices = exportSlicesFromJson(toolkit::parseJsonText<Json>(R"([
      {"id":"a","name":"first","x":0,"y":0,"w":1,"h":1},
      {"id":"b","name":"bad","x":0,"y":0,"w":0,"h":1},
      {"id":"a","name":"second","x":5,"y":5,"w":1,"h":1},
      {"id":"b","name":"good","x":0,"y":0,"w":2,"h":2}])"));
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].name, "first");
  EXPECT_EQ(slices[1].name, "good");
  EXPECT_TRUE(exportSlicesFromJson(Json::object()).empty());
}

TEST(ExportSlice, WritesAndDescribesItself) {
  const ExportSlice s{"s1", "Hero", {10, 20, 40, 60}};
  EXPECT_EQ(s.toJson().dump(), R"({"id":"s1","name":"Hero","x":10.0,"y":20.0,"w":30.0,"h":40.0})");
  // The round trip compares exactly because these edges and sizes are whole numbers: 40 - 10 = 30,
  // and 10 + 30 = 40.
  EXPECT_EQ(ExportSlice::fromJson(s.toJson()), s);
  EXPECT_EQ(s.toString(), "ExportSlice(id: s1, name: Hero, rect: Rect.fromLTRB(10.0, 20.0, 40.0, 60.0))");
  EXPECT_EQ(std::hash<ExportSlice>{}(s), std::hash<ExportSlice>{}(ExportSlice(s)));
}

TEST(SelectedExportSliceId, StartsEmptyAndPublishesOnlyChanges) {
  toolkit::ProviderContainer container;
  EXPECT_EQ(container.read(selectedExportSliceIdProvider), std::nullopt);
  int heard = 0;
  auto sub = container.listen(selectedExportSliceIdProvider, [&](const std::optional<std::string>&) { ++heard; });
  auto& n = container.notifier(selectedExportSliceIdProvider);
  n.select("s1");
  // Selecting the same id again must not reach the listener, so the count stays at 1.
  n.select("s1");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(container.read(selectedExportSliceIdProvider), "s1");
  n.select(std::nullopt);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(container.read(selectedExportSliceIdProvider), std::nullopt);
}

}  // namespace
}  // namespace kestrune
