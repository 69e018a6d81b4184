/*
 * Checks the timeline edits on small hand-made timelines and the file readers on pictures written
 * to a temporary folder. The edit tests compare the anchors before and after and also what must
 * stay put, such as the other screen and the untouched keys. The reader tests cut real PNG data
 * short at chosen lengths and collect log lines through a sink, to tell a file that is missing
 * from one that is damaged.
 */
#include "app/services/showcase/showcase_screen_media.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "toolkit/core/logger.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

ShowcaseKeyframe<ShowcaseOrbitKey> orbitKey(std::int64_t t, ShowcaseAnchor anchor, double yaw) {
  ShowcaseOrbitKey k;
  k.anchor = anchor;
  k.yawDeg = yaw;
  return {t, k, ShowcaseEasing::linear()};
}

std::vector<ShowcaseAnchor> anchorsOf(const ShowcaseTimeline& t) {
  std::vector<ShowcaseAnchor> out;
  for (const auto& k : t.orbit) out.push_back(k.value.anchor);
  return out;
}

ShowcaseTimeline timelineWith(std::vector<ShowcaseAnchor> anchors) {
  ShowcaseTimeline t;
  // Keys lie one second apart with yaws of 0, 10, 20 and so on, so a key that was swapped or
  // rebuilt would no longer compare equal.
  for (std::size_t i = 0; i < anchors.size(); ++i) t.orbit.push_back(orbitKey(std::int64_t(i) * 1000, anchors[i], 10.0 * i));
  return t;
}

TEST(ShowcaseScreenMedia, APictureOnTheOuterScreenReanchorsOnlyTheIconKeys) {
  const ShowcaseTimeline t = timelineWith({ShowcaseAnchor::iconGrid, ShowcaseAnchor::deviceCenter});
  const ShowcaseTimeline next = showcaseWithScreenMedia(t, ShowcaseScreenKind::picture, "/p/a.png", ShowcaseScreenSlot::outer);
  EXPECT_EQ(next.settings.outerScreen, ShowcaseScreenSource(PictureScreen{"/p/a.png"}));
  // Setting the outer slot leaves the main screen at its default, the app icon.
  EXPECT_EQ(next.settings.screen, ShowcaseScreenSource(AppIconScreen{}));
  // The grid key follows the picture, while the deviceCenter key matches neither group of anchors
  // and stays.
  EXPECT_EQ(anchorsOf(next), (std::vector<ShowcaseAnchor>{ShowcaseAnchor::deviceScreen, ShowcaseAnchor::deviceCenter}));
  // Everything else of the moved key stays.
  EXPECT_EQ(next.orbit[0].tMs, 0);
  EXPECT_EQ(next.orbit[0].easing, ShowcaseEasing::linear());
  EXPECT_EQ(next.orbit[1], t.orbit[1]);
}

TEST(ShowcaseScreenMedia, AVideoReplacingAHoldingVideoKeepsHoldAndRestarts) {
  ShowcaseTimeline t;
  ShowcaseSettings::Changes c;
  // A start of 1500 and the hold mode differ from what a new video gets by default, so the check
  // below shows which one is carried over.
  c.screen = VideoScreen{"/v/old.mp4", 1500, ShowcaseClipEnd::hold};
  t = t.withSettings(t.settings.copyWith(c));
  const ShowcaseTimeline next = showcaseWithScreenMedia(t, ShowcaseScreenKind::video, "/v/new.mp4", ShowcaseScreenSlot::main);
  EXPECT_EQ(next.settings.screen, ShowcaseScreenSource(VideoScreen{"/v/new.mp4", 0, ShowcaseClipEnd::hold}));
  // A video after a picture loops.
  const ShowcaseTimeline other =
      showcaseWithScreenMedia(next, ShowcaseScreenKind::video, "/v/b.mp4", ShowcaseScreenSlot::outer);
  // The main screen holds at this point, yet the outer one loops, because the end mode is read
  // from the slot being changed.
  EXPECT_EQ(other.settings.outerScreen, ShowcaseScreenSource(VideoScreen{"/v/b.mp4", 0, ShowcaseClipEnd::loop}));
  // No key on an icon anchor: the timeline's keys are the same.
  EXPECT_EQ(other.orbit, next.orbit);
}

TEST(ShowcaseScreenMedia, TheAppIconResetsBothScreensAndReanchorsScreenKeysToTheDock) {
  ShowcaseTimeline t = timelineWith({ShowcaseAnchor::deviceScreen, ShowcaseAnchor::iconGrid, ShowcaseAnchor::deviceCenter});
  // This step already moves the iconGrid key, so two keys are on deviceScreen before the icon is
  // chosen.
  t = showcaseWithScreenMedia(t, ShowcaseScreenKind::picture, "/p/a.png", ShowcaseScreenSlot::main);
  t = showcaseWithScreenMedia(t, ShowcaseScreenKind::video, "/v/a.mp4", ShowcaseScreenSlot::outer);
  const ShowcaseTimeline next = showcaseWithAppIconMedia(t, "/i/icon.png");
  EXPECT_EQ(next.settings.iconImage, std::optional<std::string>("/i/icon.png"));
  EXPECT_EQ(next.settings.screen, ShowcaseScreenSource(AppIconScreen{}));
  EXPECT_EQ(next.settings.outerScreen, ShowcaseScreenSource(AppIconScreen{}));
  // Both deviceScreen keys go to the dock; the one that began on the grid does not return there.
  EXPECT_EQ(anchorsOf(next), (std::vector<ShowcaseAnchor>{ShowcaseAnchor::iconDock, ShowcaseAnchor::iconDock,
                                                          ShowcaseAnchor::deviceCenter}));
  // Choosing the app-icon kind for a screen moves no anchor.
  const ShowcaseTimeline home = showcaseWithScreenMedia(t, ShowcaseScreenKind::appIcon, "", ShowcaseScreenSlot::main);
  // The empty path is not used for this kind.
  EXPECT_EQ(home.settings.screen, ShowcaseScreenSource(AppIconScreen{}));
  EXPECT_EQ(home.orbit, t.orbit);
}

TEST(ShowcaseScreenMedia, ExtensionsAndIconShapes) {
  // Covers both kinds of slash, a dot in a folder name, two dots in a file name, and a name that
  // starts with its only dot.
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {"C:\\media\\Clip.MOV", "mov"}, {"/a/b/README", ""}, {"/a.b/file", ""}, {"/a/archive.tar.GZ", "gz"},
      {"C:\\x.y\\z.Png", "png"},     {".hidden", "hidden"}, {"", ""}};
  for (const auto& [path, ext] : extensions) EXPECT_EQ(showcaseExtensionOf(path), ext) << path;
  // At 1024 the tolerance is 20.48, so a side of 1004 passes and 1003 fails. A square of 63 fails
  // on the minimum of 64 alone, and the last row shows that the orientation does not matter.
  const std::vector<std::tuple<int, int, bool>> icons = {
      {1024, 1024, true}, {1024, 1004, true}, {63, 63, false}, {1024, 1003, false}, {64, 64, true}, {1004, 1024, true}};
  for (const auto& [w, h, icon] : icons) EXPECT_EQ(showcaseLooksLikeAppIcon(w, h), icon) << w << "x" << h;
  const auto pictures = showcaseScreenPictureExtensions();
  for (const char* e : {"png", "jpg", "jpeg", "webp", "bmp", "gif"}) EXPECT_TRUE(pictures.count(e)) << e;
  EXPECT_FALSE(pictures.count("mp4"));
}

TEST(ShowcaseScreenMedia, PictureSizeFromAFileCutAfterItsHeader) {
  QTemporaryDir dir;
  const std::vector<std::uint8_t> png = toolkit::encodePng(toolkit::RgbaImage(300, 200));
  const std::string cut = dir.filePath("cut.png").toStdString();
  // A PNG signature takes 8 bytes and the header chunk 25, so 40 bytes hold the size but end
  // before the picture data is complete.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 40);
  EXPECT_EQ(await(showcaseReadPictureSize(cut)), (ShowcasePictureSize{300, 200}));
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const std::string text = dir.filePath("notes.png").toStdString();
  // The name has a picture extension but the content does not, so the reader has to go by the
  // bytes.
  std::ofstream(text) << "not a picture";
  EXPECT_EQ(await(showcaseReadPictureSize(text)), std::nullopt);
  EXPECT_EQ(await(showcaseReadPictureSize(dir.filePath("missing.png").toStdString())), std::nullopt);
  // Removed before the assertion below, which can leave the test early while the sink still refers
  // to the local vector.
  toolkit::Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);  // the missing file is not logged
  EXPECT_NE(lines[0].find("[showcase] picture size: "), std::string::npos);
}

TEST(ShowcaseScreenMedia, BackdropFromAScreenPicture) {
  QTemporaryDir dir;
  toolkit::RgbaImage red(400, 300);
  // One opaque, strong colour, so there is something for the gradient to take.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) red.setPixel(x, y, {220, 30, 40, 255});
  const std::vector<std::uint8_t> png = toolkit::encodePng(red);
  const std::string path = dir.filePath("red.png").toStdString();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  const auto gradient = await(showcaseLoadScreenBackdrop(path));
  ASSERT_TRUE(gradient);
  EXPECT_FALSE(gradient->stops.empty());
  // Asked before the sink is set, so the single line counted below belongs to the broken file.
  EXPECT_EQ(await(showcaseLoadScreenBackdrop(dir.filePath("none.png").toStdString())), nullptr);
  const std::string broken = dir.filePath("broken.png").toStdString();
  // 30 bytes end inside the checksum of the PNG header chunk, so there is nothing to decode.
  std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 30);
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  // A damaged file gives the same null pointer as a missing one; the log line is what tells them
  // apart.
  EXPECT_EQ(await(showcaseLoadScreenBackdrop(broken)), nullptr);
  toolkit::Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[showcase] backdrop from screen: "), std::string::npos);
}

}  // namespace
}  // namespace kestrune
