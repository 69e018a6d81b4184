/*
 * Shows the timeline's tracks as a scrolling row of labels and lanes above a toolbar, and turns
 * pointer input on the lanes into seeks, selections, drags and menus. A new timeline or fold state
 * runs through _build, which lays out the lanes and takes the row's height from them. Workspace
 * changes run through _onWorkspace, which picks a full relayout, a repaint of a few strips, or a
 * toolbar update. Painting, hit tests and key lookups share one item list made by relayout, which
 * reads the view's state, so that state must be set first.
 */
#include "app/ui/showcase/showcase_timeline_view.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "app/core/localization.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/showcase_timeline_painters.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/async/detach.h"
#include "toolkit/widgets/drag_slop.h"

namespace kestrune {

namespace {

// Multiplied by the zoom to get the scale of the geometry: zoom 2 gives 240 px per second.
constexpr double kPxPerSecondAtZoom1 = 120;
constexpr double kTrailingSpace = 12;
constexpr double kEdgeWidth = 8;
constexpr double kEdgeTop = 28;
constexpr double kBlockInset = 3;
constexpr double kBlockHeight = 24;
// Narrower blocks show no easing curve; the glyph itself is 18 px wide.
constexpr double kGlyphMinWidth = 40;
constexpr int kTileWidth = 256;
// With tiles of 256 px this keeps up to 4096 px of background at hand.
constexpr std::size_t kMaxTiles = 16;

// Glyphs of the lanes and the toolbar.
constexpr char32_t kGlyphCamera = 0xE4DA;
constexpr char32_t kGlyphLens = 0xE10E;
constexpr char32_t kGlyphBackdrop = 0xE6C8;
constexpr char32_t kGlyphFold = 0xED3C;
constexpr char32_t kGlyphLoop = 0xE3F6;
constexpr char32_t kGlyphZoomOut = 0xE30E;
constexpr char32_t kGlyphZoomIn = 0xE310;
constexpr char32_t kGlyphPause = 0xE39E;
constexpr char32_t kGlyphPlay = 0xE3D0;

// The lanes mix two icon fonts, so a code point means nothing without the family it belongs to.
struct LaneGlyph {
  const char* family;
  char32_t codePoint;
};

LaneGlyph laneGlyph(ShowcaseTrackId lane) {
  switch (lane) {
    case ShowcaseTrackId::camera: return {kPhosphorFontFamily, kGlyphCamera};
    case ShowcaseTrackId::lens: return {kPhosphorFontFamily, kGlyphLens};
    case ShowcaseTrackId::device: return {kKestruneFontFamily, glyphs::kKestruneFontPose};
    case ShowcaseTrackId::icon: return {kKestruneFontFamily, glyphs::kKestruneFontIconLane};
    case ShowcaseTrackId::backdrop: return {kPhosphorFontFamily, kGlyphBackdrop};
    case ShowcaseTrackId::fold: return {kPhosphorFontFamily, kGlyphFold};
    // Blur leaves the switch and takes the return below it, which also gives the function a result
    // for a value outside the enum.
    case ShowcaseTrackId::blur: break;
  }
  return {kKestruneFontFamily, glyphs::kKestruneFontBlurRegion};
}

QColor qc(const Color& c) { return toQColor(c); }
QColor qc(const Color& c, double alpha) { return toQColor(atAlpha(c, alpha)); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Builds the lookup name of a grip from its lane and stored time; a key at 1500 ms ends in
// "-1500". The time keeps the names apart within a lane.
std::string keyOf(ShowcaseTrackId lane, std::int64_t t) {
  return std::string("showcase-key-") + showcaseTrackIdName(lane) + "-" + std::to_string(t);
}

}  // namespace

// ---- free functions ----

std::vector<ShowcaseTrackId> showcaseVisibleTracks(bool folds, bool regionBlur) {
  // The order here is the order of the rows from top to bottom. Fold and blur come last, so
  // switching them on or off leaves the five fixed rows in place.
  std::vector<ShowcaseTrackId> out = {ShowcaseTrackId::camera, ShowcaseTrackId::lens, ShowcaseTrackId::device,
                                      ShowcaseTrackId::icon, ShowcaseTrackId::backdrop};
  if (folds) out.push_back(ShowcaseTrackId::fold);
  if (regionBlur) out.push_back(ShowcaseTrackId::blur);
  return out;
}

std::string showcaseTrackLabel(ShowcaseTrackId lane) {
  switch (lane) {
    case ShowcaseTrackId::camera: return localized("Camera");
    case ShowcaseTrackId::lens: return localized("Lens");
    case ShowcaseTrackId::device: return localized("Device");
    case ShowcaseTrackId::icon: return localized("Icon");
    case ShowcaseTrackId::backdrop: return localized("Backdrop");
    case ShowcaseTrackId::fold: return localized("Fold");
    case ShowcaseTrackId::blur: break;
  }
  return localized("Blur");
}

double showcaseTimelineHeightOnScreen(std::optional<double> storedHeight, double availableHeight,
                                      double defaultHeight) {
  constexpr double kMin = 120;
  double h = storedHeight.value_or(defaultHeight);
  // std::clamp would hand a NaN straight through, so a stored NaN is replaced first.
  if (std::isnan(h)) h = defaultHeight;
  // Leaves 200 px for the rest of the area, but never drops below the minimum, because std::clamp
  // needs its upper bound to be at least the lower one. With 500 available a stored 400 becomes
  // 300; with 250 available the result is 120.
  const double upper = std::max(kMin, availableHeight - 200);
  return std::clamp(h, kMin, upper);
}

// The label column, the item layout and the background tiles all take their rows from here, which
// keeps them aligned. Row 0 starts at 34, right below the ruler.
double laneTop(int i) { return kShowcaseRulerHeight + ShowcaseTimelineView::kLanePitch * i; }

const std::vector<ShowcaseEasingChoice>& showcaseEasingChoices() {
  // Built on the first call and kept, so the returned reference stays valid for the rest of the
  // program.
  static const std::vector<ShowcaseEasingChoice> choices = {
      {"Linear", ShowcaseEasing::linear()},   {"Ease", ShowcaseEasing::ease()},
      {"Ease in", ShowcaseEasing::easeIn()},  {"Ease out", ShowcaseEasing::easeOut()},
      {"Ease in-out", ShowcaseEasing::easeInOut()}, {"Hold", ShowcaseEasing::hold()},
  };
  return choices;
}

// ---- the label column ----

class _TimelineLabels : public QWidget {
 public:
  // The view is passed as a back pointer and not as the parent; the row's layout adopts the widget
  // later. Only the width is fixed here, as the height follows the lanes in _build.
  explicit _TimelineLabels(ShowcaseTimelineView* view) : QWidget(nullptr), view_(view) {
    setFixedWidth(int(ShowcaseTimelineView::kLabelColumnWidth));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const KestrunePalette& pal = view_->palette();
    const QFont font = uiFont(11.5);
    const QFontMetricsF fm(font);
    constexpr double kInset = 14, kIcon = 13, kGap = 6;
    const auto& tracks = view_->visibleTracks();
    for (int i = 0; i < int(tracks.size()); ++i) {
      // The row's upper 30 px sit beside the lane; the 6 below are its gap.
      const double top = laneTop(i);
      const LaneGlyph g = laneGlyph(tracks[i]);
      paintGlyph(p, QRectF(kInset, top, kIcon, ShowcaseTimelineView::kLaneHeight), g.family, g.codePoint, kIcon,
                 qc(pal.textMuted));
      // The text starts at 14 + 13 + 6 = 33 px and stops 4 px short of the column's end; longer
      // names are cut with an ellipsis.
      const double left = kInset + kIcon + kGap;
      const QRectF box(left, top, width() - left - 4, ShowcaseTimelineView::kLaneHeight);
      p.setFont(font);
      p.setPen(qc(pal.textSecondary));
      p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                 fm.elidedText(qs(showcaseTrackLabel(tracks[i])), Qt::ElideRight, box.width()));
    }
  }

 private:
  ShowcaseTimelineView* view_;
};

// ---- the toolbar ----

class _TimelineToolbar : public QWidget {
 public:
  explicit _TimelineToolbar(ShowcaseTimelineView* view) : QWidget(nullptr), view_(view) {
    setFixedHeight(int(ShowcaseTimelineView::kToolbarHeight));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The separator takes the topmost pixel row, which the toolbar's layout leaves free with its
    // top margin of 1.
    p.fillRect(QRectF(0, 0, width(), 1), qc(view_->palette().border));
  }

 private:
  ShowcaseTimelineView* view_;
};

// ---- the lanes area ----

class _TimelineLanes : public QWidget, public toolkit::KeyedItems {
 public:
  // Also decides how an item reacts to the pointer: see the switches in the mouse handlers.
  enum class Kind { ruler, lane, edge, block, grip };
  // One thing on the lanes area that can be painted, hit or looked up. The times are the stored
  // ones even during a drag, while rect already shows the moved position, so an item can be traced
  // back to its keys at any moment.
  struct Item {
    Kind kind = Kind::ruler;
    QRectF rect;
    ShowcaseTrackId lane = ShowcaseTrackId::camera;
    std::int64_t tMs = 0;     // grip: the key; block: the start key
    std::int64_t endMs = 0;   // block: the end key
    ShowcaseEasing easing;    // grip: the key's; block: the span's
    bool selected = false;
    bool lone = false;
  };

  explicit _TimelineLanes(ShowcaseTimelineView* view) : QWidget(nullptr), view_(view) {
    // Without tracking, Qt sends moves only while a button is down, and the cursor could not
    // change on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }

  double contentWidth() const { return contentWidth_; }
  double bottom() const { return bottom_; }

  // Lays the items out again from the view's timeline, tracks, zoom, selection and drag.
  void relayout() {
    // index_ holds positions in items_, so both are emptied and refilled together.
    items_.clear();
    index_.clear();
    ghosts_.clear();
    const auto& timeline = view_->shown_;
    const auto& tracks = view_->tracks_;
    bottom_ = kShowcaseRulerHeight + ShowcaseTimelineView::kLanePitch * double(tracks.size());
    // Without a timeline the widget shrinks to nothing and the lists stay empty, so lookups and
    // hit tests find nothing.
    if (!timeline) {
      contentWidth_ = 0;
      setFixedSize(0, 0);
      update();
      return;
    }
    const ShowcaseTimelineGeometry g = view_->shownGeometry();
    contentWidth_ = g.width();
    const std::int64_t duration = g.durationMs;
    const ShowcaseKeySelection& sel = view_->watched_.selection;
    auto add = [this](Item item, std::string key) {
      // The size before the push is the position the new item will get, so this line has to come
      // first.
      index_[std::move(key)] = items_.size();
      items_.push_back(std::move(item));
    };
    // The order of adding is the stacking order: ruler, lanes, edge, blocks, grips. paintEvent
    // walks it forwards and hitAt backwards, so a grip wins over the block it sits on and a block
    // over its lane.
    add({Kind::ruler, QRectF(0, 0, contentWidth_, kShowcaseRulerHeight)}, "showcase-ruler");
    struct LaneKeys {
      std::vector<ShowcaseAnyKeyframe> keys;
      ShowcaseLaneLayout layout;
    };
    // Keys and layouts are fetched once and kept for the two later loops, which are separate so
    // that the blocks of every lane come before the first grip.
    std::vector<LaneKeys> lanes;
    for (int i = 0; i < int(tracks.size()); ++i) {
      Item lane{Kind::lane, QRectF(0, laneTop(i), contentWidth_, ShowcaseTimelineView::kLaneHeight), tracks[i]};
      add(lane, std::string("showcase-lane-") + showcaseTrackIdName(tracks[i]));
      LaneKeys lk;
      lk.keys = timeline->keysOf(tracks[i]);
      lk.layout = showcaseLaneLayout(lk.keys);
      lanes.push_back(std::move(lk));
    }
    const double edgeX = g.xOf(double(duration));
    // The area that can be grabbed is 8 px wide and centred on the duration; paintEvent draws only
    // a 2 px line in its middle.
    add({Kind::edge, QRectF(edgeX - kEdgeWidth / 2, kEdgeTop, kEdgeWidth, bottom_ - kEdgeTop)},
        "showcase-duration-edge");
    for (int i = 0; i < int(tracks.size()); ++i) {
      const ShowcaseTrackId lane = tracks[i];
      for (const ShowcaseSegment& s : lanes[i].layout.segments) {
        // shownMs shifts the keys being dragged, so a block stretches or moves with its ends
        // before the timeline itself has changed.
        const double x0 = g.xOf(double(view_->shownMs(lane, s.startMs)));
        const double x1 = g.xOf(double(view_->shownMs(lane, s.endMs)));
        // A start key dragged past the end key would give a negative width; the block collapses to
        // zero instead.
        Item block{Kind::block, QRectF(x0, laneTop(i) + kBlockInset, std::max(0.0, x1 - x0), kBlockHeight), lane,
                   s.startMs, s.endMs, s.easing};
        // A block counts as selected when both of its end keys are, so there is no separate block
        // selection to keep in step.
        block.selected = sel.contains({lane, s.startMs}) && sel.contains({lane, s.endMs});
        add(block, ShowcaseTimelineView::blockKey(lane, s.startMs));
      }
    }
    for (int i = 0; i < int(tracks.size()); ++i) {
      const ShowcaseTrackId lane = tracks[i];
      const auto& lone = lanes[i].layout.loneKeys;
      for (const ShowcaseAnyKeyframe& k : lanes[i].keys) {
        const double x = g.xOf(double(view_->shownMs(lane, k.tMs)));
        Item grip{Kind::grip,
                  QRectF(x - _GripPainter::kBoxWidth / 2, laneTop(i), _GripPainter::kBoxWidth, _GripPainter::kBoxHeight),
                  lane, k.tMs, k.tMs, k.easing};
        grip.selected = sel.contains({lane, k.tMs});
        // A lone key gets the wide pill; the others get the thin bar.
        grip.lone = std::find(lone.begin(), lone.end(), k.tMs) != lone.end();
        add(grip, keyOf(lane, k.tMs));
      }
    }
    // The outlined copies of a copy drag, in the row of their key.
    if (view_->_dragBase && view_->_dragCopy && view_->_dragDeltaMs != 0) {
      for (const ShowcaseKeyRef& k : view_->_dragKeys) {
        const auto row = std::find(tracks.begin(), tracks.end(), k.track);
        // A dragged key may belong to a lane that is not shown at present, such as fold; it has no
        // row to draw in.
        if (row == tracks.end()) continue;
        // Held inside the timeline: with a duration of 3000 ms, a key at 2800 moved by 400 shows
        // at 3000.
        const std::int64_t t = std::clamp<std::int64_t>(k.tMs + view_->_dragDeltaMs, 0, duration);
        const double x = g.xOf(double(t));
        ghosts_.push_back(QRectF(x - _GripPainter::kBoxWidth / 2, laneTop(int(row - tracks.begin())),
                                 _GripPainter::kBoxWidth, _GripPainter::kBoxHeight));
      }
    }
    // The 6 px below the lanes hold the playhead's dot, whose centre lies at bottom_ + 2 with a
    // radius of 4. Rounding up keeps a partial last pixel.
    setFixedSize(int(std::ceil(contentWidth_ + kTrailingSpace)), int(std::ceil(bottom_ + 6)));
    update();
  }

  // The playhead moved: only the strips of the old and the new playhead and the ruler's
  // labels are painted again.
  void playheadMoved(std::int64_t from, std::int64_t to) {
    if (!view_->shown_) return;
    QRegion dirty;
    for (std::int64_t t : {from, to}) {
      const double x = view_->shownGeometry().xOf(double(t));
      // Near either end the pill stops while the line goes on, so the strip has to span both the
      // pill and the 5 px around the line.
      const QRectF pill = pillRect(t);
      const double left = std::min(pill.left(), x - 5) - 2;
      const double right = std::max(pill.right(), x + 5) + 2;
      dirty += QRectF(left, 0, right - left, height()).toAlignedRect();
    }
    // The labels appear and vanish with the playhead's distance to them, so both are repainted on
    // every move, even when the strips do not touch them.
    dirty += startLabelRect().toAlignedRect();
    dirty += endLabelRect().toAlignedRect();
    update(dirty);
  }

  QRectF pillRect(std::int64_t playheadMs) const {
    const double x = view_->shownGeometry().xOf(double(playheadMs));
    // A content narrower than the pill would make this negative, and std::clamp requires its upper
    // bound not to lie below the lower one.
    const double maxLeft = std::max(0.0, contentWidth_ - ShowcaseTimelineView::kPillWidth);
    // Centred on the playhead, but kept within the content: at the very start it sits at 0 instead
    // of being cut off on the left.
    const double left = std::clamp(x - ShowcaseTimelineView::kPillWidth / 2, 0.0, maxLeft);
    return QRectF(left, 1, ShowcaseTimelineView::kPillWidth, ShowcaseTimelineView::kPillHeight);
  }

  std::optional<QRect> rectForKey(const QString& key) const override {
    if (!view_->shown_) return std::nullopt;
    const std::string k = key.toStdString();
    // The pill is no item because it moves without a relayout; its place is worked out from the
    // current playhead.
    if (k == "showcase-time-pill") return pillRect(view_->watched_.playheadMs).toAlignedRect();
    const auto it = index_.find(k);
    if (it == index_.end()) return std::nullopt;
    return items_[it->second].rect.toAlignedRect();
  }

  // The topmost item under p that takes the pointer.
  const Item* hitAt(QPointF p) const {
    // Walks from the last item added to the first. The pointer returned points into items_ and is
    // void after the next relayout, so whoever needs the item longer has to copy it.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (it->rect.contains(p)) return &*it;
    }
    return nullptr;
  }

  bool startLabelShown() const {
    const ShowcaseTimelineGeometry g = view_->shownGeometry();
    // The label hides while the playhead is within kLabelGap of the start, where the time pill
    // would cover it; endLabelShown mirrors this at the other end.
    return g.xOf(double(view_->watched_.playheadMs)) > g.xOf(0) + ShowcaseTimelineView::kLabelGap;
  }
  bool endLabelShown() const {
    const ShowcaseTimelineGeometry g = view_->shownGeometry();
    return g.xOf(double(view_->watched_.playheadMs)) < g.xOf(double(g.durationMs)) - ShowcaseTimelineView::kLabelGap;
  }
  QRectF startLabelRect() const {
    const ShowcaseTimelineGeometry g = view_->shownGeometry();
    const QFontMetricsF fm(labelFont());
    return QRectF(g.xOf(0), 4, fm.horizontalAdvance(qs(showcaseTimecode(0))) + 1, fm.height());
  }
  QRectF endLabelRect() const {
    const ShowcaseTimelineGeometry g = view_->shownGeometry();
    const QFontMetricsF fm(labelFont());
    const double w = fm.horizontalAdvance(qs(showcaseTimecode(double(g.durationMs)))) + 1;
    // Right-aligned by hand: the rectangle ends at the duration and reaches left by the text's
    // width plus one pixel against rounding.
    return QRectF(g.xOf(double(g.durationMs)) - w, 4, w, fm.height());
  }

  int gripPaints() const { return grips_.paints(); }
  int glyphPaints() const { return glyphs_.paints(); }

  // Drops a running drag without its end.
  void cancelGesture() {
    // Reached from lost grabs, focus changes and hiding, often with no press at all; then there is
    // nothing to drop. Clearing press_ first means that a second call arriving during the cancel
    // returns here.
    if (!press_) return;
    press_.reset();
    view_->_dragCancel();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!view_->shown_) return;
    QPainter p(this);
    const QRectF exposed = event->rect();
    const KestrunePalette& pal = view_->palette();
    const ShowcaseTimelineGeometry g = view_->shownGeometry();
    const double ratio = devicePixelRatioF();

    // Painted from back to front: background tiles, labels, items, copy ghosts, and the playhead
    // with its pill on top.
    paintBackground(p, exposed, pal, g, ratio);

    // The ruler's start and end labels, clear of the time pill.
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(labelFont());
    p.setPen(qc(pal.textMuted));
    if (startLabelShown() && startLabelRect().intersects(exposed)) {
      p.drawText(startLabelRect(), Qt::AlignLeft | Qt::AlignTop, qs(showcaseTimecode(0)));
    }
    if (endLabelShown() && endLabelRect().intersects(exposed)) {
      p.drawText(endLabelRect(), Qt::AlignRight | Qt::AlignTop, qs(showcaseTimecode(double(g.durationMs))));
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor accent = qc(pal.accent);
    for (const Item& item : items_) {
      // Images reach one pixel beyond the item's rectangle, so the test is made with a margin of 2
      // to avoid cutting off an edge at the border of a repaint.
      if (!item.rect.adjusted(-2, -2, 2, 2).intersects(exposed)) continue;
      switch (item.kind) {
        case Kind::ruler:
        case Kind::lane: break;  // in the background
        case Kind::edge:
          p.fillRect(QRectF(item.rect.center().x() - 1, item.rect.top(), 2, item.rect.height()), qc(pal.textFaint));
          break;
        case Kind::block: paintBlock(p, item, pal, ratio); break;
        case Kind::grip: {
          // The colour is part of the cached value, so selected and unselected grips are separate
          // images and a palette change leads to new ones by itself.
          const _GripPainter grip{item.selected ? accent : qc(pal.textSecondary), item.lone, false};
          const QPixmap& img = grips_.image(grip, item.rect.size(), ratio);
          // Offsets the one pixel margin that the cache puts around the image.
          p.drawPixmap(item.rect.topLeft() - QPointF(1, 1), img);
          break;
        }
      }
    }
    for (const QRectF& ghost : ghosts_) {
      if (!ghost.adjusted(-2, -2, 2, 2).intersects(exposed)) continue;
      const _GripPainter outline{accent, false, true};
      p.drawPixmap(ghost.topLeft() - QPointF(1, 1), grips_.image(outline, ghost.size(), ratio));
    }

    // The playhead: its line, its dot and the time pill.
    const std::int64_t playhead = view_->watched_.playheadMs;
    const double x = g.xOf(double(playhead));
    p.setPen(Qt::NoPen);
    // Runs from y 20 down to bottom_ + 2, the centre of the dot. The pill is drawn later and hides
    // the line where they meet.
    p.fillRect(QRectF(x - 1, 20, 2, bottom_ - 18), accent);
    p.setBrush(accent);
    p.drawEllipse(QPointF(x, bottom_ + 2), 4, 4);
    const QRectF pill = pillRect(playhead);
    if (pill.adjusted(-1, -1, 1, 1).intersects(exposed)) {
      p.setBrush(qc(pal.base));
      p.setPen(QPen(qc(pal.textPrimary, 0.7), 1.2));
      // Inset by half the 1.2 px pen, so the outline stays inside the pill's rectangle.
      p.drawRoundedRect(pill.adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
      p.setPen(qc(pal.textPrimary));
      p.setFont(uiFont(11.5, 700));
      p.drawText(pill, Qt::AlignCenter, qs(showcaseTimecode(double(playhead))));
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    // A second button pressed during a drag is ignored, and its release is filtered out in
    // mouseReleaseEvent.
    if (press_) return;  // one gesture at a time
    const Item* hit = hitAt(e->position());
    if (!hit) return;
    // The item is copied, not pointed to, since a relayout during the gesture refills items_. The
    // modifiers are also fixed here: letting go of Alt or Shift later changes nothing.
    Press press{*hit, e->button(), e->position(), e->position().x(),
                toolkit::DragSlop(e->position()), e->modifiers().testFlag(Qt::ShiftModifier),
                e->modifiers().testFlag(Qt::AltModifier)};
    // Stored for any button, because a right click is judged on release against the item it began
    // on.
    press_ = press;
    if (e->button() != Qt::LeftButton) return;
    if (hit->kind == Kind::ruler) {
      view_->seekAt(e->position().x());
    } else if (hit->kind == Kind::lane) {
      // Clearing the selection may lead to a relayout, after which hit must no longer be read; the
      // seek therefore uses the event's position.
      view_->_ws().clearSelection();
      view_->seekAt(e->position().x());
    }
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    // The cursor follows the hovered item only while nothing is pressed, so it does not flicker
    // when a drag crosses other items.
    if (!press_) {
      updateCursor(e->position());
      return;
    }
    Press& pr = *press_;
    if (pr.button != Qt::LeftButton) return;
    const double x = e->position().x();
    switch (pr.item.kind) {
      case Kind::grip:
      case Kind::edge:
        // These drags start at pointer-down: any horizontal travel counts.
        if (!pr.dragging && x != pr.down.x()) {
          pr.dragging = true;
          if (pr.item.kind == Kind::grip) {
            view_->_keyDragStart({pr.item.lane, pr.item.tMs}, pr.alt);
          } else {
            view_->_edgeStart();
          }
        }
        if (pr.dragging) {
          // The view receives steps, not totals. Pressed at 100 and moved to 103 and then 107, it
          // gets 3 and then 4. lastX starts at the press position, so the first step already holds
          // the whole distance.
          const double dx = x - pr.lastX;
          pr.lastX = x;
          if (pr.item.kind == Kind::grip) {
            view_->_keyDragUpdate(dx);
          } else {
            view_->_edgeUpdate(dx);
          }
        }
        break;
      case Kind::block:
        // Unlike a grip, a block has to be moved beyond the slop first, which keeps a slightly
        // shaky click a selection. The distance covered until then is not lost, as lastX still
        // holds the press position.
        if (!pr.dragging && pr.slop.move(e->position())) {
          pr.dragging = true;
          view_->_blockDragStart(pr.item.lane, {pr.item.tMs, pr.item.endMs, pr.item.easing}, pr.alt);
        }
        if (pr.dragging) {
          const double dx = x - pr.lastX;
          pr.lastX = x;
          // A block drag shares the update and end of a key drag; only its start differs, where
          // both end keys are handed over.
          view_->_keyDragUpdate(dx);
        }
        break;
      case Kind::ruler:
        // The press has already sought once. From here on the playhead follows the absolute
        // position, so no step is tracked.
        if (!pr.dragging && pr.slop.move(e->position())) pr.dragging = true;
        if (pr.dragging) view_->seekAt(x);
        break;
      case Kind::lane: break;
    }
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!press_ || e->button() != press_->button) return;
    // Copied and cleared before any handler runs. If a menu opened below takes the pointer,
    // cancelGesture then finds no press and leaves the finished gesture alone.
    const Press pr = *press_;
    press_.reset();
    if (pr.button == Qt::RightButton) {
      // A secondary tap: released over the item it went down on.
      const Item* hit = hitAt(e->position());
      // Compared by kind, lane and times instead of by pointer, as the list may have been rebuilt
      // since the press.
      if (!hit || !sameItem(*hit, pr.item)) return;
      const QPoint global = e->globalPosition().toPoint();
      if (hit->kind == Kind::grip) {
        view_->_easingMenu({hit->lane, hit->tMs}, hit->easing, global);
      } else if (hit->kind == Kind::block) {
        // For a block the menu gets both end keys and the x of the click in addition to the start
        // key; for a grip it gets just the key.
        view_->_easingMenu({hit->lane, hit->tMs}, hit->easing, global,
                           std::vector<ShowcaseKeyRef>{{hit->lane, hit->tMs}, {hit->lane, hit->endMs}},
                           e->position().x());
      } else if (hit->kind == Kind::lane) {
        view_->_laneMenu(global, e->position().x());
      }
      return;
    }
    if (pr.button != Qt::LeftButton) return;
    switch (pr.item.kind) {
      case Kind::grip:
        // A drag that never began is a click, so the same release either ends a move or selects.
        if (pr.dragging) {
          view_->_keyDragEnd();
        } else {
          view_->_selectKey({pr.item.lane, pr.item.tMs}, pr.shift);
        }
        break;
      case Kind::block:
        if (pr.dragging) {
          view_->_keyDragEnd();
        } else {
          view_->_selectBlock(pr.item.lane, {pr.item.tMs, pr.item.endMs, pr.item.easing}, pr.shift);
        }
        break;
      case Kind::edge:
        if (pr.dragging) {
          // The end of an edge drag is asynchronous; it is detached so that the release handler
          // can return without waiting for it.
          toolkit::detach(view_->_edgeEnd(), "timeline edge end");
        }
        break;
      case Kind::ruler:
      // Both have already acted on the press, so nothing is left to do on release.
      case Kind::lane: break;
    }
    // The cursor was frozen during the press and what lies under the pointer may have moved.
    updateCursor(e->position());
  }

  void wheelEvent(QWheelEvent* e) override {
    // An ignored wheel event goes on to the parent widgets, so the surrounding scroll areas can
    // still use it.
    if (!view_->_handleWheel(e)) e->ignore();
  }

  void leaveEvent(QEvent*) override {
    // During a drag the pointer may leave the widget while Qt keeps sending it moves, so the drag
    // cursor stays.
    if (!press_) unsetCursor();
  }

  bool event(QEvent* e) override {
    // Qt tells a widget that lost the pointer in the middle of a press this way (a popup
    // took it, the window went away); the drag never sees its release.
    if (e->type() == QEvent::UngrabMouse) cancelGesture();
    return QWidget::event(e);
  }

 private:
  // One gesture from button down to release. Its presence in press_ is what marks a gesture as
  // running; dragging tells whether it has turned from a click into a drag.
  struct Press {
    Item item;
    Qt::MouseButton button;
    QPointF down;
    double lastX;
    toolkit::DragSlop slop;
    bool shift = false;
    bool alt = false;
    bool dragging = false;
  };

  static bool sameItem(const Item& a, const Item& b) {
    // Easing, selection and rectangle are left out, since a relayout may change them without
    // making it another item.
    return a.kind == b.kind && a.lane == b.lane && a.tMs == b.tMs && a.endMs == b.endMs;
  }

  static QFont labelFont() { return uiFont(11); }

  void updateCursor(QPointF p) {
    const Item* hit = hitAt(p);
    if (hit && (hit->kind == Kind::grip || hit->kind == Kind::edge)) {
      setCursor(Qt::SplitHCursor);
    } else if (hit && hit->kind == Kind::block) {
      setCursor(Qt::OpenHandCursor);
    } else {
      unsetCursor();
    }
  }

  void paintBlock(QPainter& p, const Item& item, const KestrunePalette& pal, double ratio) {
    const QColor accent = qc(pal.accent);
    // The pen is centred on the outline, so the shape is inset by half its width: 0.75 px for a
    // selected block, 0.5 px otherwise.
    const double border = item.selected ? 1.5 : 1;
    QColor fill;
    if (item.selected) {
      fill = qc(pal.accent, 0.22);
    } else {
      fill = pal.isDark() ? qc(pal.border) : qc(pal.base);
    }
    p.setBrush(fill);
    p.setPen(QPen(item.selected ? accent : qc(pal.borderStrong), border));
    const double inset = border / 2;
    // A block no wider than its border would turn inside out when inset, so nothing is drawn for
    // it. This also covers blocks collapsed to zero during a drag.
    if (item.rect.width() > 2 * inset) {
      p.drawRoundedRect(item.rect.adjusted(inset, inset, -inset, -inset), 8, 8);
    }
    if (item.rect.width() >= kGlyphMinWidth) {
      const _EasingGlyphPainter glyph{item.easing, item.selected ? accent : qc(pal.textMuted)};
      const QSizeF size(_EasingGlyphPainter::kWidth, _EasingGlyphPainter::kHeight);
      // Centres the 18 x 11 glyph: in a block 60 px wide it starts 21 px from the left.
      const QPointF topLeft(item.rect.center().x() - size.width() / 2, item.rect.center().y() - size.height() / 2);
      p.drawPixmap(topLeft - QPointF(1, 1), glyphs_.image(glyph, size, ratio));
    }
  }

  // The ruler marks and the lane backgrounds, kept in tiles of 256 px.
  void paintBackground(QPainter& p, const QRectF& exposed, const KestrunePalette& pal,
                       const ShowcaseTimelineGeometry& g, double ratio) {
    // Both painters are rebuilt from the present state on every paint and serve as the key for the
    // tiles: while they compare equal to the stored ones, the tiles stay usable.
    const _RulerPainter ruler{g.durationMs, g.pxPerSecond, qc(pal.textDim), qc(pal.textFaint)};
    const _LanePainter lane{qc(pal.surface), contentWidth_};
    const int lanes = int(view_->tracks_.size());
    // A new duration, zoom, colour, lane count, pixel ratio or height makes every tile stale at
    // once. Scrolling, selecting and moving the playhead do not, which is why they need no new
    // background.
    if (!rulerPainter_ || ruler.shouldRepaint(*rulerPainter_) || !lanePainter_ || lane.shouldRepaint(*lanePainter_) ||
        lanes != tileLanes_ || ratio != tileRatio_ || height() != tileHeight_) {
      tiles_.clear();
      rulerPainter_ = ruler;
      lanePainter_ = lane;
      tileLanes_ = lanes;
      tileRatio_ = ratio;
      tileHeight_ = height();
    }
    const int first = std::max(0, int(std::floor(exposed.left() / kTileWidth)));
    // A right edge exactly on a border belongs to the tile before it: 512 gives tile 1, not 2. An
    // exposed strip from 300 to 600 needs tiles 1 and 2.
    const int last = int(std::floor((exposed.right() - 0.001) / kTileWidth));
    for (int i = first; i <= last; ++i) {
      p.drawPixmap(QPointF(i * kTileWidth, 0), tile(i, first, last));
    }
  }

  // Returns the kept tile or paints it now. The first and last shown indices only serve to choose
  // which tile to drop.
  const QPixmap& tile(int i, int first, int last) {
    auto it = tiles_.find(i);
    if (it != tiles_.end()) return it->second;
    if (tiles_.size() >= kMaxTiles) {
      // The tile farthest from what is shown goes.
      auto far = tiles_.begin();
      int farDistance = -1;
      for (auto t = tiles_.begin(); t != tiles_.end(); ++t) {
        // Tiles within the shown range have distance 0. With tiles 0 to 15 kept and 14 to 16
        // shown, making room for 16 drops tile 0, at distance 14.
        const int d = t->first < first ? first - t->first : (t->first > last ? t->first - last : 0);
        if (d > farDistance) {
          farDistance = d;
          far = t;
        }
      }
      tiles_.erase(far);
    }
    // Sized in device pixels; the ratio set next lets the painting below go on in widget units.
    QPixmap pm(QSize(int(std::ceil(kTileWidth * tileRatio_)), int(std::ceil(tileHeight_ * tileRatio_))));
    pm.setDevicePixelRatio(tileRatio_);
    pm.fill(Qt::transparent);
    {
      QPainter tp(&pm);
      // Shifted so that the painters can work in lanes coordinates, the same for every tile.
      tp.translate(-i * kTileWidth, 0);
      const QRectF area(i * kTileWidth, 0, kTileWidth, tileHeight_);
      tp.setClipRect(area);
      rulerPainter_->paint(tp, area);
      for (int l = 0; l < tileLanes_; ++l) {
        // The whole lane is drawn into each tile and clipped, so the rounded corners show up only
        // at the lane's real ends and not at tile borders.
        lanePainter_->paint(tp, QRectF(0, laneTop(l), contentWidth_, ShowcaseTimelineView::kLaneHeight));
      }
    }
    // A std::map leaves its other elements in place on insert, so the reference holds until this
    // very tile is erased.
    return tiles_.emplace(i, std::move(pm)).first->second;
  }

  // Not owned; the view holds this widget and outlives its use of the pointer.
  ShowcaseTimelineView* view_;
  std::vector<Item> items_;
  // Lookup name to position in items_; valid only for the list of the same relayout.
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<QRectF> ghosts_;
  double contentWidth_ = 0;
  double bottom_ = kShowcaseRulerHeight;
  std::optional<Press> press_;

  ShowcasePainterCache<_GripPainter> grips_;
  ShowcasePainterCache<_EasingGlyphPainter> glyphs_;
  // Inputs of the tiles now kept, empty until the first paint. tile() reads these and the three
  // values below instead of the view, so paintBackground must have set them before.
  std::optional<_RulerPainter> rulerPainter_;
  std::optional<_LanePainter> lanePainter_;
  int tileLanes_ = 0;
  double tileRatio_ = 1;
  int tileHeight_ = 0;
  std::map<int, QPixmap> tiles_;
};

// ---- the view ----

ShowcaseTimelineView::Watched ShowcaseTimelineView::watchedOf(const ShowcaseWorkspaceState& s) {
  // Picks the parts of the workspace state this view depends on; _onWorkspace compares two of
  // these to skip changes in the rest.
  return {s.playheadMs, s.zoom, s.selection, s.playing, s.loop};
}

ShowcaseTimelineView::ShowcaseTimelineView(toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(&container) {
  setObjectName("showcase-timeline");
  palette_ = container.read(kestrunePaletteProvider);
  // Read once up front because the widgets below are built from it; the listener takes over later.
  watched_ = watchedOf(container.read(showcaseWorkspaceProvider));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Holds everything visible, so that hiding this one widget empties the panel when there is no
  // timeline.
  body_ = new QWidget(this);
  outer->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The row of labels and lanes scrolls vertically as a whole.
  rowScroll_ = new QScrollArea(body_);
  rowScroll_->setFrameShape(QFrame::NoFrame);
  rowScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rowScroll_->setWidgetResizable(true);
  rowScroll_->viewport()->setAutoFillBackground(false);
  row_ = new QWidget();
  row_->setAutoFillBackground(false);
  auto* rowLayout = new QHBoxLayout(row_);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);
  // The argument is the back pointer to the view; the layout makes row_ the parent and owner.
  labels_ = new _TimelineLabels(this);
  rowLayout->addWidget(labels_, 0, Qt::AlignTop);
  _hScroll = new QScrollArea(row_);
  _hScroll->setObjectName("showcase-timeline-scroll");
  _hScroll->setFrameShape(QFrame::NoFrame);
  _hScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar lies over the bottom of the lanes (below the last lane) instead of taking
  // a row of its own, so the panel's height is the lanes' and the toolbar's.
  _hScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The lanes set their own size in relayout; resizing them to the viewport would leave nothing to
  // scroll.
  _hScroll->setWidgetResizable(false);
  _hScroll->viewport()->setAutoFillBackground(false);
  lanes_ = new _TimelineLanes(this);
  lanes_->setObjectName("showcase-lanes");
  _hScroll->setWidget(lanes_);
  // Has to follow setWidget, which switches the background fill on.
  lanes_->setAutoFillBackground(false);
  rowLayout->addWidget(_hScroll, 1);
  // A child of the scroll area but in none of its layouts, so _placeScrollBar has to position it
  // by hand.
  hBar_ = new QScrollBar(Qt::Horizontal, _hScroll);
  hBar_->setObjectName("showcase-timeline-scrollbar");
  hBar_->setFixedHeight(kScrollBarHeight);
  hBar_->hide();
  QScrollBar* inner = _hScroll->horizontalScrollBar();
  // The scroll area's own bar stays hidden but still does the scrolling; this one copies its range
  // and steps and shows itself only when there is something to scroll.
  QObject::connect(inner, &QAbstractSlider::rangeChanged, hBar_, [this, inner](int min, int max) {
    hBar_->setRange(min, max);
    hBar_->setPageStep(inner->pageStep());
    hBar_->setSingleStep(inner->singleStep());
    hBar_->setVisible(max > min);
  });
  QObject::connect(inner, &QAbstractSlider::valueChanged, hBar_, &QAbstractSlider::setValue);
  // Linking both ways does not loop, because setValue emits valueChanged only when the value
  // really changes.
  QObject::connect(hBar_, &QAbstractSlider::valueChanged, inner, &QAbstractSlider::setValue);
  _hScroll->installEventFilter(this);
  rowScroll_->setWidget(row_);
  // Scroll areas fill their content with the window colour; the panel shows through.
  row_->setAutoFillBackground(false);
  column->addWidget(rowScroll_, 1);

  toolbar_ = new _TimelineToolbar(this);
  auto* bar = new QHBoxLayout(toolbar_);
  bar->setContentsMargins(12, 1, 12, 0);
  bar->setSpacing(0);
  // The state is read at the time of the click, so the toggle works on the current value even if
  // it was changed elsewhere.
  loopButton_ = new KestruneToolbarIconButton(
      kGlyphLoop, localized("Loop"), [this] { _ws().setLoop(!_wsState().loop); }, watched_.loop);
  loopButton_->setObjectName("showcase-loop");
  // Dividing by the factor the other button multiplies by makes the two steps cancel out: 2 to 3
  // and back to 2.
  zoomOutButton_ = new KestruneToolbarIconButton(kGlyphZoomOut, localized("Zoom out"),
                                                 [this] { _ws().setZoom(_wsState().zoom / 1.5); });
  zoomOutButton_->setObjectName("showcase-zoom-out");
  zoomInButton_ = new KestruneToolbarIconButton(kGlyphZoomIn, localized("Zoom in"),
                                                [this] { _ws().setZoom(_wsState().zoom * 1.5); });
  zoomInButton_->setObjectName("showcase-zoom-in");
  readout_ = new QLabel();
  readout_->setObjectName("showcase-time-readout");
  readout_->setFont(uiFont(12));
  KestruneButtonOptions play;
  play.label = localized("Play");
  play.icon = kGlyphPlay;
  play.height = 32;
  play.horizontalPadding = 14;
  play.fontSize = 13;
  play.compact = true;
  playButton_ = new KestruneCtaButton(play);
  playButton_->setObjectName("showcase-play");
  playButton_->setOnPressed([this] { _ws().togglePlay(); });
  playTooltip_ = new KestruneTooltip(playButton_, localized("Play"), std::string("Space"), TooltipPlacement::bottom);
  bar->addWidget(loopButton_);
  bar->addSpacing(4);
  bar->addWidget(zoomOutButton_);
  bar->addWidget(zoomInButton_);
  bar->addSpacing(12);
  bar->addWidget(readout_);
  bar->addStretch(1);
  bar->addWidget(playButton_);
  column->addWidget(toolbar_);
  _syncReadoutColour();
  _styleScrollBar();

  // Colours do not affect the layout, so repainting is enough. The background tiles and cached
  // images notice the new colours through their own comparisons.
  subscriptions_.push_back(container.listen(kestrunePaletteProvider, [this](const KestrunePalette& p) {
    palette_ = p;
    _syncReadoutColour();
    _styleScrollBar();
    _syncToolbar();
    labels_->update();
    toolbar_->update();
    lanes_->update();
  }));
  subscriptions_.push_back(
      container.listen(showcaseTimelineProvider, [this](const std::optional<ShowcaseTimeline>&) { _build(); }));
  // The values passed to these two listeners are not used; _build reads timeline and fold state
  // afresh, so either may arrive first.
  subscriptions_.push_back(container.listen(showcaseFoldsProvider, [this](const bool&) { _build(); }));
  subscriptions_.push_back(container.listen(
      showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState& state) { _onWorkspace(state); }));
  // Brings up the first state; it needs the labels, lanes, scroll bar and toolbar made above.
  _build();
}

ShowcaseTimelineView::~ShowcaseTimelineView() {
  // An end-edge drag still running put a shortened preview into the studio: the base goes
  // back, so no key is lost without an undo step.
  _dragCancel();
  *alive_ = false;
  // Comes after the drag has been cancelled, and while the child widgets the listeners touch still
  // exist.
  subscriptions_.clear();
}

// The start time alone is enough to tell blocks apart, as the segments of a lane follow one
// another.
std::string ShowcaseTimelineView::blockKey(ShowcaseTrackId lane, std::int64_t startMs) {
  return std::string("showcase-block-") + showcaseTrackIdName(lane) + "-" + std::to_string(startMs);
}

std::optional<QRect> ShowcaseTimelineView::rectForKey(const QString& key) const {
  const auto r = lanes_->rectForKey(key);
  if (!r) return std::nullopt;
  // Moves the rectangle from lanes to view coordinates. The mapping includes both scroll
  // positions, so the result can lie outside the visible part.
  return r->translated(lanes_->mapTo(this, QPoint(0, 0)));
}

bool ShowcaseTimelineView::showsTimeline() const { return shown_.has_value(); }
QWidget* ShowcaseTimelineView::lanesArea() const { return lanes_; }
// Gives the scroll area's own bar, which holds the real position, and not the overlay that is
// drawn.
QScrollBar* ShowcaseTimelineView::horizontalScrollBar() const { return _hScroll->horizontalScrollBar(); }
QString ShowcaseTimelineView::readout() const { return readout_->text(); }
int ShowcaseTimelineView::gripPaints() const { return lanes_->gripPaints(); }
int ShowcaseTimelineView::glyphPaints() const { return lanes_->glyphPaints(); }

std::optional<ShowcaseTimeline> ShowcaseTimelineView::_timeline() const {
  // Read from the studio state at the time of the call, in contrast to shown_, which _build took
  // from showcaseTimelineProvider.
  return container_->read(appIconStudioProvider).showcase;
}
ShowcaseWorkspaceNotifier& ShowcaseTimelineView::_ws() const { return container_->notifier(showcaseWorkspaceProvider); }
const ShowcaseWorkspaceState& ShowcaseTimelineView::_wsState() const { return _ws().state(); }

ShowcaseTimelineGeometry ShowcaseTimelineView::_geometryOf(const ShowcaseTimeline& timeline) const {
  return ShowcaseTimelineGeometry{timeline.settings.durationMs, watched_.zoom * kPxPerSecondAtZoom1};
}

ShowcaseTimelineGeometry ShowcaseTimelineView::shownGeometry() const {
  // A duration of zero keeps the scale usable, so callers get a valid geometry even when nothing
  // is shown.
  if (!shown_) return ShowcaseTimelineGeometry{0, watched_.zoom * kPxPerSecondAtZoom1};
  return _geometryOf(*shown_);
}

void ShowcaseTimelineView::_build() {
  shown_ = container_->read(showcaseTimelineProvider);
  folds_ = container_->read(showcaseFoldsProvider);
  if (!shown_) {
    // The tracks are cleared before the relayout, which reads them and then shrinks the lanes to
    // zero.
    tracks_.clear();
    body_->hide();
    lanes_->relayout();
    return;
  }
  // The blur lane exists only in region mode, so a changed setting can add or remove a row; that
  // is why the heights below are set again each time.
  tracks_ = showcaseVisibleTracks(folds_, shown_->settings.blurMode == ShowcaseBlurMode::region);
  lanes_->relayout();
  // Valid only after relayout has fixed the size. Labels, scroll area and row take the same
  // height, which keeps names beside their lanes and leaves vertical scrolling to the outer area.
  const int lanesHeight = lanes_->height();
  labels_->setFixedHeight(lanesHeight);
  _hScroll->setFixedHeight(lanesHeight);
  row_->setFixedHeight(lanesHeight);
  // The bar hangs from the bottom of the scroll area, so it follows once that height is set.
  _placeScrollBar();
  labels_->update();
  _syncToolbar();
  body_->show();
}

void ShowcaseTimelineView::_relayoutLanes() { lanes_->relayout(); }

void ShowcaseTimelineView::_onWorkspace(const ShowcaseWorkspaceState& state) {
  const Watched next = watchedOf(state);
  // Workspace changes that touch none of the watched values end here without any repaint.
  if (next == watched_) return;
  const Watched old = watched_;
  // Set before the calls below, since the lanes read zoom, selection and playhead from it; the old
  // values are kept aside for the strip to be cleared.
  watched_ = next;
  // Zoom moves every item and a selection changes item flags, so both need the list rebuilt, and
  // the full repaint covers a moved playhead too. A change of playhead alone takes the cheaper
  // branch, and play or loop alone reach just the toolbar.
  if (old.zoom != next.zoom || !(old.selection == next.selection)) {
    lanes_->relayout();
  } else if (old.playheadMs != next.playheadMs) {
    lanes_->playheadMoved(old.playheadMs, next.playheadMs);
  }
  _syncToolbar();
}

void ShowcaseTimelineView::_syncReadoutColour() {
  QPalette pal = readout_->palette();
  pal.setColor(QPalette::WindowText, qc(palette_.textSecondary));
  readout_->setPalette(pal);
}

void ShowcaseTimelineView::_syncToolbar() {
  loopButton_->setActive(watched_.loop);
  if (shown_) {
    readout_->setText(qs(showcaseTimecode(double(watched_.playheadMs)) + " / " +
                         showcaseTimecode(double(shown_->settings.durationMs))));
  } else {
    readout_->clear();
  }
  KestruneButtonOptions play = playButton_->options();
  const std::string label = localized(watched_.playing ? "Pause" : "Play");
  // This runs on every playhead move, so the button is touched only when its label has to change.
  // The icon follows the same state and needs no check of its own.
  if (play.label != label) {
    play.label = label;
    play.icon = watched_.playing ? kGlyphPause : kGlyphPlay;
    playButton_->setOptions(play);
    playTooltip_->setMessage(label, std::string("Space"));
  }
}

void ShowcaseTimelineView::seekAt(double x) {
  const auto timeline = _timeline();
  // x is in lanes coordinates. Playback is paused before the seek, so that it does not carry the
  // playhead on from the chosen spot.
  if (!timeline) return;
  _ws().pause();
  _ws().seek(_geometryOf(*timeline).msAt(x), *timeline);
}

std::int64_t ShowcaseTimelineView::shownMs(ShowcaseTrackId lane, std::int64_t t) const {
  // Gives the stored time unless a moving drag is under way. In a copy drag the originals stay put
  // and the ghosts show the offset.
  if (!_dragBase || _dragDeltaMs == 0 || _dragCopy) return t;
  if (std::find(_dragKeys.begin(), _dragKeys.end(), ShowcaseKeyRef{lane, t}) == _dragKeys.end()) return t;
  // With an offset of 200 a dragged key at 500 shows at 700. The limit comes from the timeline as
  // it was at the start of the drag.
  return std::clamp<std::int64_t>(t + _dragDeltaMs, 0, _dragBase->settings.durationMs);
}

void ShowcaseTimelineView::_placeScrollBar() {
  hBar_->setGeometry(0, _hScroll->height() - kScrollBarHeight, _hScroll->width(), kScrollBarHeight);
  // Lifts the bar above the viewport, which would otherwise cover it.
  hBar_->raise();
}

void ShowcaseTimelineView::_styleScrollBar() {
  const QColor thumb = qc(palette_.textMuted, 0.5);
  hBar_->setStyleSheet(QString("QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; border: 0; }"
                               "QScrollBar::handle:horizontal { background: %2; border-radius: 3px; min-width: 32px; }"
                               "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                               "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }")
                           .arg(kScrollBarHeight)
                           .arg(thumb.name(QColor::HexArgb)));
}

bool ShowcaseTimelineView::eventFilter(QObject* watched, QEvent* event) {
  // Only watches the resize; the event still goes on to the scroll area itself.
  if (watched == _hScroll && event->type() == QEvent::Resize) _placeScrollBar();
  return QWidget::eventFilter(watched, event);
}

void ShowcaseTimelineView::changeEvent(QEvent* event) {
  // The window lost the focus in the middle of a drag: no release will come.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) lanes_->cancelGesture();
  QWidget::changeEvent(event);
}

void ShowcaseTimelineView::hideEvent(QHideEvent* event) {
  // A hidden widget gets no release, so a running drag is cancelled here instead of staying open.
  lanes_->cancelGesture();
  QWidget::hideEvent(event);
}

}  // namespace kestrune
