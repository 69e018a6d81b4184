#pragma once
// The build facts sent with analytics: "appVersion", "build" and "osVersion", each only
// when known.
#include <QCoroTask>

#include <functional>
#include <map>
#include <string>

#include "toolkit/plugins/package_info.h"

namespace kestrune {

using PackageInfoReader = std::function<toolkit::PackageInfo()>;

// `readPackageInfo` defaults to the running build's package information; a failure while
// reading it leaves out the version and build.
QCoro::Task<std::map<std::string, std::string>> clientBuildInfoParams(PackageInfoReader readPackageInfo = {});

// The operating system's name and version ("Debian GNU/Linux 12 (bookworm), kernel 6.1.0").
std::string operatingSystemVersion();

}  // namespace kestrune
