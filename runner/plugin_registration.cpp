/*
 * Builds the table of plug-ins for one window and runs its entries in order, each with the
 * registrar of its own name. Most entries do their setup and then leave an undo function with the
 * registrar, which runs when the registrar lets its plug-in object go. The undo steps check that
 * what they are to reset is still there or still theirs.
 */
#include "runner/plugin_registration.h"

#include <memory>

#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/view_window.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/plugins/secure_storage.h"
#include "toolkit/plugins/url_launcher.h"
#include "toolkit/plugins/window_manager.h"

namespace vellicor {
namespace {

// A registration's lifetime: `undo` runs when the registrar ends.
class ScopedPlugin : public toolkit::Plugin {
 public:
  explicit ScopedPlugin(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~ScopedPlugin() override {
    if (undo_) undo_();
  }

 private:
  std::function<void()> undo_;
};

// When the reference yields no registrar, `undo` is discarded without being run and the setup
// already done stays in place.
void addPlugin(PluginRegistrarRef ref, std::function<void()> undo) {
  if (toolkit::PluginRegistrar* registrar = toolkit::PluginRegistrar::fromRef(ref)) {
    registrar->addPlugin(std::make_unique<ScopedPlugin>(std::move(undo)));
  }
}

}  // namespace

std::vector<PluginEntry> pluginTable(ViewWindow& window) {
  // A QPointer turns null when the window is destroyed, which the drop undo checks. The
  // registrations dereference it unchecked, so they must run while the window lives.
  QPointer<ViewWindow> w(&window);
  return {
      {"FileDropPlugin",
       [w](PluginRegistrarRef ref) {
         w->setAcceptFileDrops(true);
         addPlugin(ref, [w] {
           if (w) w->setAcceptFileDrops(false);
         });
       }},
      {"FileSelectorPlugin",
       [w](PluginRegistrarRef ref) {
         // Dialogs open over the main window rather than whichever window is active.
         auto* dialogs = dynamic_cast<toolkit::QtFileDialogs*>(&toolkit::fileDialogs());
         // The cast gives null when another dialog implementation is installed; there is then no
         // parent to set or reset.
         if (dialogs) dialogs->setParent(w);
         addPlugin(ref, [dialogs] {
           if (dialogs) dialogs->setParent(nullptr);
         });
       }},
      {"SecureStoragePlugin",
       [](PluginRegistrarRef ref) {
         // The file-backed store is made (and its folder checked) now rather than at the
         // first read.
         (void)toolkit::secureStorage();
         // An empty undo is allowed: the destructor of ScopedPlugin skips it.
         addPlugin(ref, {});
       }},
      {"CorvaneViewPluginCApi", [](PluginRegistrarRef ref) { CorvaneViewPluginCApiRegisterWithRegistrar(ref); }},
      {"UrlLauncherPlugin",
       [](PluginRegistrarRef ref) {
         (void)toolkit::urlLauncher();
         addPlugin(ref, {});
       }},
      {"WindowManagerPlugin",
       [w](PluginRegistrarRef ref) {
         auto manager = std::make_shared<ViewWindowManager>(*w);
         toolkit::setWindowManager(manager);
         addPlugin(ref, [manager] {
           // Clears the manager only if it is still the installed one, so a later replacement
           // survives. The captured shared pointer keeps this manager alive for the comparison.
           if (&toolkit::windowManager() == manager.get()) toolkit::setWindowManager(nullptr);
         });
       }},
  };
}

void registerAllPlugins(toolkit::PluginRegistry& registry, ViewWindow& window) {
  for (const PluginEntry& entry : pluginTable(window)) entry.registerWith(registry.registrarForPlugin(entry.registrarName));
}

}  // namespace vellicor
