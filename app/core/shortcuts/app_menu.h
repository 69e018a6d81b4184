#pragma once
// The platform-neutral menu model: top-level menus (or submenus) of sections and items, as
// plain immutable data built anew on every rebuild. An item without an action is shown
// disabled. The model itself binds no keys: the page that shows the menus binds their
// shortcuts (app/ui/menus/menu_shortcuts.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/shortcuts/single_activator.h"

namespace kestrune {

struct AppMenuEntry {
  virtual ~AppMenuEntry() = default;
};
using AppMenuEntryPtr = std::shared_ptr<const AppMenuEntry>;
using AppMenuEntries = std::vector<AppMenuEntryPtr>;

// A top-level menu of the bar, or a submenu where it stands among another menu's entries.
struct AppMenu : AppMenuEntry {
  std::string label;
  AppMenuEntries entries;
  AppMenu(std::string l, AppMenuEntries e) : label(std::move(l)), entries(std::move(e)) {}
};

// A section: sections are separated by dividers when shown.
struct AppMenuGroup : AppMenuEntry {
  AppMenuEntries entries;
  explicit AppMenuGroup(AppMenuEntries e) : entries(std::move(e)) {}
};

struct AppMenuItem : AppMenuEntry {
  std::string label;
  std::optional<SingleActivator> shortcut;
  std::function<void()> action;  // none: shown disabled
  std::optional<bool> checked;   // none: unchecked
  AppMenuItem(std::string l, std::optional<SingleActivator> s = std::nullopt, std::function<void()> a = {},
              std::optional<bool> c = std::nullopt)
      : label(std::move(l)), shortcut(s), action(std::move(a)), checked(c) {}
};

inline AppMenuEntryPtr appMenu(std::string label, AppMenuEntries entries) {
  return std::make_shared<const AppMenu>(std::move(label), std::move(entries));
}
inline AppMenuEntryPtr appMenuGroup(AppMenuEntries entries) {
  return std::make_shared<const AppMenuGroup>(std::move(entries));
}
inline AppMenuEntryPtr appMenuItem(std::string label, std::optional<SingleActivator> shortcut = std::nullopt,
                                   std::function<void()> action = {}, std::optional<bool> checked = std::nullopt) {
  return std::make_shared<const AppMenuItem>(std::move(label), shortcut, std::move(action), checked);
}

}  // namespace kestrune
