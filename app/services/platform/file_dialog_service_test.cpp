#include "app/services/platform/file_dialog_service.h"

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"
#include "app/services/platform/shell_service.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/plugins/url_launcher.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

TEST(EnsureSaveExtensionTest, Table) {
  struct Case {
    std::string path;
    std::vector<std::string> allowed;
    std::string want;
  };
  // The rows cover a missing extension, one that matches in another case, one that is not allowed,
  // a name that is nothing but an extension, a dot in a folder name, a match further down the
  // list, and an empty list that allows anything.
  const Case cases[] = {
      {"C:/out/shot", {"png"}, "C:/out/shot.png"},
      {"C:/out/shot.PNG", {"png"}, "C:/out/shot.PNG"},
      {"C:/out/shot.jpg", {"png"}, "C:/out/shot.jpg.png"},
      {"C:/out/.png", {"png"}, "C:/out/.png.png"},
      {"C:/out/shot", {".PNG"}, "C:/out/shot.PNG"},
      {"C:\\out.d\\shot", {"png", "jpg"}, "C:\\out.d\\shot.png"},
      {"/a/shot.jpg", {"png", ".JPG"}, "/a/shot.jpg"},
      {"/a/shot", {}, "/a/shot"},
  };
  for (const Case& c : cases) EXPECT_EQ(ensureSaveExtension(c.path, c.allowed), c.want) << c.path;
}

class FileDialogServiceTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    testing::StorageTest::SetUp();
    dialogs_ = std::make_shared<toolkit::ScriptedFileDialogs>();
    toolkit::setFileDialogsForTesting(dialogs_);
  }
  void TearDown() override {
    // The replacement is global, so it is taken out again before the next fixture runs.
    toolkit::setFileDialogsForTesting(nullptr);
    testing::StorageTest::TearDown();
  }
  std::shared_ptr<toolkit::ScriptedFileDialogs> dialogs_;
};

TEST_F(FileDialogServiceTest, RememberedFolderIsGivenBackOnlyWhileItExists) {
  const fs::path folder = root_ / "exports";
  fs::create_directories(folder);
  // a.png is never created: only its parent folder is stored and later checked for existence.
  FileDialogDirectory::rememberFile(FileDialogPurpose::exportFile, folder / "a.png");
  EXPECT_EQ(prefs_->getString("kestrune_last_dir_export"), folder.string());
  EXPECT_EQ(FileDialogDirectory::last(FileDialogPurpose::exportFile), folder);
  EXPECT_FALSE(FileDialogDirectory::last(FileDialogPurpose::projects));
  fs::remove_all(folder);
  EXPECT_FALSE(FileDialogDirectory::last(FileDialogPurpose::exportFile));
}

// Folders that exist only when the test made them.
struct ChosenFolders : toolkit::RootedPlatformFolders {
  // The base class is initialised first and takes a copy of root, so moving it into root_
  // afterwards is fine.
  explicit ChosenFolders(fs::path root) : RootedPlatformFolders(root), root_(std::move(root)) {}
  fs::path documents() const override { return root_ / "Documents"; }
  fs::path pictures() const override { return root_ / "Pictures"; }
  fs::path root_;
};

TEST_F(FileDialogServiceTest, DialogsStartInTheRememberedFolderElseTheUsersPicturesOrDocuments) {
  toolkit::setPlatformFoldersForTesting(std::make_shared<ChosenFolders>(root_));
  // QDir::homePath() follows HOME on Linux, so the variable is pointed into the test root to make
  // the last fallback predictable. The home folder is not created, as start() returns it
  // unchecked.
  const QString savedHome = qEnvironmentVariable("HOME");
  qputenv("HOME", QByteArray::fromStdString((root_ / "home").string()));
  struct Case {
    const char* made;  // the user folders that exist
    FileDialogPurpose purpose;
    fs::path want;
  };
  const Case cases[] = {
      {"both", FileDialogPurpose::importImage, root_ / "Pictures"},
      {"both", FileDialogPurpose::exportFile, root_ / "Pictures"},
      {"both", FileDialogPurpose::projects, root_ / "Documents"},
      {"both", FileDialogPurpose::lutLibrary, root_ / "Documents"},
      {"documents", FileDialogPurpose::exportFile, root_ / "Documents"},
      {"none", FileDialogPurpose::exportFile, root_ / "home"},
      {"none", FileDialogPurpose::projects, root_ / "home"},
  };
  for (const Case& c : cases) {
    // Both folders are removed before each row, so a row sees only those it asks for. With
    // "documents", an export finds no Pictures folder and moves on to Documents.
    fs::remove_all(root_ / "Pictures");
    fs::remove_all(root_ / "Documents");
    if (std::string(c.made) != "none") fs::create_directories(root_ / "Documents");
    if (std::string(c.made) == "both") fs::create_directories(root_ / "Pictures");
    EXPECT_EQ(FileDialogDirectory::start(c.purpose), c.want) << c.made << " " << fileDialogPreferenceKey(c.purpose);
  }
  // Once a folder was used, that purpose's dialogs open there; the others keep their own.
  const fs::path used = root_ / "shots";
  fs::create_directories(used);
  // The remembered folder now comes before the user folders, for exports alone.
  FileDialogDirectory::rememberFile(FileDialogPurpose::exportFile, used / "still.png");
  EXPECT_EQ(FileDialogDirectory::start(FileDialogPurpose::exportFile), used);
  // The last row left neither Pictures nor Documents behind, so projects still ends at home.
  EXPECT_EQ(FileDialogDirectory::start(FileDialogPurpose::projects), root_ / "home");
  // The environment belongs to the whole process. The checks above are EXPECTs, which do not leave
  // the test early, so this line is reached even after one fails.
  qputenv("HOME", savedHome.toUtf8());
}

class FileDialogServiceRefusingPreferences : public toolkit::MapPreferences {
 protected:
  // A refused write makes setString answer false, which is what rememberDir reports and logs.
  bool persist(const Values&) override { return false; }
};

TEST_F(FileDialogServiceTest, FailedRememberIsLogged) {
  toolkit::setPreferencesForTesting(std::make_shared<FileDialogServiceRefusingPreferences>());
  EXPECT_FALSE(FileDialogDirectory::rememberDir(FileDialogPurpose::lutLibrary, root_));
  EXPECT_TRUE(logged("FileDialogDirectory: failed to persist directory: "));
}

TEST_F(FileDialogServiceTest, SavePathGetsTheExtensionAndCancelGivesNothing) {
  // Answers are used in the order queued: the first save dialog gets the path, the second is
  // cancelled.
  dialogs_->enqueuePath("/tmp/out/shot");
  dialogs_->enqueueCancel();
  EXPECT_EQ(SandboxedFilePicker::pickSavePath({"png"}, "shot.png", root_, "Export"), fs::path("/tmp/out/shot.png"));
  EXPECT_FALSE(SandboxedFilePicker::pickSavePath({"png"}, "shot.png", std::nullopt));
  ASSERT_EQ(dialogs_->calls().size(), 2u);
  // The suggested name goes to the dialog untouched; the extension rule applies only to the path
  // that comes back.
  EXPECT_EQ(dialogs_->calls()[0].suggestedName, "shot.png");
  EXPECT_EQ(dialogs_->calls()[0].initialDirectory, root_);
  EXPECT_EQ(dialogs_->calls()[0].title, "Export");
  EXPECT_EQ(dialogs_->calls()[0].typeGroups[0].extensions, std::vector<std::string>{"png"});
}

TEST_F(FileDialogServiceTest, PickedFilesComeWithTheirBytesWhenAsked) {
  put(root_ / "a.png", "AB");
  put(root_ / "b.png", "C");
  // One queued answer holds both files, since a multiple pick opens a single dialog.
  dialogs_->enqueue(std::vector<fs::path>{root_ / "a.png", root_ / "b.png"});
  auto picked = SandboxedFilePicker::pickAndBookmark(PickFileType::image, {.allowMultiple = true, .withData = true});
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].name, "a.png");
  EXPECT_EQ((*picked)[0].bytes, (std::vector<uint8_t>{'A', 'B'}));
  EXPECT_EQ((*picked)[1].bytes, (std::vector<uint8_t>{'C'}));
  // Shows that allowMultiple chose the dialog for several files, not the one for a single file.
  EXPECT_EQ(dialogs_->calls()[0].kind, toolkit::ScriptedFileDialogs::Kind::openFiles);

  dialogs_->enqueuePath(root_ / "a.png");
  // Asks for neither data nor several files, so bytes must stay unset. The request must carry
  // "cube", with the leading dot taken off.
  auto one = SandboxedFilePicker::pickAndBookmark(PickFileType::custom, {.allowedExtensions = {".cube"}});
  ASSERT_TRUE(one);
  EXPECT_FALSE((*one)[0].bytes);
  EXPECT_EQ(dialogs_->calls()[1].typeGroups[0].extensions, std::vector<std::string>{"cube"});
}

// Stands in for the desktop and records both routes, the file manager and a started program. The
// two flags choose which route fails, so a test can walk through the fallback step by step.
class RecordingShell : public DesktopShell {
 public:
  bool showItem(const std::string& uri) override {
    shown.push_back(uri);
    return fileManagerAnswers;
  }
  bool startProgram(const std::string& program, const std::vector<std::string>& args, std::string* error) override {
    started.push_back({program, args});
    // The reason is written only on failure and only if the caller passed somewhere to put it.
    if (!startWorks && error) *error = "no such program";
    return startWorks;
  }
  bool fileManagerAnswers = true;
  bool startWorks = true;
  std::vector<std::string> shown;
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
};

TEST_F(FileDialogServiceTest, RevealUsesTheFileManagerThenFallsBackToTheFolder) {
  auto shell = std::make_shared<RecordingShell>();
  ShellService::setShellForTesting(shell);
  // The name holds a space and characters that a command line would interpret. It must arrive as
  // one file URI, with the space as %20 and the rest as it was.
  EXPECT_TRUE(ShellService::revealInFileManager("/a/b c;$(x).mp4"));
  EXPECT_EQ(shell->shown, std::vector<std::string>{"file:///a/b%20c;$(x).mp4"});
  EXPECT_TRUE(shell->started.empty());

  shell->fileManagerAnswers = false;
  EXPECT_TRUE(ShellService::revealInFileManager("/a/b c;$(x).mp4"));
  // Just one program in the list shows that the first reveal started none. The fallback opens the
  // parent folder "/a", passed as a separate argument instead of being joined into a command line.
  ASSERT_EQ(shell->started.size(), 1u);
  EXPECT_EQ(shell->started[0].first, "xdg-open");
  EXPECT_EQ(shell->started[0].second, std::vector<std::string>{"/a"});

  // Now both routes fail, so the call answers false and the log carries the reason that the shell
  // gave.
  shell->startWorks = false;
  EXPECT_FALSE(ShellService::revealInFileManager("/a/b.mp4"));
  EXPECT_TRUE(logged("ShellService: xdg-open failed - no such program"));
  ShellService::setShellForTesting(nullptr);
}

TEST_F(FileDialogServiceTest, OnlySafeLinksAreOpened) {
  auto launcher = std::make_shared<toolkit::RecordingUrlLauncher>();
  toolkit::setUrlLauncherForTesting(launcher);
  // The https and mailto links are to be launched, in this order; the other schemes and the plain
  // text must not reach the launcher.
  for (const char* url : {"https://example.org/help", "mailto:someone@example.org", "file:///etc/passwd",
                          "javascript:alert(1)", "not a url", "", "vellicor://x"}) {
    ShellService::openUrl(url);
  }
  EXPECT_EQ(launcher->launched(), (std::vector<std::string>{"https://example.org/help", "mailto:someone@example.org"}));
  // A refused link is logged with its address, so a click that does nothing can be traced.
  EXPECT_TRUE(logged("ShellService: could not open file:///etc/passwd - "));
  toolkit::setUrlLauncherForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune
