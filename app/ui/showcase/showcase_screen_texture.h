#pragma once
// The home screen painted onto a device screen in the 3D scene: the wallpaper rules, the
// neighbour apps cut from the bundled atlases, the texture size that follows the physical
// screen, and the two images of one build (the whole screen and the icon alone, cut to the
// device's icon outline).
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/constants/home_screen_art.h"
#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/showcase/showcase_screen_look.h"
#include "app/ui/studio/appicon_backdrop_paint.h"
#include "app/ui/studio/appicon_home_screen_painter.h"
#include "toolkit/async/cancellation.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class AssetBundle;

inline constexpr const char* kShowcaseDefaultWallpaperAsset = "assets/appicon_showcase/macbook_pro_wallpaper.jpg";
inline constexpr const char* kShowcaseLaptopDockAsset = "assets/appicon_showcase/macbook_dock.png";
inline constexpr const char* kShowcasePhoneAppsAsset = "assets/appicon_showcase/iphone_home_apps.png";

// The labels of the atlas cells, in cell order.
const std::vector<std::string>& showcaseLaptopDockNames();  // 21 cells, 6 columns
const std::vector<std::string>& showcasePhoneGridNames();   // cells 0 to 15, 4 columns
const std::vector<std::string>& showcasePhoneDockNames();   // from cell 16

// Linear 0xFF2A3040 -> 0xFF151821, angle pi/2.
FillStylePtr showcaseDefaultWallpaperFill();

// 1200 px per 0.065 m of screen width, within 1200..4096; 1200 without a positive width.
int showcaseScreenTextureWidth(std::optional<double> widthMetres);

// A backdrop that never shows a checkerboard or a bare theme colour behind the apps.
ResolvedAppIconBackdrop showcaseWallpaperFor(const ResolvedAppIconBackdrop& backdrop);
ResolvedAppIconBackdrop showcaseWallpaperForLook(const ShowcaseScreenLook& look,
                                                 const ResolvedAppIconBackdrop& backdrop,
                                                 const std::optional<toolkit::Image>& image);

// The apps of the named cells: square cells of atlas width / columns, from cell `start`,
// each shrunk by `inset` on every side.
std::vector<HomeScreenApp> atlasApps(const toolkit::Image& atlas, const std::vector<std::string>& names,
                                      int columns, int start = 0, double inset = 0);

AppIconHomeScreenPainter showcaseHomeScreenPainter(const ShowcaseCatalogEntry& entry, const toolkit::Image& icon,
                                                   const std::string& appName, const ShowcaseScreenLook& look,
                                                   const std::optional<toolkit::Image>& atlas,
                                                   const ResolvedAppIconBackdrop& backdrop);

// Records the drawing and rasterises it at the rounded size. Fails with CancelledError, without
// recording or rasterising, once `cancel` is cancelled before the recording or before a worker
// picks the rasterisation up.
QCoro::Task<toolkit::Image> rasteriseDrawing(toolkit::Size size, std::function<void(toolkit::Canvas&)> draw,
                                             toolkit::CancellationToken cancel);

// Decodes a bundled picture ("assets/..."); throws when it is missing or unreadable. A decode
// started ahead for the key is taken instead of decoding again. A decode of its own fails with
// CancelledError, reading nothing, when `cancel` is cancelled before a worker picks it up.
QCoro::Task<toolkit::Image> showcaseDecodeAsset(std::string key,
                                                std::optional<toolkit::CancellationToken> cancel = std::nullopt);
// As showcaseDecodeAsset, but a picture that cannot be read or decoded gives none and a log
// line saying that the screen shows `standIn` in its place; a cancelled decode still fails
// with CancelledError.
QCoro::Task<std::optional<toolkit::Image>> showcaseDecodeAssetOrNone(std::string key, toolkit::CancellationToken cancel,
                                                                     std::string standIn);
// Starts decoding a bundled picture that a build will soon ask showcaseDecodeAsset for (once
// per key until that call takes it).
void showcaseDecodeAssetAhead(const std::string& key);
// The bundle the showcase's pictures are read from: the application's unless a test put
// another in its place (none puts the application's back).
void setShowcaseAssetBundle(std::shared_ptr<const AssetBundle> bundle);
// The app atlas a home screen of the device in the look draws, if any.
std::optional<std::string> showcaseAtlasAssetFor(const ShowcaseCatalogEntry& entry, const ShowcaseScreenLook& look);

// The two images of the home screen; once `cancel` is cancelled it gives up with CancelledError
// before the atlas decode and each paint starts, also while they wait for a worker.
QCoro::Task<ShowcaseScreenImages> buildShowcaseScreen(ShowcaseCatalogEntry entry, toolkit::Image icon,
                                                      std::string appName, ShowcaseScreenLook look,
                                                      ResolvedAppIconBackdrop backdrop,
                                                      toolkit::CancellationToken cancel);

}  // namespace kestrune
