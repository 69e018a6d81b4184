/*
 * Turns a showcase entry and a look into two images: the device's home screen and the app icon cut
 * to the device's outline. buildShowcaseScreen drives the work: it settles the pixel size, decodes
 * an atlas of neighbour apps when the look needs one, builds a painter from it and rasterises
 * twice. Decoding runs on a worker and can be started early, in which case the later request takes
 * the pending result out of a shared map. The asset bundle and that map are process-wide state,
 * and replacing the bundle empties the map. Cancellation tokens are checked before the costly
 * steps.
 */
#include "app/ui/showcase/showcase_screen_texture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "app/core/asset_bundle.h"
#include "app/core/constants/appicon_home_screen_slots.h"
#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/imaging/image_decoding.h"
#include "app/services/showcase/showcase_decoys.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/async/worker.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

// The phone atlas is drawn at this width when its colourful decoys are shown.
constexpr int kPhoneAtlasScreenWidth = 1728;
// Width and height in pixels of the separate icon image, whatever the size of the source icon or
// the device.
constexpr int kIconTextureSide = 1024;
// Pixels trimmed from each side of a phone atlas cell, so the cut stays clear of the line shared
// with the next cell.
constexpr double kPhoneAtlasInset = 3;

// A value outside the two named cases falls through to the full screen, so there is a result on
// every path.
AppIconHomeScreenLayer painterLayer(ShowcaseScreenLayer layer) {
  switch (layer) {
    case ShowcaseScreenLayer::wallpaper:
      return AppIconHomeScreenLayer::wallpaper;
    case ShowcaseScreenLayer::content:
      return AppIconHomeScreenLayer::content;
    case ShowcaseScreenLayer::all:
      break;
  }
  return AppIconHomeScreenLayer::all;
}

// The laptop is matched by its entry id before the device kind is looked at; other devices that
// are not phones have no atlas. Decoy style and layer are left to showcaseAtlasAssetFor, because
// buildShowcaseScreen also needs the bare path to choose its width.
std::optional<std::string> atlasPathFor(const ShowcaseCatalogEntry& entry, const AppIconDeviceScene& scene) {
  if (entry.id == "macbook_pro") return std::string(kShowcaseLaptopDockAsset);
  if (scene.device == AppIconDeviceKind::iphone) return std::string(kShowcasePhoneAppsAsset);
  return std::nullopt;
}

}  // namespace

// The order is the data: a name's index is its cell in a six-column atlas. "Messages" at 3 is row
// 0, column 3, and "Photos" at 6 starts row 1. Inserting or removing a name shifts every later
// label onto another picture.
const std::vector<std::string>& showcaseLaptopDockNames() {
  static const std::vector<std::string> names{
      "Finder", "Apps",      "Safari", "Messages", "Mail",        "Maps",       "Photos",
      "FaceTime", "Phone",   "Calendar", "Contacts", "Reminders", "Notes",      "TV",
      "Music",  "Games",     "App Store", "iPhone Mirroring", "System Settings", "Downloads", "Trash"};
  return names;
}

// Sixteen names fill four rows of four, so "Settings" at 15 is row 3, column 3. The dock cells
// follow directly, and showcaseHomeScreenPainter starts them at a literal 16, which has to change
// along with the length of this list.
const std::vector<std::string>& showcasePhoneGridNames() {
  static const std::vector<std::string> names{"FaceTime", "Calendar", "Photos", "Camera", "Mail",      "Notes",
                                              "Reminders", "Clock",   "News",   "TV",     "Games",     "App Store",
                                              "Maps",     "Health",   "Wallet", "Settings"};
  return names;
}

const std::vector<std::string>& showcasePhoneDockNames() {
  static const std::vector<std::string> names{"Phone", "Safari", "Messages", "Music"};
  return names;
}

// Built on the first call and shared afterwards: callers get the same object, not a copy.
FillStylePtr showcaseDefaultWallpaperFill() {
  static const FillStylePtr fill = std::make_shared<GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFF2A3040), 0.0}, {Color::fromArgb(0xFF151821), 1.0}},
      std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5);
  return fill;
}

// A width of 0.1 m gives 1846 px, while 0.3 m would give 5538 and is held at 4096. Clamping
// happens on the double, before the cast, so a huge width cannot overflow the int.
int showcaseScreenTextureWidth(std::optional<double> widthMetres) {
  if (!widthMetres || !std::isfinite(*widthMetres) || *widthMetres <= 0) return 1200;
  const double px = std::round(*widthMetres * 1200 / 0.065);
  return int(std::clamp(px, 1200.0, 4096.0));
}

// Theme and checker backdrops, and an image backdrop that has no image, are replaced by the
// default gradient; others pass through unchanged. The checker colours are still copied so the
// result carries the caller's values.
ResolvedAppIconBackdrop showcaseWallpaperFor(const ResolvedAppIconBackdrop& backdrop) {
  const bool bare = backdrop.kind == AppIconBackdropKind::theme || backdrop.kind == AppIconBackdropKind::checker ||
                    (backdrop.kind == AppIconBackdropKind::image && !backdrop.image);
  if (!bare) return backdrop;
  ResolvedAppIconBackdrop r;
  r.kind = AppIconBackdropKind::fill;
  r.fill = showcaseDefaultWallpaperFill();
  r.image.reset();
  r.themeColor = toolkit::Color(0xFF151821);
  r.checkerBaseColor = backdrop.checkerBaseColor;
  r.checkerAlternateColor = backdrop.checkerAlternateColor;
  return r;
}

// An image wins over the look's fill, and the look's fill wins over the backdrop. With an image
// the fill is still set, to the look's own or the default, so the result has one in either case.
// Only when the look offers neither does the studio backdrop decide.
ResolvedAppIconBackdrop showcaseWallpaperForLook(const ShowcaseScreenLook& look, const ResolvedAppIconBackdrop& backdrop,
                                                 const std::optional<toolkit::Image>& image) {
  if (!look.wallpaperFill && !image) return showcaseWallpaperFor(backdrop);
  ResolvedAppIconBackdrop r;
  r.kind = image ? AppIconBackdropKind::image : AppIconBackdropKind::fill;
  r.fill = look.wallpaperFill ? look.wallpaperFill : showcaseDefaultWallpaperFill();
  r.image = image;
  r.themeColor = toolkit::Color(0xFF151821);
  r.checkerBaseColor = backdrop.checkerBaseColor;
  r.checkerAlternateColor = backdrop.checkerAlternateColor;
  return r;
}

// Cells are counted row by row from the top left. With an atlas 1024 wide, 4 columns, start 16 and
// inset 3, the second name is cell 17: column 1, row 4, a 256 px square at (256, 1024), shrunk to
// 250 px at (259, 1027). The atlas height is not consulted, so names and start must fit the
// picture.
std::vector<HomeScreenApp> atlasApps(const toolkit::Image& atlas, const std::vector<std::string>& names, int columns,
                                      int start, double inset) {
  std::vector<HomeScreenApp> apps;
  // Guards the divisions below; without columns the list is empty.
  if (columns <= 0) return apps;
  const double s = double(atlas.width()) / columns;
  // One fully transparent plate serves all the apps, so no colour is added behind the cut picture.
  const AppPlatePtr clear = std::make_shared<SolidPlate>(toolkit::Color(0x00000000));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int k = int(i) + start;
    const int column = k % columns;
    const int row = k / columns;
    HomeScreenApp app;
    app.name = names[i];
    app.plate = clear;
    app.image = atlas;
    app.imageSource = toolkit::Rect::fromLTWH(column * s, row * s, s, s).deflate(inset);
    apps.push_back(std::move(app));
  }
  return apps;
}

// Without an atlas both lists stay unset, and showcaseDecoyAppsWith gets only the look's own decoy
// images. With one, the laptop fills just its dock, while any other entry fills grid and dock from
// the same picture.
AppIconHomeScreenPainter showcaseHomeScreenPainter(const ShowcaseCatalogEntry& entry, const toolkit::Image& icon,
                                                   const std::string& appName, const ShowcaseScreenLook& look,
                                                   const std::optional<toolkit::Image>& atlas,
                                                   const ResolvedAppIconBackdrop& backdrop) {
  const AppIconDeviceScene scene = showcaseSceneOf(entry, look.placement);
  std::optional<std::vector<HomeScreenApp>> dock;
  std::optional<std::vector<HomeScreenApp>> grid;
  if (atlas) {
    if (entry.id == "macbook_pro") {
      dock = atlasApps(*atlas, showcaseLaptopDockNames(), 6);
    } else {
      grid = atlasApps(*atlas, showcasePhoneGridNames(), 4, 0, kPhoneAtlasInset);
      const auto& all = showcasePhoneDockNames();
      // One less than the scene's dock count, at most the four names there are. A count of 4 gives
      // Phone, Safari and Messages. The floor at 0 comes before the conversion to an unsigned
      // type, where -1 would wrap to a huge number and select all four.
      const std::size_t count = std::clamp<std::size_t>(std::size_t(std::max(scene.dockCount - 1, 0)), 0, all.size());
      dock = atlasApps(*atlas, std::vector<std::string>(all.begin(), all.begin() + long(count)), 4, 16,
                        kPhoneAtlasInset);
    }
  }
  const HomeScreenAppSetPtr apps = std::make_shared<const HomeScreenAppSet>(
      showcaseDecoyAppsWith(look.decoyStyle, scene, look.decoyImages, dock, grid));
  // An unset slot compares unequal to both places, so both flags below are then false.
  const std::optional<ShowcaseIconSlot> slot = look.iconLayerSlot;
  return AppIconHomeScreenPainter(appName, apps, icon.isNull() ? std::nullopt : std::optional<toolkit::Image>(icon),
                                  painterLayer(look.layer), slot == ShowcaseIconSlot::dock,
                                  slot == ShowcaseIconSlot::grid, scene, backdrop);
}

// Size, callback and token are taken by value because the coroutine can outlive the caller's
// expressions while it is suspended.
QCoro::Task<toolkit::Image> rasteriseDrawing(toolkit::Size size, std::function<void(toolkit::Canvas&)> draw,
                                             toolkit::CancellationToken cancel) {
  const int width = int(std::lround(size.width));
  const int height = int(std::lround(size.height));
  cancel.throwIfCancelled();
  // Declared outside the block so that the recorder and canvas are gone before the coroutine
  // suspends and only the finished recording remains.
  toolkit::Picture picture;
  {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, size.width, size.height));
    draw(canvas);
    picture = recorder.endRecording();
  }
  QCoro::Task<toolkit::Image> rasterising = picture.toImage(width, height, std::move(cancel));
  toolkit::Image image = co_await std::move(rasterising);
  // Lets go of the recording as soon as the pixels exist.
  picture = toolkit::Picture();
  co_return image;
}

namespace {

// Returns a reference so that setShowcaseAssetBundle can replace the pointer in place; null stands
// for the application's bundle.
std::shared_ptr<const AssetBundle>& showcaseAssetBundleSlot() {
  static std::shared_ptr<const AssetBundle> bundle;
  return bundle;
}

std::shared_ptr<const AssetBundle> showcaseAssetBundle() {
  const std::shared_ptr<const AssetBundle>& set = showcaseAssetBundleSlot();
  return set ? set : rootAssetBundle();
}

// Bundled pictures decoding ahead of the build that will ask for them, by key. The build
// takes its picture out, so a picture is held no longer than by a decode of its own.
std::map<std::string, toolkit::SharedFuture<toolkit::Image>>& showcasePicturesAhead() {
  // There is no lock here, so starting, taking and clearing must all happen on one thread.
  static std::map<std::string, toolkit::SharedFuture<toolkit::Image>> ahead;
  return ahead;
}

QCoro::Task<toolkit::Image> decodeShowcaseAssetNow(std::string key, std::optional<toolkit::CancellationToken> cancel) {
  // Read and decoded on a worker: the phone's app atlas is a large picture, and while it
  // decodes the UI thread goes on taking the engine's replies for the scene being loaded.
  // A decode whose build gave up while it waited for a worker reads nothing.
  QCoro::Task<FirstFrameSrgb> decoding = toolkit::runOnWorker(
      "showcase asset decode", [bundle = showcaseAssetBundle(), key = std::move(key), cancel = std::move(cancel)] {
        // The closure holds its own reference to the bundle, chosen before the work was queued, so
        // a bundle replaced meanwhile neither changes nor destroys what this decode reads.
        if (cancel) cancel->throwIfCancelled();
        const std::string text = bundle->loadString(key);
        return decodeFirstFrameSrgb(std::vector<std::uint8_t>(text.begin(), text.end()));
      });
  FirstFrameSrgb decoded = co_await std::move(decoding);
  // The worker delivers only the decoded frame; the toolkit image is made from it in this second
  // step, after the worker is done.
  QCoro::Task<toolkit::Image> finishing = finishSrgbDecode(std::move(decoded));
  co_return co_await std::move(finishing);
}

}  // namespace

// A repeated call for a waiting key does nothing. The decode gets no token, since it belongs to no
// build yet and so none can cancel it.
void showcaseDecodeAssetAhead(const std::string& key) {
  auto& ahead = showcasePicturesAhead();
  if (ahead.count(key)) return;
  ahead.emplace(key, toolkit::SharedFuture<toolkit::Image>::start(decodeShowcaseAssetNow(key, std::nullopt)));
}

QCoro::Task<toolkit::Image> showcaseDecodeAsset(std::string key, std::optional<toolkit::CancellationToken> cancel) {
  auto& ahead = showcasePicturesAhead();
  if (auto it = ahead.find(key); it != ahead.end()) {
    // The future is moved out and its entry erased before the first suspension. No iterator is
    // held across the wait, and a second request for the key meanwhile starts its own decode. The
    // caller's token is not consulted on this path.
    const toolkit::SharedFuture<toolkit::Image> pending = std::move(it->second);
    ahead.erase(it);
    QCoro::Task<toolkit::Image> taking = pending.get();
    co_return co_await std::move(taking);
  }
  QCoro::Task<toolkit::Image> decoding = decodeShowcaseAssetNow(std::move(key), std::move(cancel));
  co_return co_await std::move(decoding);
}

QCoro::Task<std::optional<toolkit::Image>> showcaseDecodeAssetOrNone(std::string key, toolkit::CancellationToken cancel,
                                                                     std::string standIn) {
  std::string failure;
  try {
    QCoro::Task<toolkit::Image> decoding = showcaseDecodeAsset(key, cancel);
    toolkit::Image image = co_await std::move(decoding);
    co_return image;
  } catch (const toolkit::CancelledError&) {
    // Must stay ahead of the catch-all, which would turn a cancelled build into a missing picture
    // and let it carry on.
    throw;
  } catch (...) {
    failure = exceptionText(std::current_exception());
  }
  // If the build was cancelled while the decode was failing, cancellation takes precedence and no
  // warning is logged.
  cancel.throwIfCancelled();
  static const Log log("showcase");
  log.warning("[showcase] the bundled picture " + key + " could not be read (" + failure + ") - the screen shows " +
              standIn + " in its place");
  co_return std::nullopt;
}

void setShowcaseAssetBundle(std::shared_ptr<const AssetBundle> bundle) {
  showcaseAssetBundleSlot() = std::move(bundle);
  // Pictures started from the previous bundle are dropped, so the next request reads from the new
  // one.
  showcasePicturesAhead().clear();
}

// Only colourful decoys come from an atlas, and a wallpaper-only layer shows no apps, so the
// decode is skipped in both other cases.
std::optional<std::string> showcaseAtlasAssetFor(const ShowcaseCatalogEntry& entry, const ShowcaseScreenLook& look) {
  const std::optional<std::string> atlasPath = atlasPathFor(entry, showcaseSceneOf(entry, look.placement));
  if (!atlasPath || look.decoyStyle != ShowcaseDecoyStyle::colourful || look.layer == ShowcaseScreenLayer::wallpaper) {
    return std::nullopt;
  }
  return atlasPath;
}

QCoro::Task<ShowcaseScreenImages> buildShowcaseScreen(ShowcaseCatalogEntry entry, toolkit::Image icon,
                                                      std::string appName, ShowcaseScreenLook look,
                                                      ResolvedAppIconBackdrop backdrop,
                                                      toolkit::CancellationToken cancel) {
  const AppIconDeviceScene scene = showcaseSceneOf(entry, look.placement);
  // Height over width, the inverse of the scene's screenAspect. A screen of 0.07 by 0.15 gives
  // about 2.143, so a width of 1728 becomes a height of 3703. With no usable measure the texture
  // is square.
  double aspect = 1;
  if (entry.screen && entry.screen->width > 0 && entry.screen->height > 0) {
    aspect = entry.screen->height / entry.screen->width;
  } else if (scene.screenAspect > 0) {
    aspect = 1 / scene.screenAspect;
  }
  const std::optional<std::string> atlasPath = atlasPathFor(entry, scene);
  const bool colourful = look.decoyStyle == ShowcaseDecoyStyle::colourful;
  const bool phoneAtlas = atlasPath && *atlasPath == kShowcasePhoneAppsAsset;
  // The width follows device and decoy style but not the layer, so the wallpaper and content
  // layers of one phone come out the same size and line up, even though the wallpaper build loads
  // no atlas.
  const int width = phoneAtlas && colourful
                        ? kPhoneAtlasScreenWidth
                        : showcaseScreenTextureWidth(entry.screen ? std::optional<double>(entry.screen->width)
                                                                  : std::nullopt);
  const int height = int(std::lround(aspect * width));

  ShowcaseScreenImages out;
  {
    // The atlas lives only for this paint; leaving the block releases it, also on failure.
    std::optional<toolkit::Image> atlas;
    if (const std::optional<std::string> atlasKey = showcaseAtlasAssetFor(entry, look)) {
      cancel.throwIfCancelled();
      QCoro::Task<std::optional<toolkit::Image>> decoding =
          showcaseDecodeAssetOrNone(*atlasKey, cancel, "neighbour apps of the decoy set alone");
      atlas = co_await std::move(decoding);
    }
    const AppIconHomeScreenPainter painter = showcaseHomeScreenPainter(entry, icon, appName, look, atlas, backdrop);
    // The painter's apps carry the atlas themselves by now, so the local handle is no longer
    // needed.
    atlas.reset();
    const toolkit::Size size{double(width), double(height)};
    QCoro::Task<toolkit::Image> painting =
        rasteriseDrawing(size, [painter, size](toolkit::Canvas& c) { painter.paint(c, size); }, cancel);
    out.screen = co_await std::move(painting);
  }

  const double side = kIconTextureSide;
  // The outline is derived from the same box the icon is drawn into, so clip and picture coincide.
  const toolkit::Rect box = appIconArtworkBox(scene, toolkit::Rect::fromLTWH(0, 0, side, side));
  const toolkit::Path outline = scene.iconPath(box);
  QCoro::Task<toolkit::Image> cutting = rasteriseDrawing({side, side}, [icon, box, outline](toolkit::Canvas& c) {
    // A null icon still yields an image of full size, with nothing drawn on it.
    if (icon.isNull()) return;
    c.clipPath(outline, true);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::medium;
    // The whole icon is scaled to fill the box, so one with other proportions is stretched rather
    // than cropped.
    c.drawImageRect(icon, toolkit::Rect::fromLTWH(0, 0, icon.width(), icon.height()), box, paint);
  }, cancel);
  out.icon = co_await std::move(cutting);
  co_return out;
}

}  // namespace kestrune
