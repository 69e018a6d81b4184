/*
 * Runs the scheduled eviction on a virtual clock against a real file in a temporary home. The test
 * holds the frame callback itself, so it can tell the wait for the frame from the delay that
 * follows.
 */
#include "app/state/template_catalog_provider.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

#include "app/core/app_data_directory.h"
#include "toolkit/async/clock.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TemplateEvictionScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The data directory must resolve below the temporary one, or oldFile() would write into the
    // user's real data.
    toolkit::setPlatformFoldersForTesting(
        std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp.path().toStdString()) / "home"));
    AppDataDirectory::resetForTesting();
  }
  void TearDown() override {
    AppDataDirectory::resetForTesting();
    toolkit::setPlatformFoldersForTesting(nullptr);
  }

  // Writes a one-byte preview and dates it 40 days back, 3,456,000 seconds. The stream is a
  // temporary, closed at the end of its statement, so no later write renews the time.
  fs::path oldFile() {
    const fs::path path = AppDataDirectory::primary() / "templates" / "previews" / "old.png";
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
    const std::time_t t = std::time(nullptr) - 40L * 86400;
    const timespec times[2] = {{t, 0}, {t, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  QTemporaryDir tmp;
};

TEST_F(TemplateEvictionScheduleTest, EvictsTwentySecondsAfterTheNextFrameAndOnlyOnce) {
  toolkit::VirtualClock clock;
  toolkit::ProviderContainer container;
  const fs::path old = oldFile();
  std::vector<std::function<void()>> frames;
  scheduleTemplateAssetEviction(container, [&](std::function<void()> cb) { frames.push_back(std::move(cb)); });
  ASSERT_EQ(frames.size(), 1u);

  // Nothing happens before the frame, however long that takes.
  clock.advance(60s);
  EXPECT_TRUE(fs::exists(old));

  frames.front()();
  // One millisecond short of the delay. The 60 seconds before the frame do not count towards it.
  clock.advance(19999ms);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fs::exists(old));
  EXPECT_FALSE(container.read(templateAssetStoreProvider)->evicted());

  clock.advance(1ms);
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return !fs::exists(old); }));
  const std::shared_ptr<TemplateAssetStore> store = container.read(templateAssetStoreProvider);
  EXPECT_TRUE(store->evicted());

  // A second schedule in the same run finds the store evicted and deletes nothing.
  const fs::path again = oldFile();
  scheduleTemplateAssetEviction(container, [](std::function<void()> cb) { cb(); });
  clock.advance(21s);
  // A deletion that must not happen cannot be waited for, so twenty rounds of events give it the
  // chance to show.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(fs::exists(again));
}

}  // namespace
}  // namespace kestrune
