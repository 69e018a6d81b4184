#include "toolkit/testing/fuzz_support.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QThreadPool>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

namespace toolkit::fuzzing {

namespace {

int applicationArgc = 1;
char applicationName[] = "vellicor_fuzz";
char* applicationArgv[] = {applicationName, nullptr};

// The application is never destroyed, so nothing stops the thread pool's workers before the
// process's statics go. A worker that laid out text keeps a font cache in Qt's per-thread
// storage, freed when the thread ends; a thread that ends after that storage was destroyed
// (the pool's own destructor ran later) loses it: a leak at exit, with "QThreadStorage:
// Thread ... exited after QThreadStorage ... destroyed" on stderr. The pool and Qt's font
// cache are made here, before the handler is registered, so at exit the handler ends the
// workers first, while both still exist.
void endWorkersAtExit() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QFontMetrics(QFont()).height();
  QThreadPool::globalInstance();
  std::atexit([] { QThreadPool::globalInstance()->waitForDone(); });
}

}  // namespace

void startCoreApplication() {
  if (QCoreApplication::instance()) return;
  new QCoreApplication(applicationArgc, applicationArgv);
  endWorkersAtExit();
}

void startGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(applicationArgc, applicationArgv);
  endWorkersAtExit();
}

const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellicor_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchFolder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace toolkit::fuzzing
