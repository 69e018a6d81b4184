/*
 * Runs trims of a template asset cache against real files in a temporary directory and checks
 * which ones survive. The fixture points the platform folders at that directory and collects log
 * lines, and its helpers create files of a chosen size and age. A test lays out files, sets up a
 * store, awaits evict or evictOnce and then looks at the disk, the store's resolved files or the
 * log. The deletion hook lets a test change a file between its selection and its deletion.
 */
#include "app/services/templates/cloud/template_asset_store.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <vector>

#include "app/core/app_data_directory.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::await;

// 500 * kMiB is 524288000, exactly the store's kSizeBudget.
constexpr std::int64_t kMiB = 1024 * 1024;
constexpr long kHour = 3600;
constexpr long kDay = 86400;

class TemplateAssetStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    top = fs::path(tmp.path().toStdString());
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(top / "home"));
    AppDataDirectory::resetForTesting();
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    // The sink captures the fixture itself, so TearDown has to clear it before `lines` is
    // destroyed.
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    // The captured log is printed only when the test failed, so passing runs stay quiet.
    if (HasFailure()) {
      for (const auto& l : lines) std::cerr << "log: " << l << "\n";
    }
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  fs::path cache() const { return AppDataDirectory::primary() / "templates"; }

  // A sparse file of `size` bytes modified `ageSeconds` ago, under the cache's folder.
  fs::path file(const std::string& key, std::int64_t size, long ageSeconds) {
    const fs::path path = cache() / key;
    fs::create_directories(path.parent_path());
    // The file has to exist before resize_file can extend it to the wanted length.
    std::ofstream(path, std::ios::binary).put('x');
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    // The age is set last, because writing and resizing both move the modification time to now.
    setAge(path, ageSeconds);
    return path;
  }
  // Sets access and modification time in whole seconds. It returns void because ASSERT_EQ can only
  // be used in such a function; a failure ends this helper but not the test that called it.
  static void setAge(const fs::path& path, long ageSeconds) {
    const std::time_t t = std::time(nullptr) - ageSeconds;
    const timespec times[2] = {{t, 0}, {t, 0}};
    // With AT_SYMLINK_NOFOLLOW a link gets the age itself and its target keeps its own times.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  bool logged(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  QTemporaryDir tmp;
  fs::path top;
  std::vector<std::string> lines;
};

// The limit is 2592000 seconds: 31 days is 2678400 and goes, 29 days is 2505600 and stays. The
// three files hold 30 bytes together, so the size budget plays no part here.
TEST_F(TemplateAssetStoreTest, AgePassDeletesFilesOlderThanThirtyDaysEvenInASmallCache) {
  const fs::path old = file("blobs/old.png", 10, 31 * kDay);
  const fs::path recent = file("previews/recent.png", 10, 29 * kDay);
  const fs::path oldInUse = file("category-art/kept.png", 10, 40 * kDay);
  TemplateAssetStore store;
  store.markInUse("category-art/kept.png");
  store.rememberResolved("blobs/old.png", old);
  store.rememberResolved("previews/recent.png", recent);
  await(store.evict());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(oldInUse));
  EXPECT_FALSE(store.resolvedFile("blobs/old.png"));  // an evicted key is forgotten
  EXPECT_EQ(store.resolvedFile("previews/recent.png"), recent);
}

// No file is near 30 days old, so only the size pass can delete. The oldest file is in use: it is
// passed over, but its 200 MiB still count towards the total.
TEST_F(TemplateAssetStoreTest, SizePassDeletesTheOldestUntilTheCacheFitsItsBudget) {
  const fs::path inUse = file("blobs/a.bin", 200 * kMiB, 10 * kHour);
  const fs::path b = file("previews/b.png", 100 * kMiB, 9 * kHour);
  const fs::path c = file("category-art/c.png", 100 * kMiB, 8 * kHour);
  const fs::path d = file("blobs/d.bin", 100 * kMiB, 7 * kHour);
  const fs::path e = file("previews/e.png", 200 * kMiB, 2 * kHour);
  TemplateAssetStore store;
  store.markInUse("blobs/a.bin");
  await(store.evict());
  // 700 MiB: b and c go (600, then 500 - at most the budget, so the pass stops there).
  EXPECT_TRUE(fs::exists(inUse));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(fs::exists(d));
  // At two hours old this file could have been deleted too; it stays because the budget was met
  // first.
  EXPECT_TRUE(fs::exists(e));
}

// The cache holds 600 MiB, 100 over its budget, but 50 minutes is 3000 seconds and so below
// kMinAgeForSize (3600). The budget gives way to the minimum age.
TEST_F(TemplateAssetStoreTest, FilesYoungerThanAnHourSurviveAnOverBudgetCache) {
  const fs::path a = file("blobs/a.bin", 300 * kMiB, 50 * 60);
  const fs::path b = file("blobs/b.bin", 300 * kMiB, 10 * 60);
  TemplateAssetStore store;
  await(store.evict());
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
}

TEST_F(TemplateAssetStoreTest, OnlyRegularFilesDirectlyInsideTheFoldersAreDeleted) {
  const fs::path outside = top / "outside.png";
  std::ofstream(outside).put('x');
  // The target is old as well, so a trim that followed a link to it would find it due for
  // deletion.
  setAge(outside, 60 * kDay);
  fs::create_directories(cache() / "blobs" / "nested");
  const fs::path nested = file("blobs/nested/deep.png", 10, 60 * kDay);
  const fs::path link = cache() / "blobs" / "link.png";
  fs::create_symlink(outside, link);
  setAge(link, 60 * kDay);
  const fs::path dirLink = cache() / "previews" / "dirlink";
  fs::create_directories(cache() / "previews");
  // This link leads to the directory that holds outside.png, so descending through it would reach
  // an old file.
  fs::create_directory_symlink(top, dirLink);
  TemplateAssetStore store;
  await(store.evict());
  EXPECT_TRUE(fs::exists(outside));
  // is_symlink looks at the link itself, where exists would report on its target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_TRUE(fs::is_symlink(dirLink));
}

// All five files are old enough to be picked. The hook then changes four of them just before the
// re-check, each in a different way, and leaves plain.png as the one that must still go.
TEST_F(TemplateAssetStoreTest, EachDeletionRechecksTheFileAndItsKey) {
  const fs::path touched = file("blobs/touched.png", 10, 31 * kDay);
  const fs::path claimed = file("blobs/claimed.png", 10, 31 * kDay);
  const fs::path gone = file("blobs/gone.png", 10, 31 * kDay);
  const fs::path relinked = file("blobs/relinked.png", 10, 31 * kDay);
  const fs::path plain = file("blobs/plain.png", 10, 31 * kDay);
  const fs::path target = top / "target.png";
  std::ofstream(target).put('x');
  TemplateAssetStore store;
  std::vector<std::string> asked;
  store.setBeforeDeletionForTesting([&](const std::string& key) {
    asked.push_back(key);
    if (key == "blobs/touched.png") setAge(touched, 0);
    if (key == "blobs/claimed.png") store.markInUse(key);
    if (key == "blobs/gone.png") fs::remove(gone);
    if (key == "blobs/relinked.png") {
      fs::remove(relinked);
      fs::create_symlink(target, relinked);
      // The new link is made old too, so its age cannot be what spares it: the re-check has to see
      // that it is no longer a regular file.
      setAge(relinked, 60 * kDay);
    }
  });
  await(store.evict());
  // The hook was called for each of the five, so a file that vanished or was spared did not end
  // the pass.
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_TRUE(fs::exists(touched));
  EXPECT_TRUE(fs::exists(claimed));
  EXPECT_TRUE(fs::is_symlink(relinked));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(plain));
}

TEST_F(TemplateAssetStoreTest, MissingFoldersAreCreatedAndAFailedScanGoesOnWithTheNextFolder) {
  TemplateAssetStore store;
  await(store.evict());
  for (const char* folder : TemplateAssetStore::kFolders) EXPECT_TRUE(fs::is_directory(cache() / folder)) << folder;

  // "previews" cannot be listed: a plain file stands in its place.
  fs::remove(cache() / "previews");
  std::ofstream(cache() / "previews").put('x');
  // category-art comes after previews in kFolders, so deleting this file shows that the scan went
  // on past the failure.
  const fs::path old = file("category-art/old.png", 10, 31 * kDay);
  TemplateAssetStore again;
  await(again.evict());
  EXPECT_TRUE(logged("TemplateAssetStore: eviction scan of previews failed: "));
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(TemplateAssetStoreTest, AFailedDeletionIsLoggedAndTheRestGoOn) {
  const fs::path a = file("blobs/a.png", 10, 31 * kDay);
  const fs::path b = file("blobs/b.png", 10, 31 * kDay);
  TemplateAssetStore store;
  store.setBeforeDeletionForTesting([&](const std::string& key) {
    // The exception leaves the hook before a.png is deleted, and its text has to appear in the log
    // line after the key.
    if (key == "blobs/a.png") throw std::runtime_error("disk said no");
  });
  await(store.evict());
  EXPECT_TRUE(logged("TemplateAssetStore: could not evict blobs/a.png: disk said no"));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

TEST_F(TemplateAssetStoreTest, EvictOnceRunsOnlyOnce) {
  TemplateAssetStore store;
  EXPECT_FALSE(store.evicted());
  await(store.evictOnce());
  EXPECT_TRUE(store.evicted());
  // Created after the first run, so only a further trim could remove it.
  const fs::path old = file("blobs/old.png", 10, 31 * kDay);
  await(store.evictOnce());
  EXPECT_TRUE(fs::exists(old));
  await(store.evict());  // a plain evict still works
  EXPECT_FALSE(fs::exists(old));
}

}  // namespace
}  // namespace kestrune
