/*
 * Exercises the LUT library over a real JSON store in the data folder the storage fixture
 * provides. A test typically puts a library.json and PNGs in place, builds a store and a library
 * over it, awaits the coroutines and then compares the list, the files and the log. The store is
 * declared before the library in each case, because the library keeps only a reference to it. A
 * second library over the same folder plays the part of a restart.
 */
#include "app/services/image/user_lut_library.h"

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"

namespace kestrune {
namespace {

using testing::await;
namespace fs = std::filesystem;

std::vector<std::uint8_t> lutFileBytes(const std::string& text) { return {text.begin(), text.end()}; }

class UserLutLibraryTest : public testing::StorageTest {
 protected:
  fs::path folder() const { return data() / "user_luts"; }
  fs::path file() const { return folder() / "library.json"; }
  // Uses the same folder and file names as folder() and file(), so what a test puts there is what
  // the store reads.
  static JsonFileStore makeStore() {
    return JsonFileStore("user_luts", "library.json", "kestrune_user_luts",
                         JsonFileStore::legacyJsonList("kestrune_user_luts", "luts"));
  }
  // Keeps the order of luts(), so comparisons also check which LUT comes first.
  std::vector<std::string> ids(const UserLutLibrary& library) const {
    std::vector<std::string> out;
    for (const UserLut& lut : library.luts()) out.push_back(lut.id);
    return out;
  }
};

// The cases mark the limits: 1 to 120 characters after "user_", taken from letters, digits, "-"
// and "_". 120 pass and 121 do not, and the prefix must be in lower case.
TEST_F(UserLutLibraryTest, UserLutIdsFollowTheirPattern) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"user_a", true},
      {"user_" + std::string(120, 'z'), true},
      {"user_Q-7_x", true},
      {"user_", false},
      {"user_" + std::string(121, 'z'), false},
      {"User_a", false},
      {"user_a.b", false},
      {"user_a b", false},
      {"warm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UserLutLibrary::isUserLut(c.id), c.valid) << c.id;
}

TEST_F(UserLutLibraryTest, LoadKeepsValidEntriesInFileOrderFirstOneWinning) {
  // Four of the six entries drop out: the second user_b repeats an id, "warm" is no user LUT id,
  // the name 3 is not a text, and the last element is not an object.
  put(file(), R"({"luts": [
      {"id": "user_b", "name": "Bee"},
      {"id": "user_a", "name": "Ay"},
      {"id": "user_b", "name": "Second bee"},
      {"id": "warm", "name": "Built in"},
      {"id": "user_c", "name": 3},
      "not an object"
    ]})");
  JsonFileStore store = makeStore();
  UserLutLibrary library(store);
  int told = 0;
  library.addListener([&] { ++told; });
  toolkit::SharedFuture<bool> first = library.load();
  toolkit::SharedFuture<bool> second = library.load();
  await(first.get());
  await(second.get());
  // Both load() calls share one run, so the listener hears once and not twice.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(ids(library), (std::vector<std::string>{"user_b", "user_a"}));
  EXPECT_EQ(library.find("user_b")->name, "Bee");
}

TEST_F(UserLutLibraryTest, LegacyPreferenceListIsImportedAndOtherValuesAreRefused) {
  toolkit::preferences().setString("kestrune_user_luts", R"([{"id": "user_old", "name": "Old"}])");
  {
    // The inner scope ends the first library and its store before the preference and the folder
    // change under them.
    JsonFileStore store = makeStore();
    UserLutLibrary library(store);
    await(library.load().get());
    EXPECT_EQ(ids(library), (std::vector<std::string>{"user_old"}));
  }
  toolkit::preferences().setString("kestrune_user_luts", R"({"id": "user_old"})");
  // Without the folder there is no library.json, so the second store turns to the preference
  // again, which now holds an object where a list is expected.
  fs::remove_all(folder());
  JsonFileStore store = makeStore();
  UserLutLibrary library(store);
  await(library.load().get());
  EXPECT_TRUE(library.luts().empty());
  EXPECT_TRUE(logged("kestrune_user_luts is not a list"));
}

TEST_F(UserLutLibraryTest, RestoredLutIsOnDiskListedFirstAndStillListedAfterARestart) {
  put(file(), R"({"luts": [{"id": "user_first", "name": "First"}]})");
  put(folder() / "user_first.png", "first-png");
  {
    JsonFileStore store = makeStore();
    UserLutLibrary library(store);
    int told = 0;
    library.addListener([&] { ++told; });
    // No load() comes first: the restore waits for one itself, which is why two notifications are
    // counted below.
    await(library.restoreFromBytes(lutFileBytes("new-png"), "user_new", "New"));
    EXPECT_EQ(told, 2);  // the load, then the restore
    EXPECT_EQ(ids(library), (std::vector<std::string>{"user_new", "user_first"}));
    EXPECT_EQ(get(folder() / "user_new.png"), "new-png");
    EXPECT_EQ(await(library.bytesFor("user_new")), lutFileBytes("new-png"));
    EXPECT_EQ(await(library.fileForId("user_first")), folder() / "user_first.png");
  }
  JsonFileStore store = makeStore();
  UserLutLibrary restarted(store);
  // Nothing is shared with the first library but the disk, so the new entry can only come from the
  // saved file.
  await(restarted.load().get());
  EXPECT_EQ(ids(restarted), (std::vector<std::string>{"user_new", "user_first"}));
  EXPECT_EQ(restarted.find("user_new")->name, "New");
}

TEST_F(UserLutLibraryTest, RestoringAListedIdKeepsItsNameAndItsPng) {
  put(file(), R"({"luts": [{"id": "user_kept", "name": "Mine"}]})");
  put(folder() / "user_kept.png", "mine");
  JsonFileStore store = makeStore();
  UserLutLibrary library(store);
  // Both halves of the restore are skipped here: the PNG exists, so it is not written, and the id
  // is listed, so the method returns before inserting.
  await(library.restoreFromBytes(lutFileBytes("theirs"), "user_kept", "Theirs"));
  ASSERT_EQ(library.luts().size(), 1u);
  EXPECT_EQ(library.luts()[0].name, "Mine");
  EXPECT_EQ(get(folder() / "user_kept.png"), "mine");
}

TEST_F(UserLutLibraryTest, InvalidIdFailsThatRestoreOnly) {
  JsonFileStore store = makeStore();
  UserLutLibrary library(store);
  // Caught by hand so that the message, with the id quoted in it, can be compared as well as the
  // type.
  try {
    await(library.restoreFromBytes(lutFileBytes("x"), "user_../evil", "Evil"));
    FAIL() << "an invalid id was restored";
  } catch (const InvalidUserLutIdError& e) {
    EXPECT_STREQ(e.what(), "Invalid user LUT id: \"user_../evil\"");
  }
  EXPECT_FALSE(fs::exists(folder() / "user_../evil.png"));
  // The refused restore threw before changing any state, so the same library still takes a valid
  // one.
  await(library.restoreFromBytes(lutFileBytes("ok"), "user_ok", "Ok"));
  EXPECT_EQ(ids(library), (std::vector<std::string>{"user_ok"}));
}

TEST_F(UserLutLibraryTest, FilesThatAreNotListedOrMissingAreAbsent) {
  put(file(), R"({"luts": [{"id": "user_gone", "name": "Gone"}]})");
  // Three ways to be absent: user_stray has a file but no entry, user_gone has an entry but no
  // file, and "warm" fails the id pattern.
  put(folder() / "user_stray.png", "stray");
  JsonFileStore store = makeStore();
  UserLutLibrary library(store);
  await(library.load().get());
  EXPECT_EQ(await(library.fileForId("user_stray")), std::nullopt);
  EXPECT_EQ(await(library.fileForId("user_gone")), std::nullopt);
  EXPECT_EQ(await(library.bytesFor("user_gone")), std::nullopt);
  EXPECT_EQ(await(library.fileForId("warm")), std::nullopt);
}

TEST_F(UserLutLibraryTest, FailedSaveIsReportedAndLeavesTheListAsItWas) {
  put(file(), R"({"luts": [{"id": "user_first", "name": "First"}]})");
  JsonFileStore store = makeStore();
  UserLutLibrary library(store);
  // Loaded while the file can still be read; the list expected at the end depends on it.
  await(library.load().get());
  // A folder where the file's new copy must go: the rename of the save cannot land.
  fs::remove(file());
  // This turns library.json into a directory with something in it, which a file cannot be renamed
  // over.
  fs::create_directories(file() / "blocked");
  EXPECT_ANY_THROW(await(library.restoreFromBytes(lutFileBytes("png"), "user_new", "New")));
  EXPECT_TRUE(logged("could not save the LUT library: "));
  EXPECT_EQ(ids(library), (std::vector<std::string>{"user_first"}));
  // The PNG was written before the save was tried, and the rollback touches only the list.
  EXPECT_EQ(get(folder() / "user_new.png"), "png");
}

}  // namespace
}  // namespace kestrune
