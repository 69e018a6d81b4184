/*
 * Exercises the key bindings with Qt events sent to a small screen that has one text field and one
 * plain area. Screen wires the actions to a list of names, so a test sends keys or clicks and then
 * checks that list or the focused widget. A table covers single keys with modifiers, repeats,
 * releases and typing, one fresh screen per row. The remaining tests cover text entry, row order,
 * the map during an export, and focus passing between the field and the bindings' own holder.
 */
#include "app/ui/showcase/showcase_key_bindings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace kestrune {
namespace {

// A screen with a text field and a plain area, its bindings recording what ran.
struct Screen {
  // Declared first so that it is destroyed last. The bindings object is a QObject child of root,
  // and its unique_ptr must delete it before root deletes its remaining children, or it would be
  // deleted twice.
  QWidget root;
  QLineEdit* field = new QLineEdit(&root);
  QWidget* area = new QWidget(&root);
  std::vector<std::string> ran;
  std::unique_ptr<ShowcaseKeyBindings> keys;

  explicit Screen(bool exporting = false) {
    root.resize(600, 400);
    field->setGeometry(10, 10, 200, 30);
    area->setGeometry(10, 100, 300, 200);
    keys = std::make_unique<ShowcaseKeyBindings>(&root, showcaseKeyMap(actions(), exporting));
    root.show();
    root.activateWindow();
    // QApplication::focusWidget() reports a widget only in the active window, so the window is
    // made active before focus is set.
    QApplication::setActiveWindow(&root);
    keys->focusNode()->setFocus();
  }
  // The lambdas keep a pointer to this Screen, so they must not run after it is gone.
  ShowcaseKeyActions actions() {
    ShowcaseKeyActions a;
    a.escape = [this] { ran.push_back("escape"); };
    a.togglePlay = [this] { ran.push_back("play"); };
    a.arrow = [this](bool forward, bool shift) {
      // Turns the two flags into one label: forward and shift both true record "forward+shift".
      ran.push_back(std::string(forward ? "forward" : "back") + (shift ? "+shift" : ""));
    };
    a.seekTo = [this](int ms) { ran.push_back("seek " + std::to_string(ms)); };
    a.deleteSelection = [this] { ran.push_back("delete"); };
    a.undo = [this] { ran.push_back("undo"); };
    a.redo = [this] { ran.push_back("redo"); };
    return a;
  }
  // Falls back to the focus holder when no widget has focus, so the key still climbs to root,
  // where the filter looks for it.
  QWidget* target() const { return QApplication::focusWidget() ? QApplication::focusWidget() : keys->focusNode(); }
  void send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, bool repeat = false, const QString& text = {}) {
    // sendEvent delivers before it returns, so the event can live on the stack and the result can
    // be checked straight after.
    QKeyEvent e(type, key, mods, text, repeat);
    QApplication::sendEvent(target(), &e);
  }
};

TEST(ShowcaseKeyBindings, TableOfKeysModifiersRepeatsAndFocus) {
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool repeat;
    bool release;
    bool inField;
    const char* expected;  // nullptr: ignored
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                              meta = Qt::MetaModifier, alt = Qt::AltModifier;
  // In the typing rows it makes no difference whether the field consumes the key or lets it climb
  // to root: onKey turns it down there, Escape excepted.
  const Row rows[] = {
      {"escape", Qt::Key_Escape, none, false, false, false, "escape"},
      {"space plays", Qt::Key_Space, none, false, false, false, "play"},
      {"left", Qt::Key_Left, none, false, false, false, "back"},
      {"right", Qt::Key_Right, none, false, false, false, "forward"},
      {"shift left", Qt::Key_Left, shift, false, false, false, "back+shift"},
      {"shift right", Qt::Key_Right, shift, false, false, false, "forward+shift"},
      {"held right repeats", Qt::Key_Right, none, true, false, false, "forward"},
      {"releases never match", Qt::Key_Right, none, false, true, false, nullptr},
      {"home", Qt::Key_Home, none, false, false, false, "seek 0"},
      {"end", Qt::Key_End, none, false, false, false, "seek 30000"},
      {"delete", Qt::Key_Delete, none, false, false, false, "delete"},
      {"backspace", Qt::Key_Backspace, none, false, false, false, "delete"},
      {"ctrl z", Qt::Key_Z, ctrl, false, false, false, "undo"},
      {"meta z", Qt::Key_Z, meta, false, false, false, "undo"},
      {"ctrl shift z redoes, not undoes", Qt::Key_Z, ctrl | shift, false, false, false, "redo"},
      {"meta shift z", Qt::Key_Z, meta | shift, false, false, false, "redo"},
      {"ctrl y", Qt::Key_Y, ctrl, false, false, false, "redo"},
      {"keypad flag ignored", Qt::Key_Home, Qt::KeypadModifier, false, false, false, "seek 0"},
      {"ctrl alt z matches nothing", Qt::Key_Z, ctrl | alt, false, false, false, nullptr},
      {"plain z matches nothing", Qt::Key_Z, none, false, false, false, nullptr},
      {"ctrl space matches nothing", Qt::Key_Space, ctrl, false, false, false, nullptr},
      {"shift y matches nothing", Qt::Key_Y, ctrl | shift, false, false, false, nullptr},
      {"typing: space types", Qt::Key_Space, none, false, false, true, nullptr},
      {"typing: delete edits", Qt::Key_Delete, none, false, false, true, nullptr},
      {"typing: backspace edits", Qt::Key_Backspace, none, false, false, true, nullptr},
      {"typing: arrows move the caret", Qt::Key_Left, none, false, false, true, nullptr},
      {"typing: undo is the field's", Qt::Key_Z, ctrl, false, false, true, nullptr},
      {"typing: escape still reaches the map", Qt::Key_Escape, none, false, false, true, "escape"},
  };
  for (const auto& r : rows) {
    // A new screen per row keeps recorded names and focus from leaking into the next one.
    Screen s;
    if (r.inField) {
      s.field->setText("ab");
      s.field->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), s.field) << r.name;
    }
    // The line edit inserts an event's text, not its key code, so Space has to carry " " to count
    // as typing.
    s.send(r.release ? QEvent::KeyRelease : QEvent::KeyPress, r.key, r.mods, r.repeat,
           r.key == Qt::Key_Space ? QString(" ") : QString());
    if (r.expected) {
      // Comparing the whole list also fails when an action runs twice for one press.
      EXPECT_EQ(s.ran, std::vector<std::string>{r.expected}) << r.name;
    } else {
      EXPECT_TRUE(s.ran.empty()) << r.name << ": " << (s.ran.empty() ? "" : s.ran.front());
    }
  }
}

TEST(ShowcaseKeyBindings, TextFieldGetsItsKeys) {
  Screen s;
  s.field->setFocus();
  // Typing "a b" and deleting one character leaves "a ". Had the space or the Backspace leaked to
  // the map, ran would hold "play" or "delete".
  QTest::keyClicks(s.field, "a b");
  QTest::keyClick(s.field, Qt::Key_Backspace);
  EXPECT_EQ(s.field->text(), "a ");
  EXPECT_TRUE(s.ran.empty());
}

TEST(ShowcaseKeyBindings, FirstMatchWins) {
  Screen s;
  int first = 0, second = 0;
  // Both rows accept a plain Space, so only their order decides which counter moves.
  s.keys->setBindings({{SingleActivator{Qt::Key_Space}, [&] { ++first; }},
                       {SingleActivator{Qt::Key_Space}, [&] { ++second; }}});
  QTest::keyClick(s.keys->focusNode(), Qt::Key_Space);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(ShowcaseKeyBindings, WhileExportingOnlyEscapeIsMapped) {
  Screen s(true);
  EXPECT_EQ(s.keys->bindings().size(), 1u);
  for (int k : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_Delete, Qt::Key_Home})
    QTest::keyClick(s.keys->focusNode(), Qt::Key(k));
  QTest::keyClick(s.keys->focusNode(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(s.ran.empty());
  QTest::keyClick(s.keys->focusNode(), Qt::Key_Escape);
  EXPECT_EQ(s.ran, std::vector<std::string>{"escape"});
  // Missing callbacks don't drop rows: Escape, Space, four arrows, Home, End, Delete, Backspace,
  // two undo rows and three redo rows make 15.
  EXPECT_EQ(showcaseKeyMap({}, false).size(), 15u);
}

TEST(ShowcaseKeyBindings, PressOutsideTheFocusedFieldTakesTheKeysBack) {
  Screen s;
  EXPECT_EQ(s.keys->focusNode()->objectName(), "showcase-keys");
  // Tests the Tab bit by itself, because Qt's focus policies are bit flags and some combine Tab
  // with click.
  EXPECT_EQ(s.keys->focusNode()->focusPolicy() & Qt::TabFocus, 0);
  s.field->setFocus();
  // Inside the field that is being typed in: it keeps the keys.
  QTest::mouseClick(s.field, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(QApplication::focusWidget(), s.field);
  EXPECT_TRUE(ShowcaseKeyBindings::insideFocusedField(s.field->mapToGlobal(QPoint(5, 5))));
  // The area starts at y 100 and the field ends at y 40, so this point lies outside the field that
  // has focus.
  EXPECT_FALSE(ShowcaseKeyBindings::insideFocusedField(s.area->mapToGlobal(QPoint(5, 5))));
  // Anywhere else in the screen: the shortcuts have the keys again.
  QTest::mouseClick(s.area, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(QApplication::focusWidget(), s.keys->focusNode());
  // Sends the key to whichever widget has focus, which shows that the returned focus really makes
  // the shortcuts work.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(s.ran, std::vector<std::string>{"play"});
  // A click into the field gives it the keys.
  QTest::mouseClick(s.field, Qt::LeftButton, {}, QPoint(20, 10));
  // The field had lost focus before this click, so this checks that the filter doesn't pull the
  // keys away from a field just clicked.
  EXPECT_EQ(QApplication::focusWidget(), s.field);
  EXPECT_TRUE(ShowcaseKeyBindings::insideFocusedField(s.field->mapToGlobal(QPoint(5, 5))));
}

}  // namespace
}  // namespace kestrune
