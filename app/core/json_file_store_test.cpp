/*
 * Runs the JSON store against real files and preferences under a test data folder, checking both
 * what a call answers and what is left on disk. The usual path is to put copies in place, read,
 * then write or clear, because a read must resolve before the store may change anything. Log lines
 * and the refusal listener show which branch a read took. That listener is static, shared by the
 * stores of the process, so tests that set it unset it again. Tests make their own store objects,
 * except for the known stores, which live as long as the process.
 */
#include "app/core/json_file_store.h"

#include <QCoroTimer>

#include <unistd.h>

#include "app/core/json_read.h"
#include "app/core/storage_test_support.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/bound_by_permissions.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::StorageTest;
using testing::await;
namespace fs = std::filesystem;

// The two paths must match a store built with folder "lib" and file name "library.json"; a test
// that names its store otherwise has to spell out its own paths.
class JsonFileStoreTest : public StorageTest {
 protected:
  fs::path main() const { return data() / "lib" / "library.json"; }
  fs::path backup() const { return data() / "lib" / "library.json.bak"; }
};

TEST_F(JsonFileStoreTest, WriteBeforeReadFailsAndLeavesDiskUntouched) {
  put(main(), R"({"v":1})");
  JsonFileStore store("lib", "library.json");
  EXPECT_THROW(await(store.write(json{{"v", 2}})), JsonStoreNotReadError);
  EXPECT_TRUE(logged("library.json: not read yet - refusing to overwrite what is on disk"));
  EXPECT_EQ(get(main()), R"({"v":1})");
  // A backup here would mean that the main copy had already been moved aside before the refusal.
  EXPECT_FALSE(fs::exists(backup()));

  const auto read = await(store.read());
  EXPECT_TRUE(read.resolved);
  EXPECT_FALSE(read.fromLegacy);
  EXPECT_EQ(read.json, (json{{"v", 1}}));
  // The same object that refused now accepts, since the read in between settled it. The replaced
  // text becomes the backup: main goes from v 1 to v 2 and ".bak" holds v 1.
  await(store.write(json{{"v", 2}}));
  EXPECT_EQ(get(main()), R"({"v":2})");
  EXPECT_EQ(get(backup()), R"({"v":1})");
}

TEST_F(JsonFileStoreTest, DamagedMainReadsBackupAndNeverOverwritesIt) {
  // Four kinds of damage: valid JSON that is not an object, white space alone, a truncated object
  // and an empty file. An existing empty file counts as damaged, not as absent, so the backup is
  // still consulted.
  for (const std::string damaged : {"[1, 2]", "  \n\t ", "{\"v\":", ""}) {
    SCOPED_TRACE(damaged);
    put(main(), damaged);
    put(backup(), R"({"v":"good"})");
    JsonFileStore store("lib", "library.json");
    const auto read = await(store.read());
    ASSERT_TRUE(read.resolved);
    EXPECT_EQ(read.json, (json{{"v", "good"}}));
    EXPECT_TRUE(logged("is unreadable - trying the next copy"));
    await(store.write(json{{"v", "new"}}));
    EXPECT_EQ(get(main()), R"({"v":"new"})");
    // The damaged main copy must not replace the only good copy.
    EXPECT_EQ(get(backup()), R"({"v":"good"})");
  }
}

// "[]" parses but is not an object, so the backup is as unusable as the main copy. With nothing
// readable the store stays unresolved, and both write and clear are refused, which leaves the two
// texts for a person to recover.
TEST_F(JsonFileStoreTest, BothCopiesDamagedRefusesWritesAndClears) {
  put(main(), "not json");
  put(backup(), "[]");
  JsonFileStore store("lib", "library.json");
  const auto read = await(store.read());
  EXPECT_FALSE(read.resolved);
  EXPECT_FALSE(read.json.has_value());
  EXPECT_FALSE(read.fromLegacy);
  EXPECT_TRUE(logged("library.json: every copy is unreadable - leaving them untouched"));
  EXPECT_THROW(await(store.write(json::object())), JsonStoreNotReadError);
  EXPECT_THROW(await(store.clear()), JsonStoreNotReadError);
  EXPECT_EQ(get(main()), "not json");
  EXPECT_EQ(get(backup()), "[]");
}

// A folder that cannot be looked into may hold data: the store must neither import the legacy
// preference over it nor write. A link to itself fails every look-up, even for root.
TEST_F(JsonFileStoreTest, AFolderThatCannotBeReadIsNotAnEmptyOne) {
  fs::create_directories(data());
  // The link's target is relative, so "lib" leads back to the link itself and a look-up ends in an
  // error instead of "not found". That difference is what the store has to notice.
  fs::create_directory_symlink("lib", data() / "lib");
  // This preference would import without trouble, so fromLegacy staying false below proves that
  // the failed look-up was not taken for a missing file.
  prefs_->setString("legacy_key", R"({"a":1})");
  JsonFileStore store("lib", "library.json", "legacy_key");
  const auto read = await(store.read());
  EXPECT_FALSE(read.resolved);
  EXPECT_FALSE(read.fromLegacy);
  EXPECT_FALSE(read.json.has_value());
  EXPECT_TRUE(logged("library.json: " + main().string() + ": Too many levels of symbolic links"));
  EXPECT_TRUE(logged("library.json: every copy is unreadable - leaving them untouched"));
  EXPECT_THROW(await(store.write(json{{"a", 2}})), JsonStoreNotReadError);
  EXPECT_THROW(await(store.clear()), JsonStoreNotReadError);
  EXPECT_TRUE(prefs_->containsKey("legacy_key"));

  // Once the folder can be read again, a later read settles the store.
  fs::remove(data() / "lib");
  put(main(), R"({"a":3})");
  // Reads through the same object as before: an unresolved read is not final, and no new store is
  // needed to recover.
  const auto again = await(store.read());
  EXPECT_TRUE(again.resolved);
  EXPECT_EQ(again.json, (json{{"a", 3}}));
}

// Text of an object whose one value nests `levels` arrays deep.
std::string deepObject(int levels) {
  // The enclosing object is a level too, so the text nests levels + 1 deep: 255 gives exactly 256,
  // the deepest the reader takes, and 300 gives 301.
  return "{\"v\":" + std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']') + "}";
}

// What the stores told, in order.
struct HeardRefusals {
  std::vector<JsonStoreRefusal> heard;
  HeardRefusals() {
    // The listener holds this object's address, so the object must stay where it was built for as
    // long as it listens.
    JsonFileStore::setRefusalListener([this](const JsonStoreRefusal& r) { heard.push_back(r); });
  }
  // Without this the static listener would go on pointing at a destroyed vector, and the next
  // refusal would write into it.
  ~HeardRefusals() { JsonFileStore::setRefusalListener({}); }
};

// Too deep is handled unlike damaged: the copy is renamed, not left in place, so the store may
// resolve even without a backup. The cases vary what the read falls back on and whether the first
// name for the renamed copy is free.
TEST_F(JsonFileStoreTest, ACopyNestedTooDeepIsSetAsideWholeAndTold) {
  const std::string deep = deepObject(100000);
  struct Case {
    const char* what;
    bool withBackup;
    bool nameTaken;  // a copy set aside by an earlier start is there already
  };
  for (const Case c : {Case{"the backup reads", true, false}, Case{"no backup", false, false},
                       Case{"a name in use", false, true}}) {
    SCOPED_TRACE(c.what);
    // Files set aside in the previous case would otherwise occupy the names this one expects to be
    // free.
    fs::remove_all(data() / "lib");
    put(main(), deep);
    if (c.withBackup) put(backup(), R"({"v":"good"})");
    if (c.nameTaken) put(main().string() + ".unreadable", "an earlier one");
    // Numbering starts at 2, the plain ".unreadable" counting as the first.
    const fs::path aside = main().string() + (c.nameTaken ? ".unreadable-2" : ".unreadable");
    HeardRefusals told;
    JsonFileStore store("lib", "library.json");
    const auto read = await(store.read());
    // The store goes on as if the copy were not there: from the backup, or empty, and it may
    // write again.
    ASSERT_TRUE(read.resolved);
    // Without a backup the read gives no object yet still resolves, as for a store that was never
    // written.
    EXPECT_EQ(read.json, c.withBackup ? std::optional(json{{"v", "good"}}) : std::nullopt);
    EXPECT_FALSE(fs::exists(main()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of about 200,000
    // characters.
    EXPECT_TRUE(get(aside) == deep) << "the copy kept aside differs";
    if (c.nameTaken) {
      EXPECT_EQ(get(main().string() + ".unreadable"), "an earlier one");
    }
    ASSERT_EQ(told.heard.size(), 1u);
    EXPECT_EQ(told.heard[0].store, "lib/library.json");
    EXPECT_EQ(told.heard[0].copy, main());
    EXPECT_EQ(told.heard[0].keptAs, aside);
    EXPECT_EQ(told.heard[0].message, "Your lib/library.json could not be read: its values nest deeper than 256 levels. "
                                     "It was kept as " + aside.filename().string() + " beside it.");
    EXPECT_TRUE(logged("kept aside as " + aside.string()));
    // The deep copy has already left the main name, so this write has nothing of it to move into
    // the backup and must leave the renamed file alone.
    await(store.write(json{{"v", "new"}}));
    EXPECT_EQ(get(main()), R"({"v":"new"})");
    EXPECT_TRUE(get(aside) == deep) << "the copy kept aside differs";
  }
  // 256 levels are what the reader takes: such a copy is read and stays where it is.
  fs::remove_all(data() / "lib");
  put(main(), deepObject(255));
  HeardRefusals told;
  JsonFileStore store("lib", "library.json");
  EXPECT_TRUE(await(store.read()).json);
  EXPECT_TRUE(told.heard.empty());
}

TEST_F(JsonFileStoreTest, ACopyThatCannotBeSetAsideStaysAndTheStoreWritesNothing) {
  put(main(), deepObject(300));
  // Every name it may take is in use (by earlier copies set aside, or anything else).
  put(main().string() + ".unreadable", "");
  // Together with the plain name this takes 100 names, ".unreadable" and "-2" to "-100", after
  // which the store gives up the search instead of overwriting one of them.
  for (int n = 2; n <= 100; ++n) put(main().string() + ".unreadable-" + std::to_string(n), "");
  HeardRefusals told;
  JsonFileStore store("lib", "library.json");
  const auto read = await(store.read());
  // The unread copy still holds the main name, so resolving would let the next write replace it.
  // The person is told all the same, with an empty keptAs.
  EXPECT_FALSE(read.resolved);
  EXPECT_TRUE(get(main()) == deepObject(300)) << "the copy changed";
  ASSERT_EQ(told.heard.size(), 1u);
  EXPECT_TRUE(told.heard[0].keptAs.empty());
  EXPECT_EQ(told.heard[0].message, "Your lib/library.json could not be read: its values nest deeper than 256 levels. "
                                   "It was left as it is, and nothing new is saved to it.");
  EXPECT_THROW(await(store.write(json::object())), JsonStoreNotReadError);
}

TEST_F(JsonFileStoreTest, RefusalsBeforeAListenerAreToldWhenOneIsSet) {
  // With an empty listener the refusal from the read below is kept until someone can be told.
  JsonFileStore::setRefusalListener({});
  put(main(), deepObject(1000));
  JsonFileStore store("lib", "library.json");
  EXPECT_TRUE(await(store.read()).resolved);
  std::vector<std::string> heard;
  JsonFileStore::setRefusalListener([&heard](const JsonStoreRefusal& r) { heard.push_back(r.store); });
  // The kept refusal is handed over during the call that sets the listener, so it can be checked
  // straight away.
  EXPECT_EQ(heard, std::vector<std::string>{"lib/library.json"});
  JsonFileStore::setRefusalListener([&heard](const JsonStoreRefusal& r) { heard.push_back(r.store); });
  EXPECT_EQ(heard.size(), 1u);  // told once
  // The listener refers to the local vector and must be gone before the test returns.
  JsonFileStore::setRefusalListener({});
}

TEST_F(JsonFileStoreTest, AFolderWithoutPermissionIsNotAnEmptyOne) {
  // Permission bits do not stop root, for whom the folder would read normally and the checks below
  // would fail; a true answer ends this run here.
  if (toolkit::testing::rerunTestBoundByPermissions()) return;
  put(main(), R"({"a":1})");
  fs::permissions(data() / "lib", fs::perms::none);
  JsonFileStore store("lib", "library.json");
  const auto read = await(store.read());
  // Access comes back before the checks because get(main()) needs it. The write is still refused
  // although the folder is open again: only another read can settle the store.
  fs::permissions(data() / "lib", fs::perms::owner_all);
  EXPECT_FALSE(read.resolved);
  EXPECT_TRUE(logged("Permission denied"));
  EXPECT_THROW(await(store.write(json{{"a", 2}})), JsonStoreNotReadError);
  EXPECT_EQ(get(main()), R"({"a":1})");
}

TEST_F(JsonFileStoreTest, LegacyObjectImportIsNotWrittenAndPreferenceKept) {
  prefs_->setString("legacy_key", R"({"a":[1,2]})");
  JsonFileStore store("lib", "library.json", "legacy_key");
  const auto read = await(store.read());
  EXPECT_TRUE(read.resolved);
  EXPECT_TRUE(read.fromLegacy);
  EXPECT_EQ(read.json, toolkit::parseJsonText<json>(R"({"a":[1,2]})"));
  EXPECT_FALSE(fs::exists(main()));
  EXPECT_TRUE(prefs_->containsKey("legacy_key"));
  // Once written, the file wins over the preference.
  await(store.write(json{{"b", 1}}));
  // A second object shares no loaded state with the first, so it has to choose between the file
  // and the preference, which is still set.
  JsonFileStore again("lib", "library.json", "legacy_key");
  EXPECT_EQ(await(again.read()).json, (json{{"b", 1}}));
}

// An absent or empty preference means there is nothing to import, so the read resolves. A present
// one that cannot be decoded leaves the store unresolved with fromLegacy true, which tells this
// failure from one in the files.
TEST_F(JsonFileStoreTest, LegacyTable) {
  struct Case {
    std::optional<std::string> pref;
    bool list;  // legacyJsonList decoder
    bool resolved, fromLegacy;
    std::optional<json> want;
  };
  // The decoder decides what is valid: "[1]" fails without one because an object is required,
  // while {"k":1} fails with the list decoder because a list is. The good list comes back wrapped
  // under "styles".
  const Case cases[] = {
      {std::nullopt, false, true, false, std::nullopt},
      {"", false, true, false, std::nullopt},
      {"[1]", false, false, true, std::nullopt},  // must be an object
      {"{oops", false, false, true, std::nullopt},
      {R"({"k":1})", true, false, true, std::nullopt},
      {R"([{"n":"a"}])", true, true, true, toolkit::parseJsonText<json>(R"({"styles":[{"n":"a"}]})")},
      {"", true, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pref.value_or("<absent>"));
    prefs_->remove("k");
    if (c.pref) prefs_->setString("k", *c.pref);
    // Dropped for each row, so that a message from an earlier one cannot satisfy the checks below.
    lines_.clear();
    JsonFileStore store("lib", "library.json", "k",
                        c.list ? JsonFileStore::legacyJsonList("k", "styles") : nullptr);
    const auto read = await(store.read());
    EXPECT_EQ(read.resolved, c.resolved);
    EXPECT_EQ(read.fromLegacy, c.fromLegacy);
    EXPECT_EQ(read.json, c.want);
    EXPECT_EQ(store.isLoaded(), c.resolved);
    if (!c.resolved) {
      EXPECT_TRUE(logged("library.json: the legacy copy could not be read ("));
    }
    if (c.list && !c.resolved) {
      EXPECT_TRUE(logged(" is not a list) - left alone"));
    }
    // Reading leaves the preference as it was, whether the import worked, failed or found nothing.
    EXPECT_EQ(prefs_->getString("k"), c.pref);
  }
}

TEST_F(JsonFileStoreTest, TemporaryNumberingAndStaleTemporaryCleanup) {
  JsonFileStore store("lib", "library.json");
  ASSERT_TRUE(await(store.read()).resolved);
  // A folder in the way of the first temporary name makes the first write fail.
  fs::create_directories(data() / "lib" / "library.json.0.tmp");
  // Two leftovers that differ in their file name: the next successful write removes this store's
  // own and must spare the other, which may belong to a store sharing the folder.
  put(data() / "lib" / "library.json.7.tmp", "left by a crashed run");
  put(data() / "lib" / "other.json.3.tmp", "another store's");
  // The failure comes before the main name is touched, and it does not undo the earlier read: the
  // next write succeeds without reading again.
  EXPECT_THROW(await(store.write(json{{"n", 0}})), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(main()));
  await(store.write(json{{"n", 1}}));
  EXPECT_EQ(get(main()), R"({"n":1})");
  EXPECT_FALSE(fs::exists(data() / "lib" / "library.json.0.tmp"));
  EXPECT_FALSE(fs::exists(data() / "lib" / "library.json.1.tmp"));
  EXPECT_FALSE(fs::exists(data() / "lib" / "library.json.7.tmp"));
  EXPECT_TRUE(fs::exists(data() / "lib" / "other.json.3.tmp"));
}

TEST_F(JsonFileStoreTest, QuickWritesLandInOrderAndSettleWaitsForThem) {
  JsonFileStore store("lib", "library.json");
  ASSERT_TRUE(await(store.read()).resolved);
  // Started without waiting for one another, so the store itself has to put them in order.
  auto first = store.write(json{{"n", 1}});
  auto second = store.write(json{{"n", 2}});
  auto third = store.write(json{{"n", 3}});
  await(JsonFileStore::settle());
  EXPECT_EQ(get(main()), R"({"n":3})");
  // Shows that the middle write was not skipped: main goes 1, 2, 3 while the backup follows with
  // 1, then 2. Dropping the second would leave 1 here.
  EXPECT_EQ(get(backup()), R"({"n":2})");
  // settle() counts a failed write as finished, so each task is awaited as well to bring out an
  // error of its own.
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  await(JsonFileStore::settle());  // nothing pending: completes at once
}

TEST_F(JsonFileStoreTest, AnOlderWriteNeverLandsAfterANewerOne) {
  JsonFileStore store("lib", "library.json");
  ASSERT_TRUE(await(store.read()).resolved);
  // The first resolve answers slowly, the second at once.
  int calls = 0;
  // Only the first call sleeps, for 60 ms. If writes landed in the order their folder was
  // resolved, "newer" would go first and "older" would end up in the main copy.
  AppDataDirectory::setResolveDelayForTesting([&calls]() -> QCoro::Task<void> {
    const int call = ++calls;
    co_await QCoro::sleepFor(std::chrono::milliseconds(call == 1 ? 60 : 0));
  });
  auto older = store.write(nlohmann::json{{"n", "older"}});
  auto newer = store.write(nlohmann::json{{"n", "newer"}});
  await(JsonFileStore::settle());
  await(std::move(older));
  await(std::move(newer));
  EXPECT_EQ(get(main()), R"({"n":"newer"})");
  EXPECT_EQ(get(backup()), R"({"n":"older"})");
}

// The three places hold different values, 1, 0 and -1. The preference has to go with the files, or
// a later read would find no copy and import it again. The store stays resolved, so the write that
// follows needs no new read.
TEST_F(JsonFileStoreTest, ClearDeletesCopiesAndLegacyAndStaysWritable) {
  put(main(), R"({"a":1})");
  put(backup(), R"({"a":0})");
  prefs_->setString("k", R"({"a":-1})");
  JsonFileStore store("lib", "library.json", "k");
  ASSERT_TRUE(await(store.read()).resolved);
  await(store.clear());
  EXPECT_FALSE(fs::exists(main()));
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_FALSE(prefs_->containsKey("k"));
  await(store.write(json{{"a", 2}}));
  EXPECT_EQ(get(main()), R"({"a":2})");
}

TEST_F(JsonFileStoreTest, AssetDirectoryIsCreated) {
  JsonFileStore store("brand", "library.json");
  // No read comes first: asking for the folder is not subject to the refusal that guards write and
  // clear.
  const auto folder = await(store.assetDirectory());
  EXPECT_EQ(folder, data() / "brand");
  EXPECT_TRUE(fs::is_directory(folder));
}

// Covers three legacy forms: a bare string becomes {"path": ...}, a string list {"files": ...} and
// the JSON text of a list {"luts": ...}. The preferences are set before the reads, which is when
// they are imported.
TEST_F(JsonFileStoreTest, KnownStoresImportTheirLegacyForms) {
  prefs_->setString("kestrune_projects_folder", "/home/u/Projects");
  prefs_->setStringList("kestrune_recent_files", {"/a.kestrune", "/b.kestrune"});
  prefs_->setString("kestrune_user_luts", R"([{"id":"x"}])");
  EXPECT_EQ(await(known_stores::projectsFolder().read()).json, (json{{"path", "/home/u/Projects"}}));
  EXPECT_EQ(await(known_stores::recentFiles().read()).json,
            toolkit::parseJsonText<json>(R"({"files":["/a.kestrune","/b.kestrune"]})"));
  EXPECT_EQ(await(known_stores::userLuts().read()).json, toolkit::parseJsonText<json>(R"({"luts":[{"id":"x"}]})"));
  EXPECT_EQ(known_stores::polyHavenListing("hdris").fileName(), "hdris.json");
  // The same word must give the same object, since a second store for one file would have its own
  // loaded state.
  EXPECT_EQ(&known_stores::polyHavenListing("hdris"), &known_stores::polyHavenListing("hdris"));
  EXPECT_EQ(known_stores::cmykProfiles().folder(), "color_profiles");
}

}  // namespace
}  // namespace kestrune
