/*
 * Drives a real VellicorProject through saves, opens, new projects and the settling of unsaved
 * changes, and checks its effects in the files, the notices and the shared state container. The
 * fixture replaces the dialogs, notices, recents store and media folder with ones the tests can
 * script or read, while the family codec still does its real work behind a recorder. A typical
 * test opens a session with an icon studio and showcase, saves it, calls newProject so that
 * nothing of it stays live, then opens the file and compares. Notices pile up across steps, so
 * tests clear them before the step they judge.
 */
#include "app/vellicor_app/vellicor_project.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <deque>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/services/project/zip_peers_test.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "app/services/vellicor/crafted_vellicor_test.h"
#include "app/services/image/editor_session_caches.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/project/page_thumbnail_cache.h"
#include "app/services/project/zip_reader.h"
#include "app/services/project/zip_writer.h"
#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/services/templates/appicon_builder.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_workspace.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::await;

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The family project service, with a writer that fails for a document named "fail" and a
// record of the metadata it was given.
class RecordingFamily final : public VellicorFamilyCodec {
 public:
  // Throws for the name "fail" before it records anything, so `saved` holds only the metadata of
  // calls that reached the real codec. The exception reaches the project when it awaits the task.
  QCoro::Task<std::vector<std::uint8_t>> saveToBytes(EditorDocumentState state, nlohmann::ordered_json meta) override {
    if (state.name == "fail") throw std::runtime_error("family writer failed");
    // Recorded as a copy here, because the next line moves `meta` into the real codec.
    saved.push_back(meta);
    auto saveTask = real_->saveToBytes(std::move(state), std::move(meta));
    co_return co_await std::move(saveTask);
  }
  QCoro::Task<VellicorFamilyDocument> loadFromBytes(std::vector<std::uint8_t> bytes) override {
    auto loadTask = real_->loadFromBytes(std::move(bytes));
    co_return co_await std::move(loadTask);
  }
  // One entry per save that got this far, in call order; `back()` is the metadata of the latest
  // one.
  std::vector<nlohmann::ordered_json> saved;

 private:
  std::shared_ptr<VellicorFamilyCodec> real_ = kestruneFamilyCodec();
};

// Scripted dialogs. Save answers are used up from the front of a queue, and an empty queue answers
// like a cancelled dialog, so a test that expects no dialog checks `saveTitles` rather than the
// result.
class FakeDialogs final : public VellicorFileDialogs {
 public:
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string title) override {
    // The suggested title is recorded before the answer is chosen, so a cancelled dialog counts as
    // asked too.
    saveTitles.push_back(title);
    std::optional<std::string> answer;
    if (!saveAnswers.empty()) {
      answer = saveAnswers.front();
      saveAnswers.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override {
    ++openAsked;
    // A copy: what co_return is given is moved from.
    co_return std::optional<std::string>(openAnswer);
  }
  std::deque<std::optional<std::string>> saveAnswers;
  std::vector<std::string> saveTitles;
  // Unlike the save answers this one is not used up: it stays none, which means cancelled, until a
  // test sets it, and is then given on every call.
  std::optional<std::string> openAnswer;
  int openAsked = 0;
};

// Fixture with one project over one state container. The tests change that state through the same
// notifiers the project uses, so both sides see the same sessions, studio and dirty flag.
class VellicorProjectTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    media_ = root_ / "media";
    VellicorProject::Options options;
    // The fixture keeps its own pointers to the codec and the dialogs, so a test can script them
    // and read their records after the project has taken the options.
    options.family = family_;
    options.dialogs = dialogs_;
    // The three callbacks stand in the order of the struct's fields: error, warning, success. The
    // prefix lets one list show both the kind of a notice and its place among the others.
    options.notices = {[this](const std::string& t) { notices_.push_back("error: " + t); },
                       [this](const std::string& t) { notices_.push_back("warning: " + t); },
                       [this](const std::string& t) { notices_.push_back("success: " + t); }};
    options.recents = VellicorRecents(recentStore_);
    options.mediaDir = [this]() -> QCoro::Task<fs::path> { co_return fs::path(media_); };  // a copy: GCC 12 moves from a named member
    options.onOpened = [this](VellicorOpenSource s) { opened_.push_back(vellicorOpenSourceName(s)); };
    options.onSaved = [this](std::uint64_t bytes) { savedMedia_.push_back(bytes); };
    // `openNewIconStudio` is left unset, so newProject on this project makes the blank 1024 x 1024
    // icon document.
    project_ = std::make_unique<VellicorProject>(container_, std::move(options));
  }
  void TearDown() override {
    // Must come before the base class's teardown, since a recents write still under way belongs to
    // the storage of this test.
    await(JsonFileStore::settle());  // the recent-project updates that were not awaited
    StorageTest::TearDown();
  }

  DocumentSessionManager& sessions() { return container_.notifier(documentSessionManagerProvider); }
  AppIconStudioController& studio() { return container_.notifier(appIconStudioProvider); }
  const EditorDocumentState& live() { return container_.notifier(editorDocumentProvider).state(); }
  fs::path file(const std::string& name) const { return root_ / "files" / name; }
  fs::path putFile(const std::string& name, std::string_view content) const {
    put(file(name), std::string(content));
    return file(name);
  }
  // Reads through a second VellicorRecents over the same store, so the result is what was stored
  // and not what the project's own object may remember.
  std::vector<std::string> recents() { return await(VellicorRecents(recentStore_).load()); }

  // A project with a document, a studio and a showcase whose icon and backdrop are files.
  std::string openWorkingProject(const std::string& name = "Launch") {
    // The session comes first because the studio is started on its id, and the showcase is set
    // last, on the started studio.
    const std::string id = sessions().openSession(EditorDocumentState{}.copyWith({.name = name}), std::nullopt, true);
    studio().start(AppIconBorder::defaults(), AppIconMaskKind::circle, id);
    ShowcaseTimeline timeline;
    // The two written files are 10 and 14 bytes long; the media total checked after a save rests
    // on these lengths.
    timeline.settings.iconImage = putFile("icon.png", "icon bytes").string();
    timeline.settings.backdropImage = putFile("back.JPG", "backdrop bytes").string();
    // This file is never written. A save of this project therefore meets one medium it cannot
    // find, and gives a warning while still succeeding.
    timeline.settings.wallpaperImage = file("gone.png").string();
    studio().setShowcase(timeline);
    return id;
  }

  // Declared before `project_`, which holds a reference to it: members are destroyed in reverse
  // order, so the container outlives the project.
  toolkit::ProviderContainer container_;
  std::shared_ptr<RecordingFamily> family_ = std::make_shared<RecordingFamily>();
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  JsonFileStore recentStore_{"vellicor", "recents.json"};
  std::unique_ptr<VellicorProject> project_;
  fs::path media_;
  std::vector<std::string> notices_;
  std::vector<std::string> opened_;
  std::vector<std::uint64_t> savedMedia_;
};

TEST_F(VellicorProjectTest, SaveAsksOnlyTheFirstTimeAndSaveAsAlwaysAsks) {
  openWorkingProject();
  const fs::path target = file("Launch.vellicor");
  fs::create_directories(target.parent_path());
  dialogs_->saveAnswers = {target.string()};
  EXPECT_TRUE(await(project_->save()));
  // The suggestion comes from the file path, which is still none, and not from the document, whose
  // name is "Launch".
  EXPECT_EQ(dialogs_->saveTitles, (std::vector<std::string>{"Untitled"}));
  EXPECT_EQ(project_->filePath(), target.string());
  EXPECT_FALSE(project_->isDirty());
  EXPECT_EQ(project_->title(), "Launch");
  EXPECT_EQ(notices_, (std::vector<std::string>{"warning: gone.png was not found and is not in the project."}));
  // Only the media found are counted: 10 bytes of icon and 14 of backdrop make 24, and the missing
  // wallpaper adds nothing.
  EXPECT_EQ(savedMedia_, (std::vector<std::uint64_t>{10 + 14}));
  EXPECT_EQ(project::testing::unzipTest(target).exitCode, 0);
  // ".saving" is the name the archive is written under beside the target; after a good save only
  // the target may remain.
  EXPECT_FALSE(fs::exists(target.string() + ".saving"));
  // A save does not wait for the recents update, so the list is polled while events run instead of
  // being read once.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return recents() == std::vector<std::string>{target.string()}; }));
  // The family file got the references, and the missing file kept its path.
  const auto settings = family_->saved.back()["showcase"]["settings"];
  // `rfind` with position 0 can match only at the start, so this asks whether the text begins with
  // "media:".
  EXPECT_EQ(settings["iconImage"].get<std::string>().rfind("media:", 0), 0u);
  EXPECT_EQ(settings["wallpaperImage"], file("gone.png").string());

  container_.notifier(projectProvider).markDirty();
  // This save warns about gone.png again, which is the second of the two notices counted at the
  // end of the test.
  EXPECT_TRUE(await(project_->save()));  // in place, no dialog
  EXPECT_EQ(dialogs_->saveTitles.size(), 1u);

  dialogs_->saveAnswers = {std::nullopt};
  EXPECT_FALSE(await(project_->saveAs()));  // cancelled: nothing changes, no notice
  // The project has a path by now, so the suggestion is that file's name without its extension.
  EXPECT_EQ(dialogs_->saveTitles.back(), "Launch");
  EXPECT_EQ(project_->filePath(), target.string());
  EXPECT_EQ(notices_.size(), 2u);
}

// An answer is waiting in the queue, so the empty `saveTitles` shows that the missing document is
// noticed before a dialog is opened, and not that the dialog was cancelled.
TEST_F(VellicorProjectTest, WithoutADocumentNothingIsSaved) {
  dialogs_->saveAnswers = {file("x.vellicor").string()};
  EXPECT_FALSE(await(project_->save()));
  EXPECT_FALSE(await(project_->saveAs()));
  EXPECT_FALSE(await(project_->saveTo(file("x.vellicor").string())));
  EXPECT_TRUE(dialogs_->saveTitles.empty());
  EXPECT_FALSE(fs::exists(file("x.vellicor")));
}

TEST_F(VellicorProjectTest, AFailedSaveKeepsTheOldFileAndTheDirtyProject) {
  openWorkingProject();
  // An empty file already stands at the path the dialog will return, and the first save is
  // expected to replace it.
  const fs::path target = putFile("kept.vellicor", "");
  dialogs_->saveAnswers = {target.string()};
  ASSERT_TRUE(await(project_->save()));
  // Taken after the good save, so both failures below are compared with a complete archive.
  const std::vector<std::uint8_t> before = project::testing::readFile(target);
  container_.notifier(projectProvider).markDirty();
  notices_.clear();

  // The ".saving" name is taken by a folder that cannot be replaced.
  const fs::path blocker = target.string() + ".saving";
  // The file inside matters: an empty folder could simply be removed, while a folder with content
  // resists a plain remove or rename.
  put(blocker / "inside", "x");
  EXPECT_FALSE(await(project_->save()));
  EXPECT_EQ(project::testing::readFile(target), before);
  EXPECT_TRUE(project_->isDirty());
  EXPECT_EQ(notices_, (std::vector<std::string>{"error: The project could not be saved."}));
  EXPECT_TRUE(logged("vellicor save: "));
  // The folder has to go before the second case. Otherwise that save would fail for the first
  // reason, and the check that nothing is left at this path could not hold.
  fs::remove_all(blocker);

  // A failing family writer: the same, and no ".saving" file is left.
  container_.notifier(editorDocumentProvider).setName("fail");
  // The name "fail" makes RecordingFamily throw, so this save breaks while the family file is
  // being made rather than at the ".saving" file.
  EXPECT_FALSE(await(project_->save()));
  EXPECT_EQ(project::testing::readFile(target), before);
  EXPECT_FALSE(fs::exists(blocker));
  EXPECT_TRUE(project_->isDirty());
}

TEST_F(VellicorProjectTest, SaveToRefusesOtherNamesAndFilesThatAreNotProjects) {
  openWorkingProject();
  // The extension is right and the content is not an archive, so the refusal has to come from
  // looking into the file.
  const fs::path notes = putFile("notes.vellicor", "my notes");
  EXPECT_FALSE(await(project_->saveTo(notes.string())));
  EXPECT_EQ(project::testing::readFile(notes), bytesOf("my notes"));
  // The other way round: nothing stands at this path, so only the extension can be the reason, and
  // no file may be created.
  EXPECT_FALSE(await(project_->saveTo(file("plain.txt").string())));
  EXPECT_FALSE(fs::exists(file("plain.txt")));
  EXPECT_EQ(notices_.back(), "error: The project could not be saved.");
  // A FIFO of a project's name is looked at without waiting for a writer, and left alone.
  const fs::path fifo = file("pipe.vellicor");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  notices_.clear();
  EXPECT_FALSE(await(project_->saveTo(fifo.string())));
  EXPECT_EQ(notices_, std::vector<std::string>{"error: The project could not be saved."});
  // Still a FIFO, so the refused save neither replaced it with a regular file nor removed it.
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  // The extension is matched without case for saving as well as for the title: "Mine.VELLICOR" is
  // accepted as it stands and gives "Mine".
  const fs::path target = file("Mine.VELLICOR");
  EXPECT_TRUE(await(project_->saveTo(target.string())));
  EXPECT_TRUE(await(project_->saveTo(target.string())));  // a project archive is replaced
  EXPECT_TRUE(dialogs_->saveTitles.empty());
  EXPECT_EQ(project_->title(), "Mine");
}

TEST_F(VellicorProjectTest, OpenReplacesTheSessionAndBringsTheMediaBack) {
  openWorkingProject("Saved doc");
  const fs::path target = file("p.vellicor");
  ASSERT_TRUE(await(project_->saveTo(target.string())));
  // A copy, because newProject below replaces the studio state this is read from.
  const ShowcaseTimeline savedShowcase = *studio().state().showcase;

  // Puts another session in place first, so the name, id and showcase checked below can only come
  // from the file.
  await(project_->newProject());
  const std::string freshId = *sessions().activeSessionId();
  // Drops the gone.png warning of the save. The list must still be empty at the end, so opening
  // says nothing about the medium that was missing then.
  notices_.clear();
  EXPECT_TRUE(await(project_->open(target.string(), VellicorOpenSource::recent)));

  ASSERT_EQ(sessions().state().sessions.size(), 1u);
  const std::string id = *sessions().activeSessionId();
  EXPECT_NE(id, freshId);
  EXPECT_EQ(live().name, "Saved doc");
  EXPECT_EQ(project_->filePath(), target.string());
  EXPECT_FALSE(project_->isDirty());
  EXPECT_TRUE(studio().state().isActiveOn(id));
  EXPECT_EQ(studio().state().maskPreview, AppIconMaskKind::circle);
  const ShowcaseSettings& s = studio().state().showcase->settings;
  // Both paths are dereferenced below, so a missing one has to end the test here.
  ASSERT_TRUE(s.iconImage && s.backdropImage);
  // In the media folder, under the names the files had when the project was saved.
  EXPECT_EQ(fs::path(*s.iconImage).parent_path().parent_path(), media_ / "named");
  EXPECT_EQ(fs::path(*s.iconImage).filename(), "icon.png");
  EXPECT_EQ(fs::path(*s.backdropImage).filename(), "back.JPG");
  EXPECT_EQ(project::testing::readFile(*s.iconImage), bytesOf("icon bytes"));
  EXPECT_EQ(project::testing::readFile(*s.backdropImage), bytesOf("backdrop bytes"));
  // The missing file was never packed, so its setting comes back as the original path and not as
  // one in the media folder.
  EXPECT_EQ(s.wallpaperImage, savedShowcase.settings.wallpaperImage);
  const ShowcaseWorkspaceState& workspace = container_.notifier(showcaseWorkspaceProvider).state();
  EXPECT_TRUE(workspace.open);
  EXPECT_EQ(workspace.sessionId, id);
  // Only the open is reported, with the source it was given; the save and the new project before
  // it add no entry.
  EXPECT_EQ(opened_, (std::vector<std::string>{"recent"}));
  EXPECT_TRUE(notices_.empty());
}

// An icon document keeps its managed groups through the project file, so the icon renderer
// finds them again: every group by its exact name, in its place, with its visibility and
// children.
TEST_F(VellicorProjectTest, AnIconDocumentOpensAgainWithItsManagedGroups) {
  std::vector<EditorLayerPtr> layers;
  // One group for each managed name, each with a single child, so the loop after opening can check
  // them by index.
  for (std::size_t i = 0; i < kAppIconManagedGroupNames.size(); ++i) {
    LayerCommon glyph;
    glyph.id = "glyph-" + std::to_string(i);
    glyph.name = "Glyph";
    glyph.bounds = {0, 0, 10, 10};
    GroupFields fields;
    fields.children = LayerList(std::vector<EditorLayerPtr>{std::make_shared<ShapeLayer>(glyph, ShapeType::rectangle, solidFill(0xFF00FF00))});
    LayerCommon group;
    group.id = "group-" + std::to_string(i);
    group.name = kAppIconManagedGroupNames[i];
    // Groups with an even index are visible and the others hidden, so a reader that fell back to
    // one fixed visibility would fail on its neighbour.
    group.isVisible = i % 2 == 0;
    layers.push_back(std::make_shared<GroupLayer>(group, fields));
  }
  LayerCommon loose;
  loose.id = "free";
  loose.name = "Background";  // a shape with a managed name is no group
  loose.bounds = {0, 0, 4, 4};
  // Inserted at the front, which moves each group up by one: group i is then at index i + 1, as
  // the loop at the end expects. A search by name alone would also meet this shape before the real
  // "Background" group.
  layers.insert(layers.begin(), std::make_shared<ShapeLayer>(loose, ShapeType::rectangle, solidFill(0xFFFF0000)));
  const std::string id =
      sessions().openSession(EditorDocumentState{}.copyWith({.name = "Icon", .layers = LayerList(layers)}), std::nullopt, true);
  studio().start(AppIconBorder::defaults(), AppIconMaskKind::circle, id);
  const fs::path target = file("icon.vellicor");
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(await(project_->saveTo(target.string())));

  await(project_->newProject());
  // The blank icon document has no such group, so the groups found after the open come from the
  // file.
  ASSERT_FALSE(findAppIconGroup(live().layers, "Background"));
  ASSERT_TRUE(await(project_->open(target.string(), VellicorOpenSource::recent)));
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(live().layers.size(), layers.size());
  EXPECT_EQ(live().layers[0]->kindName(), "shape");
  for (std::size_t i = 0; i < kAppIconManagedGroupNames.size(); ++i) {
    const std::string& name = kAppIconManagedGroupNames[i];
    const std::shared_ptr<const GroupLayer> group = findAppIconGroup(live().layers, name);
    ASSERT_TRUE(group) << name;
    // Compares pointers: the lookup has to return the very layer at that place, not merely one of
    // the same name.
    EXPECT_EQ(group.get(), live().layers[i + 1].get()) << name;
    EXPECT_EQ(group->isVisible, i % 2 == 0) << name;
    ASSERT_EQ(group->children().size(), 1u) << name;
    EXPECT_EQ(group->children()[0]->name, "Glyph") << name;
  }
}

TEST_F(VellicorProjectTest, RefusedAndUnreadableFilesKeepTheOpenProject) {
  openWorkingProject("Open now");
  const std::string id = *sessions().activeSessionId();
  fs::create_directories(file(""));
  // An archive with a manifest.json and no vellicor.json, which the project reports as a file of
  // the other program rather than as damaged. The lambda runs at once and only builds the bytes.
  project::testing::writeFile(file("family.kestrune"), [] {
    project::ZipWriter w;
    w.addFile("manifest.json", bytesOf("{}"));
    return w.finish();
  }());
  // The header is well formed and only its version, 2, is too high, so the notice asks for an
  // update instead of speaking of damage.
  project::testing::writeFile(file("newer.vellicor"), [] {
    project::ZipWriter w;
    w.addFile("vellicor.json", bytesOf(R"({"format":"vellicor","version":2})"));
    return w.finish();
  }());
  // Version 1 passes the header check, so the refusal comes later, from the family file inside.
  project::testing::writeFile(file("damaged.vellicor"), [] {
    project::ZipWriter w;
    w.addFile("vellicor.json", bytesOf(R"({"format":"vellicor","version":1})"));
    w.addFile("project.kestrune", bytesOf("not a family file"));
    return w.finish();
  }());
  // A saved project whose second half never arrived.
  {
    // Cut from a real archive: a ZIP keeps its directory at the end, so the first half still
    // starts like a project but has lost its list of entries.
    const fs::path whole = file("whole.vellicor");
    ASSERT_TRUE(await(project_->saveTo(whole.string())));
    const std::string bytes = get(whole);
    put(file("half.vellicor"), bytes.substr(0, bytes.size() / 2));
    fs::remove(whole);
  }
  ASSERT_EQ(::mkfifo(file("pipe.vellicor").c_str(), 0600), 0);
  // The saveTo above started a recents update; it has to be finished before the list is read as
  // the baseline, or it could arrive later and look like a change made by a refused open.
  await(JsonFileStore::settle());
  const std::vector<std::string> recentsBefore = recents();
  const std::string halfBefore = get(file("half.vellicor"));
  // Each case pairs a file with its one expected notice. Content that is wrong gives "damaged",
  // while a path that cannot be read as a file gives "could not be read".
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {file("half.vellicor"), "error: This file is damaged or is not a project."},
      {file("family.kestrune"), "error: This is a Kestrune file. Open it in Kestrune."},
      {file("newer.vellicor"), "error: This project was saved by a newer version. Update to open it."},
      {file("damaged.vellicor"), "error: This file is damaged or is not a project."},
      {file("missing.vellicor"), "error: The project could not be read."},
      // A FIFO is refused at once: opening it to read would wait for a writer for good.
      {file("pipe.vellicor"), "error: The project could not be read."},
  };
  for (const auto& [path, notice] : cases) {
    SCOPED_TRACE(path.string());
    notices_.clear();
    EXPECT_FALSE(await(project_->open(path.string())));
    EXPECT_EQ(notices_, std::vector<std::string>{notice});
    // The same session id, and not just the same name, shows that the open project was never
    // closed and rebuilt.
    EXPECT_EQ(sessions().activeSessionId(), id);
    EXPECT_EQ(sessions().state().sessions.size(), 1u);
    EXPECT_EQ(live().name, "Open now");
  }
  EXPECT_EQ(get(file("half.vellicor")), halfBefore);
  EXPECT_EQ(recents(), recentsBefore);
  // The media folder may be absent or empty; either counts as nothing unpacked.
  EXPECT_FALSE(fs::exists(media_) && !fs::is_empty(media_)) << "nothing is unpacked from a refused project";
  // The log keeps the exact kind of failure, which the notice puts in general words for the user.
  EXPECT_TRUE(logged("vellicor open: VellicorFileException(kestruneFile)"));
  EXPECT_TRUE(logged("vellicor open: VellicorFileException(broken: project: "));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(VellicorProjectTest, CraftedProjectsAreRefusedAsDamagedAndLeaveNoMedia) {
  // From a project this program saved: its family file swapped for 2 GiB of deflated zeros
  // (about 2 MB), and a hundred media entries that share one run of 256 KiB.
  openWorkingProject("Bombed");
  const fs::path saved = file("saved.vellicor");
  ASSERT_TRUE(await(project_->saveTo(saved.string())));
  const std::vector<std::uint8_t> bytes = project::testing::readFile(saved);
  // The last argument is 2147483647, one byte less than 2 GiB.
  project::testing::writeFile(file("bomb.vellicor"),
                              vellicor_testing::withDeflateBomb(bytes, 2048, (std::uint64_t{2} << 30) - 1));
  // Counted entry by entry the media come to 100 x 256 KiB, or 25 MiB, although the archive holds
  // that run only once.
  project::testing::writeFile(file("overlap.vellicor"), vellicor_testing::withOverlappingMedia(bytes, 100, 256 * 1024));
  await(project_->newProject());
  const std::string id = *sessions().activeSessionId();
  // Clears the folder first, so whatever is found there afterwards was unpacked by one of the two
  // opens below.
  fs::remove_all(media_);
  for (const char* name : {"bomb.vellicor", "overlap.vellicor"}) {
    SCOPED_TRACE(name);
    notices_.clear();
    EXPECT_FALSE(await(project_->open(file(name).string())));
    EXPECT_EQ(notices_, std::vector<std::string>{"error: This file is damaged or is not a project."});
    EXPECT_EQ(sessions().activeSessionId(), id);
    EXPECT_FALSE(fs::exists(media_) && !fs::is_empty(media_)) << "nothing is unpacked from a refused project";
  }
}

TEST_F(VellicorProjectTest, AFamilyManifestWithAnObjectOf200000KeysOpensAtLinearCost) {
  // An ordered reader that searched its keys on every insert took about half a minute of CPU
  // for this file, on the window's thread.
  openWorkingProject("Keys");
  const fs::path saved = file("saved.vellicor");
  ASSERT_TRUE(await(project_->saveTo(saved.string())));
  project::testing::writeFile(file("keys.vellicor"),
                              vellicor_testing::withManyFamilyKeys(project::testing::readFile(saved), 200000));
  await(project_->newProject());
  notices_.clear();
  // `std::clock` counts the processor time of this process, so time spent waiting or lost to other
  // programs on a busy machine does not add to it.
  const std::clock_t before = std::clock();
  EXPECT_TRUE(await(project_->open(file("keys.vellicor").string())));
  const double cpuSeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
  EXPECT_EQ(live().name, "Keys");
  // `front()` is safe on the passing path: the message after the macro is evaluated only when the
  // check fails, and then the list has an entry.
  EXPECT_TRUE(notices_.empty()) << notices_.front();
  // Judged by this process's CPU time, with a wide margin.
  EXPECT_LT(cpuSeconds, 5.0);
}

TEST_F(VellicorProjectTest, AFailingExtractionChangesNothing) {
  openWorkingProject("Saved");
  const fs::path target = file("p.vellicor");
  ASSERT_TRUE(await(project_->saveTo(target.string())));
  await(project_->newProject());
  const std::string id = *sessions().activeSessionId();
  // The archive itself is good; a plain file at the media path makes the unpacking fail. The open
  // project must survive, so the media have to be unpacked before any session is replaced.
  put(media_, "a file where the media folder should be");
  notices_.clear();
  EXPECT_FALSE(await(project_->open(target.string())));
  EXPECT_EQ(notices_, std::vector<std::string>{"error: The project could not be read."});
  EXPECT_EQ(sessions().activeSessionId(), id);
  EXPECT_EQ(live().name, "Untitled");
}

TEST_F(VellicorProjectTest, OpenWithDialog) {
  // No answer is set yet, so this is a cancelled dialog: the result is false, and it leaves no
  // entry in `opened_`.
  EXPECT_FALSE(await(project_->openWithDialog()));
  EXPECT_EQ(dialogs_->openAsked, 1);
  openWorkingProject();
  const fs::path target = file("d.vellicor");
  ASSERT_TRUE(await(project_->saveTo(target.string())));
  dialogs_->openAnswer = target.string();
  EXPECT_TRUE(await(project_->openWithDialog()));
  EXPECT_EQ(opened_, (std::vector<std::string>{"open"}));
}

TEST_F(VellicorProjectTest, NewProjectIsACleanUntitledAppIcon) {
  openWorkingProject();
  // A second session beside the working one, so the count of one below shows that newProject
  // closes all of them and not just the active one.
  sessions().openSession(EditorDocumentState{}, std::nullopt, true);
  await(project_->newProject());
  ASSERT_EQ(sessions().state().sessions.size(), 1u);
  const std::string id = *sessions().activeSessionId();
  EXPECT_EQ(live().name, "Untitled");
  EXPECT_EQ(live().canvasSize, (CanvasSize{1024, 1024}));
  EXPECT_EQ(live().dpi, 96);
  EXPECT_TRUE(live().isBackgroundTransparent);
  EXPECT_TRUE(studio().state().isActiveOn(id));
  EXPECT_FALSE(project_->isDirty());
  EXPECT_EQ(project_->filePath(), std::nullopt);
  // A new project carries a save time although it has no file path, so a save time alone does not
  // mean that a file exists.
  EXPECT_TRUE(container_.notifier(projectProvider).state().lastSavedAt.has_value());
  EXPECT_EQ(container_.notifier(showcaseWorkspaceProvider).state().sessionId, id);
}

// The studio screens install the random icon: a new project then opens what the opener opens,
// and the rest of the new project's steps follow as they do for the blank icon.
TEST_F(VellicorProjectTest, ANewProjectOpensTheInstalledIconStudio) {
  int calls = 0;
  std::string openedId;
  // Separate options for a second project over the fixture's container. The notices stay unset, so
  // a notice of this project would not appear in `notices_`.
  VellicorProject::Options options;
  options.mediaDir = [this]() -> QCoro::Task<fs::path> { co_return fs::path(media_); };
  // Captures the two locals by reference; they are declared before the project that keeps this
  // callback, and so outlive it.
  options.openNewIconStudio = [&](toolkit::ProviderContainer& container) {
    ++calls;
    LayerCommon common;
    common.id = "bg";
    common.name = "Background";
    // Named "App Icon" on purpose: the live name is "Untitled" at the end, so newProject renames
    // the document after the opener has run.
    EditorDocumentState icon = EditorDocumentState{}.copyWith(
        {.name = std::string("App Icon"), .canvasSize = CanvasSize{1024, 1024},
         .layers = LayerList({std::make_shared<GroupLayer>(common, GroupFields{})})});
    openedId = container.notifier(documentSessionManagerProvider).openSession(icon, std::nullopt, true);
    container.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::circle, openedId);
  };
  VellicorProject project(container_, std::move(options));
  openWorkingProject();
  await(project.newProject());
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(sessions().state().sessions.size(), 1u);
  EXPECT_EQ(sessions().activeSessionId(), openedId);
  // The group exists only in the opener's document, so finding it shows that no blank icon was
  // opened in its place.
  EXPECT_TRUE(findAppIconGroup(live().layers, "Background"));
  EXPECT_EQ(studio().state().maskPreview, AppIconMaskKind::circle);
  EXPECT_TRUE(studio().state().isActiveOn(openedId));
  EXPECT_EQ(live().name, "Untitled");
  EXPECT_FALSE(project.isDirty());
  EXPECT_EQ(container_.notifier(showcaseWorkspaceProvider).state().sessionId, openedId);
}

// File > New replaces the open documents: what the painters and the editing tools cached for
// their layers (inside groups and inside smart objects too) goes with them.
TEST_F(VellicorProjectTest, ANewProjectLeavesNothingCachedForTheLayersItReplaced) {
  // A real PNG, because painting the page has to decode it before the image cache holds an entry.
  toolkit::RgbaImage pixels(4, 3);
  pixels.fill({200, 40, 40, 255});
  const ImageBytes png = std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(pixels));
  auto image = [&](const std::string& id) {
    return std::make_shared<const ImageLayer>(LayerCommon{.id = id, .bounds = {0, 0, 4, 3}}, png, 4, 3, "p.png",
                                              ImageLayerFields{});
  };
  const EditorLayerPtr folder =
      std::make_shared<const GroupLayer>(LayerCommon{.id = "folder"}, GroupFields{.children = LayerList{image("photo")}});
  // The layer "inside" lives in the source of the smart object and not in the page's own layer
  // list, so clearing its entries means walking into that source as well.
  const EditorLayerPtr smart = std::make_shared<const SmartObjectLayer>(
      LayerCommon{.id = "smart", .bounds = {0, 0, 4, 3}},
      SmartObjectFields{.source = SmartObjectSource::create({4, 3}, LayerList{image("inside")}), .sourceId = "src"});
  const std::string old = sessions().openSession(
      EditorDocumentState{}.copyWith({.name = std::string("Old"), .canvasSize = CanvasSize{8, 6},
                                      .layers = LayerList{folder, smart}}),
      std::nullopt, false, false);
  // Read now, because the page is gone after newProject and its thumbnail is filed under this id.
  const std::string oldPage = *sessions().activePageId();
  ImageLayerCache& images = ImageLayerCache::instance();
  // Showing the page paints it, which decodes its image layers.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return images.contains("photo"); }));
  // One pixel is enough, since the checks ask only whether an entry exists.
  const toolkit::Image tile = toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 4});
  // These entries are put in by hand because no brush stroke, replacement or floating selection
  // takes place here. Between them they cover a layer in a group, a layer in a smart object, the
  // smart object itself and the page.
  LiveBrushStrokeCache::instance().put("photo", {LiveStroke{{{0, 0}, {1, 1}}}});
  LiveImageReplaceCache::instance().put("inside", tile);
  FloatingSelectionCache::instance().put("photo", FloatingSelectionEntry{tile, {}});
  images.put("inside", tile);
  SmartObjectRasterCache::instance().put("smart", tile, 1, nullptr);
  PageThumbnailCache::instance().put(oldPage, tile);

  await(project_->newProject());

  // With the old session still active, the checks below would say nothing about closing it.
  ASSERT_NE(sessions().activeSessionId(), old);
  EXPECT_FALSE(images.contains("photo"));
  EXPECT_FALSE(images.contains("inside"));
  EXPECT_FALSE(LiveBrushStrokeCache::instance().lookup("photo"));
  EXPECT_FALSE(LiveImageReplaceCache::instance().renderImage("inside"));
  EXPECT_FALSE(FloatingSelectionCache::instance().get("photo"));
  EXPECT_FALSE(SmartObjectRasterCache::instance().get("smart"));
  EXPECT_FALSE(PageThumbnailCache::instance().contains(oldPage));
}

TEST_F(VellicorProjectTest, SettlingUnsavedChanges) {
  int asked = 0;
  // Builds an `ask` callback that counts its calls and gives a fixed choice. The count is shared
  // by reference, and the choice is copied into each callback.
  auto answer = [&](std::optional<VellicorUnsavedChoice> choice) {
    return [&asked, choice]() -> QCoro::Task<std::optional<VellicorUnsavedChoice>> {
      ++asked;
      co_return choice;
    };
  };
  openWorkingProject();
  container_.notifier(projectProvider).markDirtyCleared();
  // The answer would be cancel, yet the result is true: a clean project lets the caller go on
  // without calling `ask`.
  EXPECT_TRUE(await(project_->settleUnsaved(answer(VellicorUnsavedChoice::cancel))));
  EXPECT_EQ(asked, 0);  // clean: never asked

  container_.notifier(projectProvider).markDirty();
  dialogs_->saveAnswers = {std::nullopt};  // save, then the dialog is cancelled
  // Choosing to save is not enough: the dialog is cancelled, so the save fails and the caller must
  // not go on.
  EXPECT_FALSE(await(project_->settleUnsaved(answer(VellicorUnsavedChoice::save))));
  // Discarding lets the caller go on but leaves the dirty flag set, which is why the calls that
  // follow still ask.
  EXPECT_TRUE(await(project_->settleUnsaved(answer(VellicorUnsavedChoice::discard))));
  EXPECT_FALSE(await(project_->settleUnsaved(answer(VellicorUnsavedChoice::cancel))));
  // A question closed without a choice counts as cancel.
  EXPECT_FALSE(await(project_->settleUnsaved(answer(std::nullopt))));
  dialogs_->saveAnswers = {file("s.vellicor").string()};
  fs::create_directories(file(""));
  EXPECT_TRUE(await(project_->settleUnsaved(answer(VellicorUnsavedChoice::save))));
  EXPECT_FALSE(project_->isDirty());
  // The five calls made while dirty: save, discard, cancel, no choice, save. The first call, on
  // the clean project, adds none.
  EXPECT_EQ(asked, 5);
}

TEST(VellicorProjectTitles, TitlesAndSizeNotices) {
  // A backslash separates folders too, whatever the platform. Only a final ".vellicor" is cut, so
  // other extensions and "a.vellicor.bak" stay whole, and a file named just ".vellicor" has an
  // empty title.
  const std::vector<std::pair<std::optional<std::string>, std::string>> titles = {
      {std::nullopt, "Untitled"},
      {"/p/Launch.vellicor", "Launch"},
      {"C:\\p\\Launch.VELLICOR", "Launch"},
      {"/p/Poster.kestrune", "Poster.kestrune"},
      {"/p/.vellicor", ""},
      {"/p/a.vellicor.bak", "a.vellicor.bak"},
  };
  for (const auto& [path, title] : titles) EXPECT_EQ(VellicorProject::titleFor(path), title) << path.value_or("none");
  // 104857600 bytes are exactly 100 x 1024 x 1024, which is not above the limit. One byte more
  // passes it, and rounding up turns just over 100 MiB into 101.
  EXPECT_EQ(vellicorSavedSizeNotice(104857600), std::nullopt);
  EXPECT_EQ(vellicorSavedSizeNotice(104857601), "Saved - 101 MB with its media.");
  EXPECT_EQ(vellicorSavedSizeNotice(1), std::nullopt);
}

TEST(VellicorProjectRegistry, HoldsTheOneProject) {
  EXPECT_EQ(&VellicorProjectRegistry::instance(), &VellicorProjectRegistry::instance());
  // Holds because the tests here build their projects directly and never register one; a test that
  // set the registry would have to clear it again.
  EXPECT_EQ(VellicorProjectRegistry::instance().project, nullptr);
}

}  // namespace
}  // namespace kestrune
