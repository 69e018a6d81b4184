// The icon grid's list rules and gestures, the icon well, and the app name field's one step
// per change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/showcase/media/showcase_icon_wells.h"
#include "app/ui/showcase/showcase_app_name_field.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/modal_drop_scope.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using toolkit::testing::click;
using toolkit::testing::findByKey;
using Paths = std::vector<std::string>;

// Builds a drag event at (5, 5) in the target's own coordinates and delivers it straight to that
// widget, so no window hit test or real drag is involved. sendEvent is synchronous and the event
// lives on the stack, so `data` has to last just for this call.
template <typename E>
void send(QWidget* target, QMimeData* data) {
  E e(QPoint(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
}

// Plays a whole file drop: the enter event comes first because that is when a well takes its
// claim, then the drop carries the same mime data. The paths become local file URLs and need not
// exist on disk.
void dropFiles(QWidget* well, const Paths& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
  data.setUrls(urls);
  send<QDragEnterEvent>(well, &data);
  QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(well, &drop);
  QCoreApplication::processEvents();  // the claim goes after the event
}

TEST(ShowcaseIconGridRules, TileSizeAddedAndMoved) {
  struct Size {
    double width;
    int size;
  };
  // Worked through: 400 gives 92.5 - 8 = 84.5, cut to 60; 200 gives 42.5 - 8 = 34.5, raised to 36;
  // 0 gives a negative size, raised to 36; 250 gives 55 - 8 = 47, which is inside the range and
  // stays.
  for (const Size& c : {Size{400, 60}, Size{200, 36}, Size{0, 36}, Size{250, 47}}) {
    EXPECT_EQ(ShowcaseIconGridWell::tileSize(c.width), c.size) << c.width;
  }
  // The path already held is dropped from the additions and the new one goes to the end, although
  // it came first in the drop.
  EXPECT_EQ(ShowcaseIconGridWell::added({"a", "b"}, {"x", "a"}), (Paths{"a", "b", "x"}));
  EXPECT_EQ(ShowcaseIconGridWell::added({"a", "b"}, {"a", "b"}), (Paths{"a", "b"}));
  // Duplicates inside a single drop collapse too, not just those against the existing icons.
  EXPECT_EQ(ShowcaseIconGridWell::added({}, {"x", "x"}), (Paths{"x"}));
  struct Move {
    int from, to;
    Paths result;
  };
  // `to` is an index into the list after the item has been taken out. For 0 to 2, taking out a
  // leaves {b, c}, and index 2 is the end. 9 is clamped to that same 2, and -3 to 0.
  for (const Move& m : {Move{0, 2, {"b", "c", "a"}}, Move{2, 0, {"c", "a", "b"}}, Move{1, 1, {"a", "b", "c"}},
                        Move{0, 9, {"b", "c", "a"}}, Move{1, -3, {"b", "a", "c"}}}) {
    EXPECT_EQ(ShowcaseIconGridWell::moved({"a", "b", "c"}, m.from, m.to), m.result) << m.from << " " << m.to;
  }
  EXPECT_EQ(ShowcaseIconGridWell::tileKey(3), "showcase-icon-grid-tile-3");
  EXPECT_EQ(ShowcaseIconGridWell::removeKey(0), "showcase-icon-grid-remove-0");
  EXPECT_EQ(ShowcaseIconGridWell::nameKey(12), "showcase-icon-grid-name-12");
}

class ShowcaseIconGridTest : public ::testing::Test {
 protected:
  // The drop claim is process-wide state, so it is reset on both sides of a test to keep one
  // test's claim from reaching the next.
  void SetUp() override { ModalDropScope::resetForTesting(); }
  void TearDown() override {
    // Lets a claim release that is still queued run before the reset.
    QCoreApplication::processEvents();
    ModalDropScope::resetForTesting();
  }
  // Places a 400 wide grid whose callbacks just record what they get. Nothing is handed back to
  // the grid, so a test that wants the owner's reply must call setIcons itself.
  ShowcaseIconGridWell* grid(Paths icons, std::map<std::string, std::string> names = {}) {
    ShowcaseIconGridWellOptions o;
    o.icons = std::move(icons);
    o.names = std::move(names);
    o.extensions = {"png"};
    o.onChanged = [this](Paths p) { changes.push_back(std::move(p)); };
    o.onRename = [this](std::string path, std::string name) { renames.emplace_back(path, name); };
    o.onRejected = [this] { ++rejected; };
    o.onPick = [this] { ++picks; };
    return window.place(new ShowcaseIconGridWell(std::move(o)), QRect(0, 0, 400, 300));
  }
  kestrune::testing::TestWindow window{QSize(420, 320)};
  std::vector<Paths> changes;
  std::vector<std::pair<std::string, std::string>> renames;
  int rejected = 0, picks = 0;
};

TEST_F(ShowcaseIconGridTest, DropsAddOnlyNewPicturesAndTilesReorderByDraggingOntoEachOther) {
  auto* g = grid({"/i/a.png", "/i/b.png"});
  dropFiles(g->dropWell(), {"/i/x.png", "/i/a.png"});
  dropFiles(g->dropWell(), {"/i/a.png", "/i/b.png"});
  dropFiles(g->dropWell(), {"/i/notes.txt"});
  // Of the three drops, the first adds x.png, the second brings nothing new and so reports no
  // change, and the third has an extension outside the set and counts as a rejection.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Paths{"/i/a.png", "/i/b.png", "/i/x.png"}));
  EXPECT_EQ(rejected, 1);

  // Stands in for the owner passing in a new list; the third tile exists from here on.
  g->setIcons({"/i/a.png", "/i/b.png", "/i/c.png"}, {});
  changes.clear();
  // The key belongs to the face, while the drag events are handled by the tile around it, hence
  // the parent.
  QWidget* third = findByKey(g, QString::fromStdString(ShowcaseIconGridWell::tileKey(2)))->parentWidget();
  QWidget* first = findByKey(g, QString::fromStdString(ShowcaseIconGridWell::tileKey(0)))->parentWidget();
  QMimeData dragFirst;
  // The payload is the index of the dragged tile as text, so this drag carries a.png.
  dragFirst.setData(ShowcaseIconGridWell::kTileMimeType, "0");
  // Created before the drag enters, so that the border fade it starts runs on this clock and not
  // on real time.
  toolkit::VirtualClock clock;
  QWidget* thirdFace = findByKey(g, QString::fromStdString(ShowcaseIconGridWell::tileKey(2)));
  const QColor accent = toQColor(KestruneColors::accent());
  // The middle of the top edge, where the border is painted and the rounded corners do not reach.
  const QPoint edge(thirdFace->width() / 2, 0);
  send<QDragEnterEvent>(third, &dragFirst);
  EXPECT_EQ(g->targetIndex(), std::optional<int>(2));
  // The accent border fades in over 120 ms.
  EXPECT_FALSE(toolkit::testing::pixelNear(toolkit::testing::grabImage(thirdFace), edge, accent, 40));
  // 130 ms is just past the end of the 120 ms fade.
  clock.advance(std::chrono::milliseconds(130));
  EXPECT_TRUE(toolkit::testing::pixelNear(toolkit::testing::grabImage(thirdFace), edge, accent, 40));
  QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &dragFirst, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(third, &drop);
  EXPECT_EQ(g->targetIndex(), std::nullopt);
  // A tile dropped on itself is refused.
  send<QDragEnterEvent>(first, &dragFirst);
  EXPECT_EQ(g->targetIndex(), std::nullopt);
  ASSERT_EQ(changes.size(), 1u);
  // Moving 0 to 2 takes a.png out, leaving b and c, and puts it back at the end. The single entry
  // also shows that entering its own tile reported no change.
  EXPECT_EQ(changes[0], (Paths{"/i/b.png", "/i/c.png", "/i/a.png"}));
}

TEST_F(ShowcaseIconGridTest, TheRemoveDotShowsOnHoverAndTheAddCellPicks) {
  auto* g = grid({"/i/a.png", "/i/b.png"});
  QWidget* remove = findByKey(g, QString::fromStdString(ShowcaseIconGridWell::removeKey(1)));
  ASSERT_NE(remove, nullptr);
  // The remove control exists from the start and is merely hidden, so it can be looked up before
  // any hover.
  EXPECT_FALSE(remove->isVisible());
  toolkit::testing::hover(findByKey(g, QString::fromStdString(ShowcaseIconGridWell::tileKey(1))), QPoint(5, 5));
  EXPECT_EQ(g->hoverIndex(), std::optional<int>(1));
  EXPECT_TRUE(remove->isVisible());
  click(remove, QPoint(9, 9));
  ASSERT_EQ(changes.size(), 1u);
  // The callback receives the whole remaining list, not the removed path.
  EXPECT_EQ(changes[0], (Paths{"/i/a.png"}));
  QWidget* add = findByKey(g, "showcase-icon-grid-add");
  ASSERT_NE(add, nullptr);
  // The add cell follows the tile size for the grid's width: at 400 that is 60.
  EXPECT_EQ(add->width(), ShowcaseIconGridWell::tileSize(400));
  click(add, QPoint(10, 10));
  EXPECT_EQ(picks, 1);
}

TEST_F(ShowcaseIconGridTest, NamesAreEditedInPlaceAndTheDefaultLabelMeansNoName) {
  auto* g = grid({"/i/Maps.png", "/i/Mail.png"}, {{"/i/Mail.png", "Post"}});
  // Without an entry the label is the file name without its extension, flagged as a default; with
  // an entry, the entry wins.
  EXPECT_EQ(g->shownName("/i/Maps.png"), (std::pair<std::string, bool>{"Maps", true}));
  EXPECT_EQ(g->shownName("/i/Mail.png"), (std::pair<std::string, bool>{"Post", false}));

  // Enter takes the focus away, which commits once.
  g->startEditing(0);
  QLineEdit* editor = g->nameEditor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->objectName(), "showcase-icon-grid-name-field");
  EXPECT_EQ(editor->text(), "Maps");
  EXPECT_EQ(editor->maxLength(), 24);
  // Enter commits by way of the focus loss, so the editor needs the focus first.
  editor->setFocus();
  // The surrounding spaces are trimmed before the name is reported, giving "Atlas".
  editor->setText("  Atlas ");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g->editingPath());
  // The default label, or an empty field on a named icon, passes an empty name; an
  // unchanged name passes nothing.
  g->startEditing(1);
  // Mail.png is named "Post", and typing its default label takes that name away, reported as an
  // empty string.
  g->nameEditor()->setText("Mail");
  // A hand-made focus loss commits even where the platform gives the test window no real focus.
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(g->nameEditor(), &out);
  g->startEditing(0);
  // The earlier "Atlas" was recorded but not handed back through setIcons, so the shown name is
  // still "Maps" and this commit changes nothing.
  g->nameEditor()->setText("Maps");
  QCoreApplication::sendEvent(g->nameEditor(), &out);
  // A focus loss while nothing is being named does nothing.
  QCoreApplication::sendEvent(g->nameEditor(), &out);
  EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{{"/i/Maps.png", "Atlas"}, {"/i/Mail.png", ""}}));
}

TEST_F(ShowcaseIconGridTest, TheIconWellTakesTheFirstPictureAndOffersRemovalWhileHovered) {
  std::vector<std::string> files;
  int clears = 0;
  toolkit::ProviderContainer container;
  ShowcaseIconWellOptions o;
  o.extensions = {"png"};
  o.onFile = [&](std::string p) { files.push_back(p); };
  o.onClear = [&] { ++clears; };
  o.onPick = [this] { ++picks; };
  auto* well = window.place(new ShowcaseIconWell(std::move(o), &container), QRect(0, 0, 300, 70));
  // Layout requests are posted, so they are flushed here before the geometry is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(well->dropWell()->geometry(), well->rect());  // the drop well fills the icon well
  EXPECT_EQ(well->caption(), "Drop your app icon, or click to choose");
  dropFiles(well->dropWell(), {"/i/one.png", "/i/two.png"});
  // The well holds one icon, so a drop of two files reports the first and ignores the second.
  EXPECT_EQ(files, Paths{"/i/one.png"});
  QWidget* area = findByKey(well, "showcase-icon-well-area");
  click(area, QPoint(30, 30));
  EXPECT_EQ(picks, 1);
  // Ends the hover left over from the click, so the remove control can be seen hidden first once
  // there is a path.
  toolkit::testing::leave(area);
  well->setPath("/icons/Own.png");
  // With a path the caption is the file name including its extension, unlike the grid's default
  // labels.
  EXPECT_EQ(well->caption(), "Own.png");
  QWidget* clear = findByKey(well, "showcase-icon-well-clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->isVisible());
  toolkit::testing::hover(area, QPoint(30, 30));
  EXPECT_TRUE(clear->isVisible());
  click(clear, QPoint(9, 9));
  EXPECT_EQ(clears, 1);
  EXPECT_NE(findByKey(well, "showcase-app-name"), nullptr);
}

// The page-wide drop handling sees each drop before the widget under it and ignores it
// while any well holds a claim; the claim goes only after the event.
class StandInPageHandler : public QObject {
 public:
  // Returning false lets the event go on to the widget, so the well still handles the drop after
  // it has been counted here.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Drop) {
      ++drops;
      if (!ModalDropScope::isClaimed()) ++opened;  // what the page would open
    }
    return false;
  }
  int drops = 0;
  int opened = 0;
};

TEST_F(ShowcaseIconGridTest, ThePageHandlerSeesTheClaimOfTheWellThatTakesTheDrop) {
  StandInPageHandler page;
  // A filter on the application object runs before the receiving widget gets the event, which
  // gives the page its place ahead of the well.
  qApp->installEventFilter(&page);
  auto* first = grid({});
  // The second well records into the same list, so one entry at the end means that it did not take
  // the drop as well.
  auto* second = window.place(new ShowcaseIconGridWell({.extensions = {"png"}, .onChanged = [this](Paths p) {
                                changes.push_back(p);
                              }}),
                              QRect(0, 150, 400, 100));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/i/a.png")});
  send<QDragEnterEvent>(first->dropWell(), &data);
  ASSERT_TRUE(first->dropWell()->holdsClaim());
  QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(first->dropWell(), &drop);
  EXPECT_TRUE(ModalDropScope::isClaimed());  // still held during this turn
  // The release is queued during the drop and runs on this turn of the event loop.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ModalDropScope::isClaimed());
  qApp->removeEventFilter(&page);
  EXPECT_EQ(page.drops, 1);
  EXPECT_EQ(page.opened, 0);
  ASSERT_EQ(changes.size(), 1u);  // the first well's
  EXPECT_EQ(changes[0], Paths{"/i/a.png"});
  // A well removed during a drag gives its claim back at once.
  send<QDragEnterEvent>(second->dropWell(), &data);
  ASSERT_TRUE(ModalDropScope::isClaimed());
  // No event processing follows, so the claim has to be given back by the destruction itself.
  delete second;
  EXPECT_FALSE(ModalDropScope::isClaimed());
}

TEST_F(ShowcaseIconGridTest, AnOwnerThatClearsTheIconFromTheRemoveDotIsSafe) {
  ShowcaseIconWell* well = nullptr;
  toolkit::ProviderContainer container;
  ShowcaseIconWellOptions o;
  o.path = "/icons/Own.png";
  // The owner changes the well from inside the remove control's own click handler, while that
  // control is still on the call stack. `well` is captured by reference because it is assigned
  // afterwards.
  o.onClear = [&] { well->setPath(std::nullopt); };
  well = window.place(new ShowcaseIconWell(std::move(o), &container), QRect(0, 0, 300, 70));
  QWidget* area = findByKey(well, "showcase-icon-well-area");
  toolkit::testing::hover(area, QPoint(30, 30));
  QWidget* clear = findByKey(well, "showcase-icon-well-clear");
  ASSERT_NE(clear, nullptr);
  click(clear, QPoint(9, 9));
  QCoreApplication::processEvents();
  EXPECT_EQ(well->caption(), "Drop your app icon, or click to choose");
  // The pointer has not left the area, so it is the missing path that hides the control here.
  EXPECT_FALSE(findByKey(well, "showcase-icon-well-clear")->isVisible());
}

class ShowcaseAppNameFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    studio = &container.notifier(appIconStudioProvider);
    // Undo acts through this context, so it needs the studio controller before any command runs.
    context.appIconStudio = studio;
    field = new ShowcaseAppNameField(&container);
    scope = window.place(new ShowcaseEditScope(history(), context, field), QRect(0, 0, 300, 40));
    window.activateWindow();
  }
  HistoryManager& history() { return container.read(showcaseHistoriesProvider)->forSession("s"); }
  std::string name() { return container.read(appIconStudioProvider).brief.name(); }

  // Declared ahead of the window so that it is destroyed after it: the field, the controller and
  // the history all depend on this container.
  toolkit::ProviderContainer container;
  AppIconStudioController* studio = nullptr;
  CommandContext context;
  kestrune::testing::TestWindow window{QSize(320, 60)};
  ShowcaseAppNameField* field = nullptr;
  ShowcaseEditScope* scope = nullptr;
};

TEST_F(ShowcaseAppNameFieldTest, EnterThenFocusLossIsOneStepAndAnUndoShowsInTheUnfocusedField) {
  QLineEdit* input = field->field();
  EXPECT_EQ(input->maxLength(), 30);
  input->setFocus();
  input->setText("  Orbit  ");
  QTest::keyClick(input, Qt::Key_Return);
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(input, &out);
  // Enter and the focus loss both try to commit, but the second finds the trimmed name already
  // stored, so the history holds one step.
  EXPECT_EQ(name(), "Orbit");
  ASSERT_EQ(history().undoStack().size(), 1u);
  // Unchanged: no step.
  QCoreApplication::sendEvent(input, &out);
  EXPECT_EQ(history().undoStack().size(), 1u);

  // A focused field keeps its typed text, so the focus has to go before the undo can show in it.
  input->clearFocus();
  window.setFocus();
  ASSERT_FALSE(input->hasFocus());
  history().undo(context);
  EXPECT_EQ(name(), "");
  EXPECT_EQ(input->text(), "");
}

TEST_F(ShowcaseAppNameFieldTest, WhileFocusedTheTypedTextStays) {
  QLineEdit* input = field->field();
  input->setFocus();
  QCoreApplication::processEvents();
  if (!input->hasFocus()) GTEST_SKIP() << "no keyboard focus on this platform";
  input->setText("Typing");
  // Changes the name from outside the field, as an undo or another editor would; the text being
  // typed must survive it.
  studio->setBrief(AppIconBrief::capped({}, std::nullopt, "Elsewhere"));
  EXPECT_EQ(input->text(), "Typing");
}

}  // namespace
}  // namespace kestrune
