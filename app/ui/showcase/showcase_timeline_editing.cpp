// The editing operations of the timeline view: selecting keys and spans, key and span
// drags, the end-edge drag, the key, span and lane menus, copy and paste, and the zoom of
// the lanes area.
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_preferences.h"
#include "app/state/appicon_studio_state.h"
#include "app/ui/showcase/inspector/showcase_video_length.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_pointer_input.h"
#include "app/ui/showcase/showcase_timeline_view.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

constexpr char32_t kGlyphPaste = 0xE196;
constexpr char32_t kGlyphDelete = 0xE4A6;
// Pan distance that makes one zoom step.
constexpr double kPanZoomStep = 24;
constexpr std::int64_t kMinLengthMs = 1000;
constexpr std::int64_t kMaxLengthMs = 30000;

std::vector<ShowcaseLaneTime> laneTimes(const std::vector<ShowcaseKeyRef>& keys) {
  std::vector<ShowcaseLaneTime> out;
  out.reserve(keys.size());
  for (const ShowcaseKeyRef& k : keys) out.emplace_back(k.track, k.tMs);
  return out;
}

// Works on a copy of the settings, so the timeline passed in, often the base of a drag, stays as
// it was.
ShowcaseTimeline withLength(const ShowcaseTimeline& timeline, std::int64_t lengthMs) {
  ShowcaseSettings settings = timeline.settings;
  settings.durationMs = lengthMs;
  return timeline.withSettings(settings);
}

}  // namespace

void ShowcaseTimelineView::_commit(const std::string& label,
                                   std::function<ShowcaseTimeline(const ShowcaseTimeline&)> transform) {
  // The label is translated here, so callers pass the untranslated text. The transform should
  // build on the timeline it is given.
  commitShowcaseEdit(*container_, this, transform, localized(label));
}

std::vector<ShowcaseKeyRef> ShowcaseTimelineView::_selectionOrKey(const ShowcaseKeyRef& key) const {
  const ShowcaseKeySelection& sel = _wsState().selection;
  // A key inside the selection stands for the whole selection; any other key stands for itself
  // alone.
  if (sel.contains(key)) return sel.inOrder();
  return {key};
}

// ---- selection ----

void ShowcaseTimelineView::_selectKey(const ShowcaseKeyRef& key, bool add) {
  _ws().select(key, add);
  // The key is selected even when there is no timeline; only the pause and the seek need one.
  if (const auto timeline = _timeline()) {
    _ws().pause();
    _ws().seek(double(key.tMs), *timeline);
  }
}

// A span is selected through the keys at its two ends. When additive, they join the current
// selection; otherwise they replace it.
void ShowcaseTimelineView::_selectBlock(ShowcaseTrackId lane, const ShowcaseSegment& span, bool additive) {
  ShowcaseKeySelection next = additive ? _wsState().selection : ShowcaseKeySelection{};
  next.add({lane, span.startMs});
  next.add({lane, span.endMs});
  _ws().setSelection(std::move(next));
}

// ---- key and span drags ----

void ShowcaseTimelineView::_keyDragStart(const ShowcaseKeyRef& key, bool copy) {
  std::vector<ShowcaseKeyRef> keys;
  // Grabbing a selected key drags the whole selection. Grabbing any other key first makes it the
  // only selected one.
  if (_wsState().selection.contains(key)) {
    keys = _wsState().selection.inOrder();
  } else {
    keys = {key};
    _ws().select(key);
  }
  _ws().pause();
  // The drag works from this snapshot, and its presence is what marks a drag as running.
  _dragBase = _timeline();
  _dragKeys = std::move(keys);
  // Only the grabbed key is snapped; the others move by the same offset and so keep their
  // distances.
  _dragAnchorMs = key.tMs;
  _dragDx = 0;
  _dragDeltaMs = 0;
  _dragCopy = copy;
}

void ShowcaseTimelineView::_blockDragStart(ShowcaseTrackId lane, const ShowcaseSegment& span, bool copy) {
  const ShowcaseKeySelection& sel = _wsState().selection;
  // A larger selection is kept when it already holds both ends of the span. Either way the start
  // key is selected by the time _keyDragStart checks it, so both ends move together.
  if (!(sel.contains({lane, span.startMs}) && sel.contains({lane, span.endMs}))) _selectBlock(lane, span, false);
  _keyDragStart({lane, span.startMs}, copy);
}

void ShowcaseTimelineView::_keyDragUpdate(double dx) {
  if (!_dragBase) return;
  // The raw pixel distance is summed rather than the snapped result, so movements too small to
  // reach the next snap point still add up.
  _dragDx += dx;
  const ShowcaseTimelineGeometry g = _geometryOf(*_dragBase);
  const double pxPerMs = g.pxPerSecond / 1000;
  // At 100 px per second, 25 px make 250 ms, so a key grabbed at 1000 aims for 1250 before
  // snapping.
  const std::int64_t target = g.snapKey(_dragBase->settings.fps, double(_wsState().playheadMs),
                                        double(_dragAnchorMs) + _dragDx / pxPerMs);
  const std::int64_t offset = target - _dragAnchorMs;
  // The lanes are laid out again only when the snapped offset changes. Nothing is recorded until
  // the drag ends.
  if (offset == _dragDeltaMs) return;
  _dragDeltaMs = offset;
  _relayoutLanes();
}

ShowcaseTimeline ShowcaseTimelineView::_moved(const ShowcaseTimeline& timeline, std::int64_t deltaMs) const {
  std::vector<ShowcaseKeyMove> moves;
  moves.reserve(_dragKeys.size());
  // All moves are given relative to the times at the start of the drag, and passed on in a single
  // call.
  for (const ShowcaseKeyRef& k : _dragKeys) moves.push_back({k.track, k.tMs, k.tMs + deltaMs});
  return timeline.moveKeys(moves, _dragCopy);
}

void ShowcaseTimelineView::_keyDragEnd() {
  std::optional<ShowcaseTimeline> base = std::move(_dragBase);
  // Moving from an optional leaves it engaged, so it needs the reset to mark the drag as over.
  _dragBase.reset();
  const std::int64_t delta = _dragDeltaMs;
  _dragDeltaMs = 0;
  _relayoutLanes();
  // A drag that ends where it began records no undo step.
  if (!base || delta == 0) return;
  _commit(_dragCopy ? "Copy keyframes" : "Move keyframes",
          [this, delta](const ShowcaseTimeline& t) { return _moved(t, delta); });
  ShowcaseKeySelection next;
  for (const ShowcaseKeyRef& k : _dragKeys) {
    // The selection follows the keys to their new times, held within the video: with an offset of
    // -500, keys at 200 and 1000 are selected at 0 and 500.
    next.add({k.track, std::clamp<std::int64_t>(k.tMs + delta, 0, base->settings.durationMs)});
  }
  _ws().setSelection(std::move(next));
}

// ---- the video's end ----

void ShowcaseTimelineView::_edgeStart() {
  _ws().pause();
  _dragBase = _timeline();
  _edgeDx = 0;
  // Key drags use the same base, so this flag tells _dragCancel that a preview has to be taken
  // back.
  edgeDragging_ = _dragBase.has_value();
}

void ShowcaseTimelineView::_edgeUpdate(double dx) {
  if (!_dragBase) return;
  _edgeDx += dx;
  const double pxPerMs = _geometryOf(*_dragBase).pxPerSecond / 1000;
  const double raw = double(_dragBase->settings.durationMs) + _edgeDx / pxPerMs;
  // Lengths go in steps of 100 ms from 1 to 30 seconds. At 100 px per second, dragging a 5000 ms
  // video by 27 px gives 5270, which becomes 5300. Each update starts from the base, so keys cut
  // by dragging inwards return when the edge is dragged out again.
  const std::int64_t length = std::clamp<std::int64_t>(std::llround(raw / 100) * 100, kMinLengthMs, kMaxLengthMs);
  // A live preview without an undo step: the base cut (or lengthened) to the new length.
  container_->notifier(appIconStudioProvider).setShowcase(withLength(*_dragBase, length));
}

QCoro::Task<void> ShowcaseTimelineView::_edgeEnd() {
  std::optional<ShowcaseTimeline> base = std::move(_dragBase);
  _dragBase.reset();
  edgeDragging_ = false;
  // The dragged length lives only in the previewed timeline, so it must be read before the base is
  // put back.
  const std::optional<ShowcaseTimeline> previewed = _timeline();
  if (!base || !previewed) co_return;
  // The base goes back before anything is asked, so nothing of the drag stays pending.
  container_->notifier(appIconStudioProvider).setShowcase(*base);
  const std::int64_t length = previewed->settings.durationMs;
  if (length == base->settings.durationMs) co_return;
  // Counted on the base, because the preview has already been cut.
  const int lost = showcaseKeysPastEnd(*base, length);
  // Taken before the wait, since members can't be touched afterwards until this shows that the
  // view still exists.
  const std::weak_ptr<bool> alive = alive_;
  if (lost > 0) {
    QCoro::Task<bool> asked = confirmShowcaseDropKeys(this, lost);
    const bool confirmed = co_await asked;
    // After the question the view may be gone; then nothing is recorded.
    if (alive.expired() || !confirmed) co_return;
  }
  _commit("Video length", [length](const ShowcaseTimeline& t) { return withLength(t, length); });
  // A playhead beyond the new end is brought back to it, using the timeline as it is after the
  // commit.
  if (_wsState().playheadMs > length) {
    if (const auto timeline = _timeline()) _ws().seek(double(length), *timeline);
  }
}

void ShowcaseTimelineView::_dragCancel() {
  // An edge drag has written its preview into the studio state, so the base must be restored
  // there. A key drag has changed only this view's own fields, and clearing them is enough.
  if (edgeDragging_ && _dragBase) container_->notifier(appIconStudioProvider).setShowcase(*_dragBase);
  edgeDragging_ = false;
  const bool wasDragging = _dragBase.has_value();
  _dragBase.reset();
  _dragDeltaMs = 0;
  if (wasDragging && lanes_) _relayoutLanes();
}

std::int64_t ShowcaseTimelineView::_snappedMsAt(double x) const {
  const auto timeline = _timeline();
  if (!timeline) return 0;
  const ShowcaseTimelineGeometry g = _geometryOf(*timeline);
  // Uses the same snapping as a key drag, so pasted keys land on times that a dragged key could
  // reach.
  return g.snapKey(timeline->settings.fps, double(_wsState().playheadMs), g.msAt(x));
}

// ---- menus ----

KestruneMenuEntries ShowcaseTimelineView::easingMenuEntries(const ShowcaseKeyRef& key, const ShowcaseEasing& easing,
                                                             const std::optional<std::vector<ShowcaseKeyRef>>& blockKeys,
                                                             std::optional<double> pasteAtX) {
  const bool inSelection = _wsState().selection.contains(key);
  // Easing and the other actions can have different targets. For a span outside the selection,
  // easing changes only the given key, while copy and delete take all the span's keys. Inside a
  // selection both cover the whole selection.
  const std::vector<ShowcaseKeyRef> easingTargets = _selectionOrKey(key);
  std::vector<ShowcaseKeyRef> targets;
  if (inSelection) {
    targets = _wsState().selection.inOrder();
  } else if (blockKeys) {
    targets = *blockKeys;
  } else {
    targets = {key};
  }
  const std::weak_ptr<bool> alive = alive_;
  // A menu can outlive the view; its choices then do nothing.
  auto guarded = [alive](std::function<void()> action) {
    return [alive, action = std::move(action)] {
      if (!alive.expired()) action();
    };
  };

  KestruneMenuEntries entries;
  entries.push_back(menuHeader(localized("Easing")));
  for (const ShowcaseEasingChoice& choice : showcaseEasingChoices()) {
    KestruneMenuItem item;
    item.label = localized(choice.label);
    // The check mark shows the easing passed in, even when the targets have different ones.
    item.checked = easing == choice.easing;
    item.onSelected = guarded([this, easingTargets, chosen = choice.easing] {
      _commit("Easing", [easingTargets, chosen](const ShowcaseTimeline& t) {
        ShowcaseTimeline next = t;
        // The changes are chained inside one transform, so all targets share a single undo step.
        for (const ShowcaseKeyRef& k : easingTargets) next = next.setEasing(k.track, k.tMs, chosen);
        return next;
      });
    });
    entries.push_back(menuItem(std::move(item)));
  }
  entries.push_back(menuDivider());

  KestruneMenuItem copy;
  copy.label = localized(targets.size() == 1 ? "Copy keyframe" : "Copy keyframes");
  copy.leading = KestruneMenuGraphic{QSizeF(16, 16), [](QPainter& p, const QRectF& box, const QColor& color) {
                                       paintGlyph(p, box, kKestruneFontFamily, glyphs::kKestruneFontCopy, 16, color);
                                     }};
  copy.onSelected = guarded([this, targets] { copyKeys(targets); });
  entries.push_back(menuItem(std::move(copy)));
  // The paste time is fixed when the menu is built: the snapped click position if one was given,
  // otherwise the key's own time.
  entries.push_back(_pasteItem(pasteAtX ? _snappedMsAt(*pasteAtX) : key.tMs));
  entries.push_back(menuDivider());

  KestruneMenuItem remove;
  remove.label = localized(targets.size() == 1 ? "Delete keyframe" : "Delete keyframes");
  remove.icon = kGlyphDelete;
  remove.onSelected = guarded([this, targets] {
    _commit("Delete keyframes", [targets](const ShowcaseTimeline& t) {
      ShowcaseTimeline next = t;
      for (const ShowcaseKeyRef& k : targets) next = next.removeKeyframe(k.track, k.tMs);
      return next;
    });
    // The selection may still name the removed keys. It is cleared as a whole, even when the
    // deleted keys weren't part of it.
    _ws().clearSelection();
  });
  entries.push_back(menuItem(std::move(remove)));
  return entries;
}

void ShowcaseTimelineView::_easingMenu(const ShowcaseKeyRef& key, const ShowcaseEasing& easing, QPoint globalPosition,
                                       const std::optional<std::vector<ShowcaseKeyRef>>& blockKeys,
                                       std::optional<double> pasteAtX) {
  toolkit::detach(showKestruneMenu(this, easingMenuEntries(key, easing, blockKeys, pasteAtX), globalPosition),
                  "timeline key menu");
}

KestruneMenuEntries ShowcaseTimelineView::laneMenuEntries(double x) {
  if (!_timeline()) return {};
  return {_pasteItem(_snappedMsAt(x))};
}

void ShowcaseTimelineView::_laneMenu(QPoint globalPosition, double x) {
  KestruneMenuEntries entries = laneMenuEntries(x);
  // Without a timeline there are no entries, and no menu opens.
  if (entries.empty()) return;
  toolkit::detach(showKestruneMenu(this, std::move(entries), globalPosition), "timeline lane menu");
}

KestruneMenuEntryPtr ShowcaseTimelineView::_pasteItem(std::int64_t tMs) {
  const auto& clipboard = container_->read(showcaseKeyClipboardProvider);
  KestruneMenuItem item;
  item.label = localized(clipboard.size() == 1 ? "Paste keyframe" : "Paste keyframes");
  item.icon = kGlyphPaste;
  item.enabled = !clipboard.empty();
  // This item checks for the view itself because the lane menu uses it without the guard of the
  // key menu.
  const std::weak_ptr<bool> alive = alive_;
  item.onSelected = [this, alive, tMs] {
    if (!alive.expired()) _paste(tMs);
  };
  return menuItem(std::move(item));
}

// ---- copy and paste ----

void ShowcaseTimelineView::copyKeys(const std::vector<ShowcaseKeyRef>& keys) {
  const auto timeline = _timeline();
  if (!timeline) return;
  container_->notifier(showcaseKeyClipboardProvider).copy(showcaseCopyKeys(*timeline, laneTimes(keys)));
}

void ShowcaseTimelineView::_paste(std::int64_t tMs) {
  const auto timeline = _timeline();
  // Read when the choice is made, so a copy made since the menu was built is the one pasted.
  const std::vector<ShowcaseCopiedKey> clipboard = container_->read(showcaseKeyClipboardProvider);
  if (!timeline || clipboard.empty()) return;
  // A trial run shows what would fit before anything is committed, so a paste that places nothing
  // leaves no undo step. Its result also supplies the keys to select and the number skipped.
  const ShowcasePasteResult trial = showcasePasteKeys(*timeline, clipboard, tMs);
  if (trial.pasted.empty()) {
    showKestruneNotice(localized(kShowcasePasteNothingFits), {.kind = NoticeKind::warning});
    return;
  }
  _commit("Paste keyframes", [clipboard, tMs](const ShowcaseTimeline& t) {
    return showcasePasteKeys(t, clipboard, tMs).timeline;
  });
  ShowcaseKeySelection placed;
  for (const auto& [lane, t] : trial.pasted) placed.add({lane, t});
  _ws().setSelection(std::move(placed));
  if (trial.skipped > 0) showKestruneNotice(localized(kShowcasePastePartial, {trial.skipped}));
}

// ---- zoom ----

bool ShowcaseTimelineView::_handleWheel(QWheelEvent* event) {
  // Returns true only when the input was used for zooming. Without the zoom key the caller gets
  // false and can treat it as ordinary scrolling.
  const ShowcaseWheelInput input = showcaseWheelInput(*event);
  if (const auto* scroll = std::get_if<ShowcaseScrollSignal>(&input)) {
    if (!showcaseZoomKeyHeld()) return false;
    _wheelZoom(scroll->scrollDelta.dy);
    return true;
  }
  if (const auto* pan = std::get_if<ShowcasePanZoom>(&input)) {
    // The start resets the sum whether or not the zoom key is held, so a remainder from an earlier
    // gesture doesn't carry over.
    if (pan->phase == ShowcasePanZoom::Phase::start) _panZoomStart();
    if (pan->phase != ShowcasePanZoom::Phase::update || !showcaseZoomKeyHeld()) return false;
    _panZoomUpdate(pan->panDelta.dy);
    return true;
  }
  return false;
}

void ShowcaseTimelineView::_wheelZoom(double dy) {
  const double zoom = _wsState().zoom;
  // The factors are inverses, so a step in and a step out cancel: 2 becomes 2.5, then 2 again.
  _ws().setZoom(dy >= 0 ? zoom * 0.8 : zoom * 1.25);
}

void ShowcaseTimelineView::_panZoomStart() { _zoomPanAccum = 0; }

void ShowcaseTimelineView::_panZoomUpdate(double dy) {
  _zoomPanAccum += dy;
  // One large movement can give several steps, and the rest is kept for the next update. From 0, a
  // pan of 60 makes two steps and leaves 12, taking a zoom of 1 to 1.5625 if the limits allow. The
  // zoom is read anew for each step because the previous one changed it.
  while (std::abs(_zoomPanAccum) >= kPanZoomStep) {
    const bool in = _zoomPanAccum > 0;
    _zoomPanAccum += in ? -kPanZoomStep : kPanZoomStep;
    const double zoom = _wsState().zoom * (in ? 1.25 : 0.8);
    _ws().setZoom(std::clamp(zoom, ShowcaseWorkspaceNotifier::minZoom, ShowcaseWorkspaceNotifier::maxZoom));
  }
}

}  // namespace kestrune
