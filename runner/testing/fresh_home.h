#pragma once
// The environment a test starts the program in so that it runs on a fresh home of its own:
// its runtime folder (the single-instance lock), every user folder, the home and the XDG
// folders under `folders`, its crash and session records there too, and the real X11 platform
// (not the tests' offscreen one).
#include <QProcessEnvironment>
#include <QString>

namespace vellicor::testing {

inline QProcessEnvironment freshHomeEnvironment(const QString& runtime, const QString& folders) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("VELLICOR_FOLDERS_ROOT", folders);
  env.insert("HOME", folders);
  env.insert("XDG_CONFIG_HOME", folders + "/xdg-config");
  env.insert("XDG_DATA_HOME", folders + "/xdg-data");
  env.insert("XDG_CACHE_HOME", folders + "/xdg-cache");
  env.insert("LOCALAPPDATA", folders);
  env.remove("QT_QPA_PLATFORM");
  return env;
}

}  // namespace vellicor::testing
