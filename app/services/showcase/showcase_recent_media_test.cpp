// Recent screen media and icons with a real JSON store in a temporary data folder: the list
// rule, the lenient reader, paths added while the file is still being read, and saves.
#include <gtest/gtest.h>

#include <QCoroTimer>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/services/showcase/showcase_recent_media.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using testing::await;
using Paths = std::vector<std::string>;
namespace fs = std::filesystem;

// One row of the list rule: the starting list, the path added and the list expected back.
struct WithCase {
  const char* name;
  Paths list;
  std::string path;
  Paths expect;
};

class ShowcaseRecentWith : public ::testing::TestWithParam<WithCase> {};

// Order matters in the comparison, so a path moved to the wrong place fails as surely as a missing
// one.
TEST_P(ShowcaseRecentWith, PutsThePathFirstWithoutDuplicatesAtMostEight) {
  EXPECT_EQ(showcaseRecentWith(GetParam().list, GetParam().path), GetParam().expect);
}

// The rows cover an empty start, overflow at the ninth path, a duplicate that moves without
// shortening the list, and an empty path. The name field becomes the test's suffix, so it may hold
// only letters and digits and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseRecentWith,
    ::testing::Values(WithCase{"IntoEmpty", {}, "a", {"a"}},
                      WithCase{"NinthDropsTheOldest",
                               {"8", "7", "6", "5", "4", "3", "2", "1"},
                               "9",
                               {"9", "8", "7", "6", "5", "4", "3", "2"}},
                      WithCase{"ThirdMovesToTheFront", {"c", "b", "a", "z"}, "a", {"a", "c", "b", "z"}},
                      WithCase{"EmptyPathChangesNothing", {"b", "a"}, "", {"b", "a"}}),
    [](const ::testing::TestParamInfo<WithCase>& info) { return std::string(info.param.name); });

TEST(ShowcaseRecentMediaJson, ReadsLenientlyAndWritesBothLists) {
  // The empty text and the number are dropped while "/a.png" survives; "icons" is a text, not an
  // array, and gives an empty list.
  const auto read = ShowcaseRecentMedia::fromJson(
      toolkit::parseJsonText<nlohmann::json>(R"({"screen": ["/a.png", "", 3], "icons": "x"})"));
  EXPECT_EQ(read.screen, Paths{"/a.png"});
  EXPECT_TRUE(read.icons.empty());
  // No cut while reading.
  Paths ten;
  for (int i = 0; i < 10; ++i) ten.push_back("/p" + std::to_string(i));
  EXPECT_EQ(ShowcaseRecentMedia::fromJson({{"screen", ten}}).screen.size(), 10u);
  // The literal becomes a JSON string, which the reader turns into two empty lists instead of
  // throwing.
  EXPECT_EQ(ShowcaseRecentMedia::fromJson("not an object"), ShowcaseRecentMedia{});
  const ShowcaseRecentMedia media{{"/s.mp4"}, {"/i.png"}};
  EXPECT_EQ(media.toJson(), (nlohmann::json{{"screen", {"/s.mp4"}}, {"icons", {"/i.png"}}}));
  // Replacing the icons must leave the screen list untouched.
  EXPECT_EQ(media.withList(ShowcaseRecentKind::icon, {"/j.png"}), (ShowcaseRecentMedia{{"/s.mp4"}, {"/j.png"}}));
}

class ShowcaseRecentMediaStore : public testing::StorageTest {
 public:
  fs::path file() const { return data() / "showcase" / "recent_media.json"; }
  // Reads the file itself rather than the notifier, so a save that never reached the disk shows
  // up.
  nlohmann::json stored() const { return toolkit::parseJsonText<nlohmann::json>(get(file())); }
};

// Merging goes oldest first: "/first.png" goes in front of the three stored paths, then
// "/second.png" moves from last place to the front, leaving four entries and no duplicate.
TEST_F(ShowcaseRecentMediaStore, PathsAddedWhileTheFileIsReadComeFirstAndTheStoredOnesAreKept) {
  put(file(), R"({"screen": ["/stored1.png", "/stored2.mp4", "/second.png"], "icons": ["/icon.png"]})");
  // The data folder answers slowly, so the load is still running while paths are added.
  AppDataDirectory::setResolveDelayForTesting(
      []() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(80)); });
  // Created after the delay is set, because the notifier's constructor starts reading at once.
  JsonFileStore store("showcase", "recent_media.json");
  ShowcaseRecentMediaNotifier notifier(store);
  // The read is still held back here, so none of the stored paths may show yet.
  EXPECT_EQ(notifier.state(), ShowcaseRecentMedia{});
  notifier.add(ShowcaseRecentKind::screen, "/first.png");
  notifier.add(ShowcaseRecentKind::screen, "/second.png");
  // An empty path must neither change the list nor appear in the file.
  notifier.add(ShowcaseRecentKind::screen, "");
  EXPECT_EQ(notifier.state().screen, (Paths{"/second.png", "/first.png"}));
  await(notifier.idle());
  const ShowcaseRecentMedia expected{{"/second.png", "/first.png", "/stored1.png", "/stored2.mp4"}, {"/icon.png"}};
  EXPECT_EQ(notifier.state(), expected);
  // The file holds the merged lists, not the state from before the load.
  EXPECT_EQ(stored(), expected.toJson());
}

TEST_F(ShowcaseRecentMediaStore, AddingAnIconKeepsTheScreenListAndWritesBoth) {
  put(file(), R"({"screen": ["/s.png"], "icons": []})");
  JsonFileStore store("showcase", "recent_media.json");
  ShowcaseRecentMediaNotifier notifier(store);
  // Lets the load finish first, so this test covers an add on top of loaded lists rather than the
  // merge.
  await(notifier.idle());
  notifier.add(ShowcaseRecentKind::icon, "/icon.png");
  await(notifier.idle());
  // The screen path was only read, never added, yet it must survive the rewrite of the whole file.
  EXPECT_EQ(stored(), (nlohmann::json{{"screen", {"/s.png"}}, {"icons", {"/icon.png"}}}));
  // A later notifier (the next run) starts from the file.
  ShowcaseRecentMediaNotifier next(store);
  await(next.idle());
  EXPECT_EQ(next.state(), (ShowcaseRecentMedia{{"/s.png"}, {"/icon.png"}}));
}

// No file is put in place first, so the load has nothing to merge and the first save has to create
// it.
TEST_F(ShowcaseRecentMediaStore, AMissingFileGivesEmptyListsAndAnAddCreatesIt) {
  JsonFileStore store("showcase", "recent_media.json");
  ShowcaseRecentMediaNotifier notifier(store);
  await(notifier.idle());
  EXPECT_EQ(notifier.state(), ShowcaseRecentMedia{});
  notifier.add(ShowcaseRecentKind::screen, "/clip.mov");
  await(notifier.idle());
  // The untouched list is written as an empty array, not left out.
  EXPECT_EQ(stored(), (nlohmann::json{{"screen", {"/clip.mov"}}, {"icons", nlohmann::json::array()}}));
}

TEST_F(ShowcaseRecentMediaStore, ADamagedFileGivesEmptyListsAndARefusedSaveIsLogged) {
  // An unclosed array, which no JSON parser accepts.
  put(file(), "[1, 2");
  JsonFileStore store("showcase", "recent_media.json");
  ShowcaseRecentMediaNotifier notifier(store);
  await(notifier.idle());
  EXPECT_EQ(notifier.state(), ShowcaseRecentMedia{});
  notifier.add(ShowcaseRecentKind::screen, "/clip.mov");
  // The refused write must not surface here: _save() catches it, so waiting still completes.
  await(notifier.idle());
  // The path stays in memory although it could not be written.
  EXPECT_EQ(notifier.state().screen, Paths{"/clip.mov"});
  // The store keeps a damaged file it could not settle; the notifier only logs.
  EXPECT_TRUE(logged("could not save showcase recent media: "));
  EXPECT_EQ(get(file()), "[1, 2");
}

}  // namespace
}  // namespace kestrune
