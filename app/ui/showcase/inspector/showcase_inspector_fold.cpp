// The Fold row of the inspector: the hinge or lid angle, snapping shut near 0 and fully open
// near the top of its range, the jump to a snapped angle animated as a 140 ms spring. The
// gesture is one undo step "Fold", recorded when the spring lands if it ends mid-spring.
#include <QHBoxLayout>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_preferences.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_key_diamond.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/property/property_rows.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {

std::optional<ShowcaseStage> ShowcaseInspector::stage() const { return container_.read(showcaseStageProvider); }

bool ShowcaseInspector::foldSnapOn() const { return container_.read(showcaseFoldSnapProvider); }

double ShowcaseInspector::foldAngleAt(const ShowcaseTimeline& timeline, std::int64_t tMs) const {
  return showcaseInspectorFoldAngleAt(timeline, tMs, stage());
}

// Lands a spring left over from the last gesture before opening a new edit. If that gesture had
// already ended, landing records its step now, so the two gestures stay two undo steps.
void ShowcaseInspector::foldStart() {
  _foldSnapLand();
  beginEdit();
  const std::optional<ShowcaseTimeline> showcase = _timeline();
  // The first spring of the gesture starts from foldNow_, so it must hold the angle at the
  // playhead; 180 stands in when there is no showcase.
  foldNow_ = showcase ? foldAngleAt(*showcase, _at()) : 180;
  snapped_ = false;
}

void ShowcaseInspector::foldChanged(double raw) {
  const std::optional<ShowcaseStage> s = stage();
  // The upper snap follows the lid's own range: with a maximum of 130 the angle snaps to 130, not
  // to 180.
  const double limit = s && s->lid ? s->lid->maxAngle : 180;
  double target = raw;
  if (foldSnapOn()) {
    if (raw <= kFoldSnapZone) {
      target = 0;
    } else if (raw >= limit - kFoldSnapZone) {
      target = limit;
    }
  }
  // An angle of exactly 0 or exactly the limit equals its target and so counts as not snapped.
  const bool snappedNow = target != raw;
  // Both entering and leaving a snap zone start a spring, since leaving also jumps, from the
  // snapped angle to the raw one. While the state stays the same, the angle is written directly or
  // the running spring is retargeted.
  if (snappedNow != snapped_) {
    snapped_ = snappedNow;
    _springFoldTo(target);
  } else if (springing_) {
    springTo_ = target;  // the running spring lands on the new target in its own time
  } else {
    _writeFold(target);
  }
}

void ShowcaseInspector::foldEnd() {
  // Closing the edit now would leave the rest of the spring's writes outside the undo step, so the
  // end is put off until _foldSnapLand.
  if (springing_) {
    endAfterSpring_ = true;
    return;
  }
  endEdit(localized("Fold"));
}

void ShowcaseInspector::_springFoldTo(double target) {
  // foldNow_ is the last angle written, so a spring that interrupts another goes on from where
  // that one had got to.
  springFrom_ = foldNow_;
  springTo_ = target;
  springing_ = true;
  // The animation is made once and only runs a progress from 0 to 1. The angles live in
  // springFrom_ and springTo_, which is what lets foldChanged move the target without a restart.
  if (!foldSnap_) {
    foldSnap_ = std::make_unique<QVariantAnimation>();
    foldSnap_->setDuration(kFoldSpringMs);
    foldSnap_->setStartValue(0.0);
    foldSnap_->setEndValue(1.0);
    QObject::connect(foldSnap_.get(), &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { _foldSnapTick(v.toDouble()); });
    QObject::connect(foldSnap_.get(), &QVariantAnimation::finished, this, [this] { _foldSnapLand(); });
  }
  // start() has no effect on a running animation, so it is stopped first to begin again at 0.
  foldSnap_->stop();
  foldSnap_->start();
}

void ShowcaseInspector::_foldSnapTick(double value) {
  // A tick outside a spring is dropped, so it cannot overwrite an angle written after the landing.
  if (!springing_) return;
  static const QEasingCurve curve = toolkit::curves::easeOutCubic();
  const double t = curve.valueForProgress(value);
  // From 20 to 0, an eased progress of 0.75 writes 20 + (0 - 20) * 0.75 = 5.
  _writeFold(springFrom_ + (springTo_ - springFrom_) * t);
}

// Reached from the animation's end and directly from foldStart. The flag is cleared first, so a
// second call does nothing, and the exact target is written before a postponed edit is closed.
void ShowcaseInspector::_foldSnapLand() {
  if (!springing_) return;
  springing_ = false;
  if (foldSnap_) foldSnap_->stop();
  _writeFold(springTo_);
  if (endAfterSpring_) {
    endAfterSpring_ = false;
    endEdit(localized("Fold"));
  }
}

void ShowcaseInspector::_writeFold(double angle) {
  foldNow_ = angle;
  if (auto showcase = _timeline()) setLive(writeTrack(*showcase, ShowcaseTrackId::fold, ShowcaseFoldKey(angle)));
}

void ShowcaseInspector::addFoldRow(ShowcaseCardRows& rows, const ShowcaseInspectorFrame& frame) {
  const bool lid = frame.device && frame.device->lidRig;
  PropertyScrubOptions o;
  o.label = localized("Fold");
  o.value = showcaseInspectorFoldAngleAt(frame.timeline, frame.playheadMs, frame.stage);
  o.min = 0;
  o.max = lid ? frame.device->lidRig->maxAngle : 180;
  o.step = 1;
  o.decimals = 0;
  o.suffix = "°";
  if (!lid) o.tooltip = localized("0 is closed, 180 open flat");
  o.followValue = true;
  o.onChangeStart = [this] { foldStart(); };
  o.onChanged = [this](double raw) { foldChanged(raw); };
  o.onChangeEnd = [this](double) { foldEnd(); };

  auto* trailing = new QWidget;
  auto* row = new QHBoxLayout(trailing);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  toolkit::ProviderContainer* container = &container_;
  auto* snap = new PropertyToggleButton(
      glyphs::kKestruneFontFoldSnap, foldSnapOn(),
      lid ? localized("Snap shut and open") : localized("Snap shut and open flat"),
      [container](bool on) { container->notifier(showcaseFoldSnapProvider).setValue(on); });
  snap->setIconFamily(kKestruneFontFamily);
  snap->setObjectName("showcase-fold-snap");
  row->addWidget(snap);
  auto* diamond = new ShowcaseKeyDiamond(ShowcaseTrackId::fold, frame.timeline, frame.playheadMs, container_);
  row->addWidget(diamond);
  o.trailing = trailing;

  auto* scrub = new PropertyScrub(std::move(o));
  scrub->setObjectName("showcase-fold-angle");
  // The toggle follows the preference, whoever sets it.
  auto subscription = std::make_shared<toolkit::Subscription>(
      container_.listen(showcaseFoldSnapProvider, [snap](bool on) { snap->setValue(on); }));
  // The listener holds snap as a raw pointer, so the subscription ends together with the row.
  QObject::connect(scrub, &QObject::destroyed, [subscription] { subscription->close(); });
  rows.add<PropertyScrub>(scrub, [diamond](PropertyScrub& row, const ShowcaseInspectorFrame& f) {
    showcaseRefreshScrub(row, showcaseInspectorFoldAngleAt(f.timeline, f.playheadMs, f.stage));
    diamond->setTimeline(f.timeline, f.playheadMs);
  });
}

}  // namespace kestrune
