#pragma once
// The toolkit's tie to the running QApplication ("the binding"): at most one per process,
// made by the application once the executable's QApplication runs. `WidgetsApplication` is
// the QApplication the executable makes so that an exception thrown out of an event
// handler becomes a framework error (logged and handed to the framework error handler)
// instead of ending the program.
#include <QApplication>

namespace toolkit {

class WidgetsBinding {
 public:
  WidgetsBinding(const WidgetsBinding&) = delete;
  WidgetsBinding& operator=(const WidgetsBinding&) = delete;
  virtual ~WidgetsBinding();

  // The binding of the process, or null before one was made.
  static WidgetsBinding* instance();
  static bool bindingExists() { return instance() != nullptr; }

  // The running application the binding wraps.
  QApplication* application() const { return application_; }

 protected:
  // Registers this object as the process's binding. Throws ToolkitError when a binding
  // exists already or no QApplication runs.
  WidgetsBinding();

 private:
  QApplication* application_;
};

class WidgetsApplication : public QApplication {
 public:
  WidgetsApplication(int& argc, char** argv);
  // Delivers the event; an exception out of the receiver's handler is reported as a framework
  // error (context "handling an event") and the event counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace toolkit
