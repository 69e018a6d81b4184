/*
 * Tests the gradient library against real files in a test data folder, and the entry reader
 * against a table of JSON values. The notifier tests usually prepare the file, build a store and a
 * notifier on it, change the list, then wait on loaded() or saved() before checking memory and
 * disk. Those waits matter because loading and saving run as coroutines, so the file may lag
 * behind state().
 */
#include "app/state/gradient_library_state.h"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "toolkit/async/timers.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::await;
namespace fs = std::filesystem;

// Angle, centre and radius differ from the values add() sets, so a test can tell that they were
// replaced. The second stop is fixed and the first one varies, which makes gradients
// distinguishable.
GradientFill twoStops(std::uint32_t first, GradientType type = GradientType::linear) {
  return GradientFill(type, {{Color::fromArgb(first), 0}, {Color::fromArgb(0xFF0000FF), 1}}, 0.3, FillPoint{0.2, 0.7},
                      0.9);
}

class GradientLibraryTest : public testing::StorageTest {
 protected:
  fs::path file() const { return data() / "gradients" / "library.json"; }
  // Parses the file afresh on each call, so call it again after every awaited save.
  json onDisk() const { return toolkit::parseJsonText<json>(get(file())); }
};

TEST_F(GradientLibraryTest, AddKeepsOnlyTheStopsAndTheFileFollowsAddAndRemove) {
  // The notifier keeps a reference to the store, so the store is declared first and destroyed
  // last.
  JsonFileStore store("gradients", "library.json");
  GradientLibraryNotifier n(&store);
  // Radial on purpose: the entry must come out linear, with only the stops carried over.
  const std::string a = n.add(twoStops(0xFFFF0000, GradientType::radial));
  const std::string b = n.add(twoStops(0xFF00FF00));
  ASSERT_EQ(n.state().size(), 2u);
  const GradientFill& g = n.state()[0].gradient;
  EXPECT_EQ(g.type, GradientType::linear);
  EXPECT_DOUBLE_EQ(g.angle, std::numbers::pi / 2);
  EXPECT_EQ(g.center, (FillPoint{0.5, 0.5}));
  EXPECT_DOUBLE_EQ(g.radius, 0.5);
  EXPECT_EQ(g.stops, twoStops(0xFFFF0000).stops);
  EXPECT_EQ(n.state()[0].name, "Gradient 1");
  EXPECT_EQ(n.state()[1].name, "Gradient 2");
  EXPECT_FALSE(n.state()[0].ramp);
  // The file is checked only once both saves have finished.
  await(n.saved());
  json disk = onDisk();
  EXPECT_EQ(disk["version"], 1);
  ASSERT_EQ(disk["gradients"].size(), 2u);
  EXPECT_EQ(disk["gradients"][0]["id"], a);
  EXPECT_EQ(disk["gradients"][1]["name"], "Gradient 2");
  EXPECT_EQ(disk["gradients"][0]["gradient"]["gradientType"], "linear");
  // Entry b is left alone in the list, and still is after the second call, which matches no id.
  n.remove(a);
  n.remove("grad_none");  // changes nothing, still saves
  await(n.saved());
  disk = onDisk();
  ASSERT_EQ(disk["gradients"].size(), 1u);
  EXPECT_EQ(disk["gradients"][0]["id"], b);
  // A later run reads it back.
  JsonFileStore again("gradients", "library.json");
  GradientLibraryNotifier m(&again);
  await(m.loaded());
  ASSERT_EQ(m.state().size(), 1u);
  // Compares id, name, gradient and ramp at once, so the whole entry must survive the trip through
  // the file.
  EXPECT_EQ(m.state()[0], n.state()[0]);
}

TEST_F(GradientLibraryTest, QuickAddsGetDistinctIdsAndNamesCountTheEntries) {
  JsonFileStore store("gradients", "library.json");
  GradientLibraryNotifier n(&store);
  std::set<std::string> ids;
  // The adds run back to back, so the clock part may repeat and the counter has to keep the ids
  // apart.
  for (int i = 0; i < 5; ++i) ids.insert(n.add(twoStops(0xFF000000u | i)));
  EXPECT_EQ(ids.size(), 5u);
  for (const auto& id : ids) EXPECT_EQ(id.rfind("grad_", 0), 0u) << id;
  // The counter starts at 0, so the fifth add ends in "_4".
  EXPECT_EQ(n.state().back().id.substr(n.state().back().id.rfind('_')), "_4");
  // Named by the count, even when that name is taken.
  n.remove(n.state()[0].id);
  // Four entries remain, "Gradient 2" to "Gradient 5", so the new one is named from 4 + 1 and
  // repeats the last name.
  n.add(twoStops(0xFFABCDEF));
  EXPECT_EQ(n.state().back().name, "Gradient 5");
  EXPECT_EQ(n.state()[3].name, "Gradient 5");
  await(n.saved());
}

TEST_F(GradientLibraryTest, AnAddBeforeTheLoadFollowsTheStoredEntriesOnDiskToo) {
  const ordered_json stored = {{"version", 1},
                               {"gradients", {GradientLibraryEntry{"grad_1_0", "Sunset", twoStops(0xFFFF8800), {}}.toJson()}}};
  // The file must exist before the notifier is built, because its constructor starts the read.
  put(file(), stored.dump());
  // The data folder takes a moment to resolve, so the read is still under way at the add.
  AppDataDirectory::setResolveDelayForTesting([] { return toolkit::delay(std::chrono::milliseconds(30)); });
  JsonFileStore store("gradients", "library.json");
  GradientLibraryNotifier n(&store);
  const std::string added = n.add(twoStops(0xFF112233));
  // One entry shows that the load has not finished; otherwise the stored one would be here as
  // well.
  EXPECT_EQ(n.state().size(), 1u);
  await(n.loaded());
  // Cleared before the next ASSERT, which could leave the test early and keep the delay set for
  // others.
  AppDataDirectory::setResolveDelayForTesting(nullptr);
  ASSERT_EQ(n.state().size(), 2u);
  EXPECT_EQ(n.state()[0].name, "Sunset");
  EXPECT_EQ(n.state()[1].id, added);
  // The save waited for the load, so the file must hold the merged list rather than just the added
  // entry.
  await(n.saved());
  const json disk = onDisk();
  ASSERT_EQ(disk["gradients"].size(), 2u);
  EXPECT_EQ(disk["gradients"][0]["name"], "Sunset");
  EXPECT_EQ(disk["gradients"][1]["id"], added);
}

TEST_F(GradientLibraryTest, ADamagedFileIsNeverOverwritten) {
  put(file(), "{\"gradients\": [");
  // The backup is damaged too, so neither copy parses.
  put(data() / "gradients" / "library.json.bak", "not json either");
  JsonFileStore store("gradients", "library.json");
  GradientLibraryNotifier n(&store);
  n.add(twoStops(0xFF445566));
  // The load completes even though nothing could be read, and the added entry stays in the list.
  await(n.loaded());
  await(n.saved());
  EXPECT_EQ(n.state().size(), 1u);  // in memory only
  EXPECT_EQ(get(file()), "{\"gradients\": [");
  // This text comes from the catch in save(), which shows that the write was tried and refused.
  EXPECT_TRUE(logged("gradient library save failed: "));
}

TEST(GradientLibraryEntry, FromJsonTable) {
  const ordered_json good = twoStops(0xFF123456).toJson();
  // A gradient fill that passes the type check and fails on the stop count.
  const ordered_json oneStop = GradientFill(GradientType::linear, {{Color::fromArgb(0xFF000000), 0}}).toJson();
  // A valid fill of another kind, so it is the cast to a gradient that refuses it.
  const ordered_json solid = SolidFill(Color::fromArgb(0xFF00FF00)).toJson();
  struct Case {
    const char* what;
    ordered_json value;
    std::optional<std::string> name;  // none: no entry
  };
  const Case cases[] = {
      {"whole", {{"id", "g1"}, {"name", "  Dusk "}, {"gradient", good}}, "Dusk"},
      {"blank name", {{"id", "g1"}, {"name", "   "}, {"gradient", good}}, "Gradient"},
      {"no name", {{"id", "g1"}, {"gradient", good}}, "Gradient"},
      {"name not text", {{"id", "g1"}, {"name", 7}, {"gradient", good}}, "Gradient"},
      {"unreadable ramp", {{"id", "g1"}, {"gradient", good}, {"ramp", "x"}}, "Gradient"},
      {"solid", {{"id", "g1"}, {"gradient", solid}}, std::nullopt},
      {"one stop", {{"id", "g1"}, {"gradient", oneStop}}, std::nullopt},
      {"id not text", {{"id", 3}, {"gradient", good}}, std::nullopt},
      {"no gradient", {{"id", "g1"}}, std::nullopt},
      {"bad gradient", {{"id", "g1"}, {"gradient", {{"gradientType", "spiral"}}}}, std::nullopt},
      {"not an object", ordered_json::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entry = GradientLibraryEntry::fromJson(c.value);
    // Stops the test on a mismatch, so the name is dereferenced below only when the case has one.
    ASSERT_EQ(entry.has_value(), c.name.has_value());
    if (entry) {
      EXPECT_EQ(entry->name, *c.name);
    }
  }
  // The table has no readable ramp, so a full round trip covers that field.
  const GradientLibraryEntry withRamp{"g2", "Ramp", twoStops(0xFF000000), GradientRamp::defaultRamp()};
  EXPECT_EQ(GradientLibraryEntry::fromJson(withRamp.toJson()), withRamp);
}

TEST_F(GradientLibraryTest, LoadSkipsUnreadableEntriesAndKeepsDuplicateIds) {
  ordered_json list = ordered_json::array();
  list.push_back(GradientLibraryEntry{"same", "One", twoStops(0xFF000001), {}}.toJson());
  // The bad entry sits between two good ones, so the load must carry on past it to reach "Two".
  list.push_back({{"id", "bad"}, {"gradient", SolidFill(Color::fromArgb(0xFF00FF00)).toJson()}});
  list.push_back(GradientLibraryEntry{"same", "Two", twoStops(0xFF000002), {}}.toJson());
  put(file(), ordered_json({{"version", 1}, {"gradients", list}}).dump());
  JsonFileStore store("gradients", "library.json");
  GradientLibraryNotifier n(&store);
  await(n.loaded());
  // Both entries with the id "same" stay, in file order, since ids are compared only against
  // entries added during the load.
  ASSERT_EQ(n.state().size(), 2u);
  EXPECT_EQ(n.state()[0].name, "One");
  EXPECT_EQ(n.state()[1].name, "Two");
}

}  // namespace
}  // namespace kestrune
