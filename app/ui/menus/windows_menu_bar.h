#pragma once
// The row of menu buttons of the drawn title bar: one button per top-level menu of the
// model, each opening the kit's menu below its start edge. A menu's entries are converted
// when it opens, so they are those of the model the bar was last given.
#include <QWidget>

#include <vector>

#include "app/core/shortcuts/app_menu.h"
#include "app/ui/widgets/kestrune_menu.h"

namespace kestrune {

class WindowsMenuBar : public QWidget {
 public:
  static constexpr double kLabelSize = 12;
  static constexpr int kPadX = 8;
  static constexpr int kPadY = 4;

  explicit WindowsMenuBar(AppMenuEntries menus, QWidget* parent = nullptr);

  // The model's entries as the kit's menu entries: sections become runs separated by one
  // divider (none before the first, none for an empty section), submenus are always
  // enabled, an item is enabled exactly when it has an action, shortcut texts are made by
  // ShortcutGlyphs::format.
  static KestruneMenuEntries convertEntries(const AppMenuEntries& entries);

  // The top-level menus shown; the buttons are "windows-menu-<i>" in this order.
  const AppMenuEntries& menus() const { return menus_; }
  KestruneMenuButton* button(size_t i) const { return i < buttons_.size() ? buttons_[i] : nullptr; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutButtons();
  AppMenuEntries menus_;
  std::vector<KestruneMenuButton*> buttons_;
};

}  // namespace kestrune
