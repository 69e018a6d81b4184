/*
 * Turns a record of callbacks and a few state flags into a tree of menus, sections and items. An
 * empty callback is the one sign of a disabled item, so the rules about enabling come down to
 * passing a callback on or putting an empty one in its place. The link callbacks go into the same
 * record beforehand, through a separate function that derives them from the product settings. The
 * tree is a snapshot holding copies of the callbacks, so a change of state shows only after
 * building again.
 */
#include "app/vellicor_app/vellicor_menus.h"

#include "app/core/localization.h"
#include "app/core/shortcuts/kestrune_command.h"
#include "app/vellicor_app/vellicor_project.h"

namespace kestrune {
namespace {

// The action when `enabled`, else none (the item is then shown disabled).
std::function<void()> when(bool enabled, const std::function<void()>& action) {
  return enabled ? action : std::function<void()>{};
}

// Labels are translated here, so callers pass the source text. With no command the item carries no
// shortcut.
AppMenuEntryPtr item(const char* label, std::optional<KestruneCommand> command, std::function<void()> action) {
  return appMenuItem(localized(label), command ? commandShortcut(*command) : std::nullopt, std::move(action));
}

}  // namespace

void setVellicorLinkActions(VellicorMenuActions& actions, const VellicorProductSettings& settings,
                            std::function<void(const std::string& url)> openUrl) {
  // Cleared first, so that a repeated call with emptier settings or no opener leaves no stale link
  // behind.
  actions.onOpenWebsite = {};
  actions.onContactSupport = {};
  if (!openUrl) return;
  // The lambda keeps its own copies of the opener and the address, so it does not depend on
  // `settings` staying alive.
  if (auto site = settings.websitePage("")) actions.onOpenWebsite = [openUrl, url = *site] { openUrl(url); };
  if (auto mail = settings.supportMailto("Vellicor")) actions.onContactSupport = [openUrl, url = *mail] { openUrl(url); };
}

AppMenuEntries buildVellicorMenus(const VellicorMenuActions& a, bool aiConnectionRunning, bool exporting,
                                  bool liveScene, bool canRedo, bool canUndo,
                                  const std::vector<std::string>& recentPaths, AppThemeId currentTheme) {
  const bool idle = !exporting;
  using C = KestruneCommand;

  // These callbacks are passed on without the idle check, so Settings and Quit stay available
  // during an export.
  AppMenuEntries product{
      appMenuGroup({item("About Vellicor", std::nullopt, a.onAbout)}),
      appMenuGroup({item("Check for Updates…", std::nullopt, a.onCheckForUpdates)}),
      appMenuGroup({item("Settings…", C::settings, a.onSettings)}),
      appMenuGroup({item("Quit Vellicor", C::quit, a.onQuit)}),
  };

  AppMenuEntries recent;
  if (recentPaths.empty()) {
    // The placeholder has an empty action and sits directly in the submenu, while real rows are
    // wrapped in one section.
    recent.push_back(item("No recent projects", std::nullopt, {}));
  } else {
    AppMenuEntries rows;
    for (const std::string& path : recentPaths) {
      std::function<void()> open;
      // An item's action takes no argument, so each row binds its own path. The check on
      // onOpenRecent comes first because a lambda around an empty function would look enabled and
      // throw when run.
      if (idle && a.onOpenRecent) open = [onOpenRecent = a.onOpenRecent, path] { onOpenRecent(path); };
      rows.push_back(appMenuItem(VellicorProject::titleFor(path), std::nullopt, std::move(open)));
    }
    recent.push_back(appMenuGroup(std::move(rows)));
  }

  const bool canExport = liveScene && idle;
  // The video export item carries the shortcut of the exportImage command, so changing that
  // shortcut moves this item too.
  AppMenuEntries file{
      appMenuGroup({item("New", C::newProject, when(idle, a.onNewProject)),
                    item("Open…", C::openProject, when(idle, a.onOpenProject)),
                    appMenu(localized("Open Recent"), std::move(recent))}),
      appMenuGroup({item("Save", C::save, when(idle, a.onSave)), item("Save As…", C::saveAs, when(idle, a.onSaveAs))}),
      appMenuGroup({item("Export Video…", C::exportImage, when(canExport, a.onExportVideo)),
                    item("Save Frame…", std::nullopt, when(canExport, a.onSaveFrame))}),
      appMenuGroup({item("Save Preset…", std::nullopt, when(idle, a.onSavePreset)),
                    item("Open Preset…", std::nullopt, when(idle, a.onOpenPreset))}),
      appMenuGroup({item(aiConnectionRunning ? "AI Connection…" : "Start AI Connection…", std::nullopt,
                         when(idle, a.onAiConnection))}),
  };

  AppMenuEntries edit{appMenuGroup({item("Undo", C::undo, when(canUndo && idle, a.onUndo)),
                                    item("Redo", C::redo, when(canRedo && idle, a.onRedo))})};

  AppMenuEntries themes;
  for (const AppThemeOption& option : appThemeOptions()) {
    const bool current = option.id == currentTheme;
    std::function<void()> choose;
    // The current theme gets a tick but no action, so choosing it again does nothing.
    if (!current && a.onSelectTheme) choose = [onSelectTheme = a.onSelectTheme, id = option.id] { onSelectTheme(id); };
    // Theme names are shown as written.
    themes.push_back(appMenuItem(option.label, std::nullopt, std::move(choose), current));
  }
  AppMenuEntries view{appMenuGroup({appMenu(localized("Theme"), {appMenuGroup(std::move(themes))})})};

  AppMenuEntries help{appMenuGroup(
      {item("Vellicor Website", std::nullopt, a.onOpenWebsite), item("Contact Support…", std::nullopt, a.onContactSupport)})};

  // The tests address the menus by position, 0 for the product menu to 4 for Help, so the order
  // matters. The product name is not translated.
  return {
      appMenu("Vellicor", std::move(product)), appMenu(localized("File"), std::move(file)),
      appMenu(localized("Edit"), std::move(edit)), appMenu(localized("View"), std::move(view)),
      appMenu(localized("Help"), std::move(help)),
  };
}

}  // namespace kestrune
