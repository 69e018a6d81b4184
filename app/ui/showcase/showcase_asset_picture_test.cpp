// The bundled showcase pictures: decoded once on a worker, handed to every asker on the UI
// thread, at once when decoded already; a missing asset gives a null picture, remembered.
#include "app/ui/showcase/showcase_asset_picture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "app/ui/showcase/showcase_look_row.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

class ShowcaseAssetPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { clearShowcaseAssetPictures(); }
  void TearDown() override { clearShowcaseAssetPictures(); }
};

TEST_F(ShowcaseAssetPictureTest, AskersWhileItDecodesShareOneDecodeAndLaterOnesGetItAtOnce) {
  const std::string key = ShowcaseLookRow::thumbnailAsset("neutral");
  std::vector<QImage> received;
  showcaseAssetPicture(key, [&](QImage image) { received.push_back(image); });
  showcaseAssetPicture(key, [&](QImage image) { received.push_back(image); });
  // Decoded on a worker: nothing arrives while the askers are still on the stack.
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return received.size() == 2; }));
  ASSERT_FALSE(received[0].isNull());
  EXPECT_GT(received[0].width(), 0);
  EXPECT_EQ(received[0].cacheKey(), received[1].cacheKey());

  bool atOnce = false;
  showcaseAssetPicture(key, [&](QImage image) {
    atOnce = true;
    EXPECT_EQ(image.cacheKey(), received[0].cacheKey());
  });
  EXPECT_TRUE(atOnce);
}

TEST_F(ShowcaseAssetPictureTest, AMissingAssetGivesANullPictureAndIsNotReadAgain) {
  const std::string key = "assets/appicon_showcase/looks/no_such_look.jpg";
  std::vector<QImage> received;
  showcaseAssetPicture(key, [&](QImage image) { received.push_back(image); });
  ASSERT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return received.size() == 1; }));
  EXPECT_TRUE(received[0].isNull());
  showcaseAssetPicture(key, [&](QImage image) { received.push_back(image); });
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[1].isNull());
}

}  // namespace
}  // namespace kestrune
