/*
 * Tests the device table and the frame drawings against each other. The table tests look rows up
 * by id and pair each landscape row with its portrait row. The frame tests draw a picture for
 * every row, or load the shipped one, and pass it to expectScreenOpening, which probes alpha at a
 * few pixels around the row's screenRect. Table, drawing code and picture files must therefore
 * change together, along with the expected counts.
 */
#include "app/core/device_targets.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/core/device_frame_art.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

TEST(DeviceTargetsTest, LookupByIdAndTableShape) {
  EXPECT_FALSE(DeviceTargets::byId(""));
  EXPECT_FALSE(DeviceTargets::byId("iphone_7"));
  const auto mac = DeviceTargets::byId("mac_1440x900");
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->width, 1440);
  EXPECT_EQ(mac->height, 900);
  EXPECT_EQ(mac->mockupAsset, "assets/mockups/macbook_pro.png");
  // The bytes C3 97 are the UTF-8 multiplication sign; the space after them also ends the hex
  // escape, which would otherwise swallow the digits of 900.
  EXPECT_EQ(mac->label, "Mac 1440 \xC3\x97 900");
  EXPECT_EQ(DeviceTargets::all().size(), 29u);
  EXPECT_EQ(DeviceTargets::byId("iphone_6_9")->label, "iPhone 6.9\"");
  EXPECT_EQ(DeviceTargets::byId("apple_watch_landscape")->fileTag, "Apple-Watch-Landscape");
}

TEST(DeviceTargetsTest, LandscapeRowsMirrorTheirPortraitRows) {
  int pairs = 0;
  for (const auto& t : DeviceTargets::all()) {
    const std::string suffix = "_landscape";
    // The length test comes first because size() is unsigned: for a shorter id the subtraction
    // would wrap round.
    if (t.id.size() <= suffix.size() || t.id.compare(t.id.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const auto portrait = DeviceTargets::byId(t.id.substr(0, t.id.size() - suffix.size()));
    ASSERT_TRUE(portrait) << t.id;
    EXPECT_EQ(t.width, portrait->height) << t.id;
    EXPECT_EQ(t.height, portrait->width) << t.id;
    const FractionRect& a = t.screenRect;
    const FractionRect& b = portrait->screenRect;
    // Turning the device swaps the axes, so left trades places with top and right with bottom
    // before the comparison.
    EXPECT_EQ((FractionRect{a.top, a.left, a.bottom, a.right}), b) << t.id;
    ++pairs;
  }
  // Without this count the test would also pass if the suffix matched no row at all.
  EXPECT_EQ(pairs, 12);
}

// Opening where the screen goes, body just outside it, for a frame picture.
void expectScreenOpening(const DeviceTarget& t, const QImage& img) {
  const double w = img.width(), h = img.height();
  const FractionRect& s = t.screenRect;
  const double l = s.left * w, tp = s.top * h, r = s.right * w, b = s.bottom * h;
  const double cx = (l + r) / 2, cy = (tp + b) / 2;
  auto alpha = [&](double x, double y) { return qAlpha(img.pixel(int(std::floor(x)), int(std::floor(y)))); };
  EXPECT_EQ(alpha(cx, cy), 0) << t.id;
  // The offsets differ because pixel indices are floored: with an edge at exactly 200, pixel 199
  // is the last one before it and 200 the first after, so 197 and 202 are each the third pixel on
  // their side.
  EXPECT_EQ(alpha(l + 2, cy), 0) << t.id;
  EXPECT_EQ(alpha(r - 3, cy), 0) << t.id;
  EXPECT_EQ(alpha(cx, tp + 2), 0) << t.id;
  EXPECT_EQ(alpha(cx, b - 3), 0) << t.id;
  EXPECT_EQ(alpha(l - 3, cy), 255) << t.id;
  EXPECT_EQ(alpha(r + 2, cy), 255) << t.id;
  // The probe sits 3 pixels above the opening, so it is made only where the border is at least 4
  // pixels high and the index stays inside the picture.
  if (tp >= 4) {
    EXPECT_EQ(alpha(cx - 8, tp - 3), 255) << t.id;
  }
  if (h - b >= 4) {
    EXPECT_EQ(alpha(cx + 8, b + 2), 255) << t.id;
  }
}

TEST(DeviceFrameArtTest, EveryFramePutsTheScreenAtItsRectangle) {
  for (const auto& t : DeviceTargets::all()) {
    const QImage img = drawDeviceFrame(t);
    const QSize size = deviceFrameSize(t);
    EXPECT_EQ(img.size(), size);
    EXPECT_EQ(std::max(size.width(), size.height()), kDeviceFrameLongSide);
    // The opening has the screenshot's aspect ratio.
    const double openW = (t.screenRect.right - t.screenRect.left) * size.width();
    const double openH = (t.screenRect.bottom - t.screenRect.top) * size.height();
    EXPECT_NEAR(openW / openH, double(t.width) / t.height, 0.02) << t.id;
    expectScreenOpening(t, img);
  }
}

// The committed pictures are the ones this code draws; KESTRUNE_WRITE_MOCKUPS=<folder>
// writes them afresh.
TEST(DeviceFrameArtTest, ShippedPicturesMatchTheirRows) {
  const fs::path shipped = fs::path(VELLICOR_TESTDATA_DIR) / ".." / ".." / ".." / "assets" / "mockups";
  // Writing does not redirect the checks below, which still load the pictures from the shipped
  // folder.
  if (const char* out = std::getenv("KESTRUNE_WRITE_MOCKUPS")) {
    fs::create_directories(out);
    for (const auto& t : DeviceTargets::all()) {
      ASSERT_TRUE(drawDeviceFrame(t).save(QString::fromStdString((fs::path(out) / deviceFrameFileName(t)).string()), "PNG"));
    }
  }
  std::set<std::string> seen;
  for (const auto& t : DeviceTargets::all()) {
    EXPECT_EQ("assets/mockups/" + deviceFrameFileName(t), t.mockupAsset);
    // Rows may share a picture: the name is checked for every row, the pixels only for the first
    // row that uses the file.
    if (!seen.insert(t.mockupAsset).second) continue;
    QImage img(QString::fromStdString((shipped / deviceFrameFileName(t)).string()));
    ASSERT_FALSE(img.isNull()) << t.mockupAsset;
    expectScreenOpening(t, img.convertToFormat(QImage::Format_RGBA8888));
  }
  EXPECT_EQ(seen.size(), 26u);
}

}  // namespace
}  // namespace kestrune
