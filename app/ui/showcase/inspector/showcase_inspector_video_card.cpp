// The Video tab: the length (which may cut keys, asked before they go), the frame rate and
// the frame's aspect.
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "app/core/localization.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/showcase/inspector/showcase_video_length.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/property/property_rows.h"
#include "toolkit/async/detach.h"

namespace kestrune {

// Settles a length drag once it is released. The drag has already shortened the live timeline, so
// the keys at risk are looked for in the copy from the gesture's start. Both timelines are copied
// into locals before the wait, which keeps the restore independent of what the members hold by
// then.
QCoro::Task<void> ShowcaseInspector::_endDuration() {
  const std::string label = localized("Video length");
  const std::optional<ShowcaseTimeline> start = gestureStart_;
  const std::optional<ShowcaseTimeline> current = _timeline();
  // Without both timelines there is nothing to compare or restore, so the edit just closes under
  // its label.
  if (!start || !current) {
    endEdit(label);
    co_return;
  }
  // With a start key at 8000 ms and the length dragged to 5.0 s, the new end is 5000 and that key
  // lies past it. Counting in the current timeline instead could miss it, since the live steps
  // have cut that one already.
  const int lost = showcaseKeysPastEnd(*start, current->settings.durationMs);
  if (lost > 0) {
    // The inspector can be destroyed while the question is open. The pointer then reads null, and
    // both paths after the wait test it before touching a member.
    QPointer<ShowcaseInspector> self(this);
    QCoro::Task<bool> asked = confirmShowcaseDropKeys(this, lost);
    const bool shorten = co_await asked;
    if (!shorten) {
      if (!self) co_return;
      // A refusal skips endEdit: the gesture state is dropped here by hand, then the starting
      // timeline goes back in as the live one.
      gestureStart_.reset();
      cameraBase_.reset();
      setLive(*start);
      co_return;
    }
    if (!self) co_return;
  }
  endEdit(label);
  // A playhead past the new end moves to it, as after dragging the timeline's end edge.
  if (const std::optional<ShowcaseTimeline> now = _timeline()) {
    auto& workspace = container_.notifier(showcaseWorkspaceProvider);
    // The timeline is read again after endEdit, so the test uses the settled length. With an end
    // of 5000 ms, a playhead at 7000 seeks to 5000, while one at exactly 5000 stays.
    if (workspace.state().playheadMs > now->settings.durationMs) workspace.seek(double(now->settings.durationMs), *now);
  }
}

namespace {

// The menu lists the aspects in the order of this loop, from tallest to widest.
std::vector<KestruneDropdownOption<ShowcaseAspect>> aspectOptions() {
  std::vector<KestruneDropdownOption<ShowcaseAspect>> out;
  for (ShowcaseAspect a : {ShowcaseAspect::portrait9x16, ShowcaseAspect::portrait4x5, ShowcaseAspect::square,
                           ShowcaseAspect::landscape16x9}) {
    const double ratio = showcaseAspectRatio(a);
    KestruneMenuGraphic glyph;
    glyph.size = QSizeF(16, 16);
    // The ratio is captured by value because the glyph is painted long after the loop variable is
    // gone.
    glyph.paint = [ratio](QPainter& p, const QRectF& box, const QColor& color) {
      const QRectF r = aspectGlyphRect(ratio, box.size()).translated(box.topLeft());
      // The painter belongs to the caller, so its pen, brush and antialiasing are put back
      // afterwards.
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      QPen pen(color, 1.5);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const double radius = aspectGlyphCornerRadius(r);
      p.drawRoundedRect(r, radius, radius);
      p.restore();
    };
    out.push_back({a, showcaseAspectLabel(a), glyph});
  }
  return out;
}

}  // namespace

// Builds the rows from one frame and pairs each with a refresh function that brings it up to date
// from later frames. The change callbacks hold a plain pointer to the inspector, so it must
// outlive the rows.
ShowcaseCardRows showcaseVideoRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string lengthLabel = localized("Video length");

  PropertyScrubOptions duration;
  duration.label = localized("Duration");
  // The timeline stores whole milliseconds and the row works in seconds: 12500 shows as 12.5.
  duration.value = double(frame.timeline.settings.durationMs) / 1000;
  duration.min = 1;
  duration.max = 30;
  duration.step = 0.5;
  duration.decimals = 1;
  duration.suffix = "s";
  duration.onChangeStart = [self] { self->beginEdit(); };
  duration.onChanged = [self, lengthLabel](double v) {
    // Every step cuts the showcase of the gesture's start, so keys cut by a shorter step come
    // back when the length grows again within the drag.
    const std::optional<ShowcaseTimeline> base = self->inGesture() ? self->_gestureStart() : self->_timeline();
    if (!base) return;
    // Rounding matters because a product a hair under a whole millisecond would lose one if
    // truncated.
    const std::int64_t ms = std::llround(v * 1000);
    self->changeTimeline(base->withSettings(base->settings.copyWith({.durationMs = ms})), lengthLabel);
  };
  // The row's callback cannot wait for an answer, so the coroutine is detached and finishes by
  // itself.
  duration.onChangeEnd = [self](double) { toolkit::detach(self->_endDuration(), "showcase video length"); };
  auto* durationRow = new PropertyScrub(duration);
  durationRow->setObjectName("showcase-video-duration");
  rows.add<PropertyScrub>(durationRow, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
    showcaseRefreshScrub(r, double(f.timeline.settings.durationMs) / 1000);
  });

  PropertySegmentedOptions<int> fps;
  fps.label = localized("Frame rate");
  fps.options = {30, 60};
  fps.value = frame.timeline.settings.fps;
  fps.labelOf = [](const int& n) { return std::to_string(n); };
  fps.onChanged = [self](const int& n) {
    // The edit is passed as a function of the settings, so it replaces the frame rate and carries
    // over the other fields of whatever settings it is given.
    showcaseWriteSettings(*self, [n](const ShowcaseSettings& s) { return s.copyWith({.fps = n}); }, localized("Frame rate"));
  };
  auto* fpsRow = new PropertySegmented<int>(fps);
  fpsRow->setObjectName("showcase-video-fps");
  rows.add<PropertySegmented<int>>(fpsRow, [](PropertySegmented<int>& r, const ShowcaseInspectorFrame& f) {
    // The comparison leaves the control alone when a frame brings the same rate.
    if (r.control()->options().selected != f.timeline.settings.fps) r.setValue(f.timeline.settings.fps);
  });

  auto* aspect = new KestruneDropdown<ShowcaseAspect>(frame.timeline.settings.aspect, aspectOptions(),
                                                      [self](const ShowcaseAspect& a) {
                                                        showcaseWriteSettings(
                                                            *self,
                                                            [a](const ShowcaseSettings& s) { return s.copyWith({.aspect = a}); },
                                                            localized("Aspect"));
                                                      });
  aspect->setObjectName("showcase-video-aspect");
  // The refresh function receives the labelled row, not the dropdown inside it, so the dropdown's
  // pointer is captured separately.
  rows.add<PropertyRow>(new PropertyRow(localized("Aspect"), aspect), [aspect](PropertyRow&, const ShowcaseInspectorFrame& f) {
    if (aspect->value() != f.timeline.settings.aspect) aspect->setValue(f.timeline.settings.aspect);
  });
  return rows;
}

}  // namespace kestrune
