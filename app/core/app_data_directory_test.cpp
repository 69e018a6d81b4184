/*
 * Checks the choice of data folder, the switch to the fallback and the restore, against real
 * files. data() is the normal folder and fallbackDir() the one beside it; a test makes a folder
 * unusable by putting a plain file in its place. The switch lasts beyond a single call, so tests
 * that need the fallback in use run DataFolderCheck first and then look at what resolve, the
 * stores or the restore do.
 */
#include "app/core/app_data_directory.h"

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"

namespace kestrune {
namespace {

using testing::await;
using testing::StorageTest;
namespace fs = std::filesystem;

using Clock = fs::file_time_type::clock;

class DataFolderTest : public StorageTest {
 protected:
  // The normal folder cannot be made: a file sits where it belongs.
  void blockPrimary() {
    // The folder has to go first, since a file cannot be written at a path that a folder occupies.
    fs::remove_all(data());
    put(data(), "not a folder");
  }
  // Sets the modification time outright, so which file counts as newer does not depend on how fast
  // the test writes them.
  static void age(const fs::path& file, int secondsAgo) {
    fs::last_write_time(file, Clock::now() - std::chrono::seconds(secondsAgo));
  }
};

TEST_F(DataFolderTest, ResolvesThePrimaryFolderAndTheFallbackLivesBesideIt) {
  EXPECT_EQ(await(AppDataDirectory::resolve()), data());
  EXPECT_EQ(AppDataDirectory::fallback(), fallbackDir());
  // Not under the cache folder, which cleaners purge.
  const fs::path cache = toolkit::platformFolders().cache();
  // rfind with position 0 returns 0 only if the string starts with the cache path, so this is a
  // "does not start with" test.
  EXPECT_NE(AppDataDirectory::fallback().string().rfind(cache.string(), 0), 0u);
  EXPECT_EQ(AppDataDirectory::fallback().filename(), "app_data");
}

TEST_F(DataFolderTest, CheckPassesOnAWritableFolder) {
  EXPECT_FALSE(await(DataFolderCheck::run()).has_value());
  EXPECT_FALSE(DataFolderCheck::problem().has_value());
  EXPECT_FALSE(AppDataDirectory::usingFallback());
  // The check cleans up after itself: its probe file must not stay among the user's data.
  EXPECT_FALSE(fs::exists(data() / ".kestrune_write_probe"));
}

TEST_F(DataFolderTest, CheckSwitchesToAWritableFallback) {
  blockPrimary();
  std::optional<DataFolderProblem> heard;
  DataFolderCheck::addListener([&](const auto& p) { heard = p; });
  const auto problem = await(DataFolderCheck::run());
  ASSERT_TRUE(problem.has_value());
  // The folder itself is named, not the probe file inside it.
  EXPECT_EQ(problem->folder, data().string());
  EXPECT_FALSE(problem->reason.empty());
  EXPECT_EQ(problem->fallbackPath, fallbackDir().string());
  ASSERT_TRUE(problem->parentMode.has_value());
  // Three characters each for owner, group and others.
  EXPECT_EQ(problem->parentMode->size(), 9u);
  EXPECT_EQ(problem->toString(), "DataFolderProblem: " + problem->reason + "; parent " +
                                     *problem->parentMode + "; fallback in use");
  EXPECT_EQ(heard, problem);
  EXPECT_TRUE(AppDataDirectory::usingFallback());
  EXPECT_EQ(await(AppDataDirectory::resolve()), fallbackDir());
  EXPECT_TRUE(logged("DataFolderCheck: " + data().string() + " unusable - "));

  // Stores now live in the fallback folder.
  JsonFileStore store("lib", "library.json");
  // The read comes first on purpose: a store whose read did not resolve refuses to write, as the
  // next test shows.
  ASSERT_TRUE(await(store.read()).resolved);
  await(store.write(nlohmann::json{{"a", 1}}));
  EXPECT_EQ(get(fallbackDir() / "lib" / "library.json"), R"({"a":1})");
}

TEST_F(DataFolderTest, AStoreThatCannotReachTheFolderShowsLegacyDataAndRefusesWrites) {
  blockPrimary();
  // The fallback must still be usable at this point, so that the check switches to it. Blocking
  // both folders beforehand would leave the flag unset and test another path.
  ASSERT_TRUE(await(DataFolderCheck::run()).has_value());
  // Now the fallback goes too: a file where its folder must be.
  fs::remove_all(fallbackDir().parent_path());
  // With a file as its parent the fallback folder cannot be created, so resolve fails although the
  // switch has been made.
  put(fallbackDir().parent_path(), "in the way");
  prefs_->setString("k", R"({"legacy":true})");
  JsonFileStore store("lib", "library.json", "k");
  const auto read = await(store.read());
  EXPECT_FALSE(read.resolved);
  EXPECT_TRUE(read.fromLegacy);
  EXPECT_EQ(read.json, (nlohmann::json{{"legacy", true}}));
  EXPECT_TRUE(logged("library.json: cannot reach Application Support ("));
  EXPECT_THROW(await(store.write(nlohmann::json::object())), JsonStoreNotReadError);
}

// Built by hand, with no folder involved: an empty parentMode prints as "unknown" and an empty
// fallbackPath as "refused too".
TEST_F(DataFolderTest, ProblemTextWhenTheFallbackIsRefusedToo) {
  DataFolderProblem p{"/x", "Permission denied", std::nullopt, std::nullopt};
  EXPECT_EQ(p.toString(), "DataFolderProblem: Permission denied; parent unknown; fallback refused too");
}

// Covers the four outcomes at once: no counterpart, fallback newer, fallback older, and equal
// times.
TEST_F(DataFolderTest, RestoreMovesFilesHomeAndSetsConflictsAside) {
  put(fallbackDir() / "lib" / "only.json", "fallback only");
  put(fallbackDir() / "lib" / "newer.json", "fallback newer");
  put(data() / "lib" / "newer.json", "normal older");
  age(data() / "lib" / "newer.json", 100);
  put(fallbackDir() / "lib" / "older.json", "fallback older");
  put(data() / "lib" / "older.json", "normal newer");
  age(fallbackDir() / "lib" / "older.json", 100);
  put(fallbackDir() / "same.json", "fallback same");
  put(data() / "same.json", "normal same");
  // Copies the exact time over to force a tie, which the file in the normal folder wins.
  fs::last_write_time(fallbackDir() / "same.json", fs::last_write_time(data() / "same.json"));

  const auto result = await(restoreFallbackData());
  // Conflicts are part of the moved count: one plain move and three conflicts make 4, not 1.
  EXPECT_EQ(result.moved, 4);
  EXPECT_EQ(result.conflicts, 3);
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(get(data() / "lib" / "only.json"), "fallback only");
  EXPECT_EQ(get(data() / "lib" / "newer.json"), "fallback newer");
  EXPECT_EQ(get(data() / "lib" / "newer.json.before-restore"), "normal older");
  EXPECT_EQ(get(data() / "lib" / "older.json"), "normal newer");
  EXPECT_EQ(get(data() / "lib" / "older.json.before-restore"), "fallback older");
  EXPECT_EQ(get(data() / "same.json"), "normal same");
  EXPECT_EQ(get(data() / "same.json.before-restore"), "fallback same");
  EXPECT_FALSE(fs::exists(fallbackDir()));
  EXPECT_TRUE(logged("restoreFallbackData: moved 4, conflicts 3, failed 0"));
}

TEST_F(DataFolderTest, RestoreKeepsAnEarlierSetAsideCopy) {
  put(data() / "a.json.before-restore", "first restore");
  put(data() / "a.json", "normal");
  put(fallbackDir() / "a.json", "fallback");
  // Makes the normal file the newer one, so the fallback copy is the one to be set aside. Its
  // first choice of name is taken, hence the ending .2 below.
  age(fallbackDir() / "a.json", 100);
  const auto result = await(restoreFallbackData());
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(get(data() / "a.json"), "normal");
  EXPECT_EQ(get(data() / "a.json.before-restore"), "first restore");
  EXPECT_EQ(get(data() / "a.json.before-restore.2"), "fallback");
}

TEST_F(DataFolderTest, RestoreOfEmptyFoldersMovesNothingAndDeletesTheTree) {
  // The fallback is not empty here, as it holds folders, so the restore goes on past its early
  // exit, finds no files to move and then deletes the tree.
  fs::create_directories(fallbackDir() / "a" / "b");
  fs::create_directories(fallbackDir() / "c");
  const auto result = await(restoreFallbackData());
  EXPECT_EQ(result.moved, 0);
  EXPECT_FALSE(fs::exists(fallbackDir()));
  // Empty folders are not created again in the normal folder.
  EXPECT_FALSE(fs::exists(data() / "a"));
}

TEST_F(DataFolderTest, RestoreLeavesTheFallbackWhenTheNormalFolderIsUnwritable) {
  put(fallbackDir() / "x.json", "kept");
  // Blocking the normal folder does not touch the fallback, which lies beside it and not inside.
  // The restore then stops at its write probe.
  blockPrimary();
  const auto result = await(restoreFallbackData());
  EXPECT_EQ(result.moved, 0);
  EXPECT_EQ(get(fallbackDir() / "x.json"), "kept");
}

TEST_F(DataFolderTest, RestoreDoesNothingWhileUsingTheFallback) {
  blockPrimary();
  // This run of the check sets the flag that makes the restore return at once.
  ASSERT_TRUE(await(DataFolderCheck::run()).has_value());
  put(fallbackDir() / "x.json", "kept");
  await(restoreFallbackData());
  EXPECT_EQ(get(fallbackDir() / "x.json"), "kept");
}

TEST_F(DataFolderTest, RestoreWithAFailureKeepsTheFallbackForTheNextRun) {
  put(fallbackDir() / "ok.json", "moves");
  put(fallbackDir() / "sub" / "blocked.json", "stays");
  // The file "sub" stops create_directories for sub/blocked.json only. The failure is counted and
  // the loop goes on, so ok.json still moves, whichever of the two comes first.
  put(data() / "sub", "a file where a folder must go");
  const auto result = await(restoreFallbackData());
  EXPECT_EQ(result.moved, 1);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(get(fallbackDir() / "sub" / "blocked.json"), "stays");
  EXPECT_TRUE(logged("restoreFallbackData: could not move sub/blocked.json - "));
}

}  // namespace
}  // namespace kestrune
