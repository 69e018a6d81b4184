#pragma once
// The first scene of the showcase brought into the 3D engine beside the window's build: the
// engine itself, the starter's device, the built-in catalog's first backdrop (the two models
// the scene driver loads first) and the starter's environment, all read from the application's
// own assets. The viewer, the backend and the scene driver later take them as they would have
// loaded them (app/viewer_client/implementation/engine_prestart.h).
namespace kestrune {

// On the driver platform and shared context of the view plug-in's rendering context. Once per
// process: false when it began before.
bool startShowcasePrestart(void* driverPlatform, void* sharedContext);

}  // namespace kestrune
