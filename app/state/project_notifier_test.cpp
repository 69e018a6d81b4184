/*
 * Drives a ProjectNotifier in its own container over the storage test folder and checks titles,
 * state changes and the stored recent list; separate tests check RecentFileEntry's text forms
 * without a container. The fixture collects each title the static sink receives, so a test can
 * check both the latest title and how many were sent. State and titles are checked right after a
 * call, while checks on the stored file first wait for the pending load or writes. A test that
 * prepares a stored file must write it before the notifier is first fetched, because making the
 * notifier starts the load.
 */
#include "app/state/project_notifier.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/services/platform/mode_preferences.h"
#include "app/core/storage_test_support.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/core/json_file_store.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::await;

class ProjectNotifierTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    testing::StorageTest::SetUp();
    ProjectNotifier::setWindowTitleSink([this](const std::string& t) { titles_.push_back(t); });
  }
  void TearDown() override {
    // The sink is static and holds this fixture's address, so it has to be emptied before the
    // fixture goes away.
    ProjectNotifier::setWindowTitleSink({});
    testing::StorageTest::TearDown();
  }
  ProjectNotifier& project() { return container_.notifier(projectProvider); }
  DocumentSessionManager& sessions() { return container_.notifier(documentSessionManagerProvider); }
  // Counts exact, case-sensitive matches, so a result of 1 shows both that the path is listed and
  // that it is not duplicated.
  long listed(const std::string& path) {
    const std::vector<std::string> all = paths();
    return std::count(all.begin(), all.end(), path);
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const RecentFileEntry& e : project().state().recentFiles) out.push_back(e.path);
    return out;
  }

  // Declared before titles_ and therefore destroyed after it; the sink emptied in TearDown keeps a
  // late title from reaching the destroyed vector.
  toolkit::ProviderContainer container_;
  std::vector<std::string> titles_;
};

TEST_F(ProjectNotifierTest, TheWindowTitleFollowsTheActiveDocument) {
  project();  // the build does not retitle
  EXPECT_TRUE(titles_.empty());
  project().reset();
  EXPECT_EQ(titles_.back(), "Vellicor");  // no tab open

  // The new tab has no file path and is already dirty, which the markDirty call below relies on.
  sessions().openSession(EditorDocumentState{}, std::nullopt, true, false);
  EXPECT_EQ(titles_.back(), "Untitled* - Vellicor");
  // The count, not the last title, is compared: a needless retitle with the same text would leave
  // titles_.back() unchanged.
  const std::size_t before = titles_.size();
  container_.notifier(editorDocumentProvider).setName("Poster draft");  // a rename does not retitle
  project().markDirty();  // already dirty: no retitle either
  EXPECT_EQ(titles_.size(), before);

  // The project extension is removed from the shown name whatever its case, while the foreign
  // extension in the next save stays visible.
  project().markSaved("C:/work/Poster.KESTRUNE", false);
  EXPECT_EQ(titles_.back(), "Poster - Vellicor");
  project().markSaved("/home/me/Trip.vellicor", false);
  EXPECT_EQ(titles_.back(), "Trip.vellicor - Vellicor");
  project().markDirty();
  EXPECT_EQ(titles_.back(), "Trip.vellicor* - Vellicor");
  // The earlier rename shows up only here, because the title is worked out when a project change
  // asks for it.
  project().markDirtyCleared();  // no path: the document's own name
  EXPECT_EQ(titles_.back(), "Poster draft - Vellicor");
  // Four titles were added: two from markSaved, one from markDirty and one from markDirtyCleared.
  EXPECT_EQ(titles_.size(), before + 4);
}

TEST_F(ProjectNotifierTest, AFailingTitleSinkIsLoggedAndIgnored) {
  // Replaces the collecting sink from SetUp; the exception must neither leave markDirty nor undo
  // the dirty flag.
  ProjectNotifier::setWindowTitleSink([](const std::string&) { throw std::runtime_error("no window"); });
  project().markDirty();
  EXPECT_TRUE(project().state().isDirty);
  EXPECT_TRUE(logged("Window title not set: no window"));
}

TEST_F(ProjectNotifierTest, SavedClearedResetAndRestored) {
  // No path and no saved time are given, so the time found after markDirtyCleared can only come
  // from that call.
  project().restoreSession({.cloud = CloudBinding("c"), .deviceId = std::string("d"), .isDirty = true});
  project().markDirtyCleared();
  EXPECT_FALSE(project().state().isDirty);
  EXPECT_FALSE(project().state().filePath);
  EXPECT_TRUE(project().state().lastSavedAt);
  EXPECT_EQ(project().state().cloud, CloudBinding("c"));  // kept
  EXPECT_EQ(project().state().deviceId, std::optional<std::string>("d"));

  project().markSaved("/p/a.kestrune");
  EXPECT_EQ(project().state().filePath, std::optional<std::string>("/p/a.kestrune"));
  EXPECT_FALSE(project().state().cloud);
  EXPECT_FALSE(project().state().deviceId);
  EXPECT_EQ(paths(), std::vector<std::string>{"/p/a.kestrune"});

  project().reset();
  EXPECT_FALSE(project().state().filePath);
  // ProjectState::copyWith cannot clear the saved time, so a reset built on copyWith alone would
  // fail here.
  EXPECT_FALSE(project().state().lastSavedAt);
  EXPECT_EQ(paths(), std::vector<std::string>{"/p/a.kestrune"});  // the recent list stays
}

TEST_F(ProjectNotifierTest, EveryNewStateIsAChange) {
  int heard = 0;
  auto sub = container_.listen(projectProvider, [&](const ProjectState&) { ++heard; });
  // Both calls publish equal values; two notifications show that equal states are not filtered
  // out.
  project().restoreSession({});
  project().restoreSession({});
  EXPECT_EQ(heard, 2);
}

TEST_F(ProjectNotifierTest, TheRecentListKeepsTheNewestWithinTheLimit) {
  // Ten saves fill the list with 9 down to 0; the eleventh, "new", pushes out 0 and leaves 1 as
  // the last entry.
  for (int i = 0; i < 10; ++i) project().markSaved("/p/" + std::to_string(i) + ".kestrune");
  project().markSaved("/p/new.kestrune");
  ASSERT_EQ(paths().size(), 10u);
  EXPECT_EQ(paths().front(), "/p/new.kestrune");
  EXPECT_EQ(paths().back(), "/p/1.kestrune");  // the oldest went

  // Gives the listed entry a thumbnail; the save that follows brings none and must take it over
  // from the entry it replaces.
  project().addRecentFile({"/p/5.kestrune", "5", std::string("/thumbs/5.png"), std::nullopt});
  project().markSaved("/p/5.kestrune");  // moves to the front and keeps its thumbnail
  EXPECT_EQ(paths().front(), "/p/5.kestrune");
  EXPECT_EQ(listed("/p/5.kestrune"), 1);
  EXPECT_EQ(project().state().recentFiles.front().thumbnailPath, std::optional<std::string>("/thumbs/5.png"));

  // The list is full again, so this save drops the last entry, but "new" stays because it differs
  // in case.
  project().markSaved("/p/NEW.kestrune");  // another case is another file
  EXPECT_EQ(listed("/p/new.kestrune"), 1);
  EXPECT_EQ(paths().front(), "/p/NEW.kestrune");

  // A path in the autosave folder leaves the list as it was, so the previous front entry is still
  // first.
  project().markSaved("/data/autosave/autosave.kestrune");
  EXPECT_EQ(paths().front(), "/p/NEW.kestrune");

  EditingPrefsChanges noRecent;
  // With a limit of zero the existing entries go and a later save adds none.
  noRecent.recentFilesLimit = 0;
  container_.notifier(editingPrefsProvider).setState(EditingPrefs{}.copyWith(noRecent));
  project().markSaved("/p/zero.kestrune");
  EXPECT_TRUE(paths().empty());
}

TEST_F(ProjectNotifierTest, TheStoredRecentListIsCheckedAndRewrittenOnlyWhenItChanged) {
  const fs::path present = data() / "docs" / "Poster.kestrune";
  const fs::path other = data() / "docs" / "flyer.kestrune";
  // Both files must really exist, since the load drops entries whose file is gone.
  put(present, "x");
  put(other, "x");
  const fs::path file = data() / "recent" / "files.json";
  // Of these five elements only the first and third survive: the second and fourth name no
  // existing file, and the number is no stored string.
  nlohmann::json stored = {{"files", nlohmann::json::array({
      present.string(),                                                   // a bare path
      (data() / "docs" / "gone.kestrune").string(),                       // missing: dropped
      nlohmann::json{{"path", other.string()}, {"modifiedAt", "not a time"}}.dump(),
      "{not json " + (data() / "docs").string(),                          // a bare path, missing
      7,                                                                   // not a string: skipped
  })}};
  put(file, stored.dump());
  // The first fetch makes the notifier and starts the load, so the stored file has to be in place
  // by now.
  ProjectNotifier& p = project();
  EXPECT_TRUE(await(p.recentLoad().get()));
  ASSERT_EQ(p.state().recentFiles.size(), 2u);
  EXPECT_EQ(p.state().recentFiles[0].name, "Poster");
  EXPECT_FALSE(p.state().recentFiles[0].modifiedAt);
  EXPECT_EQ(p.state().recentFiles[1].name, "flyer");  // taken from the path
  EXPECT_FALSE(p.state().recentFiles[1].modifiedAt);  // unparseable
  // The cleaned list is written separately from the state change, so the file is read only after
  // the store has settled.
  await(JsonFileStore::settle());
  const nlohmann::json rewritten = toolkit::parseJsonText<nlohmann::json>(get(file));
  ASSERT_EQ(rewritten["files"].size(), 2u);
  EXPECT_EQ(RecentFileEntry::fromStored(rewritten["files"][1].get<std::string>()).path, other.string());

  // Read again with nothing stale: the file stays byte for byte as it is.
  const std::string spaced = "{ \"files\" : [ " + nlohmann::json(present.string()).dump() + " ] }";
  // The unusual spacing would be lost if the list were parsed and written again, so equal text
  // shows that no write took place.
  put(file, spaced);
  // The load starts once per notifier, so reading the file again takes a new container.
  toolkit::ProviderContainer again;
  EXPECT_TRUE(await(again.notifier(projectProvider).recentLoad().get()));
  await(JsonFileStore::settle());
  EXPECT_EQ(get(file), spaced);
  EXPECT_EQ(again.notifier(projectProvider).state().recentFiles.size(), 1u);
}

TEST_F(ProjectNotifierTest, ALowerLimitTrimsTheStoredList) {
  ProjectNotifier& p = project();
  // Ends the initial load first, because the list is written only after that and the result must
  // not mix with the saves below.
  await(p.recentLoad().get());
  for (int i = 0; i < 5; ++i) p.markSaved("/p/" + std::to_string(i) + ".kestrune");
  EditingPrefsChanges three;
  three.recentFilesLimit = 3;
  container_.notifier(editingPrefsProvider).setState(EditingPrefs{}.copyWith(three));
  // Nothing has been pumped since the preference changed, so the trim itself has to happen within
  // setState.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/p/4.kestrune", "/p/3.kestrune", "/p/2.kestrune"}));
  // Lets the pending write tasks reach the file store; settling the store before that could miss
  // the last write.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  await(JsonFileStore::settle());
  const nlohmann::json stored = toolkit::parseJsonText<nlohmann::json>(get(data() / "recent" / "files.json"));
  ASSERT_EQ(stored["files"].size(), 3u);
  EXPECT_EQ(RecentFileEntry::fromStored(stored["files"][0].get<std::string>()).path, "/p/4.kestrune");
}

TEST(RecentFileEntryTest, StoredFormsAreRead) {
  const RecentFileEntry bare = RecentFileEntry::fromStored("  D:\\docs\\flyer.kestrune ");
  EXPECT_EQ(bare.path, "D:\\docs\\flyer.kestrune");
  EXPECT_EQ(bare.name, "flyer");
  EXPECT_FALSE(bare.thumbnailPath);
  const RecentFileEntry full = RecentFileEntry::fromStored(
      R"({"path":"/a/b.kestrune","name":"Shown","thumbnailPath":"/t.png","modifiedAt":"2026-03-01T09:05:07.250"})");
  EXPECT_EQ(full.name, "Shown");
  EXPECT_EQ(full.thumbnailPath, std::optional<std::string>("/t.png"));
  ASSERT_TRUE(full.modifiedAt);
  EXPECT_EQ(isoLocalText(*full.modifiedAt), "2026-03-01T09:05:07.250");
  // Writing and reading back must give an equal entry, including the time, which passes through
  // local text.
  EXPECT_EQ(RecentFileEntry::fromStored(full.toJson().dump()), full);
  // A path of the wrong type makes the object unusable as an entry, so the whole text is taken as
  // a bare path.
  const RecentFileEntry wrongType = RecentFileEntry::fromStored(R"({"path": 5})");
  EXPECT_EQ(wrongType.path, R"({"path": 5})");
  // Day 30 passes the plain 1 to 31 check and is refused only because the calendar conversion
  // moves it to March 2.
  EXPECT_FALSE(parseIsoLocal("2026-02-30T10:00:00"));
  EXPECT_FALSE(parseIsoLocal("yesterday"));
}

TEST(RecentFileEntryTest, NamesComeFromTheLastComponent) {
  // The cases cover both separators, removal of the last extension only, a leading dot that starts
  // no extension, and an empty last component.
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\docs\\flyer.kestrune", "flyer"}, {"/a/b/report.final.pdf", "report.final"}, {"/a/.hidden", ".hidden"},
      {"/a/README", "README"},              {"plain.txt", "plain"},                    {"/a/dir/", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(RecentFileEntry::nameFromPath(path), name) << path;
}

TEST(RecentFileEntryTest, TheJsonFormLeavesOutWhatIsNotSet) {
  EXPECT_EQ(RecentFileEntry({"/a/x.kestrune", "x", std::nullopt, std::nullopt}).toJson().dump(),
            R"({"path":"/a/x.kestrune","name":"x"})");

  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 1;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  // Lets mktime decide whether daylight saving applies; building the time from local fields keeps
  // the expected text the same in every time zone.
  local.tm_isdst = -1;
  const auto seconds = std::chrono::system_clock::from_time_t(std::mktime(&local));
  const LocalDateTime at = std::chrono::time_point_cast<std::chrono::microseconds>(seconds);
  const struct {
    long long micros;
    const char* text;
  } times[] = {{250000, "2026-03-01T09:05:07.250"}, {250042, "2026-03-01T09:05:07.250042"}, {0, "2026-03-01T09:05:07.000"}};
  for (const auto& t : times) {
    const RecentFileEntry e{"/a/x.kestrune", "x", std::string("/t.png"), at + std::chrono::microseconds(t.micros)};
    EXPECT_EQ(e.toJson().dump(),
              std::string(R"({"path":"/a/x.kestrune","name":"x","thumbnailPath":"/t.png","modifiedAt":")") + t.text +
                  "\"}");
  }
  // Only the path changes; the name is not derived again, so "/b" keeps the name "a".
  const RecentFileEntry moved = RecentFileEntry{"/a", "a", std::nullopt, at}.copyWith({.path = std::string("/b")});
  EXPECT_EQ(moved.name, "a");
  EXPECT_EQ(moved.modifiedAt, at);
}

}  // namespace
}  // namespace kestrune
