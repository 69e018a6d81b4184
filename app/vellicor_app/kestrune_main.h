#pragma once
// Start-up of the application logic (`main`): the process-wide services, the one
// application-wide state container, the window and then the root view, in a fixed order.
// Some steps are awaited, others only started; see main() below.
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/services/window/window_state_service.h"
#include "toolkit/plugins/package_info.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class AppSession;

// What start-up calls of the world outside it, one entry per step; programStartupServices
// gives the program's own. The preferences, the window and the state container are the
// process-wide ones (toolkit::preferences(), toolkit::windowManager()).
struct StartupServices {
  std::function<void()> startBootClock;                            // 1
  std::function<void()> ensureBinding;                             // 2
  // Started after 4 when the launch UI mode has the 3D showcase: its renderer (render thread,
  // engine, live view, screen material) comes up while the rest of start-up builds the window.
  std::function<void()> startShowcaseRenderer;
  std::function<void()> registerLicences;                          // 5
  std::function<QCoro::Task<void>()> restoreFallbackData;          // 6
  std::function<void()> registerEffectJson;                        // 7
  std::function<QCoro::Task<void>()> loadDesignCatalog;            // 8
  std::function<QCoro::Task<toolkit::PackageInfo>()> packageInfo;  // 8
  std::function<QCoro::Task<void>()> loadStartupLanguage;          // 8
  // 11: the process-wide hooks over the container, then the two error handlers.
  std::function<void(toolkit::ProviderContainer&)> installHooks;
  std::function<void(toolkit::ProviderContainer&)> installErrorHandlers;
  std::function<void()> preloadShaders;                            // 12
  std::function<void()> loadUserLibraries;                         // 13
  std::function<void()> startInstalledFonts;                       // 13
  std::function<void()> startUpdateService;                        // 14
  std::function<void()> warmUpCapabilities;                        // 15
  std::function<void()> warmUpImageFormats;                        // 16
  std::function<void()> checkDataFolder;                           // 17
  std::function<QCoro::Task<SavedWindowState>()> loadWindowState;  // 19
  std::function<QCoro::Task<void>(SavedWindowState)> restoreFullScreen;  // 23
  std::function<void()> startTracking;                             // 23
  // 24: the root view in the window's content.
  std::function<void(toolkit::ProviderContainer&)> runRoot;
  // 25: runs a callback once at the end of the next frame the window draws.
  std::function<void(std::function<void()>)> afterNextFrame;
};

// The program's services for `session` (its messenger and content); runRoot mounts
// `mountRoot`'s view, which then goes with the session. Once the session has ended, the image
// format warm-up sends nothing, runRoot throws and afterNextFrame drops its callback.
StartupServices programStartupServices(AppSession& session);

// The steps, in order (awaited unless "started"):
//  1 the boot stopwatch; 2 the toolkit binding; 3, 4 the launch UI mode from
//  "kestrune_ui_mode" and "kestrune_ui_mode_provisional", in design mode the showcase
//  renderer started; 5 the licence notices; 6 the data
//  an earlier run left in the fallback folder; 7 the decoders of the ten layer-effect kinds,
//  before any document is read; 8 the design catalog, the package information and
//  the start-up language together; 9 the edition check (a mismatch throws and start-up ends there);
//  10 the container with the application version fixed to the package's; 11 the hooks and
//  error handlers; 12 started: the fragment programs' loads (preloadShaders); 13 started: the user style libraries (loadUserLibraries), then the installed fonts' registration (startInstalledFonts); 14 started: the update service (startUpdateService); 15-17 started: capability probes, image-format warm-up, data-folder
//  check; 19 the saved window state; 20 the compact decision; 21 the compact mode, content
//  region and UI mode seeded; 22 the drawn title bar instead of the desktop's, the minimum
//  size 960 x 640 and the title "Vellicor"; 23 started: show, focus, full screen restored,
//  then the window tracked; 24 the root view; 25 the template assets' eviction scheduled for
//  20 s after the next frame.
// An error of an awaited step ends start-up before the root view with that error.
// After step 4 in design mode, started: the showcase renderer's probe, so that the engine
// starts beside the window's build. Never fails.
QCoro::Task<void> startShowcaseRendererEarly();
// With it: the compare "before" images, which the first live frame does not show, flatten
// once that frame is on the screen (or the renderer is found missing, or the limit passed)
// instead of holding the UI thread the engine's set-up and the phone's screen wait for.
inline constexpr std::chrono::milliseconds kFirstFrameHoldLimit{15000};
void holdCompareCapturesForFirstFrame();
// Step 14: UpdateService::init, then scheduled update checks off when the preference
// "kestrune_settings_update_auto_check" is stored as false. Never fails.
QCoro::Task<void> startUpdateService();
// Step 12: starts the loads of the fragment programs and their textures, the adjustment kernel
// first, and awaits none of them; a failed load logs itself and its users draw without it.
void preloadShaders();
// Step 13, started: the loads of the user LUTs, looks, layer styles, text styles and contours,
// in that order; a library that cannot be read stays empty and says so itself.
void loadUserLibraries();
// Part of the hooks: the stroke, bevel, material and reflection painters join the effect
// renderer's parts.
void installEffectPainters();
// Part of the hooks: what painting documents needs (the caches, painters and readers of the
// layer kinds, effects, materials, generators, 3D devices and smart filters); the program's
// start-up installs them, and so does a program that paints documents without starting up.
void installDocumentPaintHooks(toolkit::ProviderContainer& container);
// Part of the hooks: a layer's cached effect passes go whenever the image-layer cache stores or
// drops its decoded picture. Subscribes once, however often it is called.
void installEffectCacheInvalidation();

QCoro::Task<void> main(StartupServices services,
                       toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

}  // namespace kestrune
