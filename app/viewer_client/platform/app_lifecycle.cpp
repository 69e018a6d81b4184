/*
 * Translates Qt's application state into the viewer's own, both on request and as change notices.
 * One Qt connection serves successive listeners through a shared slot, which setListener
 * overwrites.
 */
#include "app/viewer_client/platform/app_lifecycle.h"

#include <QGuiApplication>

namespace kestrune::viewer {

namespace {

AppLifecycleState fromQt(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  // Reached only for a value outside the four enumerators. No Qt state maps to detached.
  return AppLifecycleState::inactive;
}

}  // namespace

QtAppLifecycleSource::QtAppLifecycleSource() = default;

QtAppLifecycleSource::~QtAppLifecycleSource() { QObject::disconnect(connection_); }

std::optional<AppLifecycleState> QtAppLifecycleSource::current() const {
  // The cast also yields null for a plain QCoreApplication, which has no GUI state to report.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return std::nullopt;
  return fromQt(QGuiApplication::applicationState());
}

void QtAppLifecycleSource::setListener(Listener listener) {
  *listener_ = std::move(listener);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // The existing connection reads the slot at each notice, so connecting again would deliver every
  // change twice. Without an application the listener is just stored, and a later call can
  // connect.
  if (!app || connection_) return;
  connection_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                                 [target = listener_](Qt::ApplicationState state) {
                                   // An emptied slot is skipped, since calling an empty
                                   // std::function throws.
                                   if (*target) (*target)(fromQt(state));
                                 });
}

}  // namespace kestrune::viewer
