/*
 * Hands closures to the application object's thread through Qt's queued invocation, and tells
 * whether the caller is on that thread.
 */
#include "toolkit/async/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include "toolkit/core/logger.h"

namespace toolkit {

void postToUiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    static const Logger log("async");
    log.warning("no application object - posted work dropped");
    return;
  }
  // Queued invocations on one receiver are delivered in posting order.
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool isUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object this is false on every thread.
  return app && QThread::currentThread() == app->thread();
}

}  // namespace toolkit
