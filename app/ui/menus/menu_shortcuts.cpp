/*
 * Runs menu items from key presses. The filter sits on the application, passes over everything but
 * presses that arrive at the page's own window, and hands those to onKey(), which searches the
 * menu tree and runs the match. A press counts as taken once an item has its shortcut, even if
 * nothing ran.
 */
#include "app/ui/menus/menu_shortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <functional>

#include "app/services/platform/input_helpers.h"

namespace kestrune {
namespace {

// The first item of the menus (submenus included) with this shortcut.
const AppMenuItem* itemFor(const AppMenuEntries& entries, const QKeyEvent& event) {
  // Depth first, in menu order. An item without an action matches too, so a disabled item hides a
  // later one with the same shortcut.
  for (const AppMenuEntryPtr& entry : entries) {
    const AppMenuEntry* e = entry.get();
    if (const auto* item = dynamic_cast<const AppMenuItem*>(e)) {
      if (item->shortcut && menuShortcutAccepts(*item->shortcut, event)) return item;
    } else if (const auto* group = dynamic_cast<const AppMenuGroup*>(e)) {
      if (const AppMenuItem* found = itemFor(group->entries, event)) return found;
    } else if (const auto* menu = dynamic_cast<const AppMenu*>(e)) {
      if (const AppMenuItem* found = itemFor(menu->entries, event)) return found;
    }
  }
  return nullptr;
}

bool isTextEditingKey(const QKeyEvent& event) {
  for (QKeySequence::StandardKey key : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy,
                                        QKeySequence::Paste, QKeySequence::SelectAll}) {
    if (event.matches(key)) return true;
  }
  return false;
}

}  // namespace

bool menuShortcutAccepts(const SingleActivator& a, const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || event.key() != a.key) return false;
  // Modifiers are compared as a whole, so an extra one fails: meta and shift set gives Ctrl+Shift,
  // which a press of Ctrl+Alt+Shift does not equal.
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  const Qt::KeyboardModifiers want = ((a.control || a.meta) ? Qt::ControlModifier : Qt::NoModifier) |
                                     (a.alt ? Qt::AltModifier : Qt::NoModifier) |
                                     (a.shift ? Qt::ShiftModifier : Qt::NoModifier);
  return mods == want;
}

MenuShortcuts::MenuShortcuts(QWidget* page) : QObject(page), page_(page) {
  if (qApp) qApp->installEventFilter(this);
}

MenuShortcuts::~MenuShortcuts() {
  if (qApp) qApp->removeEventFilter(this);
}

bool MenuShortcuts::onKey(const QKeyEvent& event) {
  // This comes before the search, so an undo press in a text field never reaches a menu's Undo.
  if (isTextInputFocused() && isTextEditingKey(event)) return false;
  const AppMenuItem* item = itemFor(menus_, event);
  if (!item) return false;
  // The press is still taken, so it goes no further behind the dialog.
  if (ModalDialogTracker::openDialogs() > 0) return true;
  // A copy: the action may rebuild the menus this item belongs to.
  const std::function<void()> action = item->action;
  if (action) action();
  return true;
}

bool MenuShortcuts::eventFilter(QObject* watched, QEvent* event) {
  // A press reaches the window itself when no widget took it on the way up (or when no widget
  // has the focus).
  if (event->type() != QEvent::KeyPress || !page_ || watched != page_->window()) return false;
  if (!page_->isVisible()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!onKey(*key)) return false;
  key->accept();
  return true;
}

}  // namespace kestrune
