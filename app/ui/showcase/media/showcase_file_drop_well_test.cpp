// The file drop well: filtering and limits, the drop claims shared by all wells, and the
// dashed outline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/canvas/path.h"

namespace kestrune {
namespace {

std::unique_ptr<QMimeData> filesOf(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
  data->setUrls(urls);
  return data;
}

// One drag over a widget, as the windowing system delivers it.
struct Drag {
  // The drag owns its data, and its enter, move and drop events borrow the pointer, so the object
  // must outlive them.
  explicit Drag(std::vector<std::string> paths) : data(filesOf(paths)) {}
  bool enter(QWidget* w) {
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  void move(QWidget* w) {
    QDragMoveEvent e(QPoint(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  void leave(QWidget* w) {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(w, &e);
  }
  void drop(QWidget* w) {
    QDropEvent e(QPointF(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  void enterAndDrop(QWidget* w) {
    enter(w);
    drop(w);
  }
  std::unique_ptr<QMimeData> data;
};

// Runs the zero-delay timers in which wells give up their claims. Steps that need a free scope
// must call it first.
void nextTurn() { QCoreApplication::processEvents(); }

class ShowcaseFileDropWellTest : public ::testing::Test {
 protected:
  void SetUp() override { ModalDropScope::resetForTesting(); }
  // The claims are shared by the whole process. Pending releases run before the reset so that none
  // of them reaches into the next test.
  void TearDown() override {
    nextTurn();
    ModalDropScope::resetForTesting();
  }
  // Builds a well whose callbacks record into the fixture, so wells made here in one test share
  // the same lists. Without `max` the number of files is unlimited.
  std::unique_ptr<ShowcaseFileDropWell> well(std::set<std::string> extensions, std::optional<std::size_t> max = {}) {
    ShowcaseFileDropWellOptions o;
    o.extensions = std::move(extensions);
    o.maxFiles = max;
    o.onFiles = [this](std::vector<std::string> paths) { files.push_back(std::move(paths)); };
    o.onRejected = [this] { ++rejected; };
    auto w = std::make_unique<ShowcaseFileDropWell>(std::move(o));
    w->onHoverChanged = [this](bool on) { highlights.push_back(on); };
    return w;
  }

  std::vector<std::vector<std::string>> files;
  int rejected = 0;
  std::vector<bool> highlights;
};

TEST(ShowcaseFileExtension, LowerCaseTextAfterTheLastDotOfTheName) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {{"/shots/SHOT.PNG", "png"},   {"archive.tar.gz", "gz"},      {"C:\\Media\\Clip.Mov", "mov"},
               {"/a.dir/README", ""},        {"noext", ""},                 {"/shots/trailing.", ""},
               {"C:\\x.y\\file", ""},         {"/mixed\\slash/pic.JpEg", "jpeg"}};
  // The table covers dots in folder names, which do not count, a trailing dot, which gives an
  // empty text, and both kinds of path separator.
  for (const auto& c : cases) EXPECT_EQ(showcaseFileExtension(c.path), c.extension) << c.path;
}

TEST_F(ShowcaseFileDropWellTest, AcceptedFilesPassInDropOrderUpToTheLimit) {
  auto limited = well({"png", "jpg"}, 1);
  // Three files pass the filter, including the upper-case PNG, but the limit of 1 keeps the first.
  Drag({"/s/a.png", "/s/b.PNG", "/s/c.jpg"}).enterAndDrop(limited.get());
  EXPECT_EQ(files, (std::vector<std::vector<std::string>>{{"/s/a.png"}}));
  // The limited well still holds its claim after the drop. Without this turn the next well would
  // be blocked and receive nothing.
  nextTurn();
  auto open = well({"png", "jpg"});
  Drag({"/s/notes.txt", "/s/b.PNG", "/s/c.jpg"}).enterAndDrop(open.get());
  ASSERT_EQ(files.size(), 2u);
  // The text file is skipped silently: onRejected is for drops in which no file was accepted.
  EXPECT_EQ(files[1], (std::vector<std::string>{"/s/b.PNG", "/s/c.jpg"}));
  EXPECT_EQ(rejected, 0);
}

TEST_F(ShowcaseFileDropWellTest, ADropOfOnlyUnacceptedFilesIsRejectedOnce) {
  auto pictures = well({"png"});
  // Three unaccepted files lead to a single call, since the rejection is reported for the drop and
  // not for each file.
  Drag({"/s/clip.mp4", "/s/notes.txt", "/s/noext"}).enterAndDrop(pictures.get());
  EXPECT_EQ(rejected, 1);
  EXPECT_TRUE(files.empty());
  nextTurn();
  // The empty extension is accepted only when asked for.
  auto bare = well({""});
  Drag({"/s/noext"}).enterAndDrop(bare.get());
  EXPECT_EQ(files, (std::vector<std::vector<std::string>>{{"/s/noext"}}));
}

TEST_F(ShowcaseFileDropWellTest, ADragWithoutFilesIsNotTaken) {
  auto w = well({"png"});
  Drag drag({});
  // With no local paths the event is ignored before hold() runs, so neither a claim nor a
  // highlight appears.
  EXPECT_FALSE(drag.enter(w.get()));
  EXPECT_FALSE(w->holdsClaim());
  EXPECT_TRUE(highlights.empty());
}

TEST_F(ShowcaseFileDropWellTest, TheClaimIsHeldWhileHoveringAndGivenUpAfterTheEvent) {
  auto w = well({"png"});
  Drag drag({"/s/a.png"});
  EXPECT_TRUE(drag.enter(w.get()));
  EXPECT_TRUE(w->holdsClaim());
  EXPECT_TRUE(ModalDropScope::isClaimed());
  EXPECT_EQ(highlights, std::vector<bool>{true});
  drag.move(w.get());
  // The move finds the well already hovering, so the callback is not repeated.
  EXPECT_EQ(highlights, std::vector<bool>{true});
  drag.leave(w.get());
  EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
  // Whoever handles the same event still sees the claim; it is gone one turn later.
  EXPECT_TRUE(ModalDropScope::isClaimed());
  EXPECT_TRUE(w->releasing());
  nextTurn();
  EXPECT_FALSE(ModalDropScope::isClaimed());
  EXPECT_FALSE(w->releasing());
  // After a drop too.
  drag.enterAndDrop(w.get());
  EXPECT_TRUE(ModalDropScope::isClaimed());
  // After a drop the well forgets its token at once while the scheduled release still holds it,
  // which is why the scope is claimed and the well is not releasing.
  EXPECT_FALSE(w->releasing());
  nextTurn();
  EXPECT_FALSE(ModalDropScope::isClaimed());
  EXPECT_EQ(files.size(), 1u);
}

TEST_F(ShowcaseFileDropWellTest, AWellThatLostTheRaceGetsNothingUntilTheOtherLetsGo) {
  auto first = well({"png"});
  std::vector<std::vector<std::string>> secondFiles;
  ShowcaseFileDropWellOptions o;
  o.extensions = {"png"};
  o.onFiles = [&](std::vector<std::string> p) { secondFiles.push_back(p); };
  o.onRejected = [&] { ++rejected; };
  ShowcaseFileDropWell second(o);
  Drag drag({"/s/a.png"});
  // The drag moves from the first well onto the second: the first's claim is still held
  // while the events of this turn are handled.
  drag.enter(first.get());
  drag.leave(first.get());
  drag.enter(&second);
  // hold() returns early while the first well's token is in the scope, so the second neither
  // claims nor counts as hovered.
  EXPECT_FALSE(second.holdsClaim());
  EXPECT_FALSE(second.hovering());
  drag.drop(&second);
  EXPECT_TRUE(secondFiles.empty());
  // A blocked drop is ignored before the filter, so it is not reported as a rejection either.
  EXPECT_EQ(rejected, 0);
  // Once the first has let go, the next move claims.
  drag.enter(&second);
  nextTurn();
  drag.move(&second);
  EXPECT_TRUE(second.holdsClaim());
  drag.drop(&second);
  EXPECT_EQ(secondFiles.size(), 1u);
  EXPECT_TRUE(files.empty());
  nextTurn();
  // A claim held elsewhere (another window's target) blocks the drop the same way.
  const ModalDropScope::Token elsewhere = ModalDropScope::claim();
  drag.enter(&second);
  drag.drop(&second);
  EXPECT_EQ(secondFiles.size(), 1u);
  // This token is given back directly rather than through a well, so the next enter can claim
  // without waiting a turn.
  ModalDropScope::release(elsewhere);
  drag.enter(&second);
  drag.drop(&second);
  EXPECT_EQ(secondFiles.size(), 2u);
}

TEST_F(ShowcaseFileDropWellTest, ADisabledWellNeverHighlightsAndIgnoresDrops) {
  auto w = well({"png"});
  w->setDropEnabled(false);
  Drag drag({"/s/a.png", "/s/b.txt"});
  drag.enter(w.get());
  // A disabled well still tracks the hover and holds the claim; what changes is the highlight and
  // the handling of the drop.
  EXPECT_TRUE(w->hovering());
  EXPECT_FALSE(w->dragHighlight());
  drag.drop(w.get());
  EXPECT_TRUE(files.empty());
  // The drop held an acceptable file as well as an unacceptable one, yet a disabled well reports
  // neither.
  EXPECT_EQ(rejected, 0);
  EXPECT_TRUE(highlights.empty());
  // Enabling while a drag hovers shows the highlight at once.
  nextTurn();
  drag.enter(w.get());
  w->setDropEnabled(true);
  EXPECT_EQ(highlights, std::vector<bool>{true});
}

TEST_F(ShowcaseFileDropWellTest, DisposalGivesEveryTokenBackAtOnce) {
  auto w = well({"png"});
  Drag drag({"/s/a.png"});
  drag.enter(w.get());
  // No turn is run before the check, which proves that the destructor releases the token itself.
  w.reset();
  EXPECT_FALSE(ModalDropScope::isClaimed());
  auto v = well({"png"});
  drag.enter(v.get());
  drag.leave(v.get());
  v.reset();  // the releasing token goes too
  EXPECT_FALSE(ModalDropScope::isClaimed());
}

TEST_F(ShowcaseFileDropWellTest, CallbacksMayRemoveTheWell) {
  std::unique_ptr<ShowcaseFileDropWell> w;
  ShowcaseFileDropWellOptions o;
  o.extensions = {"png"};
  o.onFiles = [&](std::vector<std::string>) { w.reset(); };
  w = std::make_unique<ShowcaseFileDropWell>(o);
  // The drop arrives inside the well's own event handler and onFiles deletes the well there, so
  // code after that callback must not use its members.
  Drag({"/s/a.png"}).enterAndDrop(w.get());
  EXPECT_FALSE(w);
}

double dashLength(const QPainterPath& dashes, std::size_t* count) {
  double sum = 0;
  // Each dash was added as a separate piece, so the number of contours is the number of dashes.
  const toolkit::PathMetrics metrics = toolkit::Path(dashes).computeMetrics();
  *count = metrics.size();
  for (const auto& m : metrics) sum += m.length();
  return sum;
}

TEST(ShowcaseDashedOutline, DashesAreSixTenthsOfEvenPeriodsOfAboutTenPixels) {
  std::size_t n = 0;
  // A 100 x 60 box at stroke 2 without corners: the contour is 2 * (98 + 58) = 312 long.
  const double length = dashLength(ShowcaseDashedOutline::dashes(100, 60, 0, 2), &n);
  // 312 / 10 rounds to 31 periods, with one dash in each.
  EXPECT_EQ(n, 31u);
  EXPECT_NEAR(length, 0.6 * 312, 0.5);
  // A contour shorter than 5 px is one dash of 60 % of it.
  const double tiny = dashLength(ShowcaseDashedOutline::dashes(2, 1, 0, 0), &n);
  // The contour is 2 * (2 + 1) = 6 long, which rounds to one period of 6 and a dash of 3.6.
  EXPECT_EQ(n, 1u);
  EXPECT_NEAR(tiny, 0.6 * 6, 1e-6);
}

TEST(ShowcaseDashedOutline, TheOutlineIsDashedJustInsideItsBounds) {
  testing::TestWindow window(QSize(200, 120));
  auto* outline = window.place(new ShowcaseDashedOutline(0xFFFF0000, 12, 2), QRect(10, 10, 120, 80));
  const QImage image = toolkit::testing::grabImage(outline);
  // Along the straight top edge (row 1, inside the 2 px stroke) red and background alternate.
  int red = 0, other = 0;
  // With a radius of 12 the straight part of the 120 px edge runs from 12 to 108, so these 92
  // samples stay clear of the corners.
  for (int x = 14; x < 106; ++x) {
    const QColor c = image.pixelColor(x, 1);
    (c.red() > 200 && c.green() < 60) ? ++red : ++other;
  }
  // Sixty percent of 92 samples is about 55 red and 37 other. The lower limits leave room for
  // blended pixels at the dash ends.
  EXPECT_GT(red, 40);
  EXPECT_GT(other, 25);
  // Nothing inside.
  EXPECT_TRUE(toolkit::testing::meanNear(image, QRect(20, 20, 80, 40), window.palette().window().color(), 255));
  outline->setColor(0xFF00FF00);
  EXPECT_EQ(outline->color(), 0xFF00FF00u);
}

}  // namespace
}  // namespace kestrune
