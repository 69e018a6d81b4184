/*
 * Checks how folders are resolved, with HOME and the XDG variables pointed into a temporary
 * directory so that the real user's settings have no influence. The fixture clears the variables
 * and sets a known application identity; each test then sets just what it needs through ScopedEnv,
 * which undoes the changes at the end. Environment, identity and the folder override belong to the
 * whole process, so each has to be put back for the tests that follow.
 */
#include "toolkit/plugins/platform_folders.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace toolkit {
namespace {
namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    // The old value has to be saved before the change, or the new one would be restored.
    remember(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    unsetenv(name);
  }
  ~ScopedEnv() {
    // Undone newest first, because a variable may be saved twice. If XDG_DATA_HOME was "/x", SetUp
    // saves "/x" and a later set() saves "unset"; going backwards unsets it and then restores
    // "/x", whereas going forwards would leave it unset.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  void remember(const char* name) {
    const char* v = std::getenv(name);
    // Copied into a string because the pointer may become invalid with the next change to the
    // environment. nullopt keeps "was unset" apart from "was empty".
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class PlatformFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    // A root set outside the test run would otherwise take precedence over everything the tests
    // configure.
    env_.unset("VELLICOR_FOLDERS_ROOT");
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                          "XDG_DOWNLOAD_DIR", "XDG_PICTURES_DIR"}) {
      env_.unset(v);
    }
    // This folder is not created here; tests that need it on disk rely on the code creating
    // missing parents or make it themselves.
    env_.set("HOME", (root_ / "home").string());
    setApplicationIdentity("Maker", "Sample App");
  }
  // An empty name makes the process-wide identity count as unset again.
  void TearDown() override { setApplicationIdentity("", ""); }

  // Members are destroyed in reverse order, so the environment is restored before the temporary
  // directory is removed.
  QTemporaryDir dir_;
  fs::path root_;
  ScopedEnv env_;
  XdgPlatformFolders folders_;
};

TEST_F(PlatformFoldersTest, RootOverridePutsEveryFolderUnderIt) {
  env_.set("VELLICOR_FOLDERS_ROOT", (root_ / "sandbox").string());
  // Set only to show that the root wins; the last check confirms that this folder was not even
  // created.
  env_.set("XDG_DATA_HOME", (root_ / "ignored").string());
  struct Case {
    fs::path got;
    const char* leaf;
  } cases[] = {{folders_.applicationSupport(), "applicationSupport"}, {folders_.documents(), "documents"},
               {folders_.downloads(), "downloads"},                   {folders_.temporary(), "temporary"},
               {folders_.cache(), "cache"},                           {folders_.config(), "config"},
               {folders_.pictures(), "pictures"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, root_ / "sandbox" / c.leaf);
    EXPECT_TRUE(fs::is_directory(c.got)) << c.got;
  }
  EXPECT_FALSE(fs::exists(root_ / "ignored"));
}

TEST_F(PlatformFoldersTest, XdgVariablesNameTheApplicationFolders) {
  env_.set("XDG_DATA_HOME", (root_ / "data").string());
  env_.set("XDG_CONFIG_HOME", (root_ / "conf").string());
  env_.set("XDG_CACHE_HOME", (root_ / "cache").string());
  EXPECT_EQ(folders_.applicationSupport(), root_ / "data" / "Sample App");
  EXPECT_EQ(folders_.config(), root_ / "conf" / "Sample App");
  EXPECT_EQ(folders_.cache(), root_ / "cache" / "Sample App");
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "Sample App"));
}

TEST_F(PlatformFoldersTest, HomeFallbacksWhenXdgUnsetOrRelative) {
  // A relative value must count as unset, so the cache is expected under ~/.cache like the
  // variables that really are unset.
  env_.set("XDG_CACHE_HOME", "relative/cache");
  const fs::path home = root_ / "home";
  EXPECT_EQ(folders_.applicationSupport(), home / ".local/share" / "Sample App");
  EXPECT_EQ(folders_.config(), home / ".config" / "Sample App");
  EXPECT_EQ(folders_.cache(), home / ".cache" / "Sample App");
  EXPECT_EQ(folders_.documents(), home / "Documents");
  EXPECT_EQ(folders_.downloads(), home / "Downloads");
  EXPECT_EQ(folders_.pictures(), home / "Pictures");
}

TEST_F(PlatformFoldersTest, UserDirsFileNamesDocumentsDownloadsAndPictures) {
  const fs::path home = root_ / "home";
  fs::create_directories(home / ".config");
  // The stream is a temporary that closes at the end of the statement, so the whole file is
  // written before it is read.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                         "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n"
                                                         "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n"
                                                         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(folders_.documents(), home / "Papiere");
  // An absolute entry is returned as it stands, without being created.
  EXPECT_EQ(folders_.downloads(), fs::path("/srv/incoming"));
  EXPECT_EQ(folders_.pictures(), home / "Bilder");
}

TEST_F(PlatformFoldersTest, ApplicationNameNeverBecomesAPath) {
  env_.set("XDG_DATA_HOME", (root_ / "data").string());
  setApplicationIdentity("Maker", "../escape");
  // The slash becomes an underscore, leaving one harmless-looking component, ".._escape", directly
  // below the data folder.
  EXPECT_EQ(folders_.applicationSupport(), root_ / "data" / ".._escape");
  setApplicationIdentity("Maker", "..");
  EXPECT_EQ(folders_.applicationSupport().filename(), "application");
}

TEST_F(PlatformFoldersTest, TestingOverrideReplacesAndRestores) {
  auto rooted = std::make_shared<RootedPlatformFolders>(root_ / "fixed");
  setPlatformFoldersForTesting(rooted);
  EXPECT_EQ(platformFolders().config(), root_ / "fixed" / "config");
  setPlatformFoldersForTesting(nullptr);
  // Set only after the replacement is gone: a result under "env" shows that the default is back
  // and reads the environment at the time of the call.
  env_.set("VELLICOR_FOLDERS_ROOT", (root_ / "env").string());
  EXPECT_EQ(platformFolders().config(), root_ / "env" / "config");
}

}  // namespace
}  // namespace toolkit
