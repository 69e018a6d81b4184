#pragma once
// Name, version and build number of the running build, fixed when it was compiled.
#include <string>

namespace toolkit {

struct PackageInfo {
  std::string appName;
  std::string packageName;
  std::string version;
  std::string buildNumber;
  bool operator==(const PackageInfo&) const = default;
};

PackageInfo packageInfo();

}  // namespace toolkit
