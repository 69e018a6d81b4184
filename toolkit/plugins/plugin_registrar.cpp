#include "toolkit/plugins/plugin_registrar.h"

#include "toolkit/core/logger.h"

namespace toolkit {

PluginRegistrar::PluginRegistrar(std::string name, BinaryMessenger& messenger, TextureRegistrar& textures)
    : name_(std::move(name)), messenger_(&messenger), textures_(&textures) {}

namespace {

// Takes the newest entry out of `items` under `mutex`; null once it is empty. The caller
// destroys what it got without the lock, so a destructor may call back in.
template <typename T>
std::unique_ptr<T> takeNewest(std::mutex& mutex, std::vector<std::unique_ptr<T>>& items) {
  std::lock_guard lock(mutex);
  if (items.empty()) return nullptr;
  std::unique_ptr<T> newest = std::move(items.back());
  items.pop_back();
  return newest;
}

}  // namespace

PluginRegistrar::~PluginRegistrar() {
  // Newest first: a later plug-in may use what an earlier one set up.
  while (std::unique_ptr<Plugin> newest = takeNewest(mutex_, plugins_)) newest.reset();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return;
  std::lock_guard lock(mutex_);
  plugins_.push_back(std::move(plugin));
}

std::size_t PluginRegistrar::pluginCount() const {
  std::lock_guard lock(mutex_);
  return plugins_.size();
}

Plugin* PluginRegistrar::plugin(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return plugins_.at(index).get();
}

PluginRegistry::PluginRegistry(BinaryMessenger& messenger, TextureRegistrar& textures)
    : messenger_(messenger), textures_(textures) {}

PluginRegistry::~PluginRegistry() {
  while (std::unique_ptr<PluginRegistrar> newest = takeNewest(mutex_, registrars_)) newest.reset();
}

PluginRegistrarRef PluginRegistry::registrarForPlugin(const std::string& pluginName) {
  // Looked up and made under one lock: two threads asking for a new name get one registrar.
  std::lock_guard lock(mutex_);
  for (const auto& r : registrars_) {
    if (r->name() == pluginName) return r->ref();
  }
  registrars_.push_back(std::make_unique<PluginRegistrar>(pluginName, messenger_, textures_));
  return registrars_.back()->ref();
}

PluginRegistrar* PluginRegistry::find(const std::string& pluginName) const {
  // A registrar lives until the registry ends, so the pointer outlasts the lock.
  std::lock_guard lock(mutex_);
  for (const auto& r : registrars_) {
    if (r->name() == pluginName) return r.get();
  }
  return nullptr;
}

std::vector<std::string> PluginRegistry::registeredNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(registrars_.size());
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
