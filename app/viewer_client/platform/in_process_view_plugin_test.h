#pragma once
// The view plug-in on an in-process channel, for the tests that render on the real engine: the
// engine library's location, the channel's two sides, the texture registrar and the plug-in's
// registration. A process holds one of each (the library's location is fixed once it is in
// use), so every such test of a process shares them. The plug-in talks over the messenger set
// last, so every call sets this one again (a window's session of an earlier test set its own
// and cleared it when it ended).
#include <string>

#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune::viewer::testing {

struct InProcessViewPlugin {
  toolkit::BinaryMessenger* appMessenger = nullptr;
  toolkit::BinaryMessenger* platformMessenger = nullptr;
  toolkit::TextureRegistrar* textures = nullptr;
  toolkit::PluginRegistrar* registrar = nullptr;
};

// Made by the first call of the process, on the engine library at `enginePath`; never destroyed.
inline const InProcessViewPlugin& inProcessViewPlugin(const std::string& enginePath) {
  static const InProcessViewPlugin made = [&] {
    EngineLibrary::setSharedLocation(enginePath);
    InProcessViewPlugin p;
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    p.appMessenger = appSide.release();
    p.platformMessenger = platformSide.release();
    p.textures = new toolkit::TextureRegistrar();
    p.registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *p.platformMessenger, *p.textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(p.registrar->ref());
    return p;
  }();
  CorvaneViewPlugin::setMessenger(made.appMessenger);
  return made;
}

}  // namespace kestrune::viewer::testing
