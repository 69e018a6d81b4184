// The backend's scene application: camera and lens, depth of field, device pose, fold or
// laptop lid with the deck, the app icon on the screens and the prop poses.
#include <cmath>
#include <stdexcept>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {

using namespace showcase_space;

// With a roll of exactly 0 the constant is returned and the view direction is not computed.
// Otherwise the world's up is turned about the view direction: from (0, 0, 1) towards the origin,
// a roll of pi/2 gives (1, 0, 0).
ShowcaseVector3 showcaseUpFor(const ShowcaseCamera& camera) {
  const ShowcaseVector3 up{0, 1, 0};
  if (camera.roll == 0) return up;
  const ShowcaseVector3 direction = normalise(sub(camera.target, camera.position));
  return applyDirection(rotationAbout(direction, camera.roll), up);
}

// The shutter time follows the f-stop so that N²/t stays 16384, or 2^14, at ISO 100. The f-stop
// then changes the depth of field but not the brightness: f/4 gives 16/16384 = 1/1024 s.
ShowcaseExposure showcaseExposureFor(double fStop) {
  return ShowcaseExposure{fStop, fStop * fStop / 16384.0, 100};
}

QCoro::Task<void> CorvaneShowcaseBackend::apply(ShowcaseRenderState state) {
  // 1.
  if (!liveCamera_) throw std::logic_error("Showcase backend not started");
  // Remembered only after the check above, so a call before the start leaves the last state alone.
  lastState_ = state;
  // 2. - 3.
  QCoro::Task<void> step = _applyCamera(liveCamera_, state, _liveAspect());
  co_await std::move(step);
  // 4.
  viewer::CorvaneViewerFFI& v = _v();
  step = _syncDof(v.view(), state, true);
  co_await std::move(step);
  // 5.
  if (device_) device_->setTransform(state.devicePose);
  // 6.
  step = _applyFold(state);
  co_await std::move(step);
  _applyIcon(state);
  _applyProps(state);
}

double CorvaneShowcaseBackend::_liveAspect() const {
  // Without a texture, or with one of height 0, the aspect is 1 and nothing is divided by zero. A
  // 64 x 36 texture gives about 1.78.
  if (descriptor_ && descriptor_->height > 0) return double(descriptor_->width) / descriptor_->height;
  return 1;
}

// The state comes by reference and is read again after awaits, so the caller must keep it alive
// until the task ends; apply does so by awaiting it at once. The camera is held by value for the
// same reason.
QCoro::Task<void> CorvaneShowcaseBackend::_applyCamera(std::shared_ptr<viewer::Camera> camera,
                                                       const ShowcaseRenderState& state, double aspect) {
  const ShowcaseCamera& c = state.camera;
  const ShowcaseVector3 up = showcaseUpFor(c);
  QCoro::Task<void> step = camera->lookAt({c.position.x, c.position.y, c.position.z},
                                          {c.target.x, c.target.y, c.target.z}, {up.x, up.y, up.z});
  co_await std::move(step);
  step = camera->setLensProjection(0.01, 50, aspect, c.focalLengthMm);
  co_await std::move(step);
  const ShowcaseExposure exposure = showcaseExposureFor(state.lens.fStop);
  step = camera->setExposure(exposure.aperture, exposure.shutterSpeed, exposure.sensitivity);
  co_await std::move(step);
  step = camera->setFocusDistance(state.lens.focusDistanceM);
  co_await std::move(step);
}

QCoro::Task<void> CorvaneShowcaseBackend::_applyLens(std::shared_ptr<viewer::Camera> camera,
                                                     const ShowcaseRenderState& state) {
  // Near 0.01 and far 50 are the values _applyCamera uses; change them together.
  QCoro::Task<void> step = camera->setLensProjection(0.01, 50, _liveAspect(), state.camera.focalLengthMm);
  co_await std::move(step);
}

// Live and export views each remember the last options sent, and equal options send nothing. Only
// the live view gets the circle-of-confusion limit from liveMaxCoc_; an export passes 0.
QCoro::Task<void> CorvaneShowcaseBackend::_syncDof(std::shared_ptr<viewer::View> view, const ShowcaseRenderState& state,
                                                   bool live) {
  const ShowcaseDofOptions options{state.lens.dofScale, live ? liveMaxCoc_ : 0, false};
  std::optional<ShowcaseDofOptions>& last = live ? lastLiveDof_ : lastExportDof_;
  if (last && *last == options) co_return;
  last = options;
  ++dofCalls_;
  // At a CoC scale of 0 nothing is out of focus, and the engine's depth-of-field passes would
  // give back the very picture they were handed, at the cost of a full set of passes each frame
  // (on a software rasteriser, more than the rest of an export frame's post-processing). So the
  // pass runs only while the lens blurs.
  const bool enabled = options.cocScale > 0;
  (live ? liveDofOn_ : exportDofOn_) = enabled;
  QCoro::Task<void> step =
      view->setDepthOfField(enabled, 17, options.cocScale, options.maxCoc, options.nativeResolution);
  co_await std::move(step);
}

QCoro::Task<void> CorvaneShowcaseBackend::_applyFold(const ShowcaseRenderState& state) {
  // No angle counts as flat open for a foldable. The lid below gets the optional itself and
  // decides on its own.
  const double angle = state.foldAngle.value_or(180.0);
  if (device_ && pivot_ && pivotRest_ && lid_) {
    // 1. Laptop lid, and the deck that takes the lid's screen plane.
    const toolkit::Matrix4 lidMatrix = lid_->transform(state.foldAngle);
    // The matrix is applied to the stored rest transform, not to the current one, so repeated
    // calls do not add up.
    device_->setTransform(lidMatrix * *pivotRest_, *pivot_);
    if (deckPlane_ && deck_) {
      const ShowcaseUiPlane plane = deckPlane_->transformed(state.devicePose * lidMatrix);
      // Without an icon texture the deck gets no slots, even if the screen has some.
      const std::optional<ShowcaseIconSlots> iconSlots = iconTexture_ ? mainIconSlots_ : std::nullopt;
      deck_->apply(plane, state, iconSlots);
    }
  } else if (device_ && pivot_ && pivotRest_ && hinge_) {
    // 2. Foldable leaf and spine.
    device_->setTransform(showcaseFoldLeafMatrix(*hinge_, angle) * *pivotRest_, *pivot_);
    if (spine_ && spineRest_) device_->setTransform(showcaseFoldSpineMatrix(*hinge_, angle) * *spineRest_, *spine_);
  }
  // 3.
  if (mainScreen_) mainScreen_->setParameterFloat("brightness", state.innerOn);
  if (outerScreen_) outerScreen_->setParameterFloat("brightness", state.outerOn);
  // 4.
  std::optional<ShowcaseFoldPlanes> planes;
  // All four parts are needed. If one is missing, planes stays empty and the loop below sets
  // foldOn to 0 on both screens.
  if (hinge_ && innerPlane_ && screenPlane_ && pivot_) {
    planes = showcaseFoldUiPlanes(state.devicePose, *hinge_, *innerPlane_, *screenPlane_, angle);
  }
  // 5.
  struct Triple {
    std::optional<ShowcaseUiPlane> ui, wall;
    std::optional<ShowcaseVector3> eye;
  };
  Triple inner, outer;
  if (planes) {
    inner = {planes->innerUi, planes->innerWall, planes->innerEye};
    outer = {planes->outerUi, planes->outerWall, planes->outerEye};
  }
  const std::pair<const std::shared_ptr<viewer::MaterialInstance>*, const Triple*> targets[] = {
      {&mainScreen_, &inner}, {&outerScreen_, &outer}};
  for (const auto& [slot, triple] : targets) {
    const std::shared_ptr<viewer::MaterialInstance>& instance = *slot;
    if (!instance) continue;
    // Written even when it is 0, because a value set earlier on the same instance would otherwise
    // stay. The planes are sent only when both exist.
    instance->setParameterFloat("foldOn", triple->ui ? 1 : 0);
    if (!triple->ui || !triple->wall) continue;
    const ShowcaseUiPlane& ui = *triple->ui;
    const ShowcaseUiPlane& wall = *triple->wall;
    instance->setParameterFloat3("uiOrigin", ui.origin.x, ui.origin.y, ui.origin.z);
    instance->setParameterFloat3("uiU", ui.u.x, ui.u.y, ui.u.z);
    instance->setParameterFloat3("uiV", ui.v.x, ui.v.y, ui.v.z);
    instance->setParameterFloat3("wallOrigin", wall.origin.x, wall.origin.y, wall.origin.z);
    instance->setParameterFloat3("wallU", wall.u.x, wall.u.y, wall.u.z);
    instance->setParameterFloat3("wallV", wall.v.x, wall.v.y, wall.v.z);
    if (triple->eye) instance->setParameterFloat3("foldEye", triple->eye->x, triple->eye->y, triple->eye->z);
    // Through the glass the eye is not fixed, and the wall is blurred and dimmed less.
    instance->setParameterFloat("foldEyeFixed", state.throughGlass ? 0 : 1);
    instance->setParameterFloat("foldBlur", state.throughGlass ? 0.04 : 0.05);
    instance->setParameterFloat("foldDim", state.throughGlass ? 0.45 : 0.6);
  }
  co_return;
}

void CorvaneShowcaseBackend::_applyIcon(const ShowcaseRenderState& state) {
  _applyIconOn(mainScreen_, mainIconSlots_, state.icon);
  // The outer screen shows the same icon state except for its opacity, which the state carries
  // separately.
  if (outerIconSlots_) {
    ShowcaseIconState outer = state.icon;
    outer.opacity = state.outerIconOpacity;
    _applyIconOn(outerScreen_, outerIconSlots_, outer);
  }
}

void CorvaneShowcaseBackend::_applyIconOn(const std::shared_ptr<viewer::MaterialInstance>& instance,
                                          const std::optional<ShowcaseIconSlots>& iconSlots, const ShowcaseIconState& icon) {
  if (!instance || !iconSlots || !iconTexture_) return;
  const toolkit::Rect& rect = iconSlots->forSlot(icon.slot);
  instance->setParameterFloat4("iconRect", rect.left, rect.top, rect.width(), rect.height());
  instance->setParameterFloat("iconScale", icon.scale);
  instance->setParameterFloat2("iconOffset", icon.offset.dx, icon.offset.dy);
  instance->setParameterFloat("iconOpacity", icon.opacity);
  instance->setParameterFloat("iconGlow", icon.glow);
}

void CorvaneShowcaseBackend::_applyProps(const ShowcaseRenderState& state) {
  // Models and poses pair by index up to the shorter list. A null model is a gap that still uses
  // up its pose, so later ones keep their places.
  for (std::size_t i = 0; i < props_.size() && i < state.props.size(); ++i) {
    if (props_[i]) props_[i]->setTransform(state.props[i]);
  }
}

}  // namespace kestrune
