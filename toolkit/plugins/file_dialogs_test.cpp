#include "toolkit/plugins/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace toolkit {
namespace {
namespace fs = std::filesystem;

// One row of the filter table. The name becomes the suffix of the generated test's name, so it
// must be unique in the table and hold only letters, digits or underscores.
struct FilterCase {
  const char* name;
  std::vector<FileTypeGroup> groups;
  std::string expected;
};

class QtNameFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(QtNameFilterTest, BuildsQtFilterText) { EXPECT_EQ(qtNameFilter(GetParam().groups), GetParam().expected); }

// The rows separate two cases that look alike: a group with no extensions at all becomes "(*)",
// while a group whose extensions were all refused disappears. Leading dots are stripped however
// many there are, so "..webp" gives "*.webp". In the label "A;;B (x)" each semicolon and
// parenthesis turns into one space, which explains the double spaces in the expected text.
INSTANTIATE_TEST_SUITE_P(
    Table, QtNameFilterTest,
    ::testing::Values(
        FilterCase{"None", {}, ""},
        FilterCase{"One", {{"Projects", {"vellum"}}}, "Projects (*.vellum)"},
        FilterCase{"SeveralGroups",
                   {{"Images", {"png", ".jpg", "..webp"}}, {"All files", {}}},
                   "Images (*.png *.jpg *.webp);;All files (*)"},
        FilterCase{"UnsafeExtensionsDropped", {{"Mixed", {"png", "a b", "x)", "*", "t;u", ""}}}, "Mixed (*.png)"},
        FilterCase{"AllRefusedGroupVanishes", {{"Bad", {"*"}}, {"Good", {"mp4"}}}, "Good (*.mp4)"},
        FilterCase{"LabelCannotBreakSyntax", {{"A;;B (x)", {"txt"}}}, "A  B  x  (*.txt)"},
        FilterCase{"EmptyLabelShowsPatterns", {{"", {"mov", "m4v"}}}, "*.mov *.m4v (*.mov *.m4v)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog lists its folder in the background; answering before the listing is in
// makes the dialog refuse the pick. Waits until `ready` paths are listed.
bool listed(QFileDialog* d, const std::vector<fs::path>& ready) {
  auto* model = d->findChild<QFileSystemModel*>();
  // Without a file system model nothing can be confirmed as listed, so only a request that waits
  // for no paths counts as ready.
  if (!model) return ready.empty();
  for (const fs::path& p : ready) {
    if (!model->index(QString::fromStdString(p.string())).isValid()) return false;
  }
  return true;
}

// Types into the dialog's name field, as a user would, relative to its folder.
void typeName(QFileDialog* d, const QString& text) {
  // The lookup uses the object name that Qt's own widget dialog gives its name field; a native
  // platform dialog has no such child.
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  // A fatal assertion returns from this helper only, so the calling lambda still goes on to its
  // accept().
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
}

// Answers the next modal file dialog from inside its event loop. Should the answer not
// close it (a refused pick opens a message box), every dialog is closed after a while so
// the test fails instead of hanging.
void answerNextDialog(std::function<void(QFileDialog*)> answer, std::vector<fs::path> ready = {}) {
  // Shared by all calls, so that a delayed close can tell whether a newer answer has been armed
  // since its own.
  static int generation = 0;
  const int mine = ++generation;
  // The timer has no parent; it is released by the deleteLater() in its own callback once a dialog
  // has been found.
  auto* timer = new QTimer;
  timer->setInterval(10);
  // Captures by value, because this function has returned long before the timer first fires.
  QObject::connect(timer, &QTimer::timeout, [timer, answer, ready, mine] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog && dialog->isVisible() && listed(dialog, ready)) {
        // Stopped before answering: the answer may spin a nested event loop, where a running timer
        // would answer a second time. The deletion is deferred because this lambda belongs to the
        // timer's connection and is still executing.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
        QTimer::singleShot(5000, [mine] {
          // A later call has raised the counter, so any dialog open now belongs to that call and
          // must be left alone. After three calls in a row, only the third one's callback may
          // still close anything.
          if (mine != generation) return;
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
          }
        });
        return;
      }
    }
  });
  timer->start();
}

// Gives each test a fresh temporary folder holding two small images, which serves as the initial
// directory of its dialogs.
class QtFileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The temporary path may lead through a symbolic link; resolving it first keeps the later path
    // comparisons from failing over two spellings of one folder.
    folder_ = fs::canonical(fs::path(dir_.path().toStdString()));
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before a dialog lists the folder.
    std::ofstream(folder_ / "a.png") << "a";
    std::ofstream(folder_ / "b.png") << "b";
  }
  QTemporaryDir dir_;
  fs::path folder_;
  QtFileDialogs dialogs_;
};

TEST_F(QtFileDialogsTest, OpenFileShowsRequestAndReturnsPick) {
  QString seenTitle, seenDir;
  QStringList seenFilters;
  // Capturing locals by reference works because openFile returns only after the dialog has closed,
  // while they are still alive.
  answerNextDialog([&](QFileDialog* d) {
    seenTitle = d->windowTitle();
    seenDir = d->directory().absolutePath();
    seenFilters = d->nameFilters();
    typeName(d, "a.png");
    // QFileDialog declares accept() protected, but it is public in QDialog. The call is virtual,
    // so the file dialog's own checks still run.
    static_cast<QDialog*>(d)->accept();
  }, {folder_ / "a.png"});
  auto picked = dialogs_.openFile({"Choose an image", {{"Images", {"png"}}, {"All files", {}}}, folder_});
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, folder_ / "a.png");
  EXPECT_EQ(seenTitle, "Choose an image");
  EXPECT_EQ(seenDir.toStdString(), folder_.string());
  EXPECT_EQ(seenFilters, (QStringList{"Images (*.png)", "All files (*)"}));
}

// Each call needs an answer of its own, since a timer stops after the first dialog it finds.
// Cancelling needs no listing, so no paths are awaited.
TEST_F(QtFileDialogsTest, CancelGivesNothing) {
  answerNextDialog([](QFileDialog* d) { d->reject(); });
  EXPECT_FALSE(dialogs_.openFiles({"", {}, folder_}));
  answerNextDialog([](QFileDialog* d) { d->reject(); });
  EXPECT_FALSE(dialogs_.saveFile({"", {}, "x.txt", folder_}));
  answerNextDialog([](QFileDialog* d) { d->reject(); });
  EXPECT_FALSE(dialogs_.pickFolder({"", folder_}));
}

TEST_F(QtFileDialogsTest, OpenFilesReturnsEveryPick) {
  answerNextDialog([&](QFileDialog* d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // Several names are typed as quoted strings separated by spaces, the form the dialog's name
    // field reads as a multiple pick.
    typeName(d, "\"a.png\" \"b.png\"");
    static_cast<QDialog*>(d)->accept();
  }, {folder_ / "a.png", folder_ / "b.png"});
  auto picked = dialogs_.openFiles({"", {{"Images", {"png"}}}, folder_});
  ASSERT_TRUE(picked);
  // The order of the picks is not part of what is tested, so a sorted copy is compared.
  std::vector<fs::path> sorted = *picked;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<fs::path>{folder_ / "a.png", folder_ / "b.png"}));
}

TEST_F(QtFileDialogsTest, SaveStartsWithSuggestedNameInFolder) {
  QString seenName, seenDir;
  // No paths are awaited: clip.mp4 does not exist in the folder, so it would never be listed.
  answerNextDialog([&](QFileDialog* d) {
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    seenDir = d->directory().absolutePath();
    const QStringList selected = d->selectedFiles();
    // front() on an empty list is undefined, so a missing selection becomes an empty name and
    // fails the comparison below instead.
    seenName = selected.isEmpty() ? QString() : QFileInfo(selected.front()).fileName();
    static_cast<QDialog*>(d)->accept();
  });
  // A path inside the suggested name does not steer the dialog to another folder.
  auto picked = dialogs_.saveFile({"Export Video", {{"Video", {"mp4"}}}, "../../clip.mp4", folder_});
  ASSERT_TRUE(picked);
  EXPECT_EQ(seenDir.toStdString(), folder_.string());
  EXPECT_EQ(seenName, "clip.mp4");
  EXPECT_EQ(*picked, folder_ / "clip.mp4");
}

TEST_F(QtFileDialogsTest, PickFolderReturnsTheFolder) {
  // Created before the call so that the dialog has a real folder to enter.
  fs::create_directory(folder_ / "sub");
  answerNextDialog([&](QFileDialog* d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(d->windowTitle(), "Choose a folder");
    // Entering the folder and accepting picks it (the file list loads in the background,
    // so selecting an entry of it would race).
    d->setDirectory(QString::fromStdString((folder_ / "sub").string()));
    static_cast<QDialog*>(d)->accept();
  });
  auto picked = dialogs_.pickFolder({"Choose a folder", folder_});
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, folder_ / "sub");
}

// Answers are used up in the order queued, whatever kind of dialog asks. The four queued answers
// serve the first four calls; the fifth finds none left, gives nothing and raises the unanswered
// count to 1.
TEST(ScriptedFileDialogsTest, AnswersInOrderAndRecordsRequests) {
  ScriptedFileDialogs dialogs;
  dialogs.enqueuePath("/p/one.png");
  dialogs.enqueueCancel();
  dialogs.enqueue(std::vector<fs::path>{"/p/a", "/p/b"});
  dialogs.enqueue(std::vector<fs::path>{});  // an empty pick is a cancel

  EXPECT_EQ(dialogs.openFile({"Open", {{"Images", {"png"}}}, fs::path("/p")}), fs::path("/p/one.png"));
  EXPECT_FALSE(dialogs.saveFile({"Save", {}, "x.txt", std::nullopt}));
  EXPECT_EQ(dialogs.openFiles({}), (std::vector<fs::path>{"/p/a", "/p/b"}));
  EXPECT_FALSE(dialogs.pickFolder({}));
  EXPECT_EQ(dialogs.unansweredCalls(), 0);
  EXPECT_FALSE(dialogs.openFile({}));
  EXPECT_EQ(dialogs.unansweredCalls(), 1);

  // Unanswered calls are recorded too, hence five. The check is fatal because the lines below
  // index into the list.
  ASSERT_EQ(dialogs.calls().size(), 5u);
  EXPECT_EQ(dialogs.calls()[0].kind, ScriptedFileDialogs::Kind::openFile);
  EXPECT_EQ(dialogs.calls()[0].typeGroups, (std::vector<FileTypeGroup>{{"Images", {"png"}}}));
  EXPECT_EQ(dialogs.calls()[0].initialDirectory, fs::path("/p"));
  EXPECT_EQ(dialogs.calls()[1].kind, ScriptedFileDialogs::Kind::saveFile);
  EXPECT_EQ(dialogs.calls()[1].suggestedName, "x.txt");
  EXPECT_EQ(dialogs.calls()[3].kind, ScriptedFileDialogs::Kind::pickFolder);
}

TEST(FileDialogsAccessorTest, TestingOverrideReplacesAndRestores) {
  auto fake = std::make_shared<ScriptedFileDialogs>();
  setFileDialogsForTesting(fake);
  EXPECT_EQ(&fileDialogs(), fake.get());
  // The override is process-wide, so it has to be removed here or later tests would get the fake.
  setFileDialogsForTesting(nullptr);
  EXPECT_NE(dynamic_cast<QtFileDialogs*>(&fileDialogs()), nullptr);
}

}  // namespace
}  // namespace toolkit
