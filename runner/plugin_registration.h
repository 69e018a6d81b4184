#pragma once
// The desktop plug-ins registered while the main window is created, before the native
// channels, in this order:
//   "FileDropPlugin"         files dropped on the window
//   "FileSelectorPlugin"     open and save dialogs over the window
//   "SecureStoragePlugin"    protected per-user values
//   "CorvaneViewPluginCApi"  the viewer texture plug-in (corvane_view_plugin)
//   "UrlLauncherPlugin"      links opened with the desktop's handler
//   "WindowManagerPlugin"    the window's title, size, show, full screen, close interception
// The toolkit's own stand-ins serve the dialogs, the storage and the launcher; the window
// serves drops and window management. Registrations end with the plug-in registry.
#include <functional>
#include <string>
#include <vector>

#include "toolkit/plugins/plugin_registrar.h"

namespace vellicor {

class ViewWindow;

struct PluginEntry {
  std::string registrarName;
  std::function<void(PluginRegistrarRef registrar)> registerWith;
};

std::vector<PluginEntry> pluginTable(ViewWindow& window);

// For each entry in order: the registrar of its name, then its registration.
void registerAllPlugins(toolkit::PluginRegistry& registry, ViewWindow& window);

}  // namespace vellicor
