#pragma once
// The key diamond of a card header or a row: a 12 px diamond in a 24 px tap target, filled in
// the accent while its lane has a key exactly at the inspector's time, hollow otherwise. A tap
// adds a key holding what the lane shows there ("Add keyframe") or removes that key ("Remove
// keyframe"), each one undo step.
#include <QWidget>

#include <cstdint>
#include <optional>

#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The fold angle in degrees the showcase shows at tMs: for a stage that folds, the fold it
// gives there; otherwise the fold lane sampled (180 when empty), clamped to [0, 180].
double showcaseInspectorFoldAngleAt(const ShowcaseTimeline& timeline, std::int64_t tMs,
                                    const std::optional<ShowcaseStage>& stage);

class ShowcaseKeyDiamond : public QWidget {
 public:
  static constexpr int kTarget = 24;
  static constexpr int kBox = 12;

  ShowcaseKeyDiamond(ShowcaseTrackId track, ShowcaseTimeline timeline, std::int64_t atMs,
                     toolkit::ProviderContainer& container, QWidget* parent = nullptr);

  // The next build's values; repaints only when the mark changes.
  void setTimeline(const ShowcaseTimeline& timeline, std::int64_t atMs);

  ShowcaseTrackId track() const { return track_; }
  std::int64_t atMs() const { return atMs_; }
  bool keyed() const { return keyed_; }
  // The value a new key of the lane takes at atMs in `timeline`.
  ShowcaseKeyValue _valueAt(const ShowcaseTimeline& timeline) const;
  // What a tap does.
  void tap();

  QSize sizeHint() const override { return QSize(kTarget, kTarget); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  static bool keyedAt(const ShowcaseTimeline& timeline, ShowcaseTrackId track, std::int64_t atMs);

  ShowcaseTrackId track_;
  std::int64_t atMs_;
  bool keyed_ = false;
  bool down_ = false;
  toolkit::ProviderContainer& container_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
