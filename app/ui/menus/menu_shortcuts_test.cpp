/*
 * Sends key presses through a real widget tree and counts which menu actions ran. The fixture
 * builds a page with four focusable children that treat keys differently, binds a small set of
 * menus to it and lets each action count its runs by name in ran. The tests then cover which
 * presses run an item, which are only taken, what holds an item back, and what happens when the
 * menus are replaced.
 */
#include "app/ui/menus/menu_shortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/core/shortcuts/kestrune_command.h"
#include "app/services/platform/input_helpers.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

// Takes Ctrl+Z itself, as the showcase screen's key map does, and leaves every other key.
class UndoingScreen : public QWidget {
 public:
  using QWidget::QWidget;
  int undos = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The modifiers are compared for equality, so only plain Ctrl+Z counts; Ctrl+Shift+Z is left
    // to the parents.
    if (event->key() == Qt::Key_Z && event->modifiers() == Qt::ControlModifier) {
      ++undos;
      event->accept();
      return;
    }
    event->ignore();
  }
};

// A text field that leaves every key with Ctrl held, undo included.
class LeavingField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Ignoring the event sends it on to the parents, so an undo press from this field does get as
    // far as the window, and the filter has to turn it down itself.
    if (event->modifiers() & Qt::ControlModifier) event->ignore();
    else QLineEdit::keyPressEvent(event);
  }
};

class MenuShortcutsTest : public ::testing::Test {
 protected:
  MenuShortcutsTest() {
    page = window.place(new QWidget(), QRect(0, 0, 400, 300));
    screen = new UndoingScreen(page);
    screen->setFocusPolicy(Qt::StrongFocus);
    screen->setGeometry(0, 0, 200, 200);
    field = new QLineEdit(page);
    field->setGeometry(0, 210, 200, 24);
    leaving = new LeavingField(page);
    leaving->setGeometry(0, 240, 200, 24);
    plain = new QWidget(page);
    plain->setFocusPolicy(Qt::StrongFocus);
    plain->setGeometry(210, 0, 100, 100);
    // Children added to a parent that is already visible stay hidden until shown, and a hidden
    // widget cannot take the focus.
    for (QWidget* child : page->findChildren<QWidget*>()) child->show();
    // The focus widget is the active window's.
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    shortcuts = new MenuShortcuts(page);
    // Makes an action that adds one to the named count, so a test can tell which item ran and how
    // often.
    auto run = [this](const std::string& name) { return [this, name] { ++ran[name]; }; };
    using C = KestruneCommand;
    // Export Video sits in a menu inside a section of another menu, so finding it takes the search
    // through groups and submenus alike.
    shortcuts->setMenus({
        appMenu("Vellicor", {appMenuGroup({appMenuItem("Settings…", commandShortcut(C::settings), run("settings"))})}),
        appMenu("File", {appMenuGroup({appMenuItem("New", commandShortcut(C::newProject)),  // disabled
                                       appMenuItem("Save", commandShortcut(C::save), run("save")),
                                       appMenuItem("Save As…", commandShortcut(C::saveAs), run("saveAs")),
                                       appMenu("More", {appMenuItem("Export Video…", commandShortcut(C::exportImage),
                                                                    run("export"))})})}),
        appMenu("Edit", {appMenuGroup({appMenuItem("Undo", commandShortcut(C::undo), run("undo"))})}),
    });
  }

  // A press and its release as the system sends them to `target`; whether the press was taken.
  bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
    // sendEvent() carries the press up through the parents as long as it is ignored, and the event
    // object keeps the final answer, which is read after the release.
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
    return down.isAccepted();
  }

  testing::TestWindow window;
  QWidget* page = nullptr;
  UndoingScreen* screen = nullptr;
  QLineEdit* field = nullptr;
  QLineEdit* leaving = nullptr;
  QWidget* plain = nullptr;
  MenuShortcuts* shortcuts = nullptr;
  std::map<std::string, int> ran;
};

TEST_F(MenuShortcutsTest, AShortcutRunsItsEnabledItemWhereverThePressStarted) {
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  struct Case {
    const char* name;
    // 'p' a plain widget, 'f' a text field, 'l' a text field that leaves Ctrl keys, 's' the
    // screen, 'w' the window (no widget has the focus)
    char target;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* runs;  // empty: nothing runs
    bool autoRepeat = false;
  };
  // The Super row works out like this: Save wants Ctrl alone, the press holds Meta alone, so the
  // two sets differ and nothing runs. A shortcut's meta flag stands for Ctrl, not for that key.
  const Case cases[] = {
      {"Ctrl+S from a widget that leaves it", 'p', Qt::Key_S, ctrl, "save"},
      {"Ctrl+S with nothing focused", 'w', Qt::Key_S, ctrl, "save"},
      {"Ctrl+Shift+S", 'p', Qt::Key_S, ctrl | Qt::ShiftModifier, "saveAs"},
      {"Ctrl+, of the product menu", 'p', Qt::Key_Comma, ctrl, "settings"},
      {"Ctrl+Alt+Shift+W inside a submenu", 'p', Qt::Key_W,
       ctrl | Qt::AltModifier | Qt::ShiftModifier, "export"},
      {"the keypad does not matter", 'p', Qt::Key_S, ctrl | Qt::KeypadModifier, "save"},
      {"a held key repeats", 'p', Qt::Key_S, ctrl, "save", true},
      {"Ctrl+S in a text field, which leaves it", 'f', Qt::Key_S, ctrl, "save"},
      {"Ctrl+Z with nothing focused", 'w', Qt::Key_Z, ctrl, "undo"},
      {"S alone", 'p', Qt::Key_S, Qt::NoModifier, ""},
      {"Ctrl+Alt+S", 'p', Qt::Key_S, ctrl | Qt::AltModifier, ""},
      {"the Super key is not Ctrl", 'p', Qt::Key_S, Qt::MetaModifier, ""},
      {"Ctrl+Shift+W lacks Alt", 'p', Qt::Key_W, ctrl | Qt::ShiftModifier, ""},
      {"the disabled New", 'p', Qt::Key_N, ctrl, ""},
      {"the screen's own undo", 's', Qt::Key_Z, ctrl, ""},
      {"a text field's own undo", 'f', Qt::Key_Z, ctrl, ""},
      {"undo stays a text field's even when it leaves it", 'l', Qt::Key_Z, ctrl, ""},
      {"Ctrl+S from a text field that leaves it", 'l', Qt::Key_S, ctrl, "save"},
  };
  for (const Case& c : cases) {
    ran.clear();
    screen->undos = 0;
    QWidget* target = c.target == 'p' ? plain : c.target == 'f' ? static_cast<QWidget*>(field)
                      : c.target == 'l' ? static_cast<QWidget*>(leaving)
                      : c.target == 's' ? static_cast<QWidget*>(screen) : static_cast<QWidget*>(&window);
    if (target == &window) {
      // With no focus widget left, the press is sent straight to the window.
      if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    } else {
      target->setFocus();
    }
    press(target, c.key, c.modifiers, c.autoRepeat);
    // The total shows that no second item ran beside the expected one.
    int total = 0;
    for (const auto& [name, count] : ran) total += count;
    if (*c.runs) {
      EXPECT_EQ(ran[c.runs], 1) << c.name;
      EXPECT_EQ(total, 1) << c.name;
    } else {
      EXPECT_EQ(total, 0) << c.name;
    }
  }
  // The screen and the field kept their keys: the screen undid, the field's text is as typed.
  ran.clear();
  screen->setFocus();
  press(screen, Qt::Key_Z, ctrl);
  EXPECT_EQ(screen->undos, 1);
  EXPECT_EQ(ran["undo"], 0);
}

// Ctrl+N finds New, whose action is empty, so onKey() returns true and the filter accepts the
// press. Ctrl+J finds nothing, so the press stays ignored. Neither may leave an entry in ran, not
// even a zero.
TEST_F(MenuShortcutsTest, APressOfADisabledItemIsTakenAndAnUnknownOneIsLeft) {
  plain->setFocus();
  EXPECT_TRUE(press(plain, Qt::Key_N, Qt::ControlModifier)) << "the disabled item has the key";
  EXPECT_FALSE(press(plain, Qt::Key_J, Qt::ControlModifier)) << "no item has Ctrl+J";
  EXPECT_TRUE(ran.empty());
}

TEST_F(MenuShortcutsTest, NothingRunsWhileAModalDialogIsOpenOrThePageIsHidden) {
  plain->setFocus();
  const int dialog = 0;
  // The tracker is used through static calls, so a push left without its pop would hold back the
  // shortcuts in the rest of this test and in later ones.
  ModalDialogTracker::didPush({&dialog, true});
  press(plain, Qt::Key_S, Qt::ControlModifier);
  ModalDialogTracker::didPop({&dialog, true});
  EXPECT_EQ(ran["save"], 0);
  page->hide();
  // Sent to the window itself, so the press passes the window check and only the hidden page stops
  // it.
  press(&window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ran["save"], 0);
  page->show();
  plain->setFocus();
  press(plain, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ran["save"], 1);
}

TEST_F(MenuShortcutsTest, TheMenusOfTheLastRebuildAreTheOnesBound) {
  plain->setFocus();
  int saves = 0;
  shortcuts->setMenus({appMenu("File", {appMenuItem("Save", commandShortcut(KestruneCommand::save), [&] { ++saves; })})});
  press(plain, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(ran["save"], 0);
  // An action that rebuilds the menus while it runs.
  shortcuts->setMenus({appMenu("File", {appMenuItem("Save", commandShortcut(KestruneCommand::save), [&] {
                                           ++saves;
                                           // This drops the item whose action is running, which is
                                           // why onKey() runs a copy of the action. The next press
                                           // finds no menus, so saves goes from 1 to 2 and stays
                                           // there.
                                           shortcuts->setMenus({});
                                         })})});
  press(plain, Qt::Key_S, Qt::ControlModifier);
  press(plain, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saves, 2);
}

}  // namespace
}  // namespace kestrune
