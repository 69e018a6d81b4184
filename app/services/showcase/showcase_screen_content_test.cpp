// The screen step of the scene driver against a recording backend behind the real renderer
// facade, a screen builder that paints plain images and a scripted video decoder: what is
// sent for each screen source, what is not sent again, the fallback to the home screen,
// the preview-copy notice and that no temporary image is kept.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_scripted_decoder_test.h"
#include "toolkit/core/logger.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedClip;
using testing::ScriptedDecoder;
using toolkit::testing::await;

// Rounds to three decimals, so rectangles can be compared as text and a failure prints readable
// numbers.
std::string rectText(const toolkit::Rect& r) {
  char b[96];
  std::snprintf(b, sizeof b, "%.3f,%.3f,%.3f,%.3f", r.left, r.top, r.width(), r.height());
  return b;
}

// Records the screen operations with their arguments and keeps every image it was handed,
// so the test can see who else still holds them.
class ScreenBackend final : public ShowcaseBackend {
 public:
  std::vector<std::string> log;
  std::vector<toolkit::Image> received;
  std::optional<ShowcaseIconSlots> lastSlots;
  std::vector<std::uint8_t> lastPixels;
  // Whether this backend runs the work before each live frame, and the work it was given.
  bool runsBeforeLiveFrames = false;
  // Empty until the driver installs its work, and empty again once the driver is disposed.
  ShowcaseLiveFrameHook beforeLiveFrame;

  // The answer tells the driver whether the hook will really be run. It is false unless a test
  // sets the flag, and then the frames of a video have to come from applying shots alone.
  bool setBeforeLiveFrame(ShowcaseLiveFrameHook hook) override {
    beforeLiveFrame = std::move(hook);
    return runsBeforeLiveFrames;
  }
  // One live frame's work, as the backend runs it before the frame.
  void liveFrame() {
    // Guards the call below against an empty hook. The assertion leaves only this function, so the
    // calling test goes on after the failure.
    ASSERT_TRUE(beforeLiveFrame);
    toolkit::testing::await(beforeLiveFrame());
  }

  // Keeps the screen and icon calls in the order they came and drops the others, such as
  // loadDevice, so tests can compare the whole list.
  std::vector<std::string> screenCalls() const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.rfind("setScreen", 0) == 0 || l.rfind("setIcon", 0) == 0) out.push_back(l);
    return out;
  }
  void clear() { log.clear(); }

  QCoro::Task<ShowcaseRendererAvailability> probe() override { co_return ShowcaseAvailable{}; }
  QCoro::Task<void> apply(ShowcaseRenderState) override { co_return; }
  QCoro::Task<void> renderLive() override { co_return; }
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState, toolkit::Size, ShowcaseQuality) override {
    co_return std::vector<std::uint8_t>{};
  }
  QCoro::Task<void> setLivePaused(bool) override { co_return; }
  QCoro::Task<void> setLiveMaxCoc(int) override { co_return; }
  QCoro::Task<void> setLiveRateReduced(bool) override { co_return; }
  QCoro::Task<void> setIconTexture(toolkit::Image image) override {
    // The width is read before the image is moved away. It is enough to tell images apart, because
    // the builder in makeDriver gives each kind its own width.
    log.push_back("setIconTexture " + std::to_string(image.width()));
    received.push_back(std::move(image));
    co_return;
  }
  QCoro::Task<void> setScreenTexture(toolkit::Image image, std::optional<ShowcaseIconSlots> iconSlots,
                                     ShowcaseScreenSlot slot, std::optional<toolkit::Image> wallpaper) override {
    // The wallpaper part appears only when a separate wallpaper was sent: "setScreenTexture main
    // 60" against "setScreenTexture main 60 wallpaper 70".
    log.push_back(std::string("setScreenTexture ") + (slot == ShowcaseScreenSlot::main ? "main " : "outer ") +
                  std::to_string(image.width()) + (wallpaper ? " wallpaper " + std::to_string(wallpaper->width()) : ""));
    lastSlots = iconSlots;
    received.push_back(std::move(image));
    if (wallpaper) received.push_back(std::move(*wallpaper));
    co_return;
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> rgba, int w, int h,
                                    ShowcaseScreenSlot slot) override {
    log.push_back(std::string("setScreenPixels ") + (slot == ShowcaseScreenSlot::main ? "main " : "outer ") +
                  std::to_string(w) + "x" + std::to_string(h));
    // Copies the bytes instead of keeping the shared pointer, so a test can look at them later
    // without holding the sender's buffer alive.
    lastPixels = *rgba;
    co_return;
  }
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image>) override { co_return; }
  QCoro::Task<void> setBackdrop(Color) override { co_return; }
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>>) override { co_return; }
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment) override { co_return; }
  QCoro::Task<void> setFinish(ShowcaseFinish) override { co_return; }
  QCoro::Task<void> setColorGrade(ShowcaseGrade) override { co_return; }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight>) override { co_return; }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight) override { co_return; }
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel>) override { co_return; }
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset asset) override {
    log.push_back("loadDevice " + asset.id);
    co_return;
  }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset) override { co_return; }
  QCoro::Task<int64_t> attachTexture(toolkit::Size) override { co_return 1; }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size) override { co_return 1; }
  QCoro::Task<void> detachTexture() override { co_return; }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset) override { co_return std::nullopt; }
  QCoro::Task<void> releaseDocumentResources() override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
};

// The screens are chosen for easy crops: phone_a is 1:2 and laptop_x is 3:2. phone_b has no screen
// of its own, and duo has two plus a hinge, which makes it fold. The first test takes entry 0 as
// phone_a, so that one has to stay in front.
constexpr const char* kShowcaseScreenContentCatalog = R"({"assets": {
  "phone_a": {"kind": "device", "format": "glb", "scene": "iphone",
              "screen": {"center": [0, 0, 0.01], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0.05, "height": 0.1}},
  "phone_b": {"kind": "device", "format": "glb", "scene": "android"},
  "duo": {"kind": "device", "format": "glb", "scene": "duo",
          "screen": {"center": [0, 0, 0.01], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0.07, "height": 0.15},
          "innerScreen": {"center": [0, 0, -0.01], "normal": [0, 0, -1], "up": [0, 1, 0], "width": 0.14, "height": 0.15},
          "hinge": {"point": [0, 0, 0], "axis": [0, 1, 0]}},
  "laptop_x": {"kind": "device", "format": "glb", "scene": "mac",
               "screen": {"center": [0, 0.1, 0], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0.3, "height": 0.2},
               "lidRig": {"pivot": [0, 0, 0], "restAngle": 110, "maxAngle": 130}},
  "env_a": {"kind": "environment", "format": "ktx"}
}})";

toolkit::Image plain(int w, int h, std::uint8_t shade) {
  // Each byte gets the shade, alpha included. The cast makes the product a size_t before the
  // height and the four channels are multiplied in.
  return toolkit::Image::fromStraight(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, shade));
}

// Red holds the column and green the row, both modulo 256, so the first byte of a sent picture
// tells at which column its crop began.
void writePng(const std::string& path, int w, int h) {
  toolkit::RgbaImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, {std::uint8_t(x % 256), std::uint8_t(y % 256), 9, 255});
  const auto bytes = toolkit::encodePng(image);
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before anyone reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Wires a real driver and renderer to the recording backend. Each test calls makeDriver itself,
// because some first have to script a decoder, pass proxies or set the backend's flag. The screen
// builder, the asset lookup and the log sink write to or read from the members below, so the
// fixture must outlive the driver's work.
class ScreenContentTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    catalog = *ShowcaseAssetCatalog::parse(kShowcaseScreenContentCatalog);
    for (const auto& e : catalog.entries()) {
      const fs::path file = fs::path(tmp.path().toStdString()) / (e.id + "." + e.format);
      // The content is no real model; the recording backend notes only the id of the device it is
      // given.
      std::ofstream(file, std::ios::binary) << "bytes of " << e.id;
      results[e.id] = ShowcaseAssetReady{file, e};
    }
    auto owned = std::make_unique<ScreenBackend>();
    // The pointer is taken before ownership moves into the renderer, and is valid as long as the
    // renderer lives.
    backend = owned.get();
    renderer = std::make_unique<ShowcaseRenderer>(std::move(owned));
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    // Disposed while the log sink is still set, so lines written on the way out are kept for the
    // report below.
    if (driver) driver->dispose();
    if (HasFailure()) {
      for (const auto& l : lines) std::cerr << "log: " << l << "\n";
    }
    // The sink is global and captures this fixture, so it must be gone before the fixture is.
    toolkit::Logger::setSink({});
  }

  void makeDriver(ShowcaseScreenProxies* proxies = nullptr) {
    driver = std::make_shared<ShowcaseSceneDriver>(
        [this](ShowcaseCatalogEntry entry, toolkit::Image icon, ShowcaseScreenLook look,
               toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
          // One line for each build, such as "phone_a ShowcaseScreenLayer.all decoys 0"; the
          // number counts the decoy images that were loaded, not the paths asked for.
          built.push_back(entry.id + " " + toString(look.layer) + " decoys " + std::to_string(look.decoyImages.size()));
          // The icon comes back one pixel wider than it went in, so an 8 pixel icon is logged as
          // 9. The screen is 70 wide for the wallpaper layer and 60 for the others. The expected
          // calls in the tests rest on these widths.
          ShowcaseScreenImages images{plain(icon.width() + 1, 3, 10), plain(look.layer == ShowcaseScreenLayer::wallpaper ? 70 : 60, 4, 20)};
          // These copies are the test's own share of each image, which expectNoImageKept counts
          // on.
          madeImages.push_back(images.icon);
          madeImages.push_back(images.screen);
          co_return images;
        },
        catalog,
        [this](std::string id) -> QCoro::Task<ShowcaseAssetResult> {
          if (auto it = results.find(id); it != results.end()) co_return ShowcaseAssetResult(it->second);
          co_return ShowcaseAssetNotFound{};
        },
        ShowcaseSceneDriver::SkyFetch{}, *renderer, proxies);
  }

  static ShowcaseShot shot(const std::string& device = "phone_a", ShowcaseScreenSource screen = AppIconScreen{}) {
    ShowcaseShot s;
    s.deviceId = device;
    s.environmentId = "env_a";
    s.screen = std::move(screen);
    s.iconOpacity = 0.75;
    // With a picture or a video the shot hides the icon, but iconOpacity still carries 0.75. The
    // driver needs that value when it falls back to the home screen and the icon has to show
    // again.
    s.renderState.icon.opacity = std::holds_alternative<AppIconScreen>(s.screen) ? 0.75 : 0;
    return s;
  }
  // Applies one shot directly and waits for it, without the present loop that the live view test
  // uses.
  bool apply(const ShowcaseShot& s, bool forExport = false) { return await(driver->applyScene(s, forExport)); }
  std::string file(const char* name) const { return tmp.filePath(name).toStdString(); }
  // Every image the builder made is held by nobody but the test and the backend.
  void expectNoImageKept() {
    // While the backend still holds what it received, a few shares are normal. Once its list is
    // emptied only the copy in madeImages may be left, so the count must be exactly 1. Calling
    // this clears the backend's received images.
    for (const auto& image : madeImages) EXPECT_LE(image.shareCount(), 3) << "an image is still held";
    backend->received.clear();
    for (const auto& image : madeImages) EXPECT_EQ(image.shareCount(), 1) << "the driver kept an image";
  }

  QTemporaryDir tmp;
  ShowcaseAssetCatalog catalog;
  std::map<std::string, ShowcaseAssetResult> results;
  ScreenBackend* backend = nullptr;
  std::unique_ptr<ShowcaseRenderer> renderer;
  // Declared after the renderer, so it is destroyed before the renderer it was built on.
  std::shared_ptr<ShowcaseSceneDriver> driver;
  std::vector<std::string> built;
  std::vector<toolkit::Image> madeImages;
  std::vector<std::string> lines;
};

TEST_F(ScreenContentTest, TheHomeScreenIsPaintedOnceForALookAndAgainWhenItChanges) {
  makeDriver();
  EXPECT_TRUE(apply(shot()));
  EXPECT_TRUE(backend->screenCalls().empty());  // no icon yet: nothing painted
  driver->setIcon(plain(8, 8, 200));
  EXPECT_TRUE(apply(shot()));
  // Two shots were applied but only the one with an icon built anything.
  EXPECT_EQ(built, std::vector<std::string>{"phone_a ShowcaseScreenLayer.all decoys 0"});
  EXPECT_EQ(backend->screenCalls(), (std::vector<std::string>{"setScreenTexture main 60", "setIconTexture 9"}));
  ASSERT_TRUE(backend->lastSlots);
  // The expected slot is worked out from the same catalog entry through the stage, which ties the
  // rectangles sent with the texture to those the stage uses.
  const ShowcaseStage stage = showcaseStageFor(catalog.entries()[0], {});
  ASSERT_TRUE(stage.gridRect);
  EXPECT_EQ(rectText(backend->lastSlots->grid), rectText(*stage.gridRect));
  EXPECT_TRUE(driver->mainScreen().homeShown);
  backend->clear();
  EXPECT_TRUE(apply(shot()));
  EXPECT_TRUE(backend->screenCalls().empty());
  // Another wallpaper is another look.
  ShowcaseShot other = shot();
  // The path need not exist: the builder here paints plain images whatever the look says, and only
  // the changed value matters.
  other.screenLook.wallpaperImage = "/w/sky.png";
  EXPECT_TRUE(apply(other));
  EXPECT_EQ(backend->screenCalls().size(), 2u);
  expectNoImageKept();
}

TEST_F(ScreenContentTest, APictureIsCoverCroppedSentOncePerDeviceAndFallsBackWhenDeleted) {
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  const std::string picture = file("wide.png");
  writePng(picture, 300, 100);
  EXPECT_TRUE(apply(shot("phone_a", PictureScreen{picture})));
  // The phone's screen is 0.05 x 0.1: half as wide as high.
  EXPECT_EQ(backend->screenCalls(), std::vector<std::string>{"setScreenPixels main 50x100"});
  ASSERT_EQ(backend->lastPixels.size(), 50u * 100 * 4);
  // A 1:2 crop of a 300 x 100 picture is 50 wide, and centered it leaves (300 - 50) / 2 = 125
  // columns on each side. writePng stored the column in the red byte.
  EXPECT_EQ(backend->lastPixels[0], 125);  // the crop starts at column 125
  EXPECT_FALSE(driver->mainScreen().homeShown);
  // The picture is on the screen, so the icon stays hidden as the shot asked.
  EXPECT_EQ(driver->stateFor(shot("phone_a", PictureScreen{picture})).icon.opacity, 0);
  backend->clear();
  EXPECT_TRUE(apply(shot("phone_a", PictureScreen{picture})));
  EXPECT_TRUE(backend->screenCalls().empty());
  // The same picture on another device is decoded and sent again.
  EXPECT_TRUE(apply(shot("phone_b", PictureScreen{picture})));
  ASSERT_EQ(backend->screenCalls().size(), 1u);
  EXPECT_EQ(backend->screenCalls()[0].rfind("setScreenPixels main", 0), 0u);
  // Deleted: the home screen, the missing path, and the icon shows again.
  fs::remove(picture);
  backend->clear();
  EXPECT_TRUE(apply(shot("phone_b", PictureScreen{"/nowhere/gone.png"})));
  EXPECT_EQ(backend->screenCalls(), (std::vector<std::string>{"setScreenTexture main 60", "setIconTexture 9"}));
  EXPECT_EQ(driver->missingScreenFile.value(), std::optional<std::string>("/nowhere/gone.png"));
  // The shot itself carries opacity 0 here. Since the home screen stands in for the picture, the
  // shot's iconOpacity is used instead.
  EXPECT_EQ(driver->stateFor(shot("phone_b", PictureScreen{"/nowhere/gone.png"})).icon.opacity, 0.75);
  // A picture that can be shown clears the missing value.
  writePng(picture, 300, 100);
  EXPECT_TRUE(apply(shot("phone_b", PictureScreen{picture})));
  EXPECT_EQ(driver->missingScreenFile.value(), std::nullopt);
  expectNoImageKept();
}

TEST_F(ScreenContentTest, AnUnreadablePictureFallsBackAndIsLogged) {
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  const std::string broken = file("broken.png");
  // The file exists but cannot be decoded, which must end in the same fallback as a missing one:
  // one screen call and one icon call.
  std::ofstream(broken) << "no picture here";
  EXPECT_TRUE(apply(shot("phone_a", PictureScreen{broken})));
  EXPECT_EQ(driver->missingScreenFile.value(), std::optional<std::string>(broken));
  EXPECT_EQ(backend->screenCalls().size(), 2u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const auto& l) { return l.find("[showcase] screen picture " + broken + ": ") != std::string::npos; }));
}

TEST_F(ScreenContentTest, PicturesAreCappedAt4096OnTheLongerSide) {
  toolkit::RgbaImage wide(4200, 100);
  // At an aspect of 42 the whole 4200 x 100 image is kept, then scaled to the cap: 100 * 4096 /
  // 4200 is 97.5, rounded to 98.
  const ShowcaseCoverPixels capped =
      await(ShowcaseSceneDriver::coverPixels(toolkit::Image::fromStraight(4200, 100, wide.bytes()), 42));
  EXPECT_EQ(capped.w, 4096);
  EXPECT_EQ(capped.h, 98);
  EXPECT_EQ(capped.rgba->size(), 4096u * 98 * 4);
  // Below the cap nothing is scaled: half of the 300 rows gives a crop 150 wide.
  const ShowcaseCoverPixels kept = await(ShowcaseSceneDriver::coverPixels(plain(600, 300, 50), 0.5));
  EXPECT_EQ(kept.w, 150);
  EXPECT_EQ(kept.h, 300);
}

TEST_F(ScreenContentTest, VideoFramesFollowTheShotTimeAndADarkScreenDecodesNothing) {
  ScriptedDecoder decoder;
  const std::string clip = file("clip.mp4");
  // The text is no video. Frame size, rate and frame count come from the decoder's entry under the
  // same path.
  std::ofstream(clip) << "video";
  decoder.clips[clip] = ScriptedClip{200, 100, 10, 20};
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  ShowcaseShot s = shot("laptop_x", VideoScreen{clip, 0, ShowcaseClipEnd::loop});
  s.timeMs = 300;
  EXPECT_TRUE(apply(s));
  // The laptop's screen is 3:2; the 2:1 frame is cropped to 150 x 100.
  EXPECT_EQ(backend->screenCalls(), std::vector<std::string>{"setScreenPixels main 150x100"});
  EXPECT_EQ(backend->lastPixels[0], 200);
  backend->clear();
  EXPECT_TRUE(apply(s));  // the same frame: nothing
  EXPECT_TRUE(backend->screenCalls().empty());
  // The lid closes: no decoding while it stays closed, whatever the time.
  const int reads = decoder.count("next");
  s.timeMs = 800;
  // The time moves on together with the switch-off, so the shot does ask for another frame and
  // only the dark screen holds the decoding back.
  s.renderState.innerOn = 0;
  EXPECT_TRUE(apply(s));
  EXPECT_EQ(decoder.count("next"), reads);
  EXPECT_TRUE(backend->screenCalls().empty());
  // Open again: the frame at 800 ms.
  s.renderState.innerOn = 1;
  EXPECT_TRUE(apply(s));
  EXPECT_EQ(backend->screenCalls(), std::vector<std::string>{"setScreenPixels main 150x100"});
  // Export asks again for the same time (the key holds the live flag).
  backend->clear();
  EXPECT_TRUE(apply(s, true));
  EXPECT_EQ(backend->screenCalls().size(), 1u);
  // Switching to the home screen closes the feed.
  EXPECT_TRUE(apply(shot("laptop_x")));
  // The feed is let go at once, but its decoder handle closes in the background, so the test has
  // to keep the event loop running until the count is 0.
  EXPECT_EQ(driver->mainScreen().feed, nullptr);
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return decoder.openHandles() == 0; }));
}

// With a backend that runs work before each live frame, the present loop puts the video's
// first frame on the screen and each live frame after brings the frame of the newest shot's
// time; an export decodes its own frames and the next live shot starts over.
TEST_F(ScreenContentTest, InTheLiveViewEachLiveFrameBringsTheScreenTheFrameOfTheNewestShot) {
  ScriptedDecoder decoder;
  const std::string clip = file("clip.mp4");
  std::ofstream(clip) << "video";
  decoder.clips[clip] = ScriptedClip{64, 128, 10, 20};  // 10 fps, 2 s, the phone screen's aspect: not cropped
  // Makes the backend accept the hook, which moves the later video frames from the present loop to
  // liveFrame.
  backend->runsBeforeLiveFrames = true;
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  ShowcaseShot s = shot("phone_a", VideoScreen{clip, 0, ShowcaseClipEnd::loop});
  s.timeMs = 300;
  await(driver->present(s));
  EXPECT_EQ(backend->screenCalls(), std::vector<std::string>{"setScreenPixels main 64x128"});
  // In this clip the first byte is the frame number: 300 ms at 10 frames a second is frame 3.
  EXPECT_EQ(backend->lastPixels[0], 3);
  // Later shots while playing: the present loop decodes nothing, the next live frame shows the
  // newest one's frame (a time past a frame's middle shows that frame).
  backend->clear();
  const int reads = decoder.count("next");
  s.timeMs = 900;
  await(driver->present(s));
  // Replaces the shot at 900 ms before any live frame ran, so frame 9 is never decoded or sent.
  s.timeMs = 1260;
  await(driver->present(s));
  EXPECT_TRUE(backend->screenCalls().empty());
  EXPECT_EQ(decoder.count("next"), reads);
  backend->liveFrame();
  EXPECT_EQ(backend->screenCalls(), std::vector<std::string>{"setScreenPixels main 64x128"});
  // 1260 ms falls in the frame that covers 1200 to 1300 ms, number 12. The 1290 ms further down
  // falls in the same one.
  EXPECT_EQ(backend->lastPixels[0], 12);
  // A live frame of the same shot, and one of a time in the same clip frame: nothing sent.
  backend->clear();
  backend->liveFrame();
  s.timeMs = 1290;
  await(driver->present(s));
  backend->liveFrame();
  EXPECT_TRUE(backend->screenCalls().empty());
  // Past the clip's end the loop wraps.
  s.timeMs = 2050;
  await(driver->present(s));
  backend->liveFrame();
  // The clip has 20 frames, so it lasts 2000 ms; 2050 wraps to 50 ms, which is frame 0.
  EXPECT_EQ(backend->lastPixels[0], 0);
  // An export decodes its own time; the live frames then leave the screen to the next shot.
  backend->clear();
  s.timeMs = 500;
  EXPECT_TRUE(apply(s, true));
  EXPECT_EQ(backend->screenCalls().size(), 1u);
  EXPECT_EQ(backend->lastPixels[0], 5);
  backend->clear();
  // The export left its own frame on the screen, and a live frame must not replace it with one
  // from an older live shot.
  backend->liveFrame();
  EXPECT_TRUE(backend->screenCalls().empty());
  s.timeMs = 1500;
  await(driver->present(s));
  // This time the frame comes from the present loop itself, with no live frame run: after an
  // export the first live shot starts the video anew.
  EXPECT_EQ(backend->screenCalls(), std::vector<std::string>{"setScreenPixels main 64x128"});
  EXPECT_EQ(backend->lastPixels[0], 15);
  // Another screen source ends it; the dispose takes the work back.
  await(driver->present(shot("phone_a")));
  backend->clear();
  backend->liveFrame();
  EXPECT_TRUE(backend->screenCalls().empty());
  driver->dispose();
  // A hook left behind would let the backend call into a driver that is gone.
  EXPECT_FALSE(backend->beforeLiveFrame);
  // With the pointer empty, TearDown skips the dispose that has already run.
  driver.reset();
}

TEST_F(ScreenContentTest, AMissingVideoFallsBackAndTheDisposeClosesTheFeed) {
  ScriptedDecoder decoder;
  const std::string clip = file("clip.mp4");
  std::ofstream(clip) << "video";
  decoder.clips[clip] = ScriptedClip{64, 128, 10, 20};
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  EXPECT_TRUE(apply(shot("phone_a", VideoScreen{"/v/none.mp4", 0, ShowcaseClipEnd::loop})));
  EXPECT_EQ(driver->missingScreenFile.value(), std::optional<std::string>("/v/none.mp4"));
  // A video that cannot be opened ends like a missing picture: the home screen and the icon are
  // painted, and the path is reported.
  EXPECT_EQ(backend->screenCalls(), (std::vector<std::string>{"setScreenTexture main 60", "setIconTexture 9"}));
  EXPECT_TRUE(apply(shot("phone_a", VideoScreen{clip, 0, ShowcaseClipEnd::loop})));
  // The handle stays open while the video is the screen source, so that later shots can read on
  // from it.
  EXPECT_EQ(decoder.openHandles(), 1);
  driver->dispose();
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return decoder.openHandles() == 0; }));
}

TEST_F(ScreenContentTest, TheLivePreviewAsksForAPreviewCopyOnceAndEndsTheNotice) {
  ScriptedDecoder decoder;
  const std::string clip = file("big.mp4");
  std::ofstream(clip) << "video";
  // Frames of this size are large enough for the live preview to want a smaller copy.
  decoder.clips[clip] = ScriptedClip{8192, 4320, 10, 5};
  const std::string folder = file("proxies");
  // Only the folder is supplied; it lies inside the temporary directory, so the copies vanish with
  // it.
  ShowcaseScreenProxies proxies({}, {}, [folder]() -> QCoro::Task<fs::path> { co_return fs::path(folder); });
  makeDriver(&proxies);
  std::vector<std::optional<std::string>> notices;
  driver->preparingScreenVideo.addListener([&](const std::optional<std::string>& v) { notices.push_back(v); });
  EXPECT_TRUE(apply(shot("phone_a", VideoScreen{clip, 0, ShowcaseClipEnd::loop})));
  // The copy is made after apply has returned. The two notices are the clip's path when the work
  // begins and an empty value when it ends.
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return notices.size() == 2; }));
  EXPECT_EQ(notices, (std::vector<std::optional<std::string>>{clip, std::nullopt}));
  ShowcaseShot later = shot("phone_a", VideoScreen{clip, 0, ShowcaseClipEnd::loop});
  later.timeMs = 100;
  EXPECT_TRUE(apply(later));
  // The later shot shows another moment of the same clip, and neither a second copy nor a new
  // notice may follow.
  EXPECT_EQ(decoder.count("transcodeProxy ?"), 1);
  EXPECT_EQ(notices.size(), 2u);
}

TEST_F(ScreenContentTest, AFoldablePaintsContentAndWallpaperSeparatelyOnBothScreens) {
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  ShowcaseShot s = shot("duo");
  // Both screens have to be lit, as a dark one is not painted at all.
  s.renderState.outerOn = 1;
  s.renderState.foldAngle = 0;
  EXPECT_TRUE(apply(s));
  // Each screen is built twice, content first and wallpaper second, and both results then go out
  // in one setScreenTexture call. The main screen is finished before the outer one.
  EXPECT_EQ(built, (std::vector<std::string>{"duo ShowcaseScreenLayer.content decoys 0",
                                             "duo ShowcaseScreenLayer.wallpaper decoys 0",
                                             "duo ShowcaseScreenLayer.content decoys 0",
                                             "duo ShowcaseScreenLayer.wallpaper decoys 0"}));
  EXPECT_EQ(backend->screenCalls(),
            (std::vector<std::string>{"setScreenTexture main 60 wallpaper 70", "setIconTexture 9",
                                      "setScreenTexture outer 60 wallpaper 70", "setIconTexture 9"}));
  expectNoImageKept();
  // The outer screen dark: only the main screen is looked at.
  backend->clear();
  s.renderState.outerOn = 0;
  s.screenLook.wallpaperImage = "/w/other.png";
  EXPECT_TRUE(apply(s));
  // The new wallpaper changes the look for both screens, yet only the texture and the icon of the
  // lit main screen are sent.
  EXPECT_EQ(backend->screenCalls().size(), 2u);
}

TEST_F(ScreenContentTest, DecoyPicturesAreSquaredCachedPerPathAndReportedWhenMissing) {
  makeDriver();
  driver->setIcon(plain(8, 8, 200));
  const std::string decoy = file("cat.png");
  writePng(decoy, 40, 20);
  ShowcaseShot s = shot();
  s.screenLook.decoyIcons = {decoy, "/nowhere/dog.png"};
  EXPECT_TRUE(apply(s));
  // Two paths were asked for but the builder gets only the one that could be read; the missing one
  // does not stop the painting.
  EXPECT_EQ(built.back(), "phone_a ShowcaseScreenLayer.all decoys 1");
  EXPECT_EQ(driver->missingScreenFile.value(), std::optional<std::string>("/nowhere/dog.png"));
  ASSERT_EQ(driver->decoyImages().size(), 1u);
  // The 40 x 20 picture is cropped to its shorter side.
  EXPECT_EQ(driver->decoyImages().at(decoy).width(), 20);
  // Cached: the file is not read again, even once deleted.
  fs::remove(decoy);
  // A new wallpaper forces another build, so the decoy count shows whether the cached image is
  // still used after its file is gone.
  s.screenLook.wallpaperImage = "/w/sky.png";
  EXPECT_TRUE(apply(s));
  EXPECT_EQ(built.back(), "phone_a ShowcaseScreenLayer.all decoys 1");
  // Leaving the look drops it; with every decoy readable the missing value clears.
  s.screenLook.decoyIcons = {};
  EXPECT_TRUE(apply(s));
  EXPECT_TRUE(driver->decoyImages().empty());
  EXPECT_EQ(driver->missingScreenFile.value(), std::nullopt);
}

TEST(ShowcaseOwnIcon, TheCentredSquareAtTheAskedSize) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("icon.png").toStdString();
  writePng(path, 60, 30);
  // The middle 30 x 30 of the 60 x 30 picture is cut out and then scaled to 16, so the icon is not
  // squeezed.
  const auto icon = await(loadShowcaseOwnIcon(path, 16));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 16);
  EXPECT_EQ(icon->height(), 16);
  // Read before the sink is set, so the single line expected below belongs to the broken file
  // alone.
  EXPECT_EQ(await(loadShowcaseOwnIcon(dir.filePath("none.png").toStdString(), 16)), std::nullopt);
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const std::string broken = dir.filePath("broken.png").toStdString();
  std::ofstream(broken) << "x";
  EXPECT_EQ(await(loadShowcaseOwnIcon(broken, 16)), std::nullopt);
  // The sink refers to the local list of lines, so it is removed before the assertion that could
  // leave the test early.
  toolkit::Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[showcase] own icon " + broken + ": "), std::string::npos);
}

}  // namespace
}  // namespace kestrune
