/*
 * Keeps a process-wide list of named plug-ins as two parallel vectors, where the same index in
 * both means the same plug-in. Registration edits the two together, and a frame walks the pointers
 * in order. Nothing here takes a lock, so registering, clearing and updating must not overlap.
 */
#include "rendering/plugin_registry.h"

#include <cstring>

#include "rendering/log.h"

namespace corvane::plugin {
namespace {
struct PluginTable {
  std::vector<std::string> pluginNames;
  std::vector<Plugin*> plugins;  // not owning
};
// Never destroyed: render threads that drain while the library unloads may still
// update plug-ins.
PluginTable& pluginTable() {
  static PluginTable* instance = new PluginTable;
  return *instance;
}
}  // namespace

bool registerPlugin(const char* name, Plugin* plugin) {
  const std::string key = name ? name : "";
  if (!plugin) {
    rendering::logLine("[PLUGIN] Error: Cannot register null plugin '%s'", key.c_str());
    return false;
  }
  PluginTable& r = pluginTable();
  for (size_t i = 0; i < r.pluginNames.size(); ++i) {
    // With fog and sky registered, registering fog again leaves sky, fog: the old slot goes and
    // the new one is appended.
    if (r.pluginNames[i] == key) {
      r.pluginNames.erase(r.pluginNames.begin() + static_cast<std::ptrdiff_t>(i));
      r.plugins.erase(r.plugins.begin() + static_cast<std::ptrdiff_t>(i));
      rendering::logLine("[PLUGIN] Erased existing plugin under name %s (%lu plugins remaining)",
                         key.c_str(), static_cast<unsigned long>(r.plugins.size()));
      break;
    }
  }
  r.plugins.push_back(plugin);
  r.pluginNames.push_back(key);
  rendering::logLine("[PLUGIN] Registered plugin: %s (%lu plugins total)", key.c_str(),
                     static_cast<unsigned long>(r.plugins.size()));
  return true;
}

void updatePlugins(uint64_t frameTimeNanos) {
  // An update must not register or clear plug-ins, because that changes the vector this loop is
  // iterating over.
  for (Plugin* plugin : pluginTable().plugins) plugin->update(frameTimeNanos);
}

std::vector<std::string> registeredPluginNames() { return pluginTable().pluginNames; }

void clearPlugins() {
  pluginTable().pluginNames.clear();
  pluginTable().plugins.clear();
}

}  // namespace corvane::plugin
