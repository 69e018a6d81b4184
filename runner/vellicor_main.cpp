#include "runner/vellicor_main.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "app/services/platform/mode_preferences.h"
#include "app/services/showcase/showcase_prestart.h"
#include "app/viewer_client/implementation/engine_prestart.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "runner/display_check.h"
#include "runner/display_loss.h"
#include "runner/launch_arguments.h"
#include "runner/link_router.h"
#include "runner/media/video_decoder.h"
#include "runner/media/video_encoder.h"
#include "runner/runner_hooks.h"
#include "runner/services/crash_records.h"
#include "runner/single_instance.h"
#include "runner/view_window.h"
#include "runner/window_placement.h"
#include "toolkit/async/worker_pool.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/widgets/widgets_binding.h"

namespace vellicor {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
  const char byte = static_cast<char>(signal);
  // Only async-signal-safe work here: the event loop reads the byte.
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGHUP end the session. Caught from the start: one that comes while the
// window and the plug-ins are still being made waits in the pipe until the event loop runs.
void catchSessionSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

// The caught signals reach the window on the event loop.
std::unique_ptr<QSocketNotifier> watchSessionSignals(ViewWindow& window) {
  if (signalPipe[0] < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    if (::read(signalPipe[0], &byte, 1) != 1) return;
    window.endSession(byte == SIGHUP);
  });
  return notifier;
}

// When the launch UI mode shows the 3D showcase, its engine, its first models and its
// environment come up on a worker beside the window's build, on the view plug-in's rendering
// context made now; the plug-in and the viewer take them when they get there. Started once the
// toolkit has set up its display connection.
void prestartShowcase() {
  if (kestrune::uiModeAtLaunch(toolkit::preferences()).mode != kestrune::UiMode::design) return;
  void* platform = nullptr;
  void* sharedContext = nullptr;
  if (!CorvaneViewPluginCApiPrepareRenderingContext(&platform, &sharedContext)) return;
  kestrune::startShowcasePrestart(platform, sharedContext);
}

std::string platformOption(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return argv[i + 1];
  }
  return {};
}

}  // namespace

void nameApplication() {
  QApplication::setApplicationName("Vellicor");
  QApplication::setOrganizationName("Halvorn");
  // The installed desktop entry (vellicor.desktop), so that a desktop shows its name and icon
  // for the window.
  QGuiApplication::setDesktopFileName("vellicor");
}

std::unique_ptr<ViewWindow> openMainWindow(const LaunchArguments& arguments) {
  nameApplication();
  QApplication::setQuitOnLastWindowClosed(false);
  endOnLostDisplay();
  const PlacementStore placement(PlacementStore::defaultFile());
  // The main window hands the media workers its queued calls and stops them when destroyed.
  installVideoEncoderHooks();
  installVideoDecoderHooks();

  auto window = std::make_unique<ViewWindow>(arguments.entryArguments, placement);
  if (!window->createTopLevel("Vellicor", QPoint(10, 10), QSize(1280, 800))) return nullptr;
  window->setStartMaximized(restoreWindowPlacement(window.get(), placement));
  window->setQuitWhenDestroyed(true);
  LinkRouter::instance().setMainWindow(window.get());
  return window;
}

int runVellicor(int argc, char** argv) {
  const LaunchArguments arguments = collectLaunchArguments(argc, argv);

  // A running instance takes this start's files and links; this process then ends.
  SingleInstanceLock lock(singleInstanceFolder());
  if (lock.role() == SingleInstanceLock::Role::later) {
    forwardToFirstInstance(arguments.launchArguments, *lock.folder());
    return 0;
  }
  catchSessionSignals();
  installCrashHandlers();
  sessionEndHook() = [](bool) { writeSessionEnd(!shutdownAnnounced()); };

  // Held until the application asks for them: no channel exists yet.
  LinkRouter& router = LinkRouter::instance();
  router.routeArguments(arguments.launchArguments);

  if (std::optional<std::string> problem = displayProblem(platformOption(argc, argv))) {
    std::fprintf(stderr, "Vellicor: %s\n", problem->c_str());
    return 1;
  }
  // Exceptions out of event handlers become framework errors instead of ending the program.
  toolkit::WidgetsApplication application(argc, argv);
  nameApplication();
  prestartShowcase();

  HandOffReceiver receiver(&acceptHandOff);
  if (lock.role() == SingleInstanceLock::Role::first) receiver.listen(*lock.folder());

  std::unique_ptr<ViewWindow> opened = openMainWindow(arguments);
  if (!opened) return 1;
  ViewWindow& window = *opened;
  std::unique_ptr<QSocketNotifier> sessionSignals = watchSessionSignals(window);
  // The plug-ins and the engine are loaded now: their frames get names in crash records.
  refreshCrashModuleTable();

  const int code = QApplication::exec();
  window.destroyWindow();  // already done unless the loop ended another way
  // An engine made at start-up that the application never took goes before the libraries do.
  kestrune::viewer::EnginePrestart::abandon();
  sessionSignals.reset();
  lock.release();
  // Background jobs still drawing (icon renders, thumbnails) end before the application goes.
  toolkit::waitForWorkerPool(10000);
  if (window.rendererStillBusy()) {
    // The engine's threads still draw or upload: the graphics driver's teardown at exit would
    // pull its compiler out from under them. Everything of the session is saved by now, so the
    // process ends without running the libraries' teardown.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace vellicor
