// Device-screen textures and scene access: texture widths, wallpaper rules, atlas cells, the
// screen builder's two images, the registry, leases and the icons they put on the screens.
#include "app/ui/showcase/showcase_scene_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numbers>
#include <set>
#include <stdexcept>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/showcase_screen_texture.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/canvas/custom_shader.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/busy_worker_pool.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Parsed from the bundled JSON on the first call and kept until the program ends, so the
// references that `entry` hands out stay valid across tests, even in a build that is still
// suspended.
const ShowcaseAssetCatalog& sceneAccessCatalog() {
  static const ShowcaseAssetCatalog catalog =
      ShowcaseAssetCatalog::parse(rootAssetBundle()->loadString("assets/appicon_showcase/catalog.json")).value();
  return catalog;
}

// The catalog answers an unknown id with null; throwing here makes the test fail with the id in
// the message instead of dereferencing that null.
const ShowcaseCatalogEntry& entry(const std::string& id) {
  const ShowcaseCatalogEntry* e = sceneAccessCatalog()[id];
  if (!e) throw std::runtime_error("no catalog row " + id);
  return *e;
}

// `argb` is 0xAARRGGBB with straight alpha, while the buffer runs R, G, B, A: 0xFF00FF00 becomes
// the bytes 0, 255, 0, 255.
toolkit::Image solidImage(int w, int h, std::uint32_t argb) {
  // The cast comes first so that the whole product is worked out in `size_t` rather than in `int`.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = std::uint8_t(argb >> 16);
    px[i + 1] = std::uint8_t(argb >> 8);
    px[i + 2] = std::uint8_t(argb);
    px[i + 3] = std::uint8_t(argb >> 24);
  }
  return toolkit::Image::fromStraight(w, h, px);
}

// Straight ARGB of one pixel.
std::uint32_t argbAt(const toolkit::Image& image, int x, int y) {
  // Rows follow one another without padding, four bytes a pixel: in an image 8 wide, pixel (4, 4)
  // starts at byte (4 * 8 + 4) * 4 = 144. There is no bounds check, so x and y must lie inside the
  // image.
  const std::vector<std::uint8_t> px = image.straightBytes();
  const std::size_t i = (std::size_t(y) * image.width() + x) * 4;
  // Each byte that is shifted is widened to 32 bits first; a bare byte would be promoted to signed
  // `int`, where an alpha of 255 shifted by 24 does not fit.
  return std::uint32_t(px[i + 3]) << 24 | std::uint32_t(px[i]) << 16 | std::uint32_t(px[i + 1]) << 8 | px[i + 2];
}

// The expected widths are in proportion to the screen width, with 0.065 giving 1200 px: 0.13 gives
// 2400, and 0.07 gives 1292.3, so 1292. At 0.3 the proportion would be 5538, which is held to
// 4096; at 0.01 it would be 185, which is raised to 1200. A missing, zero or negative width gets
// 1200 as well.
TEST(ShowcaseScreenTextureWidth, FollowsTheScreenWidthWithinItsLimits) {
  const std::pair<std::optional<double>, int> cases[] = {
      {0.07, 1292}, {0.3, 4096}, {std::nullopt, 1200}, {0.0, 1200}, {-0.1, 1200}, {0.065, 1200}, {0.13, 2400},
      {0.01, 1200}};
  // The failure message prints -1 for the case without a width, which no listed width uses.
  for (const auto& [width, px] : cases) EXPECT_EQ(showcaseScreenTextureWidth(width), px) << width.value_or(-1);
}

TEST(ShowcaseWallpaper, NeverACheckerOrABareThemeBehindTheApps) {
  ResolvedAppIconBackdrop checker;
  checker.kind = AppIconBackdropKind::checker;
  checker.checkerBaseColor = toolkit::Color(0xFF111111);
  checker.checkerAlternateColor = toolkit::Color(0xFF222222);
  ResolvedAppIconBackdrop theme;
  theme.kind = AppIconBackdropKind::theme;
  ResolvedAppIconBackdrop pictureNotDecoded;
  // The kind says image but there are no pixels yet. That counts as bare, whereas `picture` below,
  // the same backdrop with pixels, must come through unchanged.
  pictureNotDecoded.kind = AppIconBackdropKind::image;
  ResolvedAppIconBackdrop blue;
  blue.kind = AppIconBackdropKind::fill;
  blue.fill = std::make_shared<SolidFill>(Color::fromArgb(0xFF0000FF));
  ResolvedAppIconBackdrop picture = pictureNotDecoded;
  picture.image = solidImage(4, 4, 0xFF00FF00);

  for (const ResolvedAppIconBackdrop& bare : {checker, theme, pictureNotDecoded}) {
    const ResolvedAppIconBackdrop r = showcaseWallpaperFor(bare);
    EXPECT_EQ(r.kind, AppIconBackdropKind::fill);
    EXPECT_TRUE(fillStylesEqual(r.fill, showcaseDefaultWallpaperFill()));
    EXPECT_FALSE(r.image);
    // The theme colour is one fixed value for all three inputs, although none of them sets it; the
    // checker colour on the next line is carried over from the input instead.
    EXPECT_EQ(r.themeColor.value, 0xFF151821u);
    EXPECT_EQ(r.checkerBaseColor, bare.checkerBaseColor);
  }
  // A backdrop that can stand behind the apps as it is, a fill or a decoded picture, is handed
  // back equal in all that its comparison covers.
  EXPECT_EQ(showcaseWallpaperFor(blue), blue);
  EXPECT_EQ(showcaseWallpaperFor(picture), picture);

  // The look comes before the studio backdrop. With neither a fill nor a picture in the look, the
  // checker falls under the rule tested above; a fill in the look replaces it.
  ShowcaseScreenLook plain;
  EXPECT_EQ(showcaseWallpaperForLook(plain, checker, std::nullopt).kind, AppIconBackdropKind::fill);
  ShowcaseScreenLook red;
  red.wallpaperFill = std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000));
  const ResolvedAppIconBackdrop withFill = showcaseWallpaperForLook(red, checker, std::nullopt);
  EXPECT_EQ(withFill.kind, AppIconBackdropKind::fill);
  EXPECT_TRUE(fillStylesEqual(withFill.fill, red.wallpaperFill));
  // Only the kind and fill are taken over from the look here; the checker colour set at the top of
  // the test is still there.
  EXPECT_EQ(withFill.checkerAlternateColor.value, 0xFF222222u);
  // A picture passed in beats even a usable studio fill. The fill underneath it is then the
  // default gradient and not the studio's blue, and the picture's pixels are shared, not copied.
  const ResolvedAppIconBackdrop withImage = showcaseWallpaperForLook(plain, blue, picture.image);
  EXPECT_EQ(withImage.kind, AppIconBackdropKind::image);
  EXPECT_TRUE(withImage.image && withImage.image->sharesPixelsWith(*picture.image));
  EXPECT_TRUE(fillStylesEqual(withImage.fill, showcaseDefaultWallpaperFill()));
}

TEST(ShowcaseAtlasApps, CellsFromTheStartCellShrunkByTheInset) {
  const toolkit::Image atlas = solidImage(640, 800, 0xFF808080);  // 4 columns of 160
  // Cell 16 of 4 columns is row 4, column 0, so its corner is (0, 640). The inset of 3 moves that
  // to (3, 643) and takes 6 off the side, 160 to 154. The third name is cell 18, column 2, hence x
  // = 320 + 3.
  const auto apps = atlasApps(atlas, {"Phone", "Safari", "Messages"}, 4, 16, 3);
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].name, "Phone");
  EXPECT_EQ(*apps[0].imageSource, toolkit::Rect::fromLTWH(3, 643, 154, 154));
  EXPECT_EQ(*apps[2].imageSource, toolkit::Rect::fromLTWH(323, 643, 154, 154));
  EXPECT_TRUE(apps[1].image->sharesPixelsWith(atlas));
  // Without a start cell and an inset, counting begins at cell 0 and the cells keep their full
  // size.
  const auto laptop = atlasApps(atlas, showcaseLaptopDockNames(), 6);
  ASSERT_EQ(laptop.size(), 21u);
  EXPECT_EQ(laptop[20].name, "Trash");
  // The cell side is 106.67 px, so source rectangles are not rounded to whole pixels. Index 20 in
  // 6 columns is row 3, column 2.
  const double s = 640.0 / 6;
  EXPECT_EQ(*laptop[20].imageSource, toolkit::Rect::fromLTWH(2 * s, 3 * s, s, s));
}

TEST(ShowcaseHomeScreenPainter, AtlasAppsForThePhoneGridAndDock) {
  const toolkit::Image atlas = await(showcaseDecodeAsset(kShowcasePhoneAppsAsset));
  EXPECT_EQ(atlas.width() / 4 * 5, atlas.height()) << "20 square cells in 4 columns";
  const ShowcaseScreenLook look;
  const AppIconHomeScreenPainter phone =
      showcaseHomeScreenPainter(entry("phone_island"), solidImage(8, 8, 0xFFFF0000), "App", look, atlas, {});
  ASSERT_EQ(phone.scene().dockCount, 4);
  // The dock names come from the atlas's last row, after the 16 cells of the grid, and fill three
  // of the four dock slots.
  ASSERT_EQ(phone.apps()->dock.size(), 3u);
  EXPECT_EQ(phone.apps()->dock[0].name, "Phone");
  EXPECT_EQ(phone.apps()->dock[1].name, "Safari");
  EXPECT_EQ(phone.apps()->dock[2].name, "Messages");
  ASSERT_EQ(phone.apps()->grid.size(), 16u);
  EXPECT_EQ(phone.apps()->grid[15].name, "Settings");
  // Without an atlas the neighbours come from the decoy set alone.
  const AppIconHomeScreenPainter bare =
      showcaseHomeScreenPainter(entry("phone_island"), solidImage(8, 8, 0xFFFF0000), "App", look, std::nullopt, {});
  // The check for an empty dock has to stop the test, since the next line indexes the first app. A
  // decoy has no source rectangle because it is not cut out of an atlas.
  ASSERT_FALSE(bare.apps()->dock.empty());
  EXPECT_FALSE(bare.apps()->dock[0].imageSource.has_value());
}

TEST(ShowcaseAtlasApps, TheAtlasAHomeScreenDrawsAndItsDecodeAhead) {
  ShowcaseScreenLook colourful;
  ShowcaseScreenLook plain;
  // The atlas is named by device and look together. The monochrome style and the wallpaper layer
  // on its own draw no atlas apps, so they name none and nothing needs decoding for them.
  plain.decoyStyle = ShowcaseDecoyStyle::monochrome;
  EXPECT_EQ(showcaseAtlasAssetFor(entry("phone_island"), colourful), std::string(kShowcasePhoneAppsAsset));
  EXPECT_EQ(showcaseAtlasAssetFor(entry("macbook_pro"), colourful), std::string(kShowcaseLaptopDockAsset));
  EXPECT_EQ(showcaseAtlasAssetFor(entry("phone_island"), plain), std::nullopt);
  EXPECT_EQ(showcaseAtlasAssetFor(entry("phone_island"), colourful.withLayer(ShowcaseScreenLayer::wallpaper)),
            std::nullopt);

  // A decode started ahead is what the next decode of the key hands out; the one after it
  // decodes again, to the same picture.
  showcaseDecodeAssetAhead(kShowcasePhoneAppsAsset);
  // Asked for a second time on purpose: a repeated request must not upset the hand-out checked
  // below.
  showcaseDecodeAssetAhead(kShowcasePhoneAppsAsset);
  const toolkit::Image taken = await(showcaseDecodeAsset(kShowcasePhoneAppsAsset));
  const toolkit::Image again = await(showcaseDecodeAsset(kShowcasePhoneAppsAsset));
  ASSERT_GT(taken.width(), 0);
  EXPECT_EQ(taken.width(), again.width());
  EXPECT_EQ(taken.straightBytes(), again.straightBytes());
  // Equal bytes in separate storage show that the second call decoded for itself and was not given
  // the first picture again.
  EXPECT_FALSE(taken.sharesPixelsWith(again));
  // A missing picture fails the same way whether it was asked for ahead or not.
  showcaseDecodeAssetAhead("assets/appicon_showcase/no_such_picture.png");
  // The call that starts the decode stands outside any expectation, so it must not throw itself;
  // the error surfaces here, when the result is awaited. The second await then fails from a decode
  // that was not started ahead.
  EXPECT_ANY_THROW(await(showcaseDecodeAsset("assets/appicon_showcase/no_such_picture.png")));
  EXPECT_ANY_THROW(await(showcaseDecodeAsset("assets/appicon_showcase/no_such_picture.png")));
}

// Runs whole screen builds against a container of its own. The theme is pinned to dark, which
// keeps the palette the same between builds whose pixels are compared.
class ShowcaseScreenBuild : public ::testing::Test {
 protected:
  ShowcaseScreenBuild() {
    container_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
  }
  // Waits for the build to end and passes its error on to the test. The last argument is a fresh
  // token that nobody cancels, and the catalog row is a reference into the static catalog, so it
  // outlives the build.
  ShowcaseScreenImages build(const std::string& id, ShowcaseScreenLook look, toolkit::Image icon) {
    return await(showcaseScreenBuilder(container_)(entry(id), std::move(icon), std::move(look), {}));
  }
  toolkit::ProviderContainer container_;
};

TEST(ShowcaseScreenBuilder, ABuildOutlivesTheContainerItWasStartedFrom) {
  // The phone's home screen waits for its pictures to decode on a worker; the container the
  // builder reads may be gone by then (a closed window), and the build still ends.
  QCoro::Task<ShowcaseScreenImages> building = [] {
    // Both the container and the temporary builder are destroyed when this lambda returns, while
    // the build may still be suspended. Whatever the build needs from them must therefore have
    // been taken out before its first wait.
    auto container = std::make_unique<toolkit::ProviderContainer>();
    container->overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    return showcaseScreenBuilder(*container)(entry("phone_island"), solidImage(64, 64, 0xFFFF0000), {}, {});
  }();
  const ShowcaseScreenImages images = await(std::move(building));
  EXPECT_GT(images.screen.width(), 0);
  // The icon texture has a fixed side of 1024, whatever the size of the icon passed in, here 64.
  EXPECT_EQ(images.icon.width(), 1024);
}

TEST_F(ShowcaseScreenBuild, IconTextureIsCutToTheIconOutline) {
  const ShowcaseScreenImages images = build("phone_island", {}, solidImage(64, 64, 0xFFFF0000));
  ASSERT_EQ(images.icon.width(), 1024);
  ASSERT_EQ(images.icon.height(), 1024);
  EXPECT_EQ(argbAt(images.icon, 512, 512), 0xFFFF0000u);
  // The probes sit one pixel in from each corner, 1022 being 1024 - 2. They lie outside the curved
  // outline, so their alpha must be 0 although the source icon is opaque throughout.
  for (const auto& [x, y] : {std::pair{1, 1}, std::pair{1022, 1}, std::pair{1, 1022}, std::pair{1022, 1022}})
    EXPECT_EQ(argbAt(images.icon, x, y) >> 24, 0u) << x << ", " << y;
  // An edge pixel of the curved outline is partly covered: the cut is anti-aliased.
  int partial = 0;
  // Walks the diagonal from the top left corner, which starts outside the outline and crosses it
  // on the way in. A hard cut would give nothing but alpha 0 and 255 along it.
  for (int x = 0; x < 200; ++x) {
    const std::uint32_t a = argbAt(images.icon, x, x) >> 24;
    if (a > 0 && a < 255) ++partial;
  }
  EXPECT_GT(partial, 0);
}

TEST_F(ShowcaseScreenBuild, ScreenSizeFollowsTheDeviceAndTheDecoyStyle) {
  // An empty look counts as the colourful style, which has its own width on this phone. The dark
  // style below takes the width derived from the screen's physical width instead.
  const ShowcaseScreenImages colourful = build("phone_island", {}, solidImage(8, 8, 0xFFFF0000));
  EXPECT_EQ(colourful.screen.width(), 1728);
  const ShowcaseCatalogEntry& phone = entry("phone_island");
  // The height follows from the catalog's screen proportions and is rounded, so the picture is not
  // stretched on the device.
  EXPECT_EQ(colourful.screen.height(), std::lround(phone.screen->height / phone.screen->width * 1728));
  ShowcaseScreenLook dark;
  dark.decoyStyle = ShowcaseDecoyStyle::dark;
  EXPECT_EQ(build("phone_island", dark, solidImage(8, 8, 0xFFFF0000)).screen.width(),
            showcaseScreenTextureWidth(phone.screen->width));
  const ShowcaseScreenImages laptop = build("macbook_pro", {}, solidImage(8, 8, 0xFFFF0000));
  // The laptop comes out at 4096, the upper limit of the width rule.
  EXPECT_EQ(laptop.screen.width(), 4096);
}

TEST_F(ShowcaseScreenBuild, ThePhoneShowsTheDefaultPictureOverTheDefaultGradient) {
  ShowcaseScreenLook wallpaperOnly;
  // Leaves the apps out, so that a difference between the two images can only come from the
  // wallpaper.
  wallpaperOnly.layer = ShowcaseScreenLayer::wallpaper;
  const toolkit::Image picture = build("phone_island", wallpaperOnly, solidImage(8, 8, 0xFFFF0000)).screen;
  ShowcaseScreenLook gradientOnly = wallpaperOnly;
  // Naming the default gradient as the look's own fill keeps the default picture from being used,
  // which gives the plain image to compare with.
  gradientOnly.wallpaperFill = showcaseDefaultWallpaperFill();
  const toolkit::Image gradient = build("phone_island", gradientOnly, solidImage(8, 8, 0xFFFF0000)).screen;
  ASSERT_EQ(picture.width(), gradient.width());
  // The picture's colour fields differ from the plain gradient over much of the screen.
  int differing = 0, probes = 0;
  // Probes a coarse grid a tenth of the image apart, starting a tenth in from the edges. For a
  // width of 1728 the step is 172, so x runs from 172 to 1720.
  for (int y = picture.height() / 10; y < picture.height(); y += picture.height() / 10) {
    for (int x = picture.width() / 10; x < picture.width(); x += picture.width() / 10) {
      ++probes;
      const std::uint32_t a = argbAt(picture, x, y), b = argbAt(gradient, x, y);
      // Adds up the distances in red, green and blue, 0 to 765 in all, and ignores alpha. The
      // channels are cast to `int` before subtracting, because an unsigned difference below zero
      // would wrap round.
      const int d = std::abs(int(a >> 16 & 255) - int(b >> 16 & 255)) + std::abs(int(a >> 8 & 255) - int(b >> 8 & 255)) +
                    std::abs(int(a & 255) - int(b & 255));
      // The threshold keeps small rounding differences from counting as a different picture.
      if (d > 24) ++differing;
    }
  }
  EXPECT_GT(differing, probes / 3);
  // A device outside the named ones with a checker studio backdrop shows the dark gradient.
  const toolkit::Image other = build("phone_punch", wallpaperOnly, solidImage(8, 8, 0xFFFF0000)).screen;
  EXPECT_GT(other.width(), 0);
}

// The application's bundle with some pictures unreadable.
class BundleWithout final : public AssetBundle {
 public:
  // Keys in `gone` must match exactly to fail; any other key is passed on to the root bundle, so
  // the rest of the build works as usual.
  explicit BundleWithout(std::set<std::string> gone) : gone_(std::move(gone)) {}
  std::string loadString(const std::string& key) const override {
    if (gone_.count(key)) throw std::runtime_error("cannot read " + key);
    return rootAssetBundle()->loadString(key);
  }

 private:
  std::set<std::string> gone_;
};

// A bundled picture of the home screen that cannot be read no longer fails the build (the
// live view would never show a frame): the default wallpaper gives way to the plain one, the
// app atlas to the decoy set, and each says so in the log.
TEST_F(ShowcaseScreenBuild, AnUnreadableBundledPictureGivesWayToItsPlainStandIn) {
  std::vector<std::string> lines;
  // Read before it is changed, so that `Restore` can put it back.
  const toolkit::LogLevel threshold = toolkit::Logger::threshold();
  toolkit::Logger::setThreshold(toolkit::LogLevel::fine);
  toolkit::Logger::setSink([&lines](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  // Undoes the global changes in its destructor, and so also when an assertion returns early or a
  // build throws. It is declared after `lines` and therefore destroyed before it, which takes the
  // sink away while the vector it writes to still exists.
  struct Restore {
    toolkit::LogLevel threshold;
    ~Restore() {
      setShowcaseAssetBundle(nullptr);
      toolkit::Logger::setSink({});
      toolkit::Logger::setThreshold(threshold);
    }
  } restore{threshold};
  // The tag and the asset key must be in the same line; two separate messages would not do.
  const auto loggedAbout = [&lines](const std::string& key) {
    return std::any_of(lines.begin(), lines.end(), [&key](const std::string& l) {
      return l.find("[showcase]") != std::string::npos && l.find(key) != std::string::npos;
    });
  };

  ShowcaseScreenLook wallpaperOnly;
  wallpaperOnly.layer = ShowcaseScreenLayer::wallpaper;
  ShowcaseScreenLook gradientOnly = wallpaperOnly;
  gradientOnly.wallpaperFill = showcaseDefaultWallpaperFill();
  // The three images to compare with are built before the bundle is swapped, while both pictures
  // can still be read.
  const toolkit::Image gradient = build("phone_island", gradientOnly, solidImage(8, 8, 0xFFFF0000)).screen;
  const toolkit::Image picture = build("phone_island", wallpaperOnly, solidImage(8, 8, 0xFFFF0000)).screen;
  const ShowcaseScreenImages withAtlas = build("phone_island", {}, solidImage(8, 8, 0xFFFF0000));

  setShowcaseAssetBundle(std::make_shared<BundleWithout>(
      std::set<std::string>{kShowcaseDefaultWallpaperAsset, kShowcasePhoneAppsAsset}));
  const toolkit::Image plain = build("phone_island", wallpaperOnly, solidImage(8, 8, 0xFFFF0000)).screen;
  // Compared byte for byte: with its picture unreadable, the default look must paint exactly what
  // the explicit gradient paints.
  EXPECT_EQ(plain.straightBytes(), gradient.straightBytes()) << "the plain wallpaper, not the picture";
  EXPECT_NE(plain.straightBytes(), picture.straightBytes());
  EXPECT_TRUE(loggedAbout(kShowcaseDefaultWallpaperAsset));

  const ShowcaseScreenImages withoutAtlas = build("phone_island", {}, solidImage(8, 8, 0xFFFF0000));
  EXPECT_EQ(withoutAtlas.screen.width(), withAtlas.screen.width());
  // The icon texture does not depend on the bundled pictures, so it must be the same with and
  // without the atlas; only the screen may change.
  EXPECT_EQ(withoutAtlas.icon.straightBytes(), withAtlas.icon.straightBytes());
  EXPECT_NE(withoutAtlas.screen.straightBytes(), withAtlas.screen.straightBytes()) << "no atlas neighbours";
  EXPECT_TRUE(loggedAbout(kShowcasePhoneAppsAsset));

  // A build given up while its picture fails still ends as cancelled, not with a stand-in.
  const toolkit::CancellationToken gone;
  gone.cancel();
  EXPECT_THROW(await(showcaseScreenBuilder(container_)(entry("phone_island"), solidImage(8, 8, 0xFFFF0000),
                                                       wallpaperOnly, gone)),
               toolkit::CancelledError);
}

// Colours its pixels white when a rasterisation draws with it, and counts the calls.
class CountingShader final : public toolkit::CustomShader {
 public:
  void shade(const QRect& rect, const QTransform&, std::uint8_t* out, int strideBytes) const override {
    ++calls;
    // Goes row by row because `strideBytes` may be larger than the `width * 4` bytes that belong
    // to this rectangle. Setting all four bytes to 255 gives opaque white.
    for (int y = 0; y < rect.height(); ++y) std::fill_n(out + std::ptrdiff_t(y) * strideBytes, rect.width() * 4, 255);
  }
  // Atomic because rasterisation happens on worker threads, and mutable because `shade` is const.
  mutable std::atomic<int> calls{0};
};

// A paint reads its token before it records and when a worker picks its rasterisation up:
// one cancelled while it waits behind a busy pool is not rasterised, one still wanted is, as
// before; one cancelled before it starts records nothing.
TEST(ShowcaseScreenPaint, APaintCancelledWhileItWaitsForAWorkerIsNotRasterised) {
  auto shader = std::make_shared<CountingShader>();
  int recorded = 0;
  const auto draw = [&recorded, shader](toolkit::Canvas& c) {
    // Counts recordings apart from the shader calls, which tells a paint that was recorded and
    // then dropped from one that never started.
    ++recorded;
    toolkit::Paint paint;
    paint.shader = toolkit::Shader::custom(shader);
    c.drawRect(toolkit::Rect::fromLTWH(0, 0, 8, 8), paint);
  };
  // One rasterisation may call the shader several times, so a synchronous one is measured first
  // and later counts are given as multiples of it.
  const toolkit::Image reference = toolkit::drawToImageSync(8, 8, draw);
  const int callsPerPaint = shader->calls.load();
  // With zero calls here, the comparison with twice this number would prove nothing.
  ASSERT_GT(callsPerPaint, 0);
  const toolkit::CancellationToken wanted, dropped;
  // Declared outside the block so that the tasks outlive the busy pool and can be awaited once the
  // workers are free.
  QCoro::Task<toolkit::Image> wantedPaint, droppedPaint;
  {
    // Keeps the workers occupied until the closing brace, so both paints are still queued when one
    // of them is cancelled.
    toolkit::testing::BusyWorkerPool busy;
    wantedPaint = rasteriseDrawing({8, 8}, draw, wanted);
    droppedPaint = rasteriseDrawing({8, 8}, draw, dropped);
    dropped.cancel();
  }
  EXPECT_THROW(await(std::move(droppedPaint)), toolkit::CancelledError);
  const toolkit::Image painted = await(std::move(wantedPaint));
  // Both tasks have ended by now, so the count is final: one share for the reference, one for the
  // wanted paint, and none for the dropped one.
  EXPECT_EQ(shader->calls.load(), 2 * callsPerPaint);
  EXPECT_EQ(painted.straightBytes(), reference.straightBytes());
  EXPECT_EQ(argbAt(painted, 4, 4), 0xFFFFFFFFu);
  // The reference, the wanted and the dropped paint were all recorded; the dropped one was
  // cancelled only after its recording. The paint started below with the cancelled token leaves
  // the number at 3.
  EXPECT_EQ(recorded, 3);
  EXPECT_THROW(await(rasteriseDrawing({8, 8}, draw, dropped)), toolkit::CancelledError);
  EXPECT_EQ(recorded, 3);
}

// A decode of a build's own reads its token when a worker picks it up: one cancelled while it
// waits behind a busy pool gives up, one still wanted decodes the picture as before.
TEST(ShowcaseAtlasApps, ADecodeCancelledWhileItWaitsForAWorkerGivesUp) {
  // A decode left over from being asked for ahead would be handed to one of the two below, which
  // would then not have to wait for a worker. The picture also serves as the reference.
  const toolkit::Image plain = await(showcaseDecodeAsset(kShowcasePhoneAppsAsset));  // takes any decode ahead
  const toolkit::CancellationToken wanted, dropped;
  QCoro::Task<toolkit::Image> wantedDecode, droppedDecode;
  {
    toolkit::testing::BusyWorkerPool busy;
    wantedDecode = showcaseDecodeAsset(kShowcasePhoneAppsAsset, wanted);
    droppedDecode = showcaseDecodeAsset(kShowcasePhoneAppsAsset, dropped);
    // Cancelled inside the block, before a worker can have picked the decode up.
    dropped.cancel();
  }
  EXPECT_THROW(await(std::move(droppedDecode)), toolkit::CancelledError);
  const toolkit::Image decoded = await(std::move(wantedDecode));
  ASSERT_GT(plain.width(), 0);
  EXPECT_EQ(decoded.straightBytes(), plain.straightBytes());
}

// The screen builder gives up with CancelledError once its token is cancelled: at once,
// waiting for no worker, when it was cancelled before it started; and when it is cancelled
// while its pictures or paints wait behind a busy pool.
TEST_F(ShowcaseScreenBuild, ACancelledBuildGivesUp) {
  // One builder serves both builds; the token goes with each call, so cancelling one build does
  // not touch the other.
  const ShowcaseSceneDriver::ScreenBuilder builder = showcaseScreenBuilder(container_);
  const toolkit::CancellationToken before, meanwhile;
  before.cancel();
  QCoro::Task<ShowcaseScreenImages> early, late;
  {
    toolkit::testing::BusyWorkerPool busy;
    early = builder(entry("phone_island"), solidImage(64, 64, 0xFFFF0000), {}, before);
    // Checked while the pool is still busy: the task could only have ended by now if it needed no
    // worker.
    EXPECT_TRUE(early.isReady());
    late = builder(entry("phone_island"), solidImage(64, 64, 0xFFFF0000), {}, meanwhile);
    // Shows that the build is really suspended, so that the cancellation below reaches it midway
    // and not after its end.
    EXPECT_FALSE(late.isReady());
    meanwhile.cancel();
  }
  // The cancelled build did not throw from the builder call; its error is kept in the task and
  // comes out here.
  EXPECT_THROW(await(std::move(early)), toolkit::CancelledError);
  EXPECT_THROW(await(std::move(late)), toolkit::CancelledError);
}

// ---- registry, leases and icons

TEST(ShowcaseLiveSceneRegistry, ANewerViewportSurvivesTheOlderOnesEnd) {
  auto& registry = ShowcaseLiveSceneRegistry::instance();
  // Made-up addresses that serve only to be told apart. No viewport exists at them, so nothing
  // reached from `set` or `clear` may dereference them.
  auto* older = reinterpret_cast<ShowcaseViewport*>(0x10);
  auto* newer = reinterpret_cast<ShowcaseViewport*>(0x20);
  registry.set(older);
  registry.set(newer);
  // The older viewport ends after the newer one has registered, and its late call must leave the
  // newer one in place.
  registry.clear(older);
  EXPECT_EQ(registry.viewport(), newer);
  // Also leaves the registry, which the whole process shares, empty for the tests that follow.
  registry.clear(newer);
  EXPECT_EQ(registry.viewport(), nullptr);
}

class ShowcaseSceneAccess : public ::testing::Test {
 protected:
  ShowcaseSceneAccess() {
    container_.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::dark); });
    // Watches the state behind it, so that a later `setCatalog` also reaches a lease that is
    // already waiting.
    container_.overrideWith(showcaseSceneCatalogProvider, [this](toolkit::Ref& ref) { return ref.watch(catalog_); });
    container_.overrideWith(showcaseAssetFetchProvider, [this](toolkit::Ref&) { return fetcher_; });
    container_.overrideWith(showcaseIconRenderProvider, [this](toolkit::Ref&) -> ShowcaseIconRender {
      return [this](EditorDocumentState, AppIconVariant, int side) -> QCoro::Task<toolkit::Image> {
        // Counted before the failure below, so a failed render is included. As this is a
        // coroutine, the error comes out when the render is awaited.
        ++renders_;
        lastSide_ = side;
        if (renderFails_) throw std::runtime_error("flatten failed");
        co_return solidImage(side, side, renderColor_);
      };
    });
    container_.overrideWith(showcaseOwnIconLoadProvider, [this](toolkit::Ref&) -> ShowcaseOwnIconLoad {
      return [this](std::string path, int side) -> QCoro::Task<std::optional<toolkit::Image>> {
        loadedPaths_.push_back(path);
        // One path alone loads, as a green picture; any other is reported as missing. The rendered
        // icon is red by default, so a single pixel tells which source was used.
        if (path != "/icons/here.png") co_return std::nullopt;
        co_return solidImage(side, side, 0xFF00FF00);
      };
    });
    ShowcaseAssetFetcher fetch;
    // The closure holds its own reference to `fetchHeld_`, so each living copy of the fetch
    // function shows in that pointer's use count.
    fetch.fetch = [held = fetchHeld_](std::string) -> QCoro::Task<ShowcaseAssetResult> {
      co_return ShowcaseAssetNotFound{};
    };
    fetcher_ = fetch;
    setCatalog(toolkit::AsyncValue<ShowcaseAssetCatalog>::data(sceneAccessCatalog()));
    // The registry outlives a single test; emptying it makes leases take the headless path.
    ShowcaseLiveSceneRegistry::instance().set(nullptr);
    previousThreshold_ = toolkit::Logger::threshold();
    toolkit::Logger::setThreshold(toolkit::LogLevel::fine);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines_.push_back(line); });
  }
  // The sink captures this fixture, so it has to go before the recorded lines are destroyed.
  ~ShowcaseSceneAccess() override {
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(previousThreshold_);
  }
  void setCatalog(toolkit::AsyncValue<ShowcaseAssetCatalog> v) { container_.notifier(catalog_).setState(std::move(v)); }
  // Sets a whole new timeline, which puts all its other settings back to their defaults; `nullopt`
  // means the showcase has no icon of its own.
  void setIconImage(std::optional<std::string> path) {
    ShowcaseTimeline t;
    t.settings.iconImage = std::move(path);
    container_.notifier(appIconStudioProvider).setShowcase(t);
  }
  // Despite its name, `prefix` may stand anywhere in the line.
  bool logged(const std::string& prefix) const {
    for (const auto& line : lines_)
      if (line.find(prefix) != std::string::npos) return true;
    return false;
  }

  toolkit::ProviderContainer container_;
  const toolkit::StateProvider<toolkit::AsyncValue<ShowcaseAssetCatalog>> catalog_{
      toolkit::AsyncValue<ShowcaseAssetCatalog>::loading(), "testCatalog"};
  ShowcaseAssetFetcher fetcher_;  // read once, when the first reader asks
  std::shared_ptr<int> fetchHeld_ = std::make_shared<int>(0);  // held by the fetch function
  int renders_ = 0;
  int lastSide_ = 0;
  bool renderFails_ = false;
  std::uint32_t renderColor_ = 0xFFFF0000;
  std::vector<std::string> loadedPaths_;
  std::vector<std::string> lines_;
  toolkit::LogLevel previousThreshold_ = toolkit::LogLevel::info;
};

TEST_F(ShowcaseSceneAccess, WithoutAViewportTheLeaseOwnsAHeadlessDriver) {
  std::optional<ShowcaseSceneLease> lease = await(showcaseSceneLease(container_));
  ASSERT_TRUE(lease);
  ASSERT_TRUE(lease->driver);
  // The driver already has its icon when the lease is handed out, so the caller need not wait for
  // it.
  EXPECT_TRUE(lease->driver->hasIcon());
  EXPECT_EQ(lastSide_, 1024);
  EXPECT_EQ(lease->driver->catalog(), sceneAccessCatalog());
  EXPECT_FALSE(lease->driver->isDisposed());
  lease->release();
  // The lease still holds the driver after the release, which is why its state can be asked here.
  EXPECT_TRUE(lease->driver->isDisposed());
}

TEST_F(ShowcaseSceneAccess, NoCatalogOrFetchMeansNoSceneAndALogLine) {
  setCatalog(toolkit::AsyncValue<ShowcaseAssetCatalog>::failure("catalog unreadable"));
  // A failed catalog gives the caller an empty result and not an exception; the reason goes to the
  // log.
  EXPECT_FALSE(await(showcaseSceneLease(container_)));
  EXPECT_TRUE(logged("[showcase] fine: headless scene: catalog unreadable"));
}

TEST_F(ShowcaseSceneAccess, ALeaseWaitsForTheCatalogToSettle) {
  setCatalog(toolkit::AsyncValue<ShowcaseAssetCatalog>::loading());
  bool done = false;
  std::optional<ShowcaseSceneLease> lease;
  // The lambda is kept in a named variable because its coroutine reaches the captures through the
  // lambda object, which must live until the coroutine ends.
  auto waiting = [&]() -> QCoro::Task<void> {
    lease = co_await showcaseSceneLease(container_);
    done = true;
  };
  auto task = waiting();
  // The task has started and is suspended on the loading catalog; setting the data below is what
  // lets it go on.
  EXPECT_FALSE(done);
  setCatalog(toolkit::AsyncValue<ShowcaseAssetCatalog>::data(sceneAccessCatalog()));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return done; }));
  ASSERT_TRUE(lease);
  lease->release();
}

TEST_F(ShowcaseSceneAccess, AFailedIconRenderDisposesTheNewDriverBeforeTheErrorGoesOn) {
  renderFails_ = true;
  (void)container_.read(showcaseAssetFetchProvider);
  // Taken after the provider has been read, so the copies the container keeps are already counted
  // and any increase would come from the driver.
  const long before = fetchHeld_.use_count();
  EXPECT_THROW(await(showcaseSceneLease(container_)), std::runtime_error);
  // Nothing keeps the driver (and the fetch function it was given) alive.
  EXPECT_EQ(fetchHeld_.use_count(), before);
}

TEST_F(ShowcaseSceneAccess, OwnIconFirstThenTheRenderedOneWithTheMissingPathReported) {
  std::vector<std::string> missing;
  auto onMissing = [&](const std::string& p) { missing.push_back(p); };
  // No own icon: rendered.
  EXPECT_EQ(argbAt(await(renderShowcaseIcon(container_, onMissing)), 10, 10), 0xFFFF0000u);
  // Without a path of its own the showcase must not even ask the loader.
  EXPECT_TRUE(loadedPaths_.empty());
  // An own icon that loads.
  setIconImage("/icons/here.png");
  EXPECT_EQ(argbAt(await(renderShowcaseIcon(container_, onMissing)), 10, 10), 0xFF00FF00u);
  EXPECT_TRUE(missing.empty());
  // One that is gone: the callback hears its path and the rendered icon stands in.
  setIconImage("/icons/gone.png");
  // The difference shows that the missing picture costs exactly one render, the one that stands in
  // for it.
  const int rendersBefore = renders_;
  EXPECT_EQ(argbAt(await(renderShowcaseIcon(container_, onMissing)), 10, 10), 0xFFFF0000u);
  EXPECT_EQ(missing, std::vector<std::string>{"/icons/gone.png"});
  EXPECT_EQ(renders_, rendersBefore + 1);
}

TEST_F(ShowcaseSceneAccess, BackdropFromTheIconAndItsDefault) {
  renderColor_ = 0xFF2060E0;
  EXPECT_EQ(await(showcaseIconBackdrop(container_)),
            showcaseBackdropFromIcon(solidImage(128, 128, 0xFF2060E0).straightBytes()));
  // The backdrop needs only the colours, so it asks for an icon of 128 px and not the 1024 px of
  // the device screens.
  EXPECT_EQ(lastSide_, 128);
  // Without a visible pixel there is no colour to draw from, so the default is the answer.
  renderColor_ = 0x00000000;  // fully transparent
  EXPECT_EQ(await(showcaseIconBackdrop(container_)), 0xFFE8E4DCu);
  renderFails_ = true;
  // A failed render gives the same default instead of an exception, and only the log line tells
  // the two cases apart.
  EXPECT_EQ(await(showcaseIconBackdrop(container_)), 0xFFE8E4DCu);
  EXPECT_TRUE(logged("[showcase] fine: backdrop from icon: flatten failed"));
}

}  // namespace
}  // namespace kestrune
