/*
 * Covers shortcut texts, the dialog counter, text-focus detection and cursors, with real Qt
 * widgets where events matter. The dialog counter is shared by the whole process, so its tests
 * reset it before and after use. Tests that depend on window events pump the event loop before
 * they check the result.
 */
#include "app/services/platform/input_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(ShortcutGlyphsTest, Normalize) {
  struct Case {
    const char* in;
    const char* want;
  };
  // One label ending in F is written as two literals because F is a hex digit and would be read as
  // part of the escape before it. "⌘ Commands" keeps its word since only the exact word "Command"
  // is dropped.
  const Case cases[] = {
      {"\xE2\x8C\x98\xE2\x87\xA7Z", "Ctrl+Shift+Z"},
      {"\xE2\x8C\x98K", "Ctrl+K"},
      {"\xE2\x8C\x83\xE2\x8C\x98" "F", "Ctrl+F"},
      {"\xE2\x87\xA7 Shift", "Shift"},
      {"Hold \xE2\x87\xA7 to snap", "Hold Shift to snap"},
      {"\xE2\x8C\xA5-drag", "Alt+-drag"},
      {"\xE2\x8C\x98+K", "Ctrl+K"},
      {"\xE2\x8C\xA5\xE2\x8C\x98\xE2\x87\xA7S", "Ctrl+Alt+Shift+S"},
      {"\xE2\x8C\xA5 Option-click", "Alt+-click"},
      {"\xE2\x8C\x98 Commands", "Ctrl Commands"},
      {"Plain text", "Plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortcutGlyphs::normalize(std::string(c.in)), c.want) << c.in;
  // No label and an empty label stay distinct.
  EXPECT_EQ(ShortcutGlyphs::normalize(std::nullopt), std::nullopt);
  EXPECT_EQ(ShortcutGlyphs::normalize(std::string()), std::string());
}

TEST(ShortcutGlyphsTest, Format) {
  struct Case {
    SingleActivator a;
    std::optional<std::string> want;
  };
  // The first two flags after the key both mean Ctrl, the third Alt and the fourth Shift; Page
  // Down sets both of the first two and still gets one "Ctrl+".
  const Case cases[] = {
      {{Qt::Key_Z, false, true, false, true}, "Ctrl+Shift+Z"},
      {{Qt::Key_Escape}, "Esc"},
      {{Qt::Key_Minus, true}, "Ctrl+-"},
      {{Qt::Key_A, false, false, true}, "Alt+A"},
      {{Qt::Key_F5}, "F5"},
      {{Qt::Key_PageDown, true, true}, "Ctrl+PgDn"},
      {{0}, std::nullopt},
      {{Qt::Key_unknown}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortcutGlyphs::format(c.a), c.want) << c.a.key;
  EXPECT_EQ(ShortcutGlyphs::format(std::nullopt), std::nullopt);
  // The two labels of a key can differ: here the Mac one is the minus sign character, not the
  // ASCII hyphen.
  EXPECT_STREQ(ShortcutGlyphs::namedKey(Qt::Key_Minus)->mac, "\xE2\x88\x92");
}

TEST(ModalDialogTrackerTest, DialogsCountPagesDoNot) {
  ModalDialogTracker::resetForTesting();
  std::vector<int64_t> heard;
  const int id = ModalDialogTracker::addRevisionListener([&](int64_t r) { heard.push_back(r); });
  // Only the addresses of these locals matter; they serve as distinct route ids.
  int page = 0, dialog = 0, other = 0;
  ModalDialogTracker::didPush({&page, false});
  EXPECT_EQ(ModalDialogTracker::revision(), 0);
  ModalDialogTracker::didPush({&dialog, true});
  ModalDialogTracker::didPush({&dialog, true});  // already open
  ModalDialogTracker::didPop({&dialog, true});
  EXPECT_EQ(ModalDialogTracker::revision(), 2);
  ModalDialogTracker::didPop({&page, false});
  EXPECT_EQ(ModalDialogTracker::revision(), 2);
  ModalDialogTracker::didPush({&dialog, true});
  ModalDialogTracker::didReplace(ModalDialogTracker::Route{&dialog, true}, ModalDialogTracker::Route{&other, true});
  // The push gives 3, then the replacement gives 4 for the old dialog leaving and 5 for the new
  // one.
  EXPECT_EQ(ModalDialogTracker::revision(), 5);
  EXPECT_EQ(ModalDialogTracker::openDialogs(), 1u);
  EXPECT_EQ(heard, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // The listener refers to the local vector, so it must be gone before the test returns.
  ModalDialogTracker::removeRevisionListener(id);
  ModalDialogTracker::resetForTesting();
}

TEST(ModalDialogTrackerTest, WatchesQtDialogs) {
  ModalDialogTracker::resetForTesting();
  ModalDialogTracker::install();
  {
    QDialog d;
    d.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(ModalDialogTracker::openDialogs(), 1u);
    d.hide();
    QCoreApplication::processEvents();
  }
  // One for the show and one for the hide; destroying the hidden dialog adds nothing.
  EXPECT_EQ(ModalDialogTracker::revision(), 2);
  ModalDialogTracker::resetForTesting();
}

TEST(TextFocusTest, TrueInsideTextFieldsFalseOnAButton) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* field = new QLineEdit;
  auto* button = new QPushButton("Go");
  auto* spin = new QSpinBox;
  auto* readOnly = new QLineEdit;
  readOnly->setReadOnly(true);
  // Adding to the layout makes the window the parent, so it deletes these widgets.
  layout->addWidget(field);
  layout->addWidget(button);
  layout->addWidget(spin);
  layout->addWidget(readOnly);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return window.isVisible(); }));

  struct Case {
    QWidget* focus;
    bool want;
  };
  for (const Case& c : {Case{field, true}, Case{button, false}, Case{spin, true}, Case{readOnly, false}}) {
    c.focus->setFocus(Qt::OtherFocusReason);
    // Focus may arrive through events, so the check waits until this widget really holds it.
    ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return QApplication::focusWidget() != nullptr && c.focus->hasFocus(); }));
    EXPECT_EQ(isTextInputFocused(), c.want) << c.focus->metaObject()->className();
  }
  window.hide();
  QCoreApplication::processEvents();
  EXPECT_FALSE(isTextInputFocused());
}

TEST(CursorTest, DiagonalResizeCursors) {
  EXPECT_EQ(KestruneCursors::resizeUpRightDownLeft().shape(), Qt::SizeBDiagCursor);
  EXPECT_EQ(KestruneCursors::resizeUpLeftDownRight().shape(), Qt::SizeFDiagCursor);
}

TEST(NativeCursorTest, ActivationCallsTheCursorMethodAndWaits) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair();
  std::vector<std::string> calls;
  // The channel object here is a temporary, so the test counts on the handler staying registered
  // with the messenger.
  toolkit::MethodChannel(*platform, "kestrune/cursor").setMethodCallHandler([&](toolkit::MethodCall call, toolkit::MethodResult r) {
    calls.push_back(call.method);
    r.success();
  });
  toolkit::testing::await(NativeCursorSession(*app, "setZoomIn").activate());
  EXPECT_EQ(calls, std::vector<std::string>{"setZoomIn"});
  // Nobody serving the channel: the failure reaches the caller.
  auto [lone, unused] = toolkit::InProcessMessenger::createPair();
  EXPECT_THROW(toolkit::testing::await(NativeCursorSession(*lone, "reset").activate()), toolkit::MissingPluginException);
}

}  // namespace
}  // namespace kestrune
