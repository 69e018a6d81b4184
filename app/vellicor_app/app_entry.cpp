/*
 * Connects the application logic to the executable and runs its start-up. appMain checks the
 * context, builds an AppSession, whose constructor hands the messenger to the services, and passes
 * it to startApplication, which wraps the root-view step and detaches runMain. The session and the
 * coroutine share the alive token and the root-has-run flag; from these runMain decides whether a
 * failure is logged quietly, reported as an error of the running program or ends the event loop
 * with status 1.
 */
#include "app/vellicor_app/app_entry.h"

#include <stdexcept>

#include "app/core/device_capabilities.h"
#include "app/online/account/backend_config.h"
#include "app/online/analytics/boot_clock_io.h"
#include "app/services/export/native_video_decoder.h"
#include "app/services/export/native_video_encoder.h"
#include "app/services/font_service.h"
#include "app/state/analytics/analytics_provider.h"
#include "app/state/community/community_providers.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "toolkit/async/detach.h"
#include "app/vellicor_app/kestrune_main.h"
#include "toolkit/core/error_reporting.h"
#include "toolkit/core/logger.h"

#include <QCoreApplication>

namespace kestrune {

// The body uses context_, since the parameter has been moved from by then.
AppSession::AppSession(AppEntryContext context) : context_(std::move(context)) {
  DeviceCapabilities::setMessenger(context_.messenger);
  viewer::CorvaneViewPlugin::setMessenger(context_.messenger);
  NativeVideoEncoder::setMessenger(context_.messenger);
  NativeVideoDecoder::setMessenger(context_.messenger);
  FontService::setDefaultMessenger(context_.messenger);
}

AppSession::~AppSession() {
  *alive_ = false;
  // The view goes while the messenger is still set. The QPointer is null if the view was deleted
  // earlier, and deleting null does nothing.
  delete root_.data();
  DeviceCapabilities::setMessenger(nullptr);
  viewer::CorvaneViewPlugin::setMessenger(nullptr);
  NativeVideoEncoder::setMessenger(nullptr);
  NativeVideoDecoder::setMessenger(nullptr);
  FontService::setDefaultMessenger(nullptr);
}

namespace {

const toolkit::Logger& log() {
  static const toolkit::Logger l("kestrune");
  return l;
}

// Runs start-up; a failure before the root view ends the program with status 1, a later one
// is an uncaught error of the running program.
QCoro::Task<void> runMain(StartupServices services, std::weak_ptr<bool> alive, AppSession* session) {
  try {
    auto starting = kestrune::main(std::move(services));
    co_await std::move(starting);
  } catch (...) {
    const std::string what = toolkit::describeError(std::current_exception());
    const auto a = alive.lock();
    // Checked before `session` is touched, as that raw pointer is valid only while the token is. A
    // destroyed session leaves lock() null; one being destroyed leaves the value false.
    if (!a || !*a) {
      log().warning("start-up stopped, the window has gone: " + what);
      co_return;
    }
    if (session->rootHasRun()) {
      toolkit::reportError(std::current_exception(), "starting the application");
      co_return;
    }
    log().severe("start-up failed: " + what);
    // Has an effect only while the event loop runs, so start-up has to begin from inside it.
    QCoreApplication::exit(1);
  }
}

}  // namespace

void startApplication(AppSession& session, StartupServices services) {
  // The root view marks the session, so a later failure is not taken for a failed start.
  services.runRoot = [run = std::move(services.runRoot), s = &session](toolkit::ProviderContainer& c) {
    // Marked only after run returns: an exception thrown by run itself still counts as a failed
    // start.
    run(c);
    s->markRootRun();
  };
  auto running = runMain(std::move(services), session.aliveToken(), &session);
  toolkit::detach(std::move(running), "start-up");
}

// Both checks come before the session exists, so a throw leaves the services' messengers
// untouched. The session lives on the heap because start-up keeps its address, which must not
// change when the result is moved.
std::unique_ptr<AppSession> appMain(AppEntryContext context) {
  if (!context.messenger) throw std::invalid_argument("the application needs the executable's messenger");
  if (!context.content) throw std::invalid_argument("the application needs a widget to show itself in");
  auto session = std::make_unique<AppSession>(std::move(context));
  startApplication(*session, programStartupServices(*session));
  return session;
}

void installBackendContentLocale(toolkit::ProviderContainer& container) {
  // Keeps the container's address and reads the locale at each call, so later changes count; the
  // container must outlive the resolver.
  setBackendContentLocaleResolver(
      [c = &container] { return std::optional<std::string>(c->read(contentLocaleProvider)); });
}

}  // namespace kestrune
