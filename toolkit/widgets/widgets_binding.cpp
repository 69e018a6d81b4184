/*
 * Keeps one process-wide pointer to the live binding, set by its constructor and cleared by its
 * destructor, and turns exceptions from event handlers into error reports.
 */
#include "toolkit/widgets/widgets_binding.h"

#include "toolkit/core/error_reporting.h"

namespace toolkit {

namespace {
WidgetsBinding*& slot() {
  static WidgetsBinding* binding = nullptr;
  return binding;
}
}  // namespace

WidgetsBinding::WidgetsBinding() : application_(qobject_cast<QApplication*>(QCoreApplication::instance())) {
  // Throwing here skips the destructor, so the first binding stays registered.
  if (slot()) throw ToolkitError("a widgets binding exists already");
  if (!application_) throw ToolkitError("the widgets binding needs a running QApplication");
  slot() = this;
}

WidgetsBinding::~WidgetsBinding() {
  if (slot() == this) slot() = nullptr;
}

WidgetsBinding* WidgetsBinding::instance() { return slot(); }

WidgetsApplication::WidgetsApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool WidgetsApplication::notify(QObject* receiver, QEvent* event) {
  // Qt's event loop does not support exceptions passing through it.
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    reportError(std::current_exception(), "handling an event");
    return false;
  }
}

}  // namespace toolkit
