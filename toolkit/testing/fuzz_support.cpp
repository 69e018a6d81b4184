#include "toolkit/testing/fuzz_support.h"

#include <QCoreApplication>
#include <QGuiApplication>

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

}  // namespace

void startCoreApplication() {
  if (QCoreApplication::instance()) return;
  new QCoreApplication(applicationArgc, applicationArgv);
}

void startGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(applicationArgc, applicationArgv);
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
