#pragma once
// The scene driver: turns evaluated showcase shots into calls on the showcase renderer. It
// remembers what it last sent for every part of the scene (backdrop and device models,
// props, environment, key and accent lights, grade, device finish, environment
// background, backdrop colour and fill) and sends only what changed, fetching models and
// environments through the asset fetch. Its status tells the viewport whether the scene is
// loading, ready, missing an asset, offline or failed.
//
// Owned through a shared pointer: running work keeps the driver alive until it notices
// the disposed flag.
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_listenable.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/showcase/showcase_screen_feed.h"
#include "app/services/showcase/showcase_screen_look.h"
#include "toolkit/async/cancellation.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

namespace viewer {
class OneShot;
}

enum class ShowcaseSceneStatus { idle, loading, ready, missing, offline, failed };
// "ShowcaseSceneStatus.ready"
std::string toString(ShowcaseSceneStatus status);

// What the screen builder paints for one look: the icon and the whole screen.
struct ShowcaseScreenImages {
  toolkit::Image icon;
  toolkit::Image screen;
};

// What the driver knows of one device screen's content.
struct _ScreenState {
  explicit _ScreenState(ShowcaseScreenSlot s) : slot(s) {}
  ShowcaseScreenSlot slot;
  bool lookDirty = true;
  std::optional<ShowcaseScreenLook> appliedLook;
  bool homeShown = false;
  // Names the picture (path, device) or video frame (source as used, device, time, live)
  // last sent.
  std::optional<std::string> pixelKey;
  // Created on the screen's first video; kept by reset.
  std::shared_ptr<ShowcaseScreenFeed> feed;
  // The video that the live frames keep in time with the playhead, from the first live frame
  // of it the screen shows: before each live frame the screen gets the frame of that live
  // frame's shot time.
  struct LiveVideo {
    VideoScreen requested;  // as the shot names it
    VideoScreen used;       // what is decoded (the preview copy when one is ready)
    std::string deviceId;
    double aspect = 0;
    std::int64_t shotMs = 0;   // the shot time the screen's frame was asked for
    std::int64_t frameMs = 0;  // that frame's time in the clip
  };
  std::optional<LiveVideo> liveVideo;
  // A live frame's upload to this screen in progress (done or none when there is none).
  std::shared_ptr<viewer::OneShot> liveUpload;
  // Paint again, nothing shown.
  void reset();
};

// A picture cover-cropped for a screen: straight RGBA.
struct ShowcaseCoverPixels {
  int h = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  int w = 0;
};

// Width over height of the entry's screen; from its home-screen scene when the entry has no
// screen geometry.
double showcaseScreenAspectOf(const ShowcaseCatalogEntry& entry);
// The picture decoded (sRGB), or none when the file is missing or unreadable (logged).
QCoro::Task<std::optional<toolkit::Image>> _loadPictureFile(std::string path);
// The centred square of the picture at `size` pixels; none when missing or unreadable (logged).
QCoro::Task<std::optional<toolkit::Image>> loadShowcaseOwnIcon(std::string path, int size);

class ShowcaseSceneDriver : public std::enable_shared_from_this<ShowcaseSceneDriver> {
 public:
  // Paints a home screen. Once `cancel` is cancelled nobody will use the result: the build
  // gives up with toolkit::CancelledError before the steps it has not started. The driver
  // cancels the builds it started when it is disposed or destroyed, and a home painted ahead
  // that it lets go of untaken.
  using ScreenBuilder = std::function<QCoro::Task<ShowcaseScreenImages>(ShowcaseCatalogEntry, toolkit::Image,
                                                                        ShowcaseScreenLook, toolkit::CancellationToken)>;
  // Told the device and look of a home screen that will be built once the icon is in, so
  // that what the build decodes can start beside the icon's own render.
  using ScreenPrefetch = std::function<void(const ShowcaseCatalogEntry&, const ShowcaseScreenLook&)>;
  using AssetFetch = std::function<QCoro::Task<ShowcaseAssetResult>(std::string)>;
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  using SkyFetch = std::function<QCoro::Task<Bytes>(std::string, std::optional<ShowcaseCatalogEntry>)>;

  ShowcaseSceneDriver(ScreenBuilder screenBuilder, ShowcaseAssetCatalog catalog, AssetFetch assetFetch,
                      SkyFetch skyFetch, ShowcaseRenderer& renderer, ShowcaseScreenProxies* proxies = nullptr);
  ~ShowcaseSceneDriver();
  ShowcaseSceneDriver(const ShowcaseSceneDriver&) = delete;
  ShowcaseSceneDriver& operator=(const ShowcaseSceneDriver&) = delete;

  ShowcaseSceneStatus status() const { return status_; }
  // Told after each change of the status.
  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

  // Applies the shot for the live view. While a run is in progress the shot waits as the
  // newest one (replacing any older waiting shot) and the caller shares that run's end.
  QCoro::Task<void> present(ShowcaseShot shot);
  // Completes when the live present in flight, if any, has finished (at once when none runs).
  QCoro::Task<void> presentSettled();
  // Brings the renderer's scene to the shot; true when everything needed is in place.
  // Never fails (errors set the status `failed`).
  QCoro::Task<bool> applyScene(ShowcaseShot shot, bool forExport = false);
  // The render state to draw for the shot.
  ShowcaseRenderState stateFor(const ShowcaseShot& shot) const;
  void setIcon(toolkit::Image image);
  void setScreenPrefetch(ScreenPrefetch prefetch) { screenPrefetch_ = std::move(prefetch); }
  // Replaces the catalog and the asset fetch; nothing is applied again by itself.
  void updateCatalog(ShowcaseAssetCatalog catalog, AssetFetch assetFetch);
  // Forgets everything applied; the next shot sends it all again.
  void reset();
  // Both screens' contents are painted again at the next presentation.
  void invalidateScreens();
  void dispose();
  bool isDisposed() const { return disposed_; }

  QCoro::Task<void> _apply(ShowcaseShot shot);
  void _setStatus(ShowcaseSceneStatus status);
  // Before each live frame (once `present` has been called and the renderer runs it): every
  // screen playing a live video gets the frame of the newest shot's time.
  QCoro::Task<void> _beforeLiveFrame();
  // Whether the renderer runs _beforeLiveFrame before each live frame.
  bool followsLiveFrames() const { return followsLiveFrames_; }

  const ShowcaseAssetCatalog& catalog() const { return catalog_; }
  const std::optional<std::string>& loadedDeviceId() const { return loadedDeviceId_; }
  const _ScreenState& mainScreen() const { return main_; }
  const _ScreenState& outerScreen() const { return outer_; }
  bool hasIcon() const { return icon_.has_value(); }

  // A media path that could not be found, and the video whose preview copy is being made.
  ListenableValue<std::optional<std::string>> missingScreenFile;
  ListenableValue<std::optional<std::string>> preparingScreenVideo;

  // Record of the environment values last applied.
  struct EnvironmentKey {
    std::string id;
    double intensity = 0;
    double rotation = 0;
    std::optional<std::string> direction;
    std::optional<double> keyIntensity;
    std::optional<double> softness;
    std::optional<std::uint32_t> color;
    bool operator==(const EnvironmentKey&) const = default;
  };
  struct FillKey {
    std::optional<std::string> image;
    std::shared_ptr<const GradientFill> gradient;
    double ratio = 1;
    bool operator==(const FillKey& o) const;
  };

  // The finish's id and, per surface, name, ARGB colour and both material factors.
  static std::string keyOf(const ShowcaseFinish& finish);
  // Per prop "id finish tint", joined with "|".
  static std::string propsSignature(const std::vector<ShowcasePropInstance>& props);

  // A home screen painted ahead of the screen step, with what it was painted for and the
  // count of screen invalidations it has seen.
  struct HomeAhead {
    // Cancels the paint when the last copy of the record goes without the paint being
    // taken: the record is the only way to its result.
    struct Claim {
      toolkit::CancellationToken paint;
      bool taken = false;
      ~Claim();
    };
    ShowcaseCatalogEntry entry;
    toolkit::Image icon;
    ShowcaseScreenLook look;
    std::size_t invalidations = 0;
    toolkit::SharedFuture<ShowcaseScreenImages> images;
    std::shared_ptr<Claim> claim;
    // The painted images; the paint is no longer cancelled when the record goes.
    QCoro::Task<ShowcaseScreenImages> take();
  };
  // Starts painting the main screen's home screen for the shot when its screen step will
  // paint one (a home screen of a device with one screen, no decoy pictures, an icon, and a
  // look, device or invalidation since the last paint); none otherwise. Without an icon yet,
  // such a home screen is announced to the screen prefetch instead.
  std::optional<HomeAhead> _paintHomeAhead(const ShowcaseShot& shot);

  // The screen step: true when the screen fell back from its picture or video to the home
  // screen. A home painted ahead is taken instead of painting when it was painted for this
  // device screen, icon and look and no invalidation came since.
  QCoro::Task<bool> _applyScreen(_ScreenState& state, ShowcaseScreenSource source, const ShowcaseShot& shot,
                                 ShowcaseCatalogEntry entry, ShowcaseScreenLook look, double level,
                                 ShowcaseIconSlots iconSlots, bool forExport, std::optional<HomeAhead> ahead = std::nullopt);
  // True when the picture or video frame is shown (or already was); false when missing.
  QCoro::Task<bool> _applyPixels(_ScreenState& state, ShowcaseScreenSource source, const ShowcaseShot& shot,
                                 ShowcaseCatalogEntry entry, bool forExport);
  static QCoro::Task<ShowcaseCoverPixels> coverPixels(toolkit::Image image, double aspect);
  QCoro::Task<ShowcaseScreenLook> _withDecoyImages(ShowcaseScreenLook look);
  // The live frames stop keeping the screen's video in time; completes once an upload of
  // theirs to it has landed, so that what the caller shows next comes after it.
  QCoro::Task<void> _stopLiveVideo(_ScreenState& state);
  void _prepareCopy(const std::string& path);
  void _done(_ScreenState& state, std::string key);
  bool _missing(const std::string& path);
  const std::map<std::string, toolkit::Image>& decoyImages() const { return decoyImages_; }

 private:
  QCoro::Task<bool> _applySceneNow(ShowcaseShot shot, bool forExport);
  QCoro::Task<void> _applyProps(ShowcaseShot shot);
  QCoro::Task<Bytes> _propGlb(std::string id);
  QCoro::Task<void> _runPresent(std::shared_ptr<viewer::OneShot> run);
  std::optional<std::string> _backdropId() const;
  // The status for a result that is not ready; true when the fetch gave a file.
  bool _ready(const ShowcaseAssetResult& result);

  ScreenBuilder screenBuilder_;
  ScreenPrefetch screenPrefetch_;
  ShowcaseAssetCatalog catalog_;
  AssetFetch assetFetch_;
  SkyFetch skyFetch_;
  ShowcaseRenderer* renderer_;

  ShowcaseSceneStatus status_ = ShowcaseSceneStatus::idle;
  std::size_t nextListener_ = 0;
  std::map<std::size_t, std::function<void()>> listeners_;

  bool backdropLoaded_ = false;
  std::optional<std::string> loadedDeviceId_;
  bool foldable_ = false;
  std::optional<EnvironmentKey> environmentKey_;
  std::optional<std::string> environmentId_;
  std::map<std::string, Bytes> environmentBytes_;
  std::optional<std::string> backgroundId_;
  bool backgroundShown_ = false;
  std::optional<std::vector<ShowcaseAccentLight>> accentLights_;
  std::optional<ShowcaseGrade> grade_;
  std::optional<std::string> finishKey_;
  std::optional<std::uint32_t> backdropColour_;
  std::optional<FillKey> fillKey_;
  std::optional<std::string> propsSignature_;
  std::vector<std::size_t> loadedPropIndices_;
  std::map<std::string, Bytes> propBytes_;
  std::optional<toolkit::Image> icon_;
  ShowcaseScreenProxies* proxies_ = nullptr;
  std::map<std::string, toolkit::Image> decoyImages_;
  std::optional<std::string> firstMissingDecoy_;
  std::set<std::string> askedPaths_;
  _ScreenState main_{ShowcaseScreenSlot::main};
  _ScreenState outer_{ShowcaseScreenSlot::outer};
  std::size_t screenInvalidations_ = 0;
  bool mainFellBack_ = false;
  bool outerFellBack_ = false;
  std::optional<ShowcaseShot> pendingShot_;
  // The newest shot given to `present`: what the next live frame is drawn for.
  std::optional<ShowcaseShot> newestLiveShot_;
  bool followsLiveFrames_ = false;
  // The shot the present loop is applying, and the home screen an icon that came meanwhile
  // started painting for it.
  std::optional<ShowcaseShot> liveShot_;
  std::optional<HomeAhead> iconAhead_;
  std::shared_ptr<viewer::OneShot> running_;
  bool disposed_ = false;
  // Cancelled by dispose and the destructor: every screen build started here gives up.
  toolkit::CancellationToken lifetime_;
};

// A borrowed scene driver; the borrower calls `release` exactly once when done.
struct ShowcaseSceneLease {
  std::shared_ptr<ShowcaseSceneDriver> driver;
  std::function<void()> release;
};

}  // namespace kestrune
