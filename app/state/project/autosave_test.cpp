// The autosave copy, written by the project state's timer through the family project file
// writer, in a private data folder on the virtual clock.
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/state/editor/runtime/pending_bakes_registry.h"
#include "app/services/platform/mode_preferences.h"
#include "app/services/project/layer_serialization.h"
#include "app/core/storage_test_support.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project/kestrune_project_service.h"
#include "app/state/project_notifier.h"
#include "app/state/test_layers_test.h"
#include "toolkit/async/clock.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/testing/bound_by_permissions.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using toolkit::testing::await;

// Makes a document named Poster, either without layers or with the single text layer t1. The layer
// is read from a JSON record, and the asset lookup returns empty bytes for whatever id it is asked
// for.
EditorDocumentState documentWithLayer(bool withLayer) {
  EditorDocumentState state;
  state.name = "Poster";
  if (withLayer) {
    Json r;
    r["id"] = "t1";
    r["name"] = "Title";
    r["isVisible"] = true;
    r["isLocked"] = false;
    r["opacity"] = 1.0;
    r["blendMode"] = 3;
    r["transform"] = Json::array({1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0});
    r["bounds"] = Json::array({0.0, 0.0, 100.0, 50.0});
    r["pivotX"] = 0.5;
    r["pivotY"] = 0.5;
    r["type"] = "text";
    LayerList::Items layers;
    layers.push_back(project::layerFromJson(r, [](const std::string&) { return AssetBytes(); }));
    state.layers = LayerList(std::move(layers));
  }
  return state;
}

// Binary mode keeps the bytes exact for comparisons. A missing file gives an empty string, not an
// error.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own container and a virtual clock, so the autosave timer moves only when a
// test advances it. The clock is declared before the container and therefore outlives it, along
// with the notifiers the container holds.
class AutosaveTest : public testing::StorageTest {
 protected:
  DocumentSessionManager& sessions() { return container_.notifier(documentSessionManagerProvider); }
  ProjectNotifier& project() { return container_.notifier(projectProvider); }
  fs::path copy() const { return data() / "autosave" / "autosave.kestrune"; }
  bool logged(const std::string& part) const {
    for (const std::string& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  toolkit::VirtualClock clock_;
  toolkit::ProviderContainer container_;
};

// A write needs unsaved changes, an active tab and at least one layer. Each tick here lacks one or
// more of these, so no copy may appear.
TEST_F(AutosaveTest, ATickSkipsWhatItMustNotWrite) {
  await(project().tryAutoSave());  // clean, no tab
  EXPECT_FALSE(fs::exists(copy()));

  project().markDirty();
  await(project().tryAutoSave());  // dirty, but no tab is active
  EXPECT_FALSE(fs::exists(copy()));

  sessions().openSession(documentWithLayer(false), std::nullopt, true, false);
  await(project().tryAutoSave());  // no page has a layer
  EXPECT_FALSE(fs::exists(data() / "autosave" / "autosave.kestrune"));

  // The layer is added only after the project is marked saved, so being clean is the one reason
  // left to skip.
  project().markSaved("/tmp/poster.kestrune", false);
  container_.notifier(editorDocumentProvider).setState(documentWithLayer(true));
  await(project().tryAutoSave());  // clean again
  EXPECT_FALSE(fs::exists(copy()));
}

// An autosave is not a save: the dirty flag and the project's file path stay as they were, and the
// recent files stay empty.
TEST_F(AutosaveTest, ADirtyDocumentIsWrittenAndStaysDirty) {
  sessions().openSession(documentWithLayer(true), std::string("/tmp/poster.kestrune"), true, false);
  ASSERT_FALSE(fs::exists(data() / "autosave"));
  await(project().tryAutoSave());
  ASSERT_TRUE(fs::exists(copy()));  // the folder made on first use
  EXPECT_TRUE(project().state().isDirty);
  EXPECT_EQ(project().state().filePath, std::optional<std::string>("/tmp/poster.kestrune"));
  EXPECT_TRUE(project().state().recentFiles.empty());

  const std::string text = readAll(copy());
  const project::KestruneProjectService reader;
  const project::KestruneLoadResult loaded =
      await(reader.loadFromBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
  ASSERT_EQ(loaded.document.layers.size(), 1u);
  EXPECT_EQ(loaded.document.name, "Poster");

  // Python's zipfile checks the archive independently of the project's own reader: testzip()
  // returns None when every entry passes its checksum, and the script then prints the number of
  // layers in the manifest.
  QProcess python;
  python.start(QString::fromStdString(KESTRUNE_PYTHON3),
               {"-c",
                "import json,sys,zipfile\n"
                "z=zipfile.ZipFile(sys.argv[1])\n"
                "assert z.testzip() is None\n"
                "m=json.loads(z.read('manifest.json'))\n"
                "print(len(m['layers']))\n",
                QString::fromStdString(copy().string())});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(), "1");

  // A second autosave replaces the first copy completely.
  container_.notifier(editorDocumentProvider).setState(documentWithLayer(true).copyWith({.name = "Second"}));
  await(project().tryAutoSave());
  const std::string again = readAll(copy());
  const project::KestruneLoadResult reloaded =
      await(reader.loadFromBytes(std::vector<std::uint8_t>(again.begin(), again.end())));
  EXPECT_EQ(reloaded.document.name, "Second");
}

// Causes two kinds of failure, a document that cannot be serialized and a folder that cannot be
// written to, and compares the old copy byte for byte after each.
TEST_F(AutosaveTest, AFailedWriteKeepsTheOldCopyWholeAndIsLogged) {
  sessions().openSession(documentWithLayer(true), std::nullopt, true, false);
  await(project().tryAutoSave());
  const std::string before = readAll(copy());
  ASSERT_FALSE(before.empty());

  // A document the writer refuses: nothing is written over the copy.
  EditorDocumentState unwritable = documentWithLayer(false);
  unwritable.layers = LayerList(LayerList::Items{testing::leaf("no-codec")});
  container_.notifier(editorDocumentProvider).setState(unwritable);
  await(project().tryAutoSave());
  EXPECT_EQ(readAll(copy()), before);
  EXPECT_TRUE(logged("[autosave] "));
  EXPECT_TRUE(project().state().isDirty);

  // The rest needs folder permissions to bind: as root, the whole test runs again where they do.
  if (toolkit::testing::rerunTestBoundByPermissions()) return;

  container_.notifier(editorDocumentProvider).setState(documentWithLayer(true).copyWith({.name = "Changed"}));
  // Without write permission on the folder, files in it can be neither created nor renamed, but
  // the old copy can still be read for comparison.
  fs::permissions(data() / "autosave", fs::perms::owner_read | fs::perms::owner_exec);
  await(project().tryAutoSave());
  fs::permissions(data() / "autosave", fs::perms::owner_all);
  EXPECT_EQ(readAll(copy()), before);
  EXPECT_TRUE(logged("[autosave] "));
  EXPECT_TRUE(project().state().isDirty);

  await(project().tryAutoSave());  // the next tick tries again
  EXPECT_NE(readAll(copy()), before);
}

TEST_F(AutosaveTest, ATickDuringAnAutosaveIsSkipped) {
  sessions().openSession(documentWithLayer(true), std::nullopt, true, false);
  // The unfinished bake holds the first autosave before its write, which leaves a window for the
  // second tick.
  toolkit::Completer<void> bake("bake");
  PendingBakesRegistry::instance().add(bake.future(), "slow bake");
  bool firstDone = false;
  bool secondDone = false;
  // A coroutine lambda reads its captures from the lambda object, so tickInto must stay alive
  // until both tasks finish; done refers to the flags above, which must live as long.
  auto tickInto = [this](bool& done) -> QCoro::Task<void> {
    auto tick = project().tryAutoSave();
    co_await std::move(tick);
    done = true;
  };
  // Each call runs at once up to its first real wait, so the first tick is already held by the
  // bake when the second one begins.
  auto first = tickInto(firstDone);
  auto second = tickInto(secondDone);
  EXPECT_TRUE(secondDone);  // skipped at once, without waiting for the bake
  EXPECT_FALSE(firstDone);
  EXPECT_FALSE(fs::exists(copy()));
  bake.complete();
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return firstDone; }));
  EXPECT_TRUE(fs::exists(copy()));
}

TEST_F(AutosaveTest, TheTimerFollowsThePreferences) {
  ProjectNotifier& p = project();
  ASSERT_TRUE(p.autoSaveTimerActive());
  EXPECT_EQ(p.autoSaveInterval(), std::chrono::seconds(60));
  sessions().openSession(documentWithLayer(true), std::nullopt, true, false);
  // 59 seconds fall short of the default 60, and one more second reaches it.
  clock_.advance(std::chrono::seconds(59));
  // Lets pending work finish first, so a missing file means that no autosave ran and not that one
  // was still under way.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(fs::exists(copy()));
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return fs::exists(copy()); }));

  EditingPrefsNotifier& prefs = container_.notifier(editingPrefsProvider);
  // The project notifier reacts to the preference change within setState, so the checks that
  // follow need no pumping.
  prefs.setState(prefs.state().copyWith({.autoSaveEnabled = false}));
  EXPECT_FALSE(p.autoSaveTimerActive());
  EXPECT_FALSE(p.autoSaveInterval());

  prefs.setState(prefs.state().copyWith({.autoSaveEnabled = true, .autoSaveIntervalSeconds = 30}));
  EXPECT_TRUE(p.autoSaveTimerActive());
  EXPECT_EQ(p.autoSaveInterval(), std::chrono::seconds(30));
  // Removing the first copy makes the next one proof that the new 30-second timer fired.
  fs::remove(copy());
  clock_.advance(std::chrono::seconds(30));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return fs::exists(copy()); }));
}

}  // namespace
}  // namespace kestrune
