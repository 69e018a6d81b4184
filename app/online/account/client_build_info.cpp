/*
 * Collects the version, build number and operating system as text parameters, leaving out what is
 * unknown.
 */
#include "app/online/account/client_build_info.h"

#include <QSysInfo>

#include "app/core/log.h"

namespace kestrune {

std::string operatingSystemVersion() {
  const std::string product = QSysInfo::prettyProductName().toStdString();
  const std::string kernel = QSysInfo::kernelVersion().toStdString();
  if (kernel.empty()) return product;
  if (product.empty()) return "kernel " + kernel;
  return product + ", kernel " + kernel;
}

QCoro::Task<std::map<std::string, std::string>> clientBuildInfoParams(PackageInfoReader readPackageInfo) {
  std::map<std::string, std::string> params;
  // Only the package lookup is guarded: when it throws, version and build are missing but the
  // system version below is still added.
  try {
    // An empty reader means the running build's own information.
    const toolkit::PackageInfo info = readPackageInfo ? readPackageInfo() : toolkit::packageInfo();
    if (!info.version.empty()) params["appVersion"] = info.version;
    if (!info.buildNumber.empty()) params["build"] = info.buildNumber;
  } catch (const std::exception& e) {
    Log("backend").debug(std::string("package information unavailable (") + e.what() + ")");
  }
  const std::string os = operatingSystemVersion();
  if (!os.empty()) params["osVersion"] = os;
  co_return params;
}

}  // namespace kestrune
