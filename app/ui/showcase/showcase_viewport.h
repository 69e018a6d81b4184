#pragma once
// The 3D view of the showcase screen. It owns the screen's live scene driver, hands it every
// new shot, keeps the renderer's live texture sized to an output frame of the showcase's
// aspect ratio, shows that texture in the frame ("showcase-frame") with the safe-area guide
// over it, and a status panel ("showcase-status") while the scene is not ready.
#include <QCoroTask>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_scene_driver.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/async/clock.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class TextureRegistrar;
class TextureView;
}  // namespace toolkit

namespace kestrune {

class _StatusOverlay;
class _SafeAreaGuide;
class ShowcaseRegionBlurView;

// Aspect ratio of the showcase frame without a timeline (9 : 16 portrait).
inline constexpr double kShowcaseDefaultFrameAspect = 0.5625;

// The frame for a viewport of `viewport` and an aspect (width / height): 24 of margin on each
// side, at least 1 x 1, centred on the viewport.
toolkit::Rect showcaseFrameRect(toolkit::Size viewport, double aspect);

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

  toolkit::Rect frameRect() const { return _frameRect; }
  toolkit::Size frameSize() const { return _frameSize; }
  std::optional<std::int64_t> textureId() const { return _textureId; }
  std::optional<toolkit::Size> textureSize() const { return _textureSize; }
  std::optional<int> exportHeight() const { return _exportHeight; }
  // The status the panel shows: the driver's, or loading without a driver.
  ShowcaseSceneStatus shownStatus() const;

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
  void _showTexture();

  toolkit::ProviderContainer* container_;
  toolkit::TextureRegistrar* textures_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::shared_ptr<ShowcaseSceneDriver> _driver;
  std::optional<std::int64_t> _textureId;
  std::optional<toolkit::Size> _textureSize;
  bool _textureRequested = false;
  std::optional<toolkit::Clock::TimerId> _textureTimer;
  std::optional<toolkit::Clock::TimerId> _iconTimer;
  int _iconGeneration = 0;
  toolkit::Size _frameSize;
  toolkit::Rect _frameRect;
  std::set<std::string> _notifiedPaths;
  std::optional<int> _exportHeight;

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
};

}  // namespace kestrune
