#pragma once
// The plug-in registrar: what a desktop plug-in gets when the main window is created (the
// messenger its channels talk over, the texture registrar) and who owns the plug-in after.
// Plug-in libraries export a C registration function that takes a PluginRegistrarRef.
//
// Plug-ins may register from any thread: the registry's list of registrars and each
// registrar's list of plug-ins are guarded by their own lock, and a registration function
// or a plug-in's destructor runs with neither held, so either may call back in.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/textures/texture_registrar.h"

extern "C" {
// Opaque handle handed across the C registration export of a plug-in library.
typedef struct ToolkitPluginRegistrar* PluginRegistrarRef;
}

namespace toolkit {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  PluginRegistrar(std::string name, BinaryMessenger& messenger, TextureRegistrar& textures);
  ~PluginRegistrar();  // destroys its plug-ins, newest first
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& name() const { return name_; }
  BinaryMessenger* messenger() const { return messenger_; }
  TextureRegistrar* textureRegistrar() const { return textures_; }

  // The registrar takes ownership; plug-ins live until the registrar is destroyed.
  void addPlugin(std::unique_ptr<Plugin> plugin);
  std::size_t pluginCount() const;
  // Throws std::out_of_range past the last plug-in.
  Plugin* plugin(std::size_t index) const;

  PluginRegistrarRef ref() { return reinterpret_cast<PluginRegistrarRef>(this); }
  // The registrar behind a handle; nullptr for a null handle.
  static PluginRegistrar* fromRef(PluginRegistrarRef ref) { return reinterpret_cast<PluginRegistrar*>(ref); }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
  TextureRegistrar* textures_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// The plug-in registry of one window: one registrar per plug-in name, created on request
// and destroyed with the registry in reverse order of creation.
class PluginRegistry {
 public:
  PluginRegistry(BinaryMessenger& messenger, TextureRegistrar& textures);
  ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // The registrar for `pluginName`; the same one when asked again, also by threads asking at
  // the same time.
  PluginRegistrarRef registrarForPlugin(const std::string& pluginName);
  PluginRegistrar* find(const std::string& pluginName) const;
  std::vector<std::string> registeredNames() const;

  using RegisterFunction = void (*)(PluginRegistrarRef);
  // Registers the plug-ins in the order given (name, registration function).
  void registerAll(const std::vector<std::pair<std::string, RegisterFunction>>& plugins);

 private:
  BinaryMessenger& messenger_;
  TextureRegistrar& textures_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;  // in order of creation
};

}  // namespace toolkit
