#pragma once
// The viewer texture plug-in's registration: the executable calls it once per window,
// with the registrar the toolkit keeps for the plug-in.
#include <cstdint>

#include "toolkit/plugins/plugin_registrar.h"

#define CORVANE_VIEW_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

CORVANE_VIEW_PLUGIN_EXPORT void CorvaneViewPluginCApiRegisterWithRegistrar(PluginRegistrarRef registrar);
