#pragma once
// The 3D view of the showcase screen. It owns the screen's live scene driver, hands it every
// new shot, keeps the renderer's live texture sized to an output frame of the showcase's
// aspect ratio, shows that texture in the frame ("showcase-frame") with the safe-area guide
// over it, and a status panel ("showcase-status") while the scene is not ready. Over the
// whole viewport lies the input layer ("showcase-input"): mouse drags, the wheel, trackpad
// pans and pinches move the camera as a pending edit that becomes one camera key when the
// gesture ends; while focus editing is on, the same layer drags the focus point, the
// aperture ring, the focus ruler and the blur region, drawn by the focus and region
// overlays, and the toggle in the frame's corner switches focus editing. While an export
// runs the live view draws at the renderer's reduced rate.
#include <QCoroTask>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/services/showcase/showcase_focus.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_pointer_input.h"
#include "app/ui/showcase/showcase_region_overlay.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/async/clock.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/state/provider_container.h"

class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

namespace toolkit {
class TextureRegistrar;
class TextureView;
}  // namespace toolkit

namespace kestrune {

class _StatusOverlay;
class _SafeAreaGuide;
class _InputLayer;
class _FocusOverlay;
class _RegionOverlay;
class _FocusToggle;
class ShowcaseRegionBlurView;

// Aspect ratio of the showcase frame without a timeline (9 : 16 portrait).
inline constexpr double kShowcaseDefaultFrameAspect = 0.5625;

// The frame for a viewport of `viewport` and an aspect (width / height): 24 of margin on each
// side, at least 1 x 1, centred on the viewport.
toolkit::Rect showcaseFrameRect(toolkit::Size viewport, double aspect);

// The near and far limits of sharpness minus the focus distance (metres; far may be
// infinite), for the lens of a shot, the camera's focal length and the export frame height
// in pixels: one pixel of a 24 mm high sensor is the circle of confusion.
std::pair<double, double> showcaseDepthOfFieldOffsets(const ShowcaseLens& lens, double focalLengthMm,
                                                      double exportHeight);

class ShowcaseViewport : public QWidget {
 public:
  // `textures` shows the renderer's live texture; `container` is the state read.
  explicit ShowcaseViewport(toolkit::TextureRegistrar* textures,
                            toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                            QWidget* parent = nullptr);
  ~ShowcaseViewport() override;

  // Presents the current shot again (after an export, and as the release of a live lease).
  void presentCurrent();
  std::shared_ptr<ShowcaseSceneDriver> sceneDriver() const { return _driver; }
  // Ends once the driver holds the icon of the current document and showcase: at once when no
  // icon render is due or running, else when the latest one has landed or failed. Fails
  // (BrokenCompleterError) when the viewport goes first.
  QCoro::Task<void> iconSettled();

  toolkit::Rect frameRect() const { return _frameRect; }
  toolkit::Size frameSize() const { return _frameSize; }
  std::optional<std::int64_t> textureId() const { return _textureId; }
  std::optional<toolkit::Size> textureSize() const { return _textureSize; }
  std::optional<int> exportHeight() const { return _exportHeight; }
  // The status the panel shows: the driver's, or loading without a driver.
  ShowcaseSceneStatus shownStatus() const;

  // What the editing state is now (for the screen and tests).
  std::optional<ShowcaseFocusHandle> focusDrag() const { return _focusDrag; }
  std::optional<ShowcaseFocusHandle> hoverFocus() const { return _hoverFocus; }
  std::optional<ShowcaseRegionHandle> regionDrag() const { return _regionDrag; }
  std::optional<ShowcaseRegionHandle> hoverRegion() const { return _hoverRegion; }
  std::optional<toolkit::Offset> crosshairAt() const { return _crosshairAt; }
  bool cameraDragging() const { return _dragButtons != 0; }
  bool panMode() const { return _panMode; }
  bool wheelKeyPending() const { return _cameraKeyTimer.has_value(); }
  // The layer that takes the pointer over the whole viewport ("showcase-input").
  QWidget* inputLayer() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  toolkit::ProviderContainer& _container() const { return *container_; }
  ShowcaseRenderer& _renderer() const;
  // What a rebuild does: the driver, the catalog, the export height and the children.
  void _build();
  void _layout();
  void _ensureDriver();
  void _followCatalog();
  void _syncTexture(toolkit::Size size);
  QCoro::Task<void> _applyTextureSize(toolkit::Size size, double ratio);
  QCoro::Task<void> _renderIcon();
  void _syncExportHeight(int height);
  void _onDriverChanged();
  void _onMissingScreenFile(const std::optional<std::string>& path);
  void _onPreparingScreenVideo(const std::optional<std::string>& path);
  void _onReleased();
  void _retry();
  // Presents a shot when both it and the driver exist; never awaited.
  void _present(const std::optional<ShowcaseShot>& shot);
  // The viewport's own presentations: none while an export drives the scene.
  void _presentOwn();
  bool _exporting() const;
  void _startIconRender();
  // An icon render is waiting for the quiet after edits, or running.
  bool _iconDue() const;
  // Ends the waits of iconSettled when no icon render is due.
  void _settleIconWaiters();
  void _showTexture();

  void _createEditing();
  void _layoutEditing();
  void _disposeEditing();

  // ---- camera gestures ----
  friend class _InputLayer;
  using OrbitStep = std::function<ShowcaseOrbitKey(const ShowcaseOrbitKey&)>;
  using FreeStep = std::function<ShowcaseFreeKey(const ShowcaseFreeKey&)>;
  void _onPointerDown(toolkit::Offset position, int buttons, int button, bool shift);
  void _onPointerMove(toolkit::Offset position, toolkit::Offset delta, bool shift);
  void _onPointerUp(bool cancelled);
  void _onPointerSignal(const ShowcaseScrollSignal& signal);
  void _onPanZoom(const ShowcasePanZoom& step);
  void _onPanZoomUpdate(toolkit::Offset pan, double scale);
  // One camera step from the base key; pauses playback first.
  void _gesture(const OrbitStep& orbit, const FreeStep& free);
  std::optional<ShowcaseCameraKey> _baseCamera() const;
  // Turns the pending camera into a key of the camera lane at the playhead.
  void _keyPendingCamera();

  // ---- focus and region editing ----
  struct _FocusGeometryValue {
    toolkit::Offset point;  // the focus point on the frame
    ShowcaseFocusMark mark;
    double ringRadius = 0;
  };
  std::optional<_FocusGeometryValue> _focusGeometry() const;
  std::optional<ShowcaseBlurKey> _regionEditing() const;
  bool _startFocusDrag(toolkit::Offset position, int button, bool shift);
  bool _startRegionDrag(toolkit::Offset position, int button);
  void _moveFocusDrag(toolkit::Offset position, toolkit::Offset delta, bool shift);
  void _moveRegionDrag(toolkit::Offset position);
  void _endFocusDrag(bool cancelled);
  void _endRegionDrag(bool cancelled);
  void _onHover(toolkit::Offset position);
  void _onExit();
  void _onDoubleTap(toolkit::Offset position);
  QCoro::Task<void> _focusAt(toolkit::Offset position);
  // The lens key at the playhead: the pending one, else the lens track sampled there.
  std::optional<ShowcaseLensKey> _lensNow() const;
  // The overlays, the toggle and the cursor from the current state.
  void _syncEditing();
  void _toggleFocusEditing();

  toolkit::ProviderContainer* container_;
  toolkit::TextureRegistrar* textures_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::shared_ptr<ShowcaseSceneDriver> _driver;
  std::optional<std::int64_t> _textureId;
  std::optional<toolkit::Size> _textureSize;
  double _textureRatio = 1;  // the device pixel ratio when _textureSize was taken
  bool _textureRequested = false;
  bool _firstTexturePending = false;  // the first request waits for the next frame
  std::optional<toolkit::Clock::TimerId> _textureTimer;
  std::optional<toolkit::Clock::TimerId> _iconTimer;
  int _iconGeneration = 0;
  int _iconEndedGeneration = 0;  // the newest render that has ended
  std::vector<toolkit::Completer<void>> _iconWaiters;
  toolkit::Size _frameSize;
  toolkit::Rect _frameRect;
  std::set<std::string> _notifiedPaths;
  std::optional<int> _exportHeight;

  int _dragButtons = 0;
  bool _panMode = false;
  double _lastScale = 1.0;
  std::optional<toolkit::Clock::TimerId> _cameraKeyTimer;
  std::optional<ShowcaseFocusHandle> _focusDrag;
  std::optional<toolkit::Offset> _crosshairAt;
  toolkit::Offset _focusGrab;
  std::optional<ShowcaseFocusHandle> _hoverFocus;
  std::optional<ShowcaseRegionHandle> _regionDrag;
  std::optional<ShowcaseRegionHandle> _hoverRegion;
  std::optional<ShowcaseBlurKey> _regionStartKey;
  toolkit::Offset _regionStart;
  double _rulerOffset = 0.0;
  bool _fine = false;

  // What the driver was handed, to tell when the catalog or the fetch changed.
  std::optional<ShowcaseAssetCatalog> catalogGiven_;
  std::optional<ShowcaseAssetFetcher> fetchGiven_;
  std::size_t driverListener_ = 0;
  std::size_t missingListener_ = 0;
  std::size_t preparingListener_ = 0;
  std::size_t releasedListener_ = 0;
  bool releasedListening_ = false;
  std::vector<toolkit::Subscription> subscriptions_;
  KestrunePalette palette_;

  QWidget* frame_ = nullptr;
  ShowcaseRegionBlurView* blurView_ = nullptr;
  toolkit::TextureView* textureView_ = nullptr;
  _SafeAreaGuide* safeArea_ = nullptr;
  _StatusOverlay* status_ = nullptr;
  _InputLayer* input_ = nullptr;
  _FocusOverlay* focusOverlay_ = nullptr;
  _RegionOverlay* regionOverlay_ = nullptr;
  _FocusToggle* toggle_ = nullptr;
};

}  // namespace kestrune
