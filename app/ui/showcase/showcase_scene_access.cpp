/*
 * Gives callers a showcase scene to render with, and supplies the icon, backdrop colour and device
 * screens such a scene needs. A scene request first looks for the viewport held in
 * ShowcaseLiveSceneRegistry and waits until its icon is current; without one it builds a separate
 * driver from the loaded catalog, the asset fetcher and a fresh icon. Screens are built through
 * the callback from showcaseScreenBuilder(), which that separate driver receives. Values come from
 * the provider container, and those still loading are awaited through a listener. Because the
 * container or a viewport can go away during an await, the code reads early or checks again
 * afterwards.
 */
#include "app/ui/showcase/showcase_scene_access.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/services/image/appicon_backdrop_image_cache.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/ui/showcase/showcase_screen_texture.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/completer.h"

namespace kestrune {

namespace {

const Log kShowcaseSceneAccessLog("showcase");
constexpr int kIconSide = 1024;
constexpr int kBackdropIconSide = 128;

// The value of an asynchronous provider once it has settled; its error is thrown.
template <typename T, typename P>
QCoro::Task<T> settled(toolkit::ProviderContainer& reader, const P& provider) {
  // A provider that has already settled is answered from this read without a listener. Otherwise
  // the subscription lives until the first state that is no longer loading has arrived.
  toolkit::AsyncValue<T> now = reader.read(provider);
  if (now.isLoading()) {
    toolkit::Completer<toolkit::AsyncValue<T>> done("showcase settled value");
    toolkit::Subscription sub = reader.listen(provider, [done](const toolkit::AsyncValue<T>& next) {
      if (!next.isLoading()) done.complete(next);
    });
    QCoro::Task<toolkit::AsyncValue<T>> waiting = done.future();
    now = co_await std::move(waiting);
  }
  // An error that still carries a value does not throw; the value is returned instead.
  if (now.hasError() && !now.value()) throw std::runtime_error(*now.error());
  if (!now.value()) throw std::runtime_error("no value");
  co_return *now.value();
}

// The asset fetch once it is ready (the catalog, and so the asset store, has loaded).
QCoro::Task<ShowcaseAssetFetcher> readyFetch(toolkit::ProviderContainer& reader) {
  ShowcaseAssetFetcher now = reader.read(showcaseAssetFetchProvider);
  // Unlike settled(), this has no error path: it keeps waiting until a ready fetcher is published.
  if (!now.ready()) {
    toolkit::Completer<ShowcaseAssetFetcher> done("showcase asset fetch");
    toolkit::Subscription sub = reader.listen(showcaseAssetFetchProvider, [done](const ShowcaseAssetFetcher& next) {
      if (next.ready()) done.complete(next);
    });
    QCoro::Task<ShowcaseAssetFetcher> waiting = done.future();
    now = co_await std::move(waiting);
  }
  co_return now;
}

// The showcase's own icon picture, when its settings name one.
std::optional<std::string> ownIconPath(toolkit::ProviderContainer& reader) {
  const std::optional<ShowcaseTimeline> timeline = reader.read(appIconStudioProvider).showcase;
  if (!timeline) return std::nullopt;
  const std::optional<std::string>& path = timeline->settings.iconImage;
  // An empty path counts as no picture, the same as a missing one.
  if (!path || path->empty()) return std::nullopt;
  return path;
}

QCoro::Task<toolkit::Image> renderDocumentIcon(toolkit::ProviderContainer& reader, int side) {
  const ShowcaseIconRender render = reader.read(showcaseIconRenderProvider);
  if (!render) throw std::runtime_error("no app icon renderer");
  // Document and variant are both read before the await, so the icon is rendered from one state
  // even if the user edits meanwhile.
  EditorDocumentState document = reader.read(editorDocumentProvider);
  const AppIconVariant variant = reader.read(appIconStudioProvider).activeVariant;
  QCoro::Task<toolkit::Image> rendering = render(std::move(document), variant, side);
  co_return co_await std::move(rendering);
}

}  // namespace

ShowcaseLiveSceneRegistry& ShowcaseLiveSceneRegistry::instance() {
  // Allocated once and never deleted, so it remains usable by objects that are destroyed late
  // during program exit.
  static ShowcaseLiveSceneRegistry* registry = new ShowcaseLiveSceneRegistry();
  return *registry;
}

void ShowcaseLiveSceneRegistry::set(ShowcaseViewport* viewport) {
  if (viewport_ == viewport) return;
  viewport_ = viewport;
  changed();
}

void ShowcaseLiveSceneRegistry::clear(ShowcaseViewport* viewport) {
  // Only the registered viewport can clear itself. If B has replaced A, a late clear(A) must not
  // remove B.
  if (viewport_ != viewport || !viewport) return;
  viewport_ = nullptr;
  changed();
}

int ShowcaseLiveSceneRegistry::addListener(std::function<void()> listener) {
  // Ids only count up, so a removed listener's id is not handed to a later one.
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ShowcaseLiveSceneRegistry::removeListener(int id) { listeners_.erase(id); }

void ShowcaseLiveSceneRegistry::changed() {
  // A copy: a listener may add or remove listeners.
  const std::map<int, std::function<void()>> listeners = listeners_;
  // The lookup in the live map skips listeners removed by an earlier one in this pass; listeners
  // added during the pass are first called on the next change.
  for (const auto& [id, listener] : listeners)
    if (listeners_.count(id) && listener) listener();
}

QCoro::Task<ShowcaseAssetCatalog> showcaseCatalogWhenLoaded(toolkit::ProviderContainer& reader) {
  QCoro::Task<ShowcaseAssetCatalog> waiting = settled<ShowcaseAssetCatalog>(reader, showcaseSceneCatalogProvider);
  ShowcaseAssetCatalog catalog = co_await std::move(waiting);
  co_return catalog;
}

// The lease pairs a driver with a closing callback that differs by source: a live scene is shared,
// so the callback makes the viewport present its current state again, while a separate driver is
// disposed. The result is empty when the catalog or fetcher cannot be had, but a failed icon
// render is thrown.
QCoro::Task<std::optional<ShowcaseSceneLease>> showcaseSceneLease(toolkit::ProviderContainer& reader) {
  // The live scene once it shows the current icon: a render right after a project opened or the
  // icon was edited would otherwise show the icon before (or none, on a new driver). A viewport
  // that goes or is replaced while its icon renders is looked up again.
  for (;;) {
    ShowcaseViewport* live = ShowcaseLiveSceneRegistry::instance().viewport();
    if (!live || !live->sceneDriver()) break;
    // Becomes null if the viewport is deleted during the await, which the raw pointer could not
    // show.
    QPointer<ShowcaseViewport> viewport(live);
    try {
      QCoro::Task<void> settling = live->iconSettled();
      co_await std::move(settling);
    } catch (const toolkit::BrokenCompleterError&) {
      // The awaited icon was abandoned, so start over with whatever viewport is registered now, or
      // fall through to a separate driver if there is none.
      continue;
    }
    if (!viewport || viewport.data() != ShowcaseLiveSceneRegistry::instance().viewport()) continue;
    if (std::shared_ptr<ShowcaseSceneDriver> driver = viewport->sceneDriver()) {
      co_return ShowcaseSceneLease{std::move(driver), [viewport] {
                                     if (viewport) viewport->presentCurrent();
                                   }};
    }
  }
  ShowcaseAssetCatalog catalog;
  ShowcaseAssetFetcher fetch;
  try {
    QCoro::Task<ShowcaseAssetCatalog> catalogWait = settled<ShowcaseAssetCatalog>(reader, showcaseSceneCatalogProvider);
    catalog = co_await std::move(catalogWait);
    QCoro::Task<ShowcaseAssetFetcher> fetchWait = readyFetch(reader);
    fetch = co_await std::move(fetchWait);
  } catch (...) {
    kShowcaseSceneAccessLog.debug("[showcase] headless scene: " + exceptionText(std::current_exception()));
    co_return std::nullopt;
  }
  ShowcaseSceneDriver::SkyFetch sky = reader.read(showcaseSkyFetchProvider);
  // From here on this function owns the driver and must dispose it on every path that does not
  // return it in a lease.
  auto driver = std::make_shared<ShowcaseSceneDriver>(showcaseScreenBuilder(reader), std::move(catalog),
                                                      std::move(fetch.fetch), std::move(sky),
                                                      ShowcaseRenderer::instance());
  // The callable has been moved into the driver; dropping the rest keeps this function from
  // holding on to it while the icon renders.
  fetch = ShowcaseAssetFetcher();
  std::exception_ptr failure;
  try {
    QCoro::Task<toolkit::Image> rendering = renderShowcaseIcon(reader);
    toolkit::Image icon = co_await std::move(rendering);
    driver->setIcon(icon);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The new driver is nobody else's: it goes before the error does.
    driver->dispose();
    driver.reset();
    std::rethrow_exception(failure);
  }
  co_return ShowcaseSceneLease{driver, [driver] { driver->dispose(); }};
}

// The picture named in the showcase settings wins. If it cannot be loaded, or no loader is
// available, onMissing is told its path and the document's icon is rendered instead. Exceptions
// from the loader or the renderer reach the caller.
QCoro::Task<toolkit::Image> renderShowcaseIcon(toolkit::ProviderContainer& reader,
                                               std::function<void(const std::string&)> onMissing) {
  if (const std::optional<std::string> path = ownIconPath(reader)) {
    const ShowcaseOwnIconLoad load = reader.read(showcaseOwnIconLoadProvider);
    std::optional<toolkit::Image> own;
    if (load) {
      QCoro::Task<std::optional<toolkit::Image>> loading = load(*path, kIconSide);
      own = co_await std::move(loading);
    }
    if (own && !own->isNull()) co_return *own;
    if (onMissing) onMissing(*path);
  }
  QCoro::Task<toolkit::Image> rendering = renderDocumentIcon(reader, kIconSide);
  co_return co_await std::move(rendering);
}

// Works from the document's icon, not from the showcase's own picture, and at a small size since
// only a colour value is derived from the pixels. A failed render or an empty result gives the
// default colour rather than an error.
QCoro::Task<std::uint32_t> showcaseIconBackdrop(toolkit::ProviderContainer& reader) {
  try {
    std::vector<std::uint8_t> pixels;
    {
      // The scope releases the image once its bytes have been copied out.
      QCoro::Task<toolkit::Image> rendering = renderDocumentIcon(reader, kBackdropIconSide);
      toolkit::Image icon = co_await std::move(rendering);
      pixels = icon.straightBytes();
    }
    if (pixels.empty()) co_return kShowcaseDefaultIconBackdrop;
    co_return showcaseBackdropFromIcon(pixels);
  } catch (...) {
    kShowcaseSceneAccessLog.debug("[showcase] backdrop from icon: " + exceptionText(std::current_exception()));
    co_return kShowcaseDefaultIconBackdrop;
  }
}

namespace {

// Whether a home screen of the device shows the bundled default wallpaper picture: the
// devices that have one, when the look brings no picture or fill of its own.
bool showsDefaultWallpaperPicture(const ShowcaseCatalogEntry& entry, const ShowcaseScreenLook& look,
                                  bool ownPicture) {
  // An entry without a scene can then match by its id alone.
  const std::string scene = entry.scene.value_or("");
  return (entry.id == "macbook_pro" || scene == "iphone" || scene == "duo" || scene == "duo_outer" ||
          scene == "android") &&
         !ownPicture && !look.wallpaperFill;
}

QCoro::Task<ShowcaseScreenImages> buildScreenWith(toolkit::ProviderContainer* reader, ShowcaseCatalogEntry entry,
                                                  toolkit::Image icon, ShowcaseScreenLook look,
                                                  toolkit::CancellationToken cancel) {
  // Everything read from the container is read before the first await: the container may be
  // gone by the time a decode or a load resumes this build.
  const KestrunePalette palette = reader->read(kestrunePaletteProvider);
  const AppIconStudioState studio = reader->read(appIconStudioProvider);
  const std::string checkerPresetId = reader->read(appPreferencesProvider).checkerPresetId;
  std::string appName = studio.brief.name();
  // Takes unsigned char because std::isspace is undefined for negative values, which bytes of
  // non-ASCII names can be where char is signed.
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  appName.erase(appName.begin(), std::find_if(appName.begin(), appName.end(), notSpace));
  // The reverse search's base() lies just past the last non-space character, so "  Ab " ends as
  // "Ab" and a blank name becomes empty, to be replaced further down.
  appName.erase(std::find_if(appName.rbegin(), appName.rend(), notSpace).base(), appName.end());

  std::optional<toolkit::Image> wallpaper;
  cancel.throwIfCancelled();
  if (look.wallpaperImage && !look.wallpaperImage->empty()) {
    auto& cache = AppIconBackdropImageCache::instance();
    wallpaper = cache.imageFor(*look.wallpaperImage);
    // A path that has failed before is not tried again, so a broken picture does not delay every
    // build.
    if (!wallpaper && !cache.hasFailed(*look.wallpaperImage)) {
      QCoro::Task<bool> loading = cache.requestLoad(*look.wallpaperImage);
      co_await std::move(loading);
      // The cache is asked again instead of trusting the load's result; after a failed load the
      // wallpaper simply stays empty.
      wallpaper = cache.imageFor(*look.wallpaperImage);
    }
  }
  // Decided after the load, so a picture of the look's own that could not be loaded counts as none
  // and the default may take its place.
  const bool defaultPicture = showsDefaultWallpaperPicture(entry, look, wallpaper.has_value());
  // Decoded for this build only; leaving the function releases it on every path.
  std::optional<toolkit::Image> picture;
  if (defaultPicture) {
    // Without its picture the default wallpaper is the plain wallpaper of every other device.
    cancel.throwIfCancelled();
    QCoro::Task<std::optional<toolkit::Image>> decoding =
        showcaseDecodeAssetOrNone(kShowcaseDefaultWallpaperAsset, cancel, "the plain wallpaper");
    picture = co_await std::move(decoding);
  }
  const toolkit::Color theme(palette.isDark() ? 0xFF151821 : 0xFFE8E4DC);
  const ResolvedAppIconBackdrop studioBackdrop = resolveAppIconBackdrop(
      studio.backdrop, checkerPresetId, theme);
  const ResolvedAppIconBackdrop backdrop =
      showcaseWallpaperForLook(look, studioBackdrop, wallpaper ? wallpaper : picture);
  // Lets go of this function's hold on the decoded picture before the screen build is awaited.
  picture.reset();
  if (appName.empty()) appName = localized("Your App");
  // The last use of entry, icon, name and look, which is why they can be moved; the backdrop above
  // had to be resolved from look first.
  QCoro::Task<ShowcaseScreenImages> building =
      buildShowcaseScreen(std::move(entry), std::move(icon), std::move(appName), std::move(look), backdrop, cancel);
  co_return co_await std::move(building);
}

}  // namespace

ShowcaseSceneDriver::ScreenPrefetch showcaseScreenPrefetch() {
  return [](const ShowcaseCatalogEntry& entry, const ShowcaseScreenLook& look) {
    if (const std::optional<std::string> atlas = showcaseAtlasAssetFor(entry, look)) showcaseDecodeAssetAhead(*atlas);
    // Only the path is known at this point, not whether it will load. If it fails later, the
    // default wallpaper is decoded during the build without a head start.
    const bool ownPicture = look.wallpaperImage && !look.wallpaperImage->empty();
    if (showsDefaultWallpaperPicture(entry, look, ownPicture)) showcaseDecodeAssetAhead(kShowcaseDefaultWallpaperAsset);
  };
}

ShowcaseSceneDriver::ScreenBuilder showcaseScreenBuilder(toolkit::ProviderContainer& reader) {
  // The builder keeps just this pointer, so the container has to exist whenever the builder is
  // called.
  toolkit::ProviderContainer* container = &reader;
  return [container](ShowcaseCatalogEntry entry, toolkit::Image icon, ShowcaseScreenLook look,
                     toolkit::CancellationToken cancel) {
    // The arguments are passed by value into the coroutine, so a suspended build does not depend
    // on the builder object staying alive.
    return buildScreenWith(container, std::move(entry), std::move(icon), std::move(look), std::move(cancel));
  };
}

}  // namespace kestrune
