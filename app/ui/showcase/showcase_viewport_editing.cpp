// The viewport's input layer and what it edits: camera drags, the wheel and trackpad
// gestures keyed as camera keyframes, the focus crosshair, aperture ring and focus ruler,
// the blur region, the focus pick, hover and cursors, the two overlays and the toggle.
#include <QEnterEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/core/exception_text.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/showcase/showcase_gestures.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_focus_overlay.h"
#include "app/ui/showcase/showcase_focus_painter.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

const Log kShowcaseViewportEditingLog("showcase");
// A wheel sends no end of gesture, so _onPointerSignal restarts a timer of this length with each
// scroll. Scrolls at 0, 100 and 200 ms therefore give one key at about 450 ms, not three.
constexpr std::chrono::milliseconds kWheelKeyQuiet{250};
// Horizontal travel on the focus ruler that counts as one step: a drag of 12 pixels moves the
// offset by two steps, of whichever size is in force.
constexpr double kRulerPixelsPerStep = 6;
// How far the pointer must get from the press before drawing a region changes anything, so a plain
// click with the draw handle leaves the region as it was.
constexpr double kDrawStartDistance = 6;
// Scale ratios this close to 1 count as no pinch, so a pure trackpad pan does not also run a zoom
// step.
constexpr double kPinchThreshold = 0.0001;
constexpr int kPrimaryButton = Qt::LeftButton;
constexpr int kSecondaryButton = Qt::RightButton;
// Stands in for the export height while _exportHeight is empty, so that the near and far marks can
// still be worked out.
constexpr int kDefaultExportHeight = 1080;
constexpr double kToggleInset = 8;
constexpr int kTogglePadding = 2;

toolkit::Offset at(const QPointF& p) { return {p.x(), p.y()}; }

// The camera key as the lane value it is written as.
ShowcaseKeyValue laneValue(const ShowcaseCameraKey& key) {
  // The two variants are different types, so the key is unpacked and wrapped again as the wider
  // one; a direct return of the variant would not carry its inner value over.
  return std::visit([](const auto& k) -> ShowcaseKeyValue { return k; }, key);
}

// Compares two yes/no answers: an orbit key fits the orbit mode, and a key that is not an orbit
// key fits a mode that is not orbit. Both mixed cases give false.
bool belongsToMode(const ShowcaseCameraKey& key, ShowcaseCameraMode mode) {
  return std::holds_alternative<ShowcaseOrbitKey>(key) == (mode == ShowcaseCameraMode::orbit);
}

}  // namespace

// ---- the input layer ----

// Spans the whole viewport and takes every pointer event over it: presses, moves and
// releases (a double click is a press that is also a double tap), hover and leaving, the
// wheel, trackpad phases and pinches.
class _InputLayer : public QWidget {
 public:
  explicit _InputLayer(ShowcaseViewport* viewport) : QWidget(viewport), viewport_(viewport) {
    setObjectName("showcase-input");
    // Without tracking, Qt reports moves only while a button is held, and _onHover would not run.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
  }

  bool pressed() const { return pressed_; }

  // Ends a press that will see no release (the window lost the mouse, the layer was hidden).
  void cancelPress() {
    if (!pressed_) return;
    // The flag falls before the viewport is told, so a Hide that follows a WindowDeactivate finds
    // no press and does not end the same drag twice.
    pressed_ = false;
    if (viewport_) viewport_->_onPointerUp(true);
  }
  // The viewport is going: from now on events reach nothing.
  void detach() { viewport_ = nullptr; }
  // A cursor of its own, or none to leave it to what lies beneath.
  void showCursor(std::optional<Qt::CursorShape> shape) {
    if (shape == cursor_) return;
    cursor_ = shape;
    if (shape) {
      setCursor(*shape);
    } else {
      unsetCursor();
    }
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { down(event, false); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { down(event, true); }
  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    if (!viewport_) return;
    const toolkit::Offset p = at(event->position());
    // The delta runs from the last position seen, which presses, hover moves and entering also
    // update. The first move of a drag is thus measured from the press and not from an older
    // place.
    const toolkit::Offset delta = p - last_;
    last_ = p;
    if (pressed_) {
      viewport_->_onPointerMove(p, delta, event->modifiers().testFlag(Qt::ShiftModifier));
    } else {
      viewport_->_onHover(p);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // A release without a recorded press is ignored; this happens after cancelPress has already
    // ended the drag while the button was still down.
    if (!pressed_ || !viewport_) return;
    const toolkit::Offset p = at(event->position());
    // The release may lie elsewhere than the last move. That remaining distance is sent as one
    // more move first, so the drag ends where the pointer really was let go.
    if (p != last_) {
      viewport_->_onPointerMove(p, p - last_, event->modifiers().testFlag(Qt::ShiftModifier));
      last_ = p;
    }
    // The pointer is up once no button is held any more.
    if (event->buttons() != Qt::NoButton) return;
    pressed_ = false;
    viewport_->_onPointerUp(false);
  }
  void enterEvent(QEnterEvent* event) override { last_ = at(event->position()); }
  void leaveEvent(QEvent*) override {
    // Leaving during a press does not clear the hover state, because the drag goes on outside the
    // layer and still needs its handle and cursor.
    if (!pressed_ && viewport_) viewport_->_onExit();
  }
  void wheelEvent(QWheelEvent* event) override {
    event->accept();
    if (!viewport_) return;
    // The result is one of two kinds, and they are keyed differently: a scroll signal has no end
    // and waits for the quiet timer, while a pan or zoom step carries phases and is keyed at its
    // end phase.
    const ShowcaseWheelInput input = showcaseWheelInput(*event);
    if (const auto* scroll = std::get_if<ShowcaseScrollSignal>(&input)) viewport_->_onPointerSignal(*scroll);
    if (const auto* step = std::get_if<ShowcasePanZoom>(&input)) viewport_->_onPanZoom(*step);
  }
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::NativeGesture: {
        event->accept();
        if (!viewport_) return true;
        // One native event can yield several steps, and they are passed on in the order the
        // tracker returns them.
        for (const ShowcasePanZoom& step : pinch_.handle(*static_cast<QNativeGestureEvent*>(event))) {
          viewport_->_onPanZoom(step);
        }
        return true;
      }
      case QEvent::WindowDeactivate:
      case QEvent::Hide:
        // Leaves the switch instead of returning, so QWidget still handles the event after the
        // drag has been cancelled.
        cancelPress();
        break;
      default:
        break;
    }
    return QWidget::event(event);
  }

 private:
  void down(QMouseEvent* event, bool doubleTap) {
    event->accept();
    if (!viewport_) return;
    const toolkit::Offset p = at(event->position());
    // Set before the early return below, so that a second button pressed during a drag does not
    // leave a stale position for the next delta.
    last_ = p;
    if (pressed_) return;  // another button of the same pointer: the drag goes on
    pressed_ = true;
    viewport_->_onPointerDown(p, int(event->buttons()), int(event->button()),
                              event->modifiers().testFlag(Qt::ShiftModifier));
    // The press comes first, so a double click on a focus handle has already begun a drag when the
    // double tap is handled.
    if (doubleTap && event->button() == Qt::LeftButton) viewport_->_onDoubleTap(p);
  }

  ShowcaseViewport* viewport_;
  ShowcasePinchTracker pinch_;
  toolkit::Offset last_;
  bool pressed_ = false;
  std::optional<Qt::CursorShape> cursor_;
};

// ---- the overlays ----

// Paints a painter over the whole viewport; takes no pointer events.
class _PainterOverlay : public QWidget {
 public:
  explicit _PainterOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  virtual bool shown() const = 0;
  virtual void paintOn(toolkit::Canvas& canvas) const = 0;
  void paintEvent(QPaintEvent*) override {
    if (!shown()) return;
    const double ratio = devicePixelRatioF();
    // The image is sized in device pixels and rounded up, so a fractional ratio does not cut off
    // the last row or column: a width of 301 at ratio 1.5 is 451.5 and becomes 452. With the ratio
    // set on the image, the painter goes on working in logical units.
    QImage image(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))),
                 QImage::Format_RGBA8888_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      // The inner scope ends the canvas before the image is drawn to the widget, so nothing is
      // still painting into it at that point.
      toolkit::Canvas canvas(image);
      paintOn(canvas);
    }
    QPainter(this).drawImage(QPointF(0, 0), image);
  }
};

// Holds the painter for the focus handles, or none when there is nothing to show. paintOn uses the
// painter without a test because paintEvent has asked shown() first.
class _FocusOverlay : public _PainterOverlay {
 public:
  explicit _FocusOverlay(QWidget* parent) : _PainterOverlay(parent) { setObjectName("showcase-focus-overlay"); }

  void setPainter(std::optional<ShowcaseFocusPainter> painter) {
    // Same means both are empty, or both are present and the new one asks for no repaint. The
    // order of the tests matters: the old painter is dereferenced only once both are known to
    // exist.
    const bool same = painter.has_value() == painter_.has_value() &&
                      (!painter || !painter->shouldRepaint(*painter_));
    painter_ = std::move(painter);
    if (!same) update();
  }
  const std::optional<ShowcaseFocusPainter>& painter() const { return painter_; }

 protected:
  bool shown() const override { return painter_.has_value(); }
  void paintOn(toolkit::Canvas& canvas) const override {
    painter_->paint(canvas, toolkit::Size(width(), height()));
  }

 private:
  std::optional<ShowcaseFocusPainter> painter_;
};

class _RegionOverlay : public _PainterOverlay {
 public:
  explicit _RegionOverlay(QWidget* parent) : _PainterOverlay(parent) { setObjectName("showcase-region-overlay"); }

  void setPainter(std::optional<ShowcaseRegionPainter> painter) {
    const bool same = painter.has_value() == painter_.has_value() &&
                      (!painter || !painter->shouldRepaint(*painter_));
    // Stored even when no repaint is due, so painter() gives back the latest one handed in.
    painter_ = std::move(painter);
    if (!same) update();
  }
  const std::optional<ShowcaseRegionPainter>& painter() const { return painter_; }

 protected:
  bool shown() const override { return painter_.has_value(); }
  void paintOn(toolkit::Canvas& canvas) const override {
    painter_->paint(canvas, toolkit::Size(width(), height()));
  }

 private:
  std::optional<ShowcaseRegionPainter> painter_;
};

// The focus-edit toggle: a rounded chip in the sunken background holding one toolbar button.
class _FocusToggle : public QWidget {
 public:
  _FocusToggle(std::function<void()> onPressed, QWidget* parent) : QWidget(parent) {
    setObjectName("showcase-focus-toggle-chip");
    button_ = new KestruneToolbarIconButton(glyphs::kKestruneFontFocus, localized("Focus"), std::move(onPressed),
                                            false, this);
    button_->setObjectName("showcase-focus-toggle");
    button_->setIcon(glyphs::kKestruneFontFocus, kKestruneFontFamily);
    button_->move(kTogglePadding, kTogglePadding);
    // The chip takes its size from the button, with the padding on both sides: a button 32 wide
    // gives a chip 36 wide. The button must therefore exist before this line.
    setFixedSize(button_->width() + 2 * kTogglePadding, button_->height() + 2 * kTogglePadding);
  }

  // Runs on each _syncEditing that shows the toggle, which is often during a drag, so the tooltip
  // text and the chip colour are touched only when they differ. A mode other than region gets the
  // focus glyph; _syncEditing hides the chip when blur is off.
  void present(ShowcaseBlurMode mode, bool active, const Color& chip) {
    const bool region = mode == ShowcaseBlurMode::region;
    button_->setIcon(region ? glyphs::kKestruneFontBlurRegion : glyphs::kKestruneFontFocus, kKestruneFontFamily);
    const std::string tip = localized(region ? "Blur region" : "Focus");
    if (button_->tooltip()->message() != tip) button_->tooltip()->setMessage(tip);  // a shown bubble stays put
    button_->setActive(active);
    if (!(chip_ == chip)) {
      chip_ = chip;
      update();
    }
  }
  KestruneToolbarIconButton* button() const { return button_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(atAlpha(chip_, 0.85)));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }

 private:
  KestruneToolbarIconButton* button_;
  Color chip_;
};

// ---- set-up ----

void ShowcaseViewport::_createEditing() {
  input_ = new _InputLayer(this);
  focusOverlay_ = new _FocusOverlay(this);
  regionOverlay_ = new _RegionOverlay(this);
  toggle_ = new _FocusToggle([this] { _toggleFocusEditing(); }, this);
  toggle_->hide();
  auto& c = _container();
  // The four listeners ignore the value they are given. _syncEditing reads everything afresh, so
  // it does not matter which source changed first or whether several changed together.
  subscriptions_.push_back(c.listen(showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState&) { _syncEditing(); }));
  subscriptions_.push_back(
      c.listen(showcaseFocusMarkProvider, [this](const std::optional<ShowcaseFocusMark>&) { _syncEditing(); }));
  subscriptions_.push_back(
      c.listen(showcaseShotProvider, [this](const std::optional<ShowcaseShot>&) { _syncEditing(); }));
  subscriptions_.push_back(
      c.listen(showcaseRegionBlurProvider, [this](const std::optional<ShowcaseBlurKey>&) { _syncEditing(); }));
}

void ShowcaseViewport::_disposeEditing() {
  // A pending wheel key is dropped with the view: the pending camera stays in the workspace.
  if (_cameraKeyTimer) toolkit::clock().cancel(*_cameraKeyTimer);
  _cameraKeyTimer.reset();
  // A drag in progress ends with the view, without a key or a step.
  input_->detach();
}

void ShowcaseViewport::_layoutEditing() {
  // All three layers cover exactly the viewport, so a position on the input layer is also a
  // viewport position and can be compared with _frameRect without conversion. The overlays use the
  // same coordinates when they paint.
  const QRect whole = rect();
  input_->setGeometry(whole);
  focusOverlay_->setGeometry(whole);
  regionOverlay_->setGeometry(whole);
  // With the frame's right edge at 500, its top at 24 and a chip 36 wide, the chip goes to x = 500
  // - 8 - 36 = 456 and y = 32.
  toggle_->move(int(std::lround(_frameRect.right - kToggleInset - toggle_->width())),
                int(std::lround(_frameRect.top + kToggleInset)));
  // The stacking order decides who gets the mouse. The overlays let events through to the input
  // layer, but the toggle takes clicks itself and has to be above that layer, so it is raised
  // last.
  input_->raise();
  focusOverlay_->raise();
  regionOverlay_->raise();
  toggle_->raise();
  // The focus point is projected through _frameRect, so a new frame moves the handles even when no
  // state has changed.
  _syncEditing();
}

QWidget* ShowcaseViewport::inputLayer() const { return input_; }

// ---- camera gestures ----

std::optional<ShowcaseCameraKey> ShowcaseViewport::_baseCamera() const {
  const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider);
  if (!timeline) return std::nullopt;
  const ShowcaseWorkspaceState& ws = _container().read(showcaseWorkspaceProvider);
  // The pending camera comes before the timeline, so the steps of one gesture build on each other.
  // Starting from the timeline each time would keep only the last step.
  if (ws.pendingCamera) return ws.pendingCamera;
  return showcaseCameraKeyAt(*timeline, double(ws.playheadMs));
}

void ShowcaseViewport::_gesture(const OrbitStep& orbit, const FreeStep& free) {
  const std::optional<ShowcaseCameraKey> base = _baseCamera();
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  // Playback has to stop because _keyPendingCamera writes at the playhead of the moment it runs; a
  // playhead that kept moving would put the key at another time than the one the user was looking
  // at. It stops even when there is no camera to move.
  if (workspace.state().playing) workspace.pause();
  if (!base) return;
  ShowcaseCameraKey next = std::visit(
      [&](const auto& key) -> ShowcaseCameraKey {
        // Picks the step that fits the kind of key, so callers pass both forms of a movement and
        // need not know the camera mode.
        if constexpr (std::is_same_v<std::decay_t<decltype(key)>, ShowcaseOrbitKey>) {
          return orbit(key);
        } else {
          return free(key);
        }
      },
      *base);
  workspace.setPendingCamera(next);
}

void ShowcaseViewport::_onPointerDown(toolkit::Offset position, int buttons, int button, bool shift) {
  // Handles go before the camera: focus is tried first, then region. When either takes the press,
  // _dragButtons stays 0, so the moves do not turn the camera and the release does not key it.
  if (_startFocusDrag(position, button, shift) || _startRegionDrag(position, button)) {
    _dragButtons = 0;
    return;
  }
  _dragButtons = buttons;
  // Decided once at the press and kept for the whole drag; pressing or releasing Shift later does
  // not switch between panning and orbiting.
  _panMode = (buttons & kSecondaryButton) != 0 || shift;
}

void ShowcaseViewport::_onPointerMove(toolkit::Offset position, toolkit::Offset delta, bool shift) {
  if (_focusDrag) {
    _moveFocusDrag(position, delta, shift);
    return;
  }
  if (_regionDrag) {
    _moveRegionDrag(position);
    return;
  }
  // The drag buttons are 0 when no camera drag is running. A move without distance is dropped too,
  // so it does not create a pending camera that would later become a key.
  if (_dragButtons == 0 || delta == toolkit::Offset::zero()) return;
  const toolkit::Size frame = _frameSize;
  if (_panMode) {
    _gesture([&](const ShowcaseOrbitKey& k) { return showcaseOrbitPan(k, delta, frame); },
             [&](const ShowcaseFreeKey& k) { return showcaseFreePan(k, delta, frame); });
  } else {
    _gesture([&](const ShowcaseOrbitKey& k) { return showcaseOrbitBy(k, delta); },
             [&](const ShowcaseFreeKey& k) { return showcaseFreeOrbitBy(k, delta); });
  }
}

void ShowcaseViewport::_onPointerUp(bool cancelled) {
  if (_focusDrag) {
    _endFocusDrag(cancelled);
    return;
  }
  if (_regionDrag) {
    _endRegionDrag(cancelled);
    return;
  }
  const int was = std::exchange(_dragButtons, 0);
  // A click that moved nothing normally leaves no pending camera, and _keyPendingCamera then
  // writes nothing. If a wheel step is still waiting for its quiet time, this keys it early.
  if (was != 0) _keyPendingCamera();  // a cancelled drag is keyed too
}

void ShowcaseViewport::_onPointerSignal(const ShowcaseScrollSignal& signal) {
  const double dy = signal.scrollDelta.dy;
  _gesture([dy](const ShowcaseOrbitKey& k) { return showcaseOrbitDolly(k, dy); },
           [dy](const ShowcaseFreeKey& k) { return showcaseFreeDolly(k, dy); });
  if (_cameraKeyTimer) toolkit::clock().cancel(*_cameraKeyTimer);
  // Holds just a weak reference to the alive flag, so a callback that outlives the viewport
  // returns before it touches a member.
  _cameraKeyTimer = toolkit::clock().schedule(kWheelKeyQuiet, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); !a || !*a) return;
    // The timer has fired, so its id is forgotten first; otherwise _keyPendingCamera would try to
    // cancel a timer that is already done.
    _cameraKeyTimer.reset();
    _keyPendingCamera();
  });
}

void ShowcaseViewport::_onPanZoom(const ShowcasePanZoom& step) {
  switch (step.phase) {
    case ShowcasePanZoom::Phase::start:
      // Scales are compared with the previous one of the same gesture, so each gesture has to
      // begin from 1 again.
      _lastScale = 1.0;
      break;
    case ShowcasePanZoom::Phase::update:
      _onPanZoomUpdate(step.panDelta, step.scale);
      break;
    case ShowcasePanZoom::Phase::end:
      _keyPendingCamera();
      break;
  }
}

void ShowcaseViewport::_onPanZoomUpdate(toolkit::Offset pan, double scale) {
  // The scale counts from the start of the gesture, while the camera needs the change since the
  // last update. Scales of 1.1 and then 1.21 give a ratio of 1.1 both times.
  const double ratio = scale / _lastScale;
  _lastScale = scale;
  // With the zoom key held, vertical movement becomes a dolly with its sign turned, so a pan of
  // (5, -10) gives 10 and the sideways part is dropped. A purely sideways pan still pans.
  if (pan.dy != 0 && showcaseZoomKeyHeld()) {
    const double v = -pan.dy;
    _gesture([v](const ShowcaseOrbitKey& k) { return showcaseOrbitDolly(k, v); },
             [v](const ShowcaseFreeKey& k) { return showcaseFreeDolly(k, v); });
  } else if (pan != toolkit::Offset::zero()) {
    const toolkit::Size frame = _frameSize;
    _gesture([&](const ShowcaseOrbitKey& k) { return showcaseOrbitPan(k, pan, frame); },
             [&](const ShowcaseFreeKey& k) { return showcaseFreePan(k, pan, frame); });
  }
  // Not an else branch: one update can carry both a pan and a pinch, and the pinch then starts
  // from the pending camera the pan has just set.
  if (std::abs(ratio - 1) > kPinchThreshold) {
    _gesture([ratio](const ShowcaseOrbitKey& k) { return showcaseOrbitPinch(k, ratio); },
             [ratio](const ShowcaseFreeKey& k) { return showcaseFreePinch(k, ratio); });
  }
}

void ShowcaseViewport::_keyPendingCamera() {
  // The wheel timer is dropped whichever gesture got here first, so the same pending camera is not
  // keyed a second time when the quiet ends.
  if (_cameraKeyTimer) toolkit::clock().cancel(*_cameraKeyTimer);
  _cameraKeyTimer.reset();
  if (!*alive_) return;
  const ShowcaseWorkspaceState& ws = _container().read(showcaseWorkspaceProvider);
  if (!ws.pendingCamera) return;
  // The key and the time are copied, since ws refers to the workspace's state, which
  // clearPendingCamera below changes, and the edit takes them by value.
  const ShowcaseCameraKey pending = *ws.pendingCamera;
  const std::int64_t t = ws.playheadMs;
  commitShowcaseEdit(
      _container(), this,
      [pending, t](const ShowcaseTimeline& timeline) {
        // A key of the other camera mode (the mode changed during the gesture) is not written.
        if (!belongsToMode(pending, timeline.settings.cameraMode)) return timeline;
        return timeline.writeTrackValue(ShowcaseTrackId::camera, t, laneValue(pending));
      },
      localized("Set camera keyframe"));
  // Also runs when the key belonged to the other mode and the timeline came back unchanged, so a
  // camera that no longer fits does not become the base of the next gesture.
  _container().notifier(showcaseWorkspaceProvider).clearPendingCamera();
  if (const std::shared_ptr<AnalyticsService> analytics = analyticsOrNullFrom(_container())) {
    analytics->trackFeatureUsed("showcase_keyframe", "viewport");
  }
}

// ---- focus and region editing ----

std::optional<ShowcaseViewport::_FocusGeometryValue> ShowcaseViewport::_focusGeometry() const {
  // Pressing, dragging the ring, hovering and double clicking all ask here, so one set of
  // conditions decides whether the focus handles exist. None is returned as well when the focus
  // point has no place on the frame.
  if (!_container().read(showcaseWorkspaceProvider).focusEditing) return std::nullopt;
  const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider);
  if (!timeline || timeline->settings.blurMode != ShowcaseBlurMode::focus) return std::nullopt;
  const std::optional<ShowcaseFocusMark> mark = _container().read(showcaseFocusMarkProvider);
  if (!mark || _frameRect.isEmpty()) return std::nullopt;
  const std::optional<toolkit::Offset> point = showcaseFrameOffset(mark->camera, _frameRect, mark->worldPoint);
  if (!point) return std::nullopt;
  return _FocusGeometryValue{*point, *mark, showcaseApertureRingRadius(mark->lens.fStop)};
}

std::optional<ShowcaseBlurKey> ShowcaseViewport::_regionEditing() const {
  // _syncEditing draws the region from this same answer, so the region can be grabbed only when it
  // is also on show.
  if (!_container().read(showcaseWorkspaceProvider).focusEditing || _frameRect.isEmpty()) return std::nullopt;
  return _container().read(showcaseRegionBlurProvider);
}

std::optional<ShowcaseLensKey> ShowcaseViewport::_lensNow() const {
  const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider);
  if (!timeline) return std::nullopt;
  const ShowcaseWorkspaceState& ws = _container().read(showcaseWorkspaceProvider);
  // As with the camera, the pending lens goes first, so that during a drag the next step is
  // compared with the last edit and not with the key on the timeline.
  if (ws.pendingLens) return ws.pendingLens;
  return ShowcaseLensKey::sample(timeline->lens, double(ws.playheadMs));
}

bool ShowcaseViewport::_startFocusDrag(toolkit::Offset position, int button, bool shift) {
  if (button != kPrimaryButton) return false;
  const std::optional<_FocusGeometryValue> g = _focusGeometry();
  if (!g) return false;
  const std::optional<ShowcaseFocusHandle> handle = showcaseFocusHit(position, g->point, g->ringRadius);
  if (!handle) return false;
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  if (workspace.state().playing) workspace.pause();
  _focusDrag = handle;
  _crosshairAt = *handle == ShowcaseFocusHandle::crosshair ? std::optional(g->point) : std::nullopt;
  // Keeps the distance between pointer and focus point so the crosshair does not jump to the
  // pointer. Grabbed at (103, 50) with the point at (100, 48), the grab is (3, 2); moving to (120,
  // 60) puts the crosshair at (117, 58).
  _focusGrab = position - g->point;
  _rulerOffset = g->mark.lens.focusOffsetM;
  _fine = shift;
  _syncEditing();
  return true;
}

void ShowcaseViewport::_moveFocusDrag(toolkit::Offset position, toolkit::Offset delta, bool shift) {
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  switch (*_focusDrag) {
    case ShowcaseFocusHandle::crosshair:
      // Dragging the crosshair changes just what is drawn. The lens stays as it is until the drop,
      // when _endFocusDrag has the scene picked at this place.
      _crosshairAt = position - _focusGrab;
      _syncEditing();
      break;
    case ShowcaseFocusHandle::ring: {
      const std::optional<_FocusGeometryValue> g = _focusGeometry();
      const std::optional<ShowcaseLensKey> lens = _lensNow();
      if (!g || !lens) return;
      const double fStop = showcaseFStopForRingRadius((position - g->point).distance());
      // Many moves end on the same f-stop; skipping them avoids a needless workspace change and
      // leaves no pending lens when the drag has changed nothing.
      if (lens->fStop == fStop) return;
      ShowcaseLensKey::Changes changes;
      changes.fStop = fStop;
      workspace.setPendingLens(lens->copyWith(changes));
      break;
    }
    case ShowcaseFocusHandle::ruler: {
      const std::optional<ShowcaseLensKey> lens = _lensNow();
      if (!lens) return;
      const double step = shift ? kShowcaseFocusFineStepM : kShowcaseFocusStepM;
      // The sum is kept unsnapped and the snapped value is only handed on. Three moves of 2 pixels
      // add up to one full step, whereas feeding the snapped value back could lose moves smaller
      // than a step.
      _rulerOffset += delta.dx / kRulerPixelsPerStep * step;
      const double snapped = showcaseSnapFocusOffset(_rulerOffset, step);
      if (shift != _fine) {
        _fine = shift;
        _syncEditing();
      }
      if (lens->focusOffsetM == snapped) return;
      ShowcaseLensKey::Changes changes;
      changes.focusOffsetM = snapped;
      workspace.setPendingLens(lens->copyWith(changes));
      break;
    }
  }
}

void ShowcaseViewport::_endFocusDrag(bool cancelled) {
  // Needs a drag in progress, which _onPointerUp has checked. The drag is cleared first, so a
  // _syncEditing set off by the workspace calls below already sees it as over.
  const ShowcaseFocusHandle handle = *std::exchange(_focusDrag, std::nullopt);
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  if (handle == ShowcaseFocusHandle::ring || handle == ShowcaseFocusHandle::ruler) {
    // Copied before the pending lens is cleared. It is empty when the handle was pressed but its
    // value never changed, and then no key is written.
    const std::optional<ShowcaseLensKey> lens = workspace.state().pendingLens;
    workspace.clearPendingLens();
    if (!cancelled && lens) {
      const std::int64_t t = workspace.state().playheadMs;
      const bool ring = handle == ShowcaseFocusHandle::ring;
      const ShowcaseLensKey edited = *lens;
      commitShowcaseEdit(
          _container(), this,
          [t, ring, edited](const ShowcaseTimeline& timeline) {
            // Takes over just the value this handle edits, on top of the lens sampled from the
            // timeline being edited. A ring drag thus leaves the focus offset as the timeline has
            // it, and a ruler drag leaves the f-stop.
            ShowcaseLensKey::Changes changes;
            if (ring) {
              changes.fStop = edited.fStop;
            } else {
              changes.focusOffsetM = edited.focusOffsetM;
            }
            const ShowcaseLensKey key = ShowcaseLensKey::sample(timeline.lens, double(t)).copyWith(changes);
            return timeline.writeTrackValue(ShowcaseTrackId::lens, t, key);
          },
          localized(ring ? "Set aperture" : "Focus"));
    }
    _fine = false;
    _syncEditing();
    return;
  }
  if (!cancelled && _crosshairAt) {
    // The lambda takes its values as parameters and captures nothing: parameters live in the
    // coroutine's own frame, while captures would go with the temporary lambda object at the first
    // suspension.
    toolkit::detach(
        [](ShowcaseViewport* self, toolkit::Offset target, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
          try {
            QCoro::Task<void> focusing = self->_focusAt(target);
            co_await std::move(focusing);
          } catch (...) {
            kShowcaseViewportEditingLog.warning("[showcase] focus: " + exceptionText(std::current_exception()));
          }
          // Whatever came of it, the crosshair goes back to the focus point.
          if (auto a = alive.lock(); !a || !*a) co_return;
          self->_crosshairAt.reset();
          self->_syncEditing();
        }(this, *_crosshairAt, alive_),
        "showcase focus drop");
    // _crosshairAt is still set here unless the pick has already ended, so the crosshair waits
    // where it was dropped instead of jumping back in between.
    _syncEditing();
    return;
  }
  _crosshairAt.reset();
  _syncEditing();
}

bool ShowcaseViewport::_startRegionDrag(toolkit::Offset position, int button) {
  if (button != kPrimaryButton) return false;
  const std::optional<ShowcaseBlurKey> key = _regionEditing();
  if (!key) return false;
  const std::optional<ShowcaseRegionHandle> handle = showcaseRegionHit(position, _frameRect, *key);
  if (!handle) return false;
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  if (workspace.state().playing) workspace.pause();
  _regionDrag = handle;
  // Each move is worked out from the region and the position at the press, not from the previous
  // result, so rounding or limits met on the way do not add up.
  _regionStartKey = key;
  _regionStart = position;
  _syncEditing();
  return true;
}

void ShowcaseViewport::_moveRegionDrag(toolkit::Offset position) {
  if (!_regionStartKey) return;
  const ShowcaseBlurKey& start = *_regionStartKey;
  ShowcaseBlurKey next;
  switch (*_regionDrag) {
    case ShowcaseRegionHandle::move: {
      const toolkit::Offset centre = showcaseRegionOnFrame(_frameRect, start).center;
      // Adds the whole way since the press to the starting centre: a centre of (100, 100), a press
      // at (90, 95) and a pointer at (110, 105) give (120, 110).
      next = showcaseRegionCentredAt(start, _frameRect, centre + (position - _regionStart));
      break;
    }
    case ShowcaseRegionHandle::resize:
      next = showcaseRegionThrough(start, _frameRect, position);
      break;
    case ShowcaseRegionHandle::draw:
      if ((position - _regionStart).distance() < kDrawStartDistance) return;
      // The press point becomes the centre of the new region and the pointer sets its extent; the
      // other values come from the region at the start of the drag.
      next = showcaseRegionThrough(showcaseRegionCentredAt(start, _frameRect, _regionStart), _frameRect, position);
      break;
  }
  _container().notifier(showcaseWorkspaceProvider).setPendingBlur(next);
}

void ShowcaseViewport::_endRegionDrag(bool cancelled) {
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  const std::optional<ShowcaseBlurKey> region = workspace.state().pendingBlur;
  workspace.clearPendingBlur();
  _regionDrag.reset();
  _regionStartKey.reset();
  _syncEditing();
  // Comes after the clean-up, so a cancelled drag also drops its pending region and goes back to
  // what the timeline holds.
  if (cancelled || !region) return;
  const std::int64_t t = workspace.state().playheadMs;
  const ShowcaseBlurKey key = *region;
  commitShowcaseEdit(
      _container(), this,
      [t, key](const ShowcaseTimeline& timeline) { return timeline.writeTrackValue(ShowcaseTrackId::blur, t, key); },
      localized("Blur region"));
}

void ShowcaseViewport::_onHover(toolkit::Offset position) {
  bool changed = false;
  std::optional<ShowcaseRegionHandle> region;
  if (const std::optional<ShowcaseBlurKey> key = _regionEditing()) region = showcaseRegionHit(position, _frameRect, *key);
  if (region != _hoverRegion) {
    _hoverRegion = region;
    changed = true;
  }
  std::optional<ShowcaseFocusHandle> focus;
  if (const std::optional<_FocusGeometryValue> g = _focusGeometry()) {
    focus = showcaseFocusHit(position, g->point, g->ringRadius);
  }
  if (focus != _hoverFocus) {
    _hoverFocus = focus;
    changed = true;
  }
  // An empty focus compares unequal to the ruler, so moving off all handles reports false without
  // a separate case.
  _container().notifier(showcaseWorkspaceProvider).setFocusRulerHovered(focus == ShowcaseFocusHandle::ruler);
  if (changed) _syncEditing();
}

void ShowcaseViewport::_onExit() {
  _container().notifier(showcaseWorkspaceProvider).setFocusRulerHovered(false);
  if (_hoverFocus || _hoverRegion) {
    _hoverFocus.reset();
    _hoverRegion.reset();
    _syncEditing();
  }
}

void ShowcaseViewport::_onDoubleTap(toolkit::Offset position) {
  const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider);
  if (!timeline || timeline->settings.blurMode != ShowcaseBlurMode::focus) return;
  if (const std::optional<_FocusGeometryValue> g = _focusGeometry()) {
    if (showcaseFocusHit(position, g->point, g->ringRadius) == ShowcaseFocusHandle::ruler) {
      // A double click on the ruler sets the offset back to zero and returns, since a pick at that
      // place would move the focus point instead.
      commitShowcaseFocusOffset(_container(), this, [](double) { return 0.0; });
      return;
    }
  }
  // Reached with focus editing off as well: _focusGeometry then gives nothing, there is no ruler
  // to hit, and the double click picks a focus point directly.
  toolkit::detach(_focusAt(position), "showcase focus pick");
}

QCoro::Task<void> ShowcaseViewport::_focusAt(toolkit::Offset position) {
  if (_frameRect.isEmpty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  // Copied before the wait because a resize during the pick would change _frameRect, and the ray
  // below must use the frame the position was taken in.
  const toolkit::Rect frame = _frameRect;
  const double ratio = devicePixelRatioF();
  // The renderer is asked in device pixels counted from the frame's corner: position (124, 74) in
  // a frame at (24, 24) with ratio 2 gives (200, 100).
  const toolkit::Offset pixel = (position - frame.topLeft()) * ratio;
  std::optional<ShowcasePick> hit;
  try {
    QCoro::Task<std::optional<ShowcasePick>> picking = _renderer().pick(pixel);
    hit = co_await std::move(picking);
  } catch (...) {
    // A pick that cannot answer keeps the old depth, as a miss does.
    kShowcaseViewportEditingLog.debug("[showcase] focus pick: " + exceptionText(std::current_exception()));
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  // Read after the wait, so the camera, pose and timeline are those in force when the pick
  // answers; either may be gone by then.
  const std::optional<ShowcaseFocusMark> mark = _container().read(showcaseFocusMarkProvider);
  const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider);
  if (!mark || !timeline) co_return;
  const ShowcaseVector3 eye = mark->camera.position;
  // Without a hit the focus stays as far from the camera as the current focus point, and just its
  // direction changes.
  const double distance = hit ? hit->distance
                              : std::hypot(mark->worldPoint.x - eye.x, mark->worldPoint.y - eye.y,
                                           mark->worldPoint.z - eye.z);
  const ShowcaseVector3 ray = showcaseFrameRay(mark->camera, frame, position);
  const ShowcaseVector3 world{eye.x + ray.x * distance, eye.y + ray.y * distance, eye.z + ray.z * distance};
  const std::optional<ShowcaseVector3> local = showcaseFocusLocal(mark->pose, world);
  if (!local) co_return;
  const std::int64_t t = _container().read(showcaseWorkspaceProvider).playheadMs;
  const ShowcaseVector3 point = *local;
  commitShowcaseEdit(
      _container(), this,
      [t, point](const ShowcaseTimeline& tl) {
        ShowcaseLensKey::Changes changes;
        changes.focusPoint = point;
        // The new point already lies at the wanted depth; an offset left from the ruler would move
        // the focus away from it again.
        changes.focusOffsetM = 0;
        const ShowcaseLensKey key = ShowcaseLensKey::sample(tl.lens, double(t)).copyWith(changes);
        return tl.writeTrackValue(ShowcaseTrackId::lens, t, key);
      },
      localized("Set focus"));
}

void ShowcaseViewport::_toggleFocusEditing() {
  auto& workspace = _container().notifier(showcaseWorkspaceProvider);
  workspace.setFocusEditing(!workspace.state().focusEditing);
}

// ---- what is shown ----

// Near and far limits of sharpness around the focus distance s, from the lens of the shot
// and the focal length, for a sensor 24 mm high whose circle of confusion is one pixel of
// the export frame; far is infinite past the hyperfocal distance.
std::pair<double, double> showcaseDepthOfFieldOffsets(const ShowcaseLens& lens, double focalLengthMm,
                                                      double exportHeight) {
  const double s = lens.focusDistanceM;
  const double f = focalLengthMm / 1000;
  // Keeps the distance just above the focal length, so that sPrime - f stays positive and the
  // limits make sense even for a focus distance of zero.
  const double sPrime = std::max(s, 1.0001 * f);
  const double k = lens.dofScale > 0 ? lens.dofScale : 1e-9;
  const double c = 0.024 / exportHeight;
  // Example: s = 1 m, 50 mm, f/2, scale 1 and height 1080 give c of about 0.0000222 m and x of
  // about 0.0169. The limits are then about 0.983 m and 1.017 m, or offsets of -0.017 and +0.017.
  const double x = c * lens.fStop * (sPrime - f) / (k * f * f);
  const double near = sPrime / (1 + x);
  // From x = 1 on the divisor would be zero or negative, which would place the far limit nowhere
  // or behind the camera.
  const double far = x >= 1 ? std::numeric_limits<double>::infinity() : sPrime / (1 - x);
  return {near - s, far - s};
}

void ShowcaseViewport::_syncEditing() {
  if (!input_) return;
  const std::optional<ShowcaseTimeline> timeline = _container().read(showcaseTimelineProvider);
  const ShowcaseWorkspaceState& ws = _container().read(showcaseWorkspaceProvider);

  // The toggle: hidden while nothing is blurred.
  const bool toggleShown = timeline && timeline->settings.blurMode != ShowcaseBlurMode::off;
  if (toggleShown) toggle_->present(timeline->settings.blurMode, ws.focusEditing, palette_.sunken);
  toggle_->setVisible(toggleShown);

  // The focus overlay.
  std::optional<ShowcaseFocusPainter> focus;
  const std::optional<ShowcaseFocusMark> mark = _container().read(showcaseFocusMarkProvider);
  if (ws.focusEditing && timeline && timeline->settings.blurMode == ShowcaseBlurMode::focus && mark) {
    // During a crosshair drag, and until its pick is done, the dragged place wins over the
    // projected focus point.
    std::optional<toolkit::Offset> point = _crosshairAt;
    if (!point && !_frameRect.isEmpty()) point = showcaseFrameOffset(mark->camera, _frameRect, mark->worldPoint);
    if (point) {
      ShowcaseFocusPainter p;
      p.center = *point;
      p.ringRadius = showcaseApertureRingRadius(mark->lens.fStop);
      p.fStop = mark->lens.fStop;
      p.textStyle.fontFamily = font().family().toStdString();
      // Qt gives -1 as the pixel size of a font set in points, hence the fixed fallback.
      p.textStyle.fontSize = font().pixelSize() > 0 ? double(font().pixelSize()) : 13.0;
      p.activeHandle = _focusDrag;
      p.offsetM = mark->lens.focusOffsetM;
      p.fine = _fine;
      if (const std::optional<ShowcaseShot> shot = _container().read(showcaseShotProvider)) {
        const auto [near, far] = showcaseDepthOfFieldOffsets(shot->renderState.lens, mark->camera.focalLengthMm,
                                                             double(_exportHeight.value_or(kDefaultExportHeight)));
        p.nearOffsetM = near;
        p.farOffsetM = far;
      }
      p.nearLabel = localized("Near");
      p.farLabel = localized("Far");
      focus = std::move(p);
    }
  }
  focusOverlay_->setPainter(std::move(focus));

  // The region overlay.
  std::optional<ShowcaseRegionPainter> region;
  if (const std::optional<ShowcaseBlurKey> key = _regionEditing()) region = ShowcaseRegionPainter{_frameRect, *key, _regionDrag};
  regionOverlay_->setPainter(std::move(region));

  // The cursor.
  const std::optional<ShowcaseFocusHandle> f = _focusDrag ? _focusDrag : _hoverFocus;
  const std::optional<ShowcaseRegionHandle> g = _regionDrag ? _regionDrag : _hoverRegion;
  if (f) {
    input_->showCursor(*f == ShowcaseFocusHandle::ruler ? Qt::SizeHorCursor
                       : _focusDrag                     ? Qt::ClosedHandCursor
                                                        : Qt::OpenHandCursor);
  } else if (g) {
    input_->showCursor(*g == ShowcaseRegionHandle::draw ? Qt::CrossCursor
                       : _regionDrag                    ? Qt::ClosedHandCursor
                                                        : Qt::OpenHandCursor);
  } else {
    input_->showCursor(std::nullopt);
  }
}

}  // namespace kestrune
