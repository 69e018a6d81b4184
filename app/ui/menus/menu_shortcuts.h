#pragma once
// The shortcuts the menus show, bound to the keys of the page's window: a key press that no
// widget took on its way up to the window runs the item whose shortcut it is while the item
// has an action, and nothing while it is disabled. So the screens' own key maps (the showcase
// screen's undo and redo) and a text field with the focus have the keys first; a text field's
// editing keys (undo, redo, cut, copy, paste, select all) stay its own even when it leaves
// them, and nothing runs while a modal dialog is open.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/core/shortcuts/app_menu.h"

class QKeyEvent;

namespace kestrune {

// Whether a press (or one of its repeats) is the activator as the menus show it: "Ctrl" is the
// Control key for the control and the meta flag alike; Alt and Shift as given; no other
// modifier held; the keypad ignored.
bool menuShortcutAccepts(const SingleActivator& activator, const QKeyEvent& event);

class MenuShortcuts : public QObject {
 public:
  // Hears the keys of `page`'s window for as long as both live.
  explicit MenuShortcuts(QWidget* page);
  ~MenuShortcuts() override;

  // The menus whose shortcuts are bound, those of the page's last rebuild.
  void setMenus(AppMenuEntries menus) { menus_ = std::move(menus); }
  const AppMenuEntries& menus() const { return menus_; }

  // Runs the item this press is the shortcut of. True when an item has the shortcut (whether it
  // ran or was disabled); false leaves the press to others.
  bool onKey(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> page_;
  AppMenuEntries menus_;
};

}  // namespace kestrune
