/*
 * Compares the shipped notice files with the Debian or npm files they are made from, then
 * exercises the registry walk. The first test can also rewrite the shipped files from those
 * sources. The registry and text cache are shared statics, so the tests that use them reset both
 * at start and end.
 */
#include "app/core/third_party_licenses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/core/asset_bundle.h"
#include "toolkit/testing/file_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

using toolkit::testing::readFileText;

// The notice text: the package's copyright file, followed by every common licence it
// points at (Debian keeps those texts once, in /usr/share/common-licenses).
std::string noticeFromDebian(const fs::path& copyright) {
  std::string text = readFileText(copyright);
  // The search runs over this unchanged copy because appending to `text` may move its buffer and
  // invalidate the iterators. It also means that references inside an appended licence are not
  // followed.
  const std::string original = text;
  // The last character may not be a dot or hyphen, so a path ending a sentence, such as "GPL-2.",
  // yields "GPL-2".
  static const std::regex ref(R"(/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+]))");
  std::set<std::string> seen;
  for (auto it = std::sregex_iterator(original.begin(), original.end(), ref); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const fs::path file = fs::path("/usr/share/common-licenses") / name;
    // The name is recorded before the file check, so a licence mentioned repeatedly is appended
    // once and a missing one is skipped quietly.
    if (!seen.insert(name).second || !fs::is_regular_file(file)) continue;
    text += "\n\n----- /usr/share/common-licenses/" + name + " -----\n\n" + readFileText(file);
  }
  return text;
}

fs::path shippedRoot() { return fs::path(VELLICOR_TESTDATA_DIR) / ".." / ".." / ".."; }

// The committed notices are made from this machine's Debian files; KESTRUNE_WRITE_NOTICES=1
// writes them afresh.
TEST(ThirdPartyLicensesTest, ShippedNoticesAreTheDebianTexts) {
  // Only the presence of the variable counts; any value, even 0, turns writing on.
  const bool write = std::getenv("KESTRUNE_WRITE_NOTICES") != nullptr;
  std::set<std::string> assets;
  for (const auto& n : ThirdPartyLicenses::all()) {
    // Two rows sharing a path would overwrite each other's notice when writing.
    EXPECT_TRUE(assets.insert(n.assetPath).second) << n.assetPath;
    EXPECT_EQ(n.assetPath.rfind("assets/licenses/", 0), 0u);
    const fs::path shipped = shippedRoot() / n.assetPath;
    std::string expected;
    if (n.debianCopyright.empty() && n.npmLicense.empty()) {
      // A notice written here: the font's copyright line and the whole licence it names.
      const std::string text = readFileText(shipped);
      EXPECT_EQ(text.rfind("Copyright ", 0), 0u) << n.name;
      ASSERT_EQ(n.license, "OFL-1.1") << n.name;
      // The title and the closing words together show that the licence was not cut short.
      EXPECT_NE(text.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos) << n.name;
      EXPECT_NE(text.find("OTHER DEALINGS IN THE FONT SOFTWARE."), std::string::npos) << n.name;
      continue;
    }
    if (n.debianCopyright.empty()) {
      // An npm package: its own licence file, as scripts/setup installed it.
      const fs::path source = fs::path(VELLICOR_NODE_DIR) / n.npmLicense;
      ASSERT_TRUE(fs::is_regular_file(source)) << source;
      expected = readFileText(source);
    } else {
      ASSERT_TRUE(fs::is_regular_file(n.debianCopyright)) << n.debianCopyright;
      expected = noticeFromDebian(n.debianCopyright);
    }
    if (write) {
      fs::create_directories(shipped.parent_path());
      // The temporary stream is closed at the end of this statement, so the comparison below reads
      // the complete file.
      std::ofstream(shipped, std::ios::binary) << expected;
    }
    EXPECT_EQ(readFileText(shipped), expected) << n.name;
  }
  for (const char* name : {"Qt", "Filament", "FFmpeg", "x264", "libpng", "libjpeg-turbo", "libwebp", "libzip",
                           "zxing-cpp", "libqrencode", "nlohmann-json", "QCoro", "OpenSSL", "HarfBuzz", "FreeType",
                           "Phosphor Icons", "Cal Sans"}) {
    bool found = false;
    for (const auto& n : ThirdPartyLicenses::all()) found = found || n.name == name;
    EXPECT_TRUE(found) << name;
  }
}

TEST(ThirdPartyLicensesTest, RegistryYieldsNoticesInOrderAndStopsWhenAsked) {
  LicenseRegistry::resetForTesting();
  ThirdPartyLicenses::registerNotices(std::make_shared<FileAssetBundle>(shippedRoot()));
  std::vector<std::string> names;
  LicenseRegistry::read([&](const LicenseEntry& e) {
    names.push_back(e.packages.at(0));
    EXPECT_FALSE(e.text.empty());
    // The third entry makes this 3 < 3, which is false, and stops the walk there.
    return names.size() < 3;
  });
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], ThirdPartyLicenses::all()[0].name);
  EXPECT_EQ(names[2], ThirdPartyLicenses::all()[2].name);

  // Row 2 is Filament, whose licence text names Apache. This load goes through the root bundle,
  // not the one registered above.
  const std::string text = toolkit::testing::await(ThirdPartyLicenses::all()[2].loadText());
  EXPECT_NE(text.find("Apache"), std::string::npos);
  // Later loads come from the cache and stay whole.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(toolkit::testing::await(ThirdPartyLicenses::all()[2].loadText()), text);
  LicenseRegistry::resetForTesting();
}

TEST(ThirdPartyLicensesTest, AMissingNoticeFailsTheWalk) {
  LicenseRegistry::resetForTesting();
  // Registering succeeds even though the folder holds no assets; the error appears when the walk
  // loads the first text, before the sink is called.
  ThirdPartyLicenses::registerNotices(std::make_shared<FileAssetBundle>(fs::temp_directory_path() / "no-assets"));
  EXPECT_THROW(LicenseRegistry::read([](const LicenseEntry&) { return true; }), std::runtime_error);
  LicenseRegistry::resetForTesting();
}

}  // namespace
}  // namespace kestrune
