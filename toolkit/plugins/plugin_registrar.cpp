#include "toolkit/plugins/plugin_registrar.h"

#include "toolkit/core/logger.h"

namespace toolkit {

PluginRegistrar::PluginRegistrar(std::string name, BinaryMessenger& messenger, TextureRegistrar& textures)
    : name_(std::move(name)), messenger_(&messenger), textures_(&textures) {}

PluginRegistrar::~PluginRegistrar() {
  // Newest first: a later plug-in may use what an earlier one set up.
  while (!plugins_.empty()) plugins_.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
  if (plugin) plugins_.push_back(std::move(plugin));
}

PluginRegistry::PluginRegistry(BinaryMessenger& messenger, TextureRegistrar& textures)
    : messenger_(messenger), textures_(textures) {}

PluginRegistry::~PluginRegistry() {
  while (!registrars_.empty()) registrars_.pop_back();
}

PluginRegistrarRef PluginRegistry::registrarForPlugin(const std::string& pluginName) {
  if (PluginRegistrar* existing = find(pluginName)) return existing->ref();
  registrars_.push_back(std::make_unique<PluginRegistrar>(pluginName, messenger_, textures_));
  return registrars_.back()->ref();
}

PluginRegistrar* PluginRegistry::find(const std::string& pluginName) const {
  for (const auto& r : registrars_) {
    if (r->name() == pluginName) return r.get();
  }
  return nullptr;
}

std::vector<std::string> PluginRegistry::registeredNames() const {
  std::vector<std::string> names;
  for (const auto& r : registrars_) names.push_back(r->name());
  return names;
}

void PluginRegistry::registerAll(const std::vector<std::pair<std::string, RegisterFunction>>& plugins) {
  static const Logger log("plugins");
  for (const auto& [name, fn] : plugins) {
    if (!fn) {
      log.warning("plug-in " + name + " has no registration function - skipped");
      continue;
    }
    fn(registrarForPlugin(name));
  }
}

}  // namespace toolkit
