/*
 * Computes where the canvas sits in its pane and publishes it for the active tab. The free
 * functions are pure: they take a state and return a changed copy, with the pan as the negated
 * centre of the content in canvas units. The notifier applies them in two ways: set stops a
 * running animation and publishes at once, while animateTo leaves publishing to the animator,
 * whose steps come back through _setAnimated. The provider also ties the view to the document, so
 * that a new canvas size leads to a new fit.
 */
#include "app/state/viewport_state.h"

#include <algorithm>
#include <utility>

#include "app/core/json_read.h"
#include "app/state/editor/viewport/viewport_zoom_animator.h"
#include "app/state/editor_document_notifier.h"

namespace kestrune {

// The max keeps a count of 0 from subtracting a gap. Three frames add 2 * 80 = 160; one frame or
// none adds nothing.
double StudioSpread::displayWidthFor(double width) const { return width + std::max(0, frameCount - 1) * gap; }

ViewportState ViewportState::copyWith(const Changes& c) const {
  ViewportState next = *this;
  if (c.activePageOrigin) next.activePageOrigin = *c.activePageOrigin;
  if (c.activeStudioFrame) next.activeStudioFrame = *c.activeStudioFrame;
  if (c.pan) next.pan = *c.pan;
  // The outer optional tells whether the field was given at all, so a given null pointer empties
  // the field just as the clear flag does.
  if (c.studioSpread) next.studioSpread = *c.studioSpread;
  if (c.studioWorkingFrame) next.studioWorkingFrame = *c.studioWorkingFrame;
  if (c.viewportSize) next.viewportSize = *c.viewportSize;
  if (c.zoom) next.zoom = *c.zoom;
  // fitToScreen is the only mode.
  next.mode = ZoomMode::fitToScreen;
  // The flags are applied after the values, which is what makes them win.
  if (c.clearActivePageOrigin) next.activePageOrigin = toolkit::Offset::zero();
  if (c.clearActiveStudioFrame) next.activeStudioFrame.reset();
  if (c.clearStudioSpread) next.studioSpread.reset();
  if (c.clearStudioWorkingFrame) next.studioWorkingFrame.reset();
  return next;
}

bool ViewportState::operator==(const ViewportState& o) const {
  return pan == o.pan && zoom == o.zoom && viewportSize.width == o.viewportSize.width &&
         viewportSize.height == o.viewportSize.height && studioSpread == o.studioSpread &&
         activePageOrigin == o.activePageOrigin && activeStudioFrame == o.activeStudioFrame &&
         studioWorkingFrame == o.studioWorkingFrame;
}

std::size_t ViewportState::hashCode() const {
  std::size_t seed = 0;
  hashCombine(seed, pan.dx);
  hashCombine(seed, pan.dy);
  hashCombine(seed, zoom);
  hashCombine(seed, viewportSize.width);
  hashCombine(seed, viewportSize.height);
  hashCombine(seed, static_cast<int>(mode));
  // Hashed by address, to match the identity comparison in operator==; the same holds for the
  // working frame below.
  hashCombine(seed, studioSpread.get());
  hashCombine(seed, activePageOrigin.dx);
  hashCombine(seed, activePageOrigin.dy);
  // No active frame hashes like a frame of -1; operator== still tells the two apart.
  hashCombine(seed, activeStudioFrame.value_or(-1));
  hashCombine(seed, studioWorkingFrame.get());
  return seed;
}

namespace {

// Both sides must be 0. A pane of 1000 x 0 counts as known and is fitted, ending at kMinZoom.
bool paneUnknown(const ViewportState& s) { return s.viewportSize.width == 0 && s.viewportSize.height == 0; }

// The smaller ratio is the one at which both sides fit. A 1000 x 800 pane with 1920 x 1080 content
// gives min(0.521, 0.741) * 0.832 = 0.433. The callers let in only content sides above 0, so
// nothing is divided by zero.
double fitZoom(const ViewportState& s, double contentWidth, double contentHeight) {
  const double zoom = std::min(s.viewportSize.width / contentWidth, s.viewportSize.height / contentHeight) * kFitMargin;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

}  // namespace

ViewportState fittedForStudioFrame(const ViewportState& s, double canvasHeight) {
  if (paneUnknown(s) || !s.studioSpread || !s.activeStudioFrame) return s;
  const double frameWidth = s.studioSpread->frameWidth;
  // Written as negated comparisons so that NaN is turned away along with zero and negative sizes.
  if (!(frameWidth > 0) || !(canvasHeight > 0)) return s;
  const double frame = *s.activeStudioFrame;
  ViewportState::Changes c;
  c.zoom = fitZoom(s, frameWidth, canvasHeight);
  // A frame starts at its index times gap plus width. Frame 1 of width 400 starts at 480 and has
  // its centre at 680, so with a canvas height of 800 the pan is (-680, -400).
  c.pan = toolkit::Offset(-(frame * (StudioSpread::gap + frameWidth) + frameWidth / 2), -(canvasHeight / 2));
  c.mode = ZoomMode::fitToScreen;
  return s.copyWith(c);
}

ViewportState fittedFor(const ViewportState& s, toolkit::Size canvas, ViewportFitScope scope) {
  if (paneUnknown(s)) return s;
  if (!(canvas.width > 0) || !(canvas.height > 0)) return s;
  if (scope == ViewportFitScope::activePage) {
    ViewportState frameFit = fittedForStudioFrame(s, canvas.height);
    if (!(frameFit == s)) return frameFit;
  }
  // The gaps are added to the canvas width, not to frameWidth: a canvas 400 wide with three frames
  // is fitted as 560.
  const double contentWidth = s.studioSpread ? s.studioSpread->displayWidthFor(canvas.width) : canvas.width;
  const toolkit::Offset origin = s.activePageOrigin;
  ViewportState::Changes c;
  c.zoom = fitZoom(s, contentWidth, canvas.height);
  // With the origin (100, 2000) and a 1920 x 1080 canvas this is (-1060, -2540).
  c.pan = toolkit::Offset(-(origin.dx + contentWidth / 2), -(origin.dy + canvas.height / 2));
  c.mode = ZoomMode::fitToScreen;
  return s.copyWith(c);
}

ViewportState pannedToPage(const ViewportState& s, toolkit::Offset origin, toolkit::Size size) {
  ViewportState::Changes c;
  c.pan = toolkit::Offset(-(origin.dx + size.width / 2), -(origin.dy + size.height / 2));
  c.activePageOrigin = origin;
  return s.copyWith(c);
}

ViewportNotifier::ViewportNotifier(toolkit::ProviderContainer& container)
    : toolkit::StateNotifier<ViewportState>(ViewportState{}), container_(&container) {}

// The animator's callback captures this, so it is disposed while the notifier still exists. The
// destructor is defined here because the header only declares ViewportZoomAnimator, and unique_ptr
// needs the complete type to delete it.
ViewportNotifier::~ViewportNotifier() {
  if (animator_) animator_->dispose();
}

toolkit::Size ViewportNotifier::liveCanvasSize() const {
  const CanvasSize size = container_->read(editorDocumentProvider).canvasSize;
  return {size.width, size.height};
}

// The stored state is published before any fit, because fitToScreen works on state() and needs the
// new pane size there. With another pane size, listeners can therefore see the stored zoom and pan
// first and the fitted ones after.
void ViewportNotifier::restore(const ViewportState& stored, std::optional<toolkit::Size> viewportSize) {
  const toolkit::Size pane = viewportSize.value_or(state().viewportSize);
  ViewportState::Changes c;
  c.viewportSize = pane;
  set(stored.copyWith(c));
  if (stored.viewportSize == pane) return;
  fitToScreen(liveCanvasSize());
}

// Goes through set even if the fit changes nothing, so a running animation stops in that case too.
void ViewportNotifier::fitToScreen(toolkit::Size canvasSize) {
  set(fittedFor(state(), canvasSize, ViewportFitScope::activePage));
}

void ViewportNotifier::setActivePageOrigin(toolkit::Offset origin) {
  ViewportState::Changes c;
  c.activePageOrigin = origin;
  set(state().copyWith(c));
}

// Starting from the running animation's target keeps the zoom it was heading for; the live state
// would freeze an in-between zoom.
void ViewportNotifier::focusPageAnimated(toolkit::Offset pageOrigin, toolkit::Size pageSize) {
  const ViewportState base = zoomBase();
  animateTo(base, pannedToPage(base, pageOrigin, pageSize));
}

void ViewportNotifier::set(ViewportState next) {
  // Must come before the publish, or the animation's next step would overwrite the new state.
  if (animator_) animator_->stopQuietly();
  setState(std::move(next));
}

// Must not go through set, which would stop the animation at its own first step.
void ViewportNotifier::_setAnimated(ViewportState next) { setState(std::move(next)); }

ViewportZoomAnimator& ViewportNotifier::zoomAnimator() {
  if (!animator_) {
    animator_ = std::make_unique<ViewportZoomAnimator>([this](const ViewportState& step) { _setAnimated(step); });
  }
  return *animator_;
}

ViewportState ViewportNotifier::zoomBase() const {
  // The target is dereferenced only while the animation runs.
  if (animator_ && animator_->isRunning()) return *animator_->target();
  return state();
}

// base only decides whether there is anything to do. The motion starts from the live state, so the
// view does not jump when base is the target of an earlier animation.
void ViewportNotifier::animateTo(const ViewportState& base, const ViewportState& target) {
  if (&target == &base || target == base) return;
  zoomAnimator().animate(state(), target);
}

const toolkit::StateNotifierProvider<ViewportNotifier> viewportProvider(
    [](toolkit::Ref& ref) {
      auto notifier = std::make_unique<ViewportNotifier>(ref.container());
      // The listener needs a pointer that stays valid after the unique_ptr is returned; the object
      // itself does not move.
      ViewportNotifier* self = notifier.get();
      // A new canvas size fits the view again; other document changes leave it alone.
      ref.listen(editorDocumentProvider, [self](const EditorDocumentState& previous, const EditorDocumentState& next) {
        if (previous.canvasSize == next.canvasSize) return;
        self->fitToScreen({next.canvasSize.width, next.canvasSize.height});
      });
      return notifier;
    },
    "viewport");

}  // namespace kestrune
