#pragma once
// The viewer texture plug-in's registration: the executable calls it once per window,
// with the registrar the toolkit keeps for the plug-in.
#include <cstdint>

#include "toolkit/plugins/plugin_registrar.h"

#define CORVANE_VIEW_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

CORVANE_VIEW_PLUGIN_EXPORT void CorvaneViewPluginCApiRegisterWithRegistrar(PluginRegistrarRef registrar);

// Makes the rendering context before any window registers the plug-in, so that an engine can be
// created on its driver platform while the window is still being built; the first plug-in that
// needs a context then takes this one (it answers "getDriverPlatform" and "getSharedContext"
// with the same pointers). Called again, it gives the same context. False, with both pointers
// null, when no context can be made.
CORVANE_VIEW_PLUGIN_EXPORT bool CorvaneViewPluginCApiPrepareRenderingContext(void** driverPlatform,
                                                                           void** sharedContext);
