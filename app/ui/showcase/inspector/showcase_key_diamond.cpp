/*
 * Shows whether one lane has a key at the inspector's time, and adds or removes that key on a
 * click. The owner passes in a timeline and a time, from which the widget keeps just the time and
 * a keyed flag; painting and clicking both go by that flag. A click commits an edit to the shared
 * showcase state, and the mark follows when the owner passes the next timeline in. A new key's
 * value is worked out from the timeline being edited, except that a camera move still pending
 * takes precedence.
 */
#include "app/ui/showcase/inspector/showcase_key_diamond.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/core/localization.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/showcase/showcase_fold.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_keyframe_painters.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

double showcaseInspectorFoldAngleAt(const ShowcaseTimeline& timeline, std::int64_t tMs,
                                    const std::optional<ShowcaseStage>& stage) {
  if (stage) {
    // A stage may give no angle here, in which case the lane below decides.
    if (auto angle = showcaseFoldAt(timeline, static_cast<double>(tMs), *stage)) return *angle;
  }
  return std::clamp(ShowcaseFoldKey::sample(timeline.fold, static_cast<double>(tMs)).angleDeg(), 0.0, 180.0);
}

ShowcaseKeyDiamond::ShowcaseKeyDiamond(ShowcaseTrackId track, ShowcaseTimeline timeline, std::int64_t atMs,
                                       toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), track_(track), atMs_(atMs), container_(container), watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString(ShowcaseInspector::diamondKey(track)));
  setFixedSize(kTarget, kTarget);
  setCursor(Qt::PointingHandCursor);
  // The timeline is read for this flag and not kept, so later changes must come through
  // setTimeline.
  keyed_ = keyedAt(timeline, track_, atMs_);
}

// The match is exact: a key at 1000 ms does not count at 1001, and an empty lane gives false. The
// lambda is generic because lanes hold different key types.
bool ShowcaseKeyDiamond::keyedAt(const ShowcaseTimeline& timeline, ShowcaseTrackId track, std::int64_t atMs) {
  return timeline.visitLane(track, [atMs](const auto& lane) {
    return std::any_of(lane.begin(), lane.end(), [atMs](const auto& key) { return key.tMs == atMs; });
  });
}

void ShowcaseKeyDiamond::setTimeline(const ShowcaseTimeline& timeline, std::int64_t atMs) {
  // The time is stored before the early return, since a tap uses it even when the mark stays the
  // same. Moving from 1000 to 2000 ms between keys repaints nothing, yet the next key must land at
  // 2000.
  atMs_ = atMs;
  const bool keyed = keyedAt(timeline, track_, atMs);
  if (keyed == keyed_) return;
  keyed_ = keyed;
  update();
}

ShowcaseKeyValue ShowcaseKeyDiamond::_valueAt(const ShowcaseTimeline& timeline) const {
  const double t = static_cast<double>(atMs_);
  switch (track_) {
    case ShowcaseTrackId::camera: {
      const auto& pending = container_.read(showcaseWorkspaceProvider).pendingCamera;
      // A pending camera is what the user has framed but not yet keyed, so it wins over the
      // sampled path.
      const ShowcaseCameraKey key = pending ? *pending : showcaseCameraKeyAt(timeline, t);
      // Unwraps the camera variant and wraps its key again in the wider value type.
      return std::visit([](const auto& k) { return ShowcaseKeyValue(k); }, key);
    }
    case ShowcaseTrackId::lens: return ShowcaseLensKey::sample(timeline.lens, t);
    case ShowcaseTrackId::device: return ShowcasePoseKey::sample(timeline.device, t);
    case ShowcaseTrackId::icon: return ShowcaseIconKey::sample(timeline.icon, t);
    case ShowcaseTrackId::backdrop: return ShowcaseBackdropKey::sample(timeline.backdrop, t);
    case ShowcaseTrackId::fold:
      // Uses the angle shown, which may come from the stage instead of the fold lane.
      return ShowcaseFoldKey(showcaseInspectorFoldAngleAt(timeline, atMs_, container_.read(showcaseStageProvider)));
    case ShowcaseTrackId::blur: break;
  }
  return ShowcaseBlurKey::sample(timeline.blur, t);
}

void ShowcaseKeyDiamond::tap() {
  // The choice is taken once, so the edit, its undo label and the count below agree even if the
  // flag changes during the commit.
  const bool removing = keyed_;
  const ShowcaseTrackId track = track_;
  const std::int64_t at = atMs_;
  const std::optional<ShowcaseTimeline> before = container_.read(appIconStudioProvider).showcase;
  commitShowcaseEdit(
      container_, this,
      [this, removing, track, at](const ShowcaseTimeline& showcase) {
        if (removing) return showcase.removeKeyframe(track, at);
        return showcase.withKeyframe(track, ShowcaseAnyKeyframe{at, _valueAt(showcase), showcaseDefaultEasing()});
      },
      removing ? localized("Remove keyframe") : localized("Add keyframe"));
  // Clearing comes after the commit because _valueAt reads the pending camera while the key is
  // built. Earlier, the new key would get the sampled camera instead.
  if (track == ShowcaseTrackId::camera) container_.notifier(showcaseWorkspaceProvider).clearPendingCamera();
  // Comparing with the earlier showcase keeps removals and edits that changed nothing out of the
  // usage count.
  const bool added = !removing && container_.read(appIconStudioProvider).showcase != before;
  if (added) {
    if (auto analytics = analyticsOrNullFrom(container_)) analytics->trackFeatureUsed("showcase_keyframe", "inspector");
  }
}

void ShowcaseKeyDiamond::paintEvent(QPaintEvent*) {
  const KestrunePalette& p = watcher_.palette();
  QImage image(kBox, kBox, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before the diamond is drawn.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the canvas before the image is drawn to the widget.
    toolkit::Canvas canvas(image);
    ShowcaseDiamondPainter painter;
    painter.filled = keyed_;
    painter.color = toolkit::Color(toQColor(keyed_ ? p.accent : p.textMuted).rgba());
    painter.paint(canvas, toolkit::Size{double(kBox), double(kBox)});
  }
  // Centres the mark: (24 - 12) / 2 leaves 6 px on each side.
  QPainter(this).drawImage((width() - kBox) / 2, (height() - kBox) / 2, image);
}

void ShowcaseKeyDiamond::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) down_ = true;
  event->accept();
}

void ShowcaseKeyDiamond::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasDown = down_;
  down_ = false;
  event->accept();
  // A tap needs a left press here and a left release inside the full 24 px target, so dragging off
  // cancels it.
  if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

}  // namespace kestrune
