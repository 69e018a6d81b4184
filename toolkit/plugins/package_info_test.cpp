#include "toolkit/plugins/package_info.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

// The test executable receives the same build values as the library.
TEST(PackageInfoTest, ValuesComeFromTheBuild) {
  const PackageInfo info = packageInfo();
  EXPECT_EQ(info.appName, EXPECTED_APP_NAME);
  EXPECT_EQ(info.packageName, EXPECTED_PACKAGE_NAME);
  EXPECT_EQ(info.version, EXPECTED_APP_VERSION);
  EXPECT_EQ(info.buildNumber, EXPECTED_BUILD_NUMBER);
  EXPECT_FALSE(info.appName.empty());
  EXPECT_FALSE(info.version.empty());
}

}  // namespace
}  // namespace toolkit
