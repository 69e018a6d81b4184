#pragma once
// The edition's five menus (the product menu, File, Edit, View, Help) in the menu model:
// labels, shortcuts, sections, when each item is enabled and what it runs. The home page
// fills the actions and passes its state on every rebuild; building runs nothing.
#include <functional>
#include <string>
#include <vector>

#include "app/core/shortcuts/app_menu.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "app/vellicor_app/vellicor_product_settings.h"

namespace kestrune {

struct VellicorMenuActions {
  std::function<void()> onAbout;
  std::function<void()> onSettings;
  std::function<void()> onQuit;
  std::function<void()> onNewProject;
  std::function<void()> onOpenProject;
  std::function<void(const std::string& path)> onOpenRecent;
  std::function<void()> onSave;
  std::function<void()> onSaveAs;
  std::function<void()> onExportVideo;
  std::function<void()> onSaveFrame;
  std::function<void()> onSavePreset;
  std::function<void()> onOpenPreset;
  std::function<void()> onUndo;
  std::function<void()> onRedo;
  std::function<void(AppThemeId theme)> onSelectTheme;
  std::function<void()> onOpenWebsite;
  std::function<void()> onContactSupport;
  std::function<void()> onAiConnection;
  // None while no update feed is configured: the item is shown disabled.
  std::function<void()> onCheckForUpdates;
};

// Sets onOpenWebsite (the site) and onContactSupport (a mail to the support address with
// the subject "Vellicor"), each handing its link to `openUrl`; one whose setting is empty is
// left without action.
void setVellicorLinkActions(VellicorMenuActions& actions, const VellicorProductSettings& settings,
                            std::function<void(const std::string& url)> openUrl);

// `liveScene`: whether a showcase viewport is registered, read by the caller once per
// rebuild. `exporting`: an export runs (busy). An action left empty in `actions` leaves its
// item disabled.
AppMenuEntries buildVellicorMenus(const VellicorMenuActions& actions, bool aiConnectionRunning, bool exporting,
                                  bool liveScene, bool canRedo, bool canUndo,
                                  const std::vector<std::string>& recentPaths, AppThemeId currentTheme);

}  // namespace kestrune
