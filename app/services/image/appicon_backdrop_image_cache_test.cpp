// The backdrop picture cache on real files: a PNG decoded once however often it is asked
// for, an unreadable file marked failed and retried only after a clear, listeners told of
// both outcomes, and a load in flight during a clear still storing its picture.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "app/services/image/appicon_backdrop_image_cache.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// The tests share the one process-wide cache, so it is cleared before and after each of them. A
// clear does not reset loadsStarted(), which is why the tests compare it with a count taken
// beforehand.
class BackdropImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    AppIconBackdropImageCache::instance().clear();
  }
  void TearDown() override {
    // Nothing of this test may still be loading when the next one starts.
    ASSERT_TRUE(pumpUntil([&] {
      // Clearing does not stop a load: one left running would later store its result and tell the
      // listeners of another test.
      for (const auto& p : written_)
        if (cache().isLoading(p)) return false;
      return true;
    }));
    cache().clear();
  }

  static AppIconBackdropImageCache& cache() { return AppIconBackdropImageCache::instance(); }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is handed on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    written_.push_back(path);
    return path;
  }
  std::string writePng(const std::string& name, int w, int h) {
    toolkit::RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Green holds the column and blue the row, so a pixel tells where it came from. Full alpha
        // keeps premultiplying from changing the values.
        std::uint8_t* p = img.row(y) + 4 * x;
        p[0] = 200;
        p[1] = std::uint8_t(x);
        p[2] = std::uint8_t(y);
        p[3] = 255;
      }
    return write(name, toolkit::encodePng(img));
  }

  // Deletes its folder when the fixture is destroyed, which is after TearDown has waited for the
  // loads.
  QTemporaryDir dir_;
  std::vector<std::string> written_;
};

TEST_F(BackdropImageCacheTest, PngIsDecodedOnceAndStoredUnderTheStoredPath) {
  const std::string path = writePng("wall.png", 12, 7);
  int told = 0;
  auto sub = cache().addListener([&] { ++told; });
  const std::size_t before = cache().loadsStarted();

  QCoro::Task<bool> first = cache().requestLoad(path);
  // The path is entered as loading during the call itself, before anything is awaited, and that is
  // what lets the second request find it.
  EXPECT_TRUE(cache().isLoading(path));
  QCoro::Task<bool> second = cache().requestLoad(path);  // shares the load in flight
  EXPECT_FALSE(cache().imageFor(path));
  EXPECT_TRUE(await(std::move(first)));
  EXPECT_TRUE(await(std::move(second)));

  EXPECT_EQ(cache().loadsStarted() - before, 1u);
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(cache().isLoading(path));
  EXPECT_FALSE(cache().hasFailed(path));
  const auto image = cache().imageFor(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 12);
  EXPECT_EQ(image->height(), 7);
  // The last of 12 x 7 pixels is number 83, so its green byte is at 4 * 83 + 1 = 333, and its
  // column is 11.
  EXPECT_EQ(image->premultipliedData()[4 * (7 * 12 - 1) + 1], 11);  // green = x of the last pixel

  // Decoded: a further request neither loads nor tells anyone.
  EXPECT_TRUE(await(cache().requestLoad(path)));
  EXPECT_EQ(cache().loadsStarted() - before, 1u);
  EXPECT_EQ(told, 1);
}

TEST_F(BackdropImageCacheTest, UnreadablePathsFailAndAreRetriedOnlyAfterAClear) {
  struct Case {
    const char* name;
    std::string path;
  };
  // The cases fail at different steps: the text gets as far as the decoder, the empty file is
  // turned away for its size of 0, and the missing one by the error from reading its size.
  const std::vector<Case> cases = {
      {"not a picture", write("notes.png", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'})},
      {"empty file", write("empty.png", {})},
      {"missing file", dir_.filePath("absent.png").toStdString()},
      {"a folder", dir_.path().toStdString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Paths from write() are listed already; a second entry just makes TearDown ask twice.
    written_.push_back(c.path);
    int told = 0;
    auto sub = cache().addListener([&] { ++told; });
    const std::size_t before = cache().loadsStarted();
    EXPECT_FALSE(await(cache().requestLoad(c.path)));
    EXPECT_TRUE(cache().hasFailed(c.path));
    EXPECT_FALSE(cache().imageFor(c.path));
    EXPECT_EQ(told, 1);

    EXPECT_FALSE(await(cache().requestLoad(c.path)));
    EXPECT_EQ(cache().loadsStarted() - before, 1u) << "a failed path is not tried again";

    cache().clear();
    EXPECT_FALSE(cache().hasFailed(c.path));
    EXPECT_FALSE(await(cache().requestLoad(c.path)));
    EXPECT_EQ(cache().loadsStarted() - before, 2u) << "a clear lets it be tried again";
    // One call for each of the two loads; neither the refused request nor the clear told anyone.
    EXPECT_EQ(told, 2);
  }
}

TEST_F(BackdropImageCacheTest, FileFixedAfterAFailureLoadsAfterTheClear) {
  const std::string path = write("later.png", std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_FALSE(await(cache().requestLoad(path)));
  // Replaces the file under the same name. The cache remembers the path as failed and does not
  // look at the file again, so the next request still answers false.
  writePng("later.png", 3, 3);
  EXPECT_FALSE(await(cache().requestLoad(path)));
  cache().clear();
  EXPECT_TRUE(await(cache().requestLoad(path)));
  EXPECT_TRUE(cache().imageFor(path));
}

TEST_F(BackdropImageCacheTest, ClearForgetsPicturesSilentlyAndLoadsInFlightStillStore) {
  const std::string kept = writePng("kept.png", 4, 4);
  ASSERT_TRUE(await(cache().requestLoad(kept)));
  const std::string path = writePng("flight.png", 5, 5);
  int told = 0;
  auto sub = cache().addListener([&] { ++told; });

  QCoro::Task<bool> pending = cache().requestLoad(path);
  // Empties the pictures and failures but leaves the set of running loads alone, so the path still
  // counts as loading below.
  cache().clear();
  EXPECT_EQ(told, 0) << "a clear tells no one";
  EXPECT_FALSE(cache().imageFor(kept));
  EXPECT_TRUE(cache().isLoading(path));
  EXPECT_TRUE(await(std::move(pending)));
  EXPECT_TRUE(cache().imageFor(path)) << "the load in flight stored its picture after the clear";
  EXPECT_EQ(told, 1);
}

TEST_F(BackdropImageCacheTest, RequestThatIsNotAwaitedStillLoads) {
  const std::string path = writePng("loose.png", 2, 2);
  int told = 0;
  auto sub = cache().addListener([&] { ++told; });
  { (void)cache().requestLoad(path); }
  // Dropping the task gives up just the caller's wait. The load runs on in the shared future, so
  // its end is seen through the listener.
  ASSERT_TRUE(pumpUntil([&] { return told == 1; }));
  EXPECT_TRUE(cache().imageFor(path));
}

TEST_F(BackdropImageCacheTest, ClosedListenerIsNotTold) {
  const std::string path = writePng("quiet.png", 2, 2);
  int told = 0;
  auto sub = cache().addListener([&] { ++told; });
  // Closing removes the listener before the load starts, so there is no one to tell when it ends,
  // though the picture is still decoded.
  sub.close();
  EXPECT_TRUE(await(cache().requestLoad(path)));
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace kestrune
