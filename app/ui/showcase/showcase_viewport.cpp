/*
 * Shows the live 3D scene in a frame fitted to the widget, with a status panel over it until the
 * scene is ready and a texture exists. Provider listeners drive it: new shots go to the scene
 * driver, icon changes start a render whose image the driver receives, and the other watched
 * values run _build, which makes or updates the driver and ends in _layout. _layout places the
 * children and asks for a texture of the frame's size; when the renderer returns an id,
 * _showTexture puts it in the frame and lays out again. The renderer is shared between viewports,
 * so the live scene registry decides which one may size or detach the texture. Work that ends
 * later checks alive_ before it touches the viewport.
 */
#include "app/ui/showcase/showcase_viewport.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/online/analytics/boot_clock_io.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_screen_feed.h"
#include "app/ui/showcase/showcase_media_notices.h"
#include "app/ui/showcase/showcase_region_blur_view.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/async/detach.h"
#include "toolkit/textures/texture_view.h"
#include "toolkit/widgets/post_frame.h"

namespace kestrune {

namespace {

const Log kShowcaseViewportLog("showcase");
// The size must stay unchanged for this long before an existing texture is resized, so dragging a
// window edge does not ask for a texture at each step.
constexpr std::chrono::milliseconds kTextureQuiet{180};
constexpr std::chrono::milliseconds kIconQuiet{320};
constexpr double kFrameMargin = 24;

// Rounds outwards, so the pixel rectangle covers the whole fractional one: left 24.5 and right
// 100.2 become 24 and 101, a width of 77. The minimum of 1 keeps a degenerate frame from being
// empty.
QRect toPixels(const toolkit::Rect& r) {
  const int left = int(std::floor(r.left));
  const int top = int(std::floor(r.top));
  const int right = int(std::ceil(r.right));
  const int bottom = int(std::ceil(r.bottom));
  return QRect(left, top, std::max(right - left, 1), std::max(bottom - top, 1));
}

double aspectOf(const std::optional<ShowcaseTimeline>& timeline) {
  return timeline ? showcaseAspectRatio(timeline->settings.aspect) : kShowcaseDefaultFrameAspect;
}

std::optional<std::string> iconImageOf(const AppIconStudioState& studio) {
  if (!studio.showcase) return std::nullopt;
  return studio.showcase->settings.iconImage;
}

// The plain fill of the frame while there is no texture.
class FrameFill : public QWidget {
 public:
  explicit FrameFill(QWidget* parent) : QWidget(parent) {}
  void setColor(QColor c) {
    color_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color_);
  }

 private:
  QColor color_;
};

}  // namespace

// The guide of the area that stays visible on most screens: 90 % x 90 % of the frame.
class _SafeAreaGuide : public QWidget {
 public:
  explicit _SafeAreaGuide(QWidget* parent) : QWidget(parent) {
    setObjectName("showcase-safe-area");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setColor(const Color& c) {
    // _layout sets the colour on every pass, so an unchanged one must not cause a repaint.
    if (color_ && *color_ == c) return;
    color_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!color_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(toQColor(atAlpha(*color_, 0.35)));
    pen.setWidthF(1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double w = width(), h = height();
    // Insets of 5 % on each side leave the middle 90 %: in a frame of 400 x 200 the rectangle
    // starts at (20, 10) and measures 360 x 180.
    p.drawRect(QRectF(w * 0.05, h * 0.05, w * 0.9, h * 0.9));
  }

 private:
  std::optional<Color> color_;
};

// The scene's status over the frame: the text, a spinner while loading, "Retry" after a
// failure it may recover from.
class _StatusOverlay : public QWidget {
 public:
  _StatusOverlay(std::function<void()> retry, QWidget* parent) : QWidget(parent), spinner_(this) {
    setObjectName("showcase-status");
    // The panel shows the frame's own fill through it.
    QPalette clear = palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setPalette(clear);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setPalette(clear);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget();
    body->setPalette(clear);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    // This stretch and the one after the button centre the contents vertically; when the frame is
    // too small for them, the scroll area lets the user reach the rest.
    column->addStretch(1);
    spinnerBox_ = new QWidget(body);
    spinnerBox_->setFixedSize(20, 20);
    // The box is a plain QWidget without a paintEvent of its own; the spinner is drawn into it by
    // eventFilter.
    spinnerBox_->installEventFilter(this);
    column->addWidget(spinnerBox_, 0, Qt::AlignHCenter);
    gap_ = new QWidget(body);
    gap_->setFixedHeight(10);
    column->addWidget(gap_);
    text_ = new QLabel(body);
    text_->setObjectName("showcase-status-text");
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    QFont font = text_->font();
    font.setPixelSize(12);
    text_->setFont(font);
    column->addWidget(text_);
    retryGap_ = new QWidget(body);
    retryGap_->setFixedHeight(10);
    column->addWidget(retryGap_);
    retry_ = new KestruneDialogButton(localized("Retry"), std::move(retry), false, false, std::nullopt, body);
    retry_->setObjectName("showcase-retry");
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
  }

  // Sets text, spinner and button together from one status. The ready status also reads as
  // loading, because _layout keeps the panel up for a ready scene that has no texture id yet. The
  // missing status offers no retry.
  void showStatus(ShowcaseSceneStatus status, const KestrunePalette& palette) {
    palette_ = palette;
    std::string text;
    bool spin = false, retry = false;
    switch (status) {
      case ShowcaseSceneStatus::offline:
        text = "The 3D scene could not be downloaded. Check your connection.";
        retry = true;
        break;
      case ShowcaseSceneStatus::missing:
        text = "This 3D scene is not available yet.";
        break;
      case ShowcaseSceneStatus::failed:
        text = "The 3D renderer stopped.";
        retry = true;
        break;
      case ShowcaseSceneStatus::loading:
      case ShowcaseSceneStatus::idle:
      case ShowcaseSceneStatus::ready:
        text = "Loading the 3D scene...";
        spin = true;
        break;
    }
    text_->setText(QString::fromStdString(localized(text)));
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, toQColor(palette.textSecondary));
    text_->setPalette(pal);
    spinnerBox_->setVisible(spin);
    gap_->setVisible(spin);
    // _layout calls this before it makes the panel visible, so the spinner may not start here.
    // spinning_ keeps the wish, and showEvent starts it then; hideEvent stops it so that a hidden
    // panel does not animate.
    spinner_.setRunning(spin && isVisible());
    spinning_ = spin;
    retryGap_->setVisible(retry);
    retry_->setVisible(retry);
  }

  QString text() const { return text_->text(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == spinnerBox_ && event->type() == QEvent::Paint) {
      QPainter p(spinnerBox_);
      p.setRenderHint(QPainter::Antialiasing);
      spinner_.paint(p, QRectF(1, 1, 18, 18), toQColor(palette_.textSecondary), 2);
      // Returning true ends the paint event here, so the box's own handler does not run after the
      // spinner is drawn.
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  void showEvent(QShowEvent*) override { spinner_.setRunning(spinning_); }
  void hideEvent(QHideEvent*) override { spinner_.setRunning(false); }

 private:
  KestruneSpinner spinner_;
  KestrunePalette palette_;
  QWidget* spinnerBox_;
  QWidget* gap_;
  QLabel* text_;
  QWidget* retryGap_;
  KestruneDialogButton* retry_;
  bool spinning_ = false;
};

// Fits the largest rectangle of the aspect inside the margins and centres it. A viewport of 1048 x
// 648 leaves 1000 x 600: at aspect 1.5 the height limits it, giving 900 x 600, and at aspect 2 the
// width does, giving 1000 x 500. The lower bound of 1 keeps the sizes positive when the viewport
// is smaller than its margins. The aspect must be above zero, as it is a divisor.
toolkit::Rect showcaseFrameRect(toolkit::Size viewport, double aspect) {
  const double w = std::max(viewport.width - 2 * kFrameMargin, 1.0);
  const double h = std::max(viewport.height - 2 * kFrameMargin, 1.0);
  const double width = w / h > aspect ? h * aspect : w;
  const double height = width / aspect;
  return toolkit::Rect::fromCenter({viewport.width / 2, viewport.height / 2}, width, height);
}

// The container is kept as a pointer and must outlive the viewport. The texture registrar may be
// null; then no texture view is made. The child widgets are created before the listeners and
// before _build, since _layout uses them without null checks.
ShowcaseViewport::ShowcaseViewport(toolkit::TextureRegistrar* textures, toolkit::ProviderContainer& container,
                                   QWidget* parent)
    : QWidget(parent), container_(&container), textures_(textures) {
  setObjectName("showcase-viewport");
  palette_ = container.read(kestrunePaletteProvider);

  frame_ = new QWidget(this);
  frame_->setObjectName("showcase-frame");
  auto* fill = new FrameFill(frame_);
  fill->setObjectName("showcase-frame-fill");
  safeArea_ = new _SafeAreaGuide(this);
  status_ = new _StatusOverlay([this] { _retry(); }, this);
  _createEditing();

  // 1. The registry holds this viewport from now on.
  ShowcaseLiveSceneRegistry::instance().set(this);
  // 2. The renderer dropping its document resources.
  releasedListener_ = _renderer().releases.addListener([this](int) { _onReleased(); });
  releasedListening_ = true;
  // 3. Every new shot: the main road of the live frame.
  subscriptions_.push_back(container.listen(showcaseShotProvider, [this](const std::optional<ShowcaseShot>& shot) {
    if (_exporting()) return;
    _present(shot);
  }));
  // 3b. While an export runs (the window's or an MCP render), the pill shows over the live
  // view and the view draws at a reduced rate, so that the export gets the machine; it is
  // back at its full rate when the export ends however it ends.
  subscriptions_.push_back(container.listen(
      showcaseExportProvider,
      [this](const ShowcaseExportState& state) {
        toolkit::detach(_renderer().setLiveRateReduced(state.phase != ShowcaseExportPhase::idle),
                        "showcase live rate");
      },
      true));
  // 4. The app name shown on the home screens.
  subscriptions_.push_back(
      container.listen(appIconStudioProvider, [this](const AppIconStudioState& previous, const AppIconStudioState& next) {
        // The studio state changes for many reasons; only a new name makes the drawn screens
        // stale. They are invalidated first, so that the present after it draws them with the new
        // name.
        if (previous.brief.name() == next.brief.name()) return;
        if (_driver) _driver->invalidateScreens();
        _presentOwn();
      }));
  // 5. The showcase's own icon picture: rendered at once.
  subscriptions_.push_back(
      container.listen(appIconStudioProvider, [this](const AppIconStudioState& previous, const AppIconStudioState& next) {
        if (iconImageOf(previous) == iconImageOf(next)) return;
        // The render started below reads the current state, so it also covers document edits that
        // were still waiting for this timer.
        if (_iconTimer) toolkit::clock().cancel(*_iconTimer);
        _iconTimer.reset();
        _startIconRender();
        _settleIconWaiters();
      }));
  // 6. Edits of the icon document: one render after a burst.
  subscriptions_.push_back(container.listen(editorDocumentProvider, [this](const EditorDocumentState&) {
    // Each edit restarts the wait. Edits at 0, 100 and 200 ms lead to a single render at 520 ms.
    if (_iconTimer) toolkit::clock().cancel(*_iconTimer);
    _iconTimer = toolkit::clock().schedule(kIconQuiet, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (auto a = alive.lock(); !a || !*a) return;
      // Cleared before the render starts, because a set timer counts as a render still due in
      // _iconDue.
      _iconTimer.reset();
      _startIconRender();
      _settleIconWaiters();
    });
  }));

  // What a rebuild watches.
  subscriptions_.push_back(container.listen(kestrunePaletteProvider, [this](const KestrunePalette& p) {
    palette_ = p;
    _build();
  }));
  subscriptions_.push_back(
      container.listen(showcaseSceneCatalogProvider, [this](const toolkit::AsyncValue<ShowcaseAssetCatalog>&) { _build(); }));
  subscriptions_.push_back(
      container.listen(showcaseAssetFetchProvider, [this](const ShowcaseAssetFetcher&) { _build(); }));
  subscriptions_.push_back(
      container.listen(showcaseTimelineProvider, [this](const std::optional<ShowcaseTimeline>&) { _build(); }));
  subscriptions_.push_back(
      container.listen(showcaseExportResolutionProvider, [this](const ShowcaseExportResolution&) { _build(); }));
  subscriptions_.push_back(
      container.listen(showcaseRegionBlurProvider, [this](const std::optional<ShowcaseBlurKey>& key) {
        // The blur view exists only after the first texture; _showTexture reads the current key
        // itself when it creates the view.
        if (blurView_) blurView_->setKey(key);
      }));
  _build();
}

// alive_ turns false first, so that coroutines and callbacks which outlast the viewport stop
// before they use its members. The listeners go next, so no provider change reaches a viewport
// that is half taken down.
ShowcaseViewport::~ShowcaseViewport() {
  *alive_ = false;
  subscriptions_.clear();
  // 1. Out of the registry, unless a newer viewport took its place.
  ShowcaseLiveSceneRegistry::instance().clear(this);
  // 2. The renderer's notifier.
  if (releasedListening_) _renderer().releases.removeListener(releasedListener_);
  // 3. Pending timers.
  _disposeEditing();
  if (_iconTimer) toolkit::clock().cancel(*_iconTimer);
  if (_textureTimer) toolkit::clock().cancel(*_textureTimer);
  // 4. The driver.
  if (_driver) {
    // The listeners go before dispose, so that nothing it reports can call back into this
    // viewport. A running _renderIcon may still hold the driver, so the object can live on after
    // this.
    _driver->removeListener(driverListener_);
    _driver->missingScreenFile.removeListener(missingListener_);
    _driver->preparingScreenVideo.removeListener(preparingListener_);
    _driver->dispose();
  }
  // 5. The live texture, unless a newer viewport registered and shows it now.
  if (_textureId && !ShowcaseLiveSceneRegistry::instance().viewport()) {
    // This viewport has already left the registry, so one found there now is a newer one that
    // still needs the shared texture.
    toolkit::detach(_renderer().detachTexture(), "showcase live texture");
  }
  // 6. The live rate: the next viewport starts at the full one unless an export runs then.
  if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing(); renderer && !ShowcaseLiveSceneRegistry::instance().viewport()) {
    toolkit::detach(renderer->setLiveRateReduced(false), "showcase live rate");
  }
}

ShowcaseRenderer& ShowcaseViewport::_renderer() const { return ShowcaseRenderer::instance(); }

// Without a driver the catalog or the fetcher is still awaited, which the panel shows as loading.
ShowcaseSceneStatus ShowcaseViewport::shownStatus() const {
  return _driver ? _driver->status() : ShowcaseSceneStatus::loading;
}

bool ShowcaseViewport::_exporting() const {
  return _container().read(showcaseExportProvider).phase != ShowcaseExportPhase::idle;
}

// A shot that comes before the driver exists is dropped here without loss: _ensureDriver presents
// the current one as soon as it has made the driver.
void ShowcaseViewport::_present(const std::optional<ShowcaseShot>& shot) {
  if (!shot || !_driver) return;
  toolkit::detach(_driver->present(*shot), "showcase present");
}

void ShowcaseViewport::presentCurrent() { _present(_container().read(showcaseShotProvider)); }

// Used for the viewport's own reasons to redraw, which must leave the scene alone during an
// export. presentCurrent has no such check, so its callers decide that themselves.
void ShowcaseViewport::_presentOwn() {
  if (_exporting()) return;
  presentCurrent();
}

// Safe to repeat: each step returns early when its input is unchanged or not there yet. The driver
// comes first because _layout reads its status.
void ShowcaseViewport::_build() {
  _ensureDriver();
  _followCatalog();
  if (const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider)) {
    const ShowcaseExportResolution resolution = _container().read(showcaseExportResolutionProvider);
    _syncExportHeight(int(std::lround(showcaseExportSize(timeline->settings.aspect, resolution).height)));
  }
  _layout();
}

// Places everything from the widget's size, the timeline's aspect, the palette and the status, so
// any change to one of these can simply call it again.
void ShowcaseViewport::_layout() {
  const double aspect = aspectOf(_container().read(showcaseTimelineProvider));
  _frameRect = showcaseFrameRect({double(width()), double(height())}, aspect);
  _frameSize = _frameRect.size();
  const QRect frame = toPixels(_frameRect);
  frame_->setGeometry(frame);
  // Only direct children are stretched over the frame; deeper widgets belong to their own parents.
  for (QWidget* child : frame_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->setGeometry(frame_->rect());
  }
  if (auto* fill = frame_->findChild<FrameFill*>("showcase-frame-fill", Qt::FindDirectChildrenOnly)) {
    fill->setColor(toQColor(palette_.sunken));
    fill->setVisible(!_textureId);
  }
  safeArea_->setGeometry(frame);
  safeArea_->setColor(palette_.textFaint);
  const ShowcaseSceneStatus status = shownStatus();
  // A ready scene without a texture id has nothing to show yet, so the panel stays until both are
  // there.
  const bool showStatus = status != ShowcaseSceneStatus::ready || !_textureId;
  status_->setGeometry(frame);
  status_->showStatus(status, palette_);
  status_->setVisible(showStatus);
  _layoutEditing();
  // Raised after the editing widgets are laid out, so the panel stays above its siblings.
  status_->raise();
  update();
  // Sizes of a viewport that is not on screen yet are not its own.
  if (isVisible()) _syncTexture(_frameSize);
}

void ShowcaseViewport::resizeEvent(QResizeEvent*) { _layout(); }

// Layouts made while hidden skip the texture request, so showing the widget has to run the layout
// again.
void ShowcaseViewport::showEvent(QShowEvent*) { _layout(); }

void ShowcaseViewport::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), toQColor(palette_.base));
}

// Makes the driver once, when both the catalog and the fetcher are there. Until then it returns,
// and the listeners on those two providers bring it back through _build.
void ShowcaseViewport::_ensureDriver() {
  if (_driver) return;
  const toolkit::AsyncValue<ShowcaseAssetCatalog> catalog = _container().read(showcaseSceneCatalogProvider);
  const ShowcaseAssetFetcher fetch = _container().read(showcaseAssetFetchProvider);
  if (!catalog.value() || !fetch.ready()) return;
  _driver = std::make_shared<ShowcaseSceneDriver>(showcaseScreenBuilder(_container()), *catalog.value(), fetch.fetch,
                                                  _container().read(showcaseSkyFetchProvider), _renderer(),
                                                  &ShowcaseScreenProxies::instance());
  _driver->setScreenPrefetch(showcaseScreenPrefetch());
  // Remembering what the driver was given lets _followCatalog, which runs right after this, see
  // that nothing has changed.
  catalogGiven_ = *catalog.value();
  fetchGiven_ = fetch;
  // Listeners are attached before the first present below, so its changes of status and its
  // notices are not missed.
  driverListener_ = _driver->addListener([this] { _onDriverChanged(); });
  missingListener_ =
      _driver->missingScreenFile.addListener([this](const std::optional<std::string>& p) { _onMissingScreenFile(p); });
  preparingListener_ = _driver->preparingScreenVideo.addListener(
      [this](const std::optional<std::string>& p) { _onPreparingScreenVideo(p); });
  _startIconRender();
  _presentOwn();
}

// Hands a changed catalog or fetcher to the existing driver instead of making a new one. A catalog
// that is loading again or has no value leaves the driver with the last good one.
void ShowcaseViewport::_followCatalog() {
  if (!_driver) return;
  const toolkit::AsyncValue<ShowcaseAssetCatalog> catalog = _container().read(showcaseSceneCatalogProvider);
  const ShowcaseAssetFetcher fetch = _container().read(showcaseAssetFetchProvider);
  if (!catalog.value() || !fetch.ready()) return;
  if (catalogGiven_ == *catalog.value() && fetchGiven_ == fetch) return;
  catalogGiven_ = *catalog.value();
  fetchGiven_ = fetch;
  _driver->updateCatalog(*catalog.value(), fetch.fetch);
  toolkit::addPostFrameCallback(this, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) _presentOwn();
  });
}

// Records the wanted size and picks when to ask for it: the first request goes out after the next
// frame, later ones after a quiet time. Resizes at 0, 100 and 200 ms ask once, at 380 ms, with the
// last size.
void ShowcaseViewport::_syncTexture(toolkit::Size size) {
  // Written as a negated comparison so that a NaN size is refused too.
  if (!(size.width > 0) || !(size.height > 0)) return;
  // Without a timeline the frame only has the default aspect and no shot is presented: a
  // texture made for it would be replaced as soon as the showcase arrives, after its first
  // frame went to a surface that is thrown away.
  if (!_container().read(showcaseTimelineProvider)) return;
  if (_textureSize && *_textureSize == size) return;
  _textureSize = size;
  _textureRatio = devicePixelRatioF();
  if (_textureTimer) toolkit::clock().cancel(*_textureTimer);
  _textureTimer.reset();
  // The first request, still waiting for its frame, takes the size the layout has by then.
  if (_firstTexturePending) return;
  auto run = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); !a || !*a) return;
    _textureTimer.reset();
    _firstTexturePending = false;
    // The stored size is read when the callback runs, not when it was scheduled, so the newest one
    // is used.
    if (_textureSize) toolkit::detach(_applyTextureSize(*_textureSize, _textureRatio), "showcase texture size");
  };
  if (!_textureRequested) {
    _textureRequested = true;
    _firstTexturePending = true;
    toolkit::addPostFrameCallback(this, std::move(run));
  } else {
    _textureTimer = toolkit::clock().schedule(kTextureQuiet, std::move(run));
  }
}

// Asks the renderer for a texture and shows it if its id is new. The weak pointer is copied to a
// local before the first wait, because alive_ itself is gone if the viewport is destroyed
// meanwhile.
QCoro::Task<void> ShowcaseViewport::_applyTextureSize(toolkit::Size size, double ratio) {
  std::weak_ptr<bool> alive = alive_;
  if (!_textureSize || !(*_textureSize == size)) co_return;  // overtaken by a newer size
  // The live texture is shared: a viewport that a newer one has replaced no longer sizes it.
  if (ShowcaseLiveSceneRegistry::instance().viewport() != this) co_return;
  try {

    QCoro::Task<std::int64_t> attaching = _renderer().attachTexture(size, ratio);
    const std::int64_t id = co_await std::move(attaching);
    // The viewport may have been destroyed during the wait, so this check must come before any
    // member is read.
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (_textureId != id) {
      _textureId = id;
      _showTexture();
    }
    // Runs even when the id stayed the same, so that the current shot is drawn at the new size.
    _presentOwn();
  } catch (...) {
    // The old id and the status panel stay; the next size asks again.
    kShowcaseViewportLog.warning("[showcase] texture: " + exceptionText(std::current_exception()));
  }
}

namespace {

// Start-up is timed to the first live frame on the screen: the paint that first shows a frame
// of the live view (not a pull that found none yet) is logged once a process, with the time
// since start and the frame's size, and the renderer hears that its first live frame is shown.
void logFirstLiveFrame(toolkit::TextureRegistrar* textures, toolkit::TextureView* view, ShowcaseRenderer* renderer) {
  // Set when the watch begins, not when a frame arrives, so later texture views in the same
  // process add no second watch.
  static bool watching = false;
  if (watching) return;
  watching = true;
  // The handler has to disconnect itself, but the handle exists only once connect has returned;
  // the shared pointer lets the lambda read it later.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(textures, &toolkit::TextureRegistrar::frameAvailable, view,
                                 [textures, view, connection, renderer](qint64 id) {
                                   // The registrar signals frames for its other textures as well.
                                   // The view's id is read at each signal because _showTexture may
                                   // have changed it.
                                   if (id != view->textureId()) return;
                                   // A pull that found no frame yet keeps the view empty.
                                   const toolkit::Image frame = textures->currentFrame(id);
                                   if (frame.isNull()) return;
                                   QObject::disconnect(*connection);
                                   // Waits for the frame to be painted before reporting it as
                                   // shown. The image and the renderer pointer are captured, so
                                   // the callback uses neither the viewport nor the registrar.
                                   toolkit::addPostFrameCallback(view, [frame, renderer] {
                                     renderer->noteFirstLiveFrameShown();
                                     const auto since = BootClock::elapsed();
                                     kShowcaseViewportLog.info("start-up: the first live frame is on the screen " +
                                               (since ? std::to_string(since->count()) + " ms" : std::string("?")) +
                                               " after start (" + std::to_string(frame.width()) + " x " +
                                               std::to_string(frame.height()) + " pixels)");
                                   });
                                 });
}

}  // namespace

// The view and its blur wrapper are made once; later textures only swap the id in both. The layout
// at the end hides the plain fill and, if the scene is ready, the status panel.
void ShowcaseViewport::_showTexture() {
  if (textures_ && _textureId) {
    if (!textureView_) {
      textureView_ = new toolkit::TextureView(textures_, *_textureId);
      textureView_->setObjectName("showcase-texture");
      logFirstLiveFrame(textures_, textureView_, &_renderer());
      blurView_ = new ShowcaseRegionBlurView(textureView_, textures_, frame_);
      blurView_->setObjectName("showcase-region-blur");
      blurView_->setKey(_container().read(showcaseRegionBlurProvider));
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      blurView_->show();
    } else {
      textureView_->setTextureId(*_textureId);
    }
    blurView_->setTextureId(*_textureId);
  }
  _layout();
}

void ShowcaseViewport::_startIconRender() { toolkit::detach(_renderIcon(), "showcase icon render"); }

// An icon is due while a timer waits or the newest render has not ended. With generation 3 started
// and 2 the highest ended, one is still due.
bool ShowcaseViewport::_iconDue() const { return _iconTimer.has_value() || _iconEndedGeneration < _iconGeneration; }

void ShowcaseViewport::_settleIconWaiters() {
  if (_iconDue()) return;
  // The list is emptied before any waiter completes, so one that is added by a resumed caller goes
  // into the fresh list and does not disturb this loop.
  for (const toolkit::Completer<void>& waiter : std::exchange(_iconWaiters, {})) waiter.complete();
}

// Completes at once if no icon is due, otherwise when the last due render ends. A failed render
// also counts as ended, so the caller learns that the work is over, not that it succeeded.
QCoro::Task<void> ShowcaseViewport::iconSettled() {
  toolkit::Completer<void> done("showcase icon settled");
  if (_iconDue()) {
    _iconWaiters.push_back(done);
  } else {
    done.complete();
  }
  return done.future();
}

QCoro::Task<void> ShowcaseViewport::_renderIcon() {
  // Returns before the generation is counted; otherwise a render that never ran would stay due and
  // hold its waiters.
  if (!_driver) co_return;
  std::weak_ptr<bool> alive = alive_;
  const int generation = ++_iconGeneration;
  // Keeps the driver alive across the wait and lets the result be matched with the driver it was
  // started for.
  const std::shared_ptr<ShowcaseSceneDriver> driver = _driver;
  try {
    QCoro::Task<toolkit::Image> rendering = renderShowcaseIcon(_container(), [this, alive](const std::string& path) {
      if (auto a = alive.lock(); a && *a) showShowcaseMissingIconNotice(path, _notifiedPaths);
    });
    toolkit::Image image = co_await std::move(rendering);
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (generation == _iconGeneration && driver == _driver) {  // else the image is dropped
      driver->setIcon(image);
      image = toolkit::Image();
      _presentOwn();
    }
  } catch (...) {
    kShowcaseViewportLog.debug("[showcase] icon render: " + exceptionText(std::current_exception()));
    // A failure can also arrive after the viewport is gone. If it still exists, control goes on
    // below so that the waiters are released.
    if (auto a = alive.lock(); !a || !*a) co_return;
  }
  // Renders may end out of order. If 5 ends before 4, the mark is 5, and the maximum keeps the
  // late end of 4 from lowering it and making an icon look due again.
  _iconEndedGeneration = std::max(_iconEndedGeneration, generation);
  _settleIconWaiters();
}

// Passes on only a changed height, after the current frame. Each callback carries its own height,
// so two quick changes are sent in their order.
void ShowcaseViewport::_syncExportHeight(int height) {
  if (_exportHeight && *_exportHeight == height) return;
  _exportHeight = height;
  toolkit::addPostFrameCallback(this, [this, height, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); !a || !*a) return;
    toolkit::detach(_renderer().setExportFrameHeight(height), "showcase export height");
  });
}

void ShowcaseViewport::_onDriverChanged() {
  // The driver can report a change from work that finishes late, hence the check before the
  // layout.
  if (*alive_) _layout();
}

void ShowcaseViewport::_onMissingScreenFile(const std::optional<std::string>& path) {
  // An empty value names no file, so there is nothing to announce. _notifiedPaths is shared with
  // the icon notice in _renderIcon.
  if (path) showShowcaseMissingScreenNotice(*path, _notifiedPaths);
}

void ShowcaseViewport::_onPreparingScreenVideo(const std::optional<std::string>& path) {
  if (path) showShowcasePreparingVideoNotice();
}

void ShowcaseViewport::_onReleased() {
  if (!_driver) return;
  // The renderer forgot everything; an export in progress shows the scene again itself.
  _driver->reset();
  _presentOwn();
}

// Clears the driver's state and presents the current shot again, the same steps as after a
// release. Without a driver the status is loading, for which the panel hides the button.
void ShowcaseViewport::_retry() {
  if (!_driver) return;
  _driver->reset();
  _presentOwn();
}

}  // namespace kestrune
