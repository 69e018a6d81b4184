#include "toolkit/plugins/package_info.h"

// The build passes these in; the toolkit itself names no product.
#ifndef TOOLKIT_APP_NAME
#error "TOOLKIT_APP_NAME must be defined by the build"
#endif
#ifndef TOOLKIT_PACKAGE_NAME
#error "TOOLKIT_PACKAGE_NAME must be defined by the build"
#endif
#ifndef TOOLKIT_APP_VERSION
#error "TOOLKIT_APP_VERSION must be defined by the build"
#endif
#ifndef TOOLKIT_BUILD_NUMBER
#error "TOOLKIT_BUILD_NUMBER must be defined by the build"
#endif

namespace toolkit {

PackageInfo packageInfo() {
  return PackageInfo{TOOLKIT_APP_NAME, TOOLKIT_PACKAGE_NAME, TOOLKIT_APP_VERSION, TOOLKIT_BUILD_NUMBER};
}

}  // namespace toolkit
