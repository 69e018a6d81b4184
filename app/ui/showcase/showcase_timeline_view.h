#pragma once
// The keyframe timeline panel under the viewport: a label column, the lanes area (ruler,
// one lane per editable track with its spans and key grips, the end-of-video edge and the
// playhead with its time pill) scrolling horizontally, and a toolbar with loop, zoom, the
// time read-out and the play button. Scrubbing moves the workspace's playhead; selecting,
// dragging, re-easing, copying, pasting and deleting keys and dragging the video's end are
// the editing operations below, each change one undo step of the showcase's history.
//
// The lanes area is one custom-painted widget: it paints only what is exposed and answers
// rectForKey for its items ("showcase-ruler", "showcase-lane-<lane>",
// "showcase-duration-edge", "showcase-key-<lane>-<ms>", blockKey(...), "showcase-time-pill").
#include <QCoroTask>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "app/services/showcase/showcase_timeline_view.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/widgets/keyed_items.h"

class QLabel;
class QScrollArea;
class QScrollBar;
class QWheelEvent;

namespace kestrune {

class KestruneCtaButton;
class KestruneToolbarIconButton;
class KestruneTooltip;
class _TimelineLabels;
class _TimelineLanes;
class _TimelineToolbar;

// The lanes shown, in order: camera, lens, device, icon, backdrop, then fold when the device
// folds and blur when the blur mode is region.
std::vector<ShowcaseTrackId> showcaseVisibleTracks(bool folds, bool regionBlur);
// The lane's label ("Camera", "Lens", ...), localized.
std::string showcaseTrackLabel(ShowcaseTrackId lane);
// The panel's height on the screen: the stored height (or the default without one), at least
// 120 and at most the larger of 120 and available - 200.
double showcaseTimelineHeightOnScreen(std::optional<double> storedHeight, double availableHeight,
                                      double defaultHeight);
// Top of lane i in the lanes area.
double laneTop(int i);

// The easing choices of the key menu, in menu order, with their English labels.
struct ShowcaseEasingChoice {
  std::string label;
  ShowcaseEasing easing;
};
const std::vector<ShowcaseEasingChoice>& showcaseEasingChoices();

class ShowcaseTimelineView : public QWidget, public toolkit::KeyedItems {
 public:
  static constexpr double kLabelColumnWidth = 104;
  static constexpr double kLaneHeight = 30;
  static constexpr double kLanePitch = 36;
  static constexpr double kToolbarHeight = 44;
  static constexpr double kPillWidth = 80;
  static constexpr double kPillHeight = 24;
  static constexpr double kLabelGap = 70;  // ruler labels hide this close to the playhead
  static constexpr int kScrollBarHeight = 6;

  explicit ShowcaseTimelineView(toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                                QWidget* parent = nullptr);
  ~ShowcaseTimelineView() override;

  // "showcase-block-<lane>-<start ms>".
  static std::string blockKey(ShowcaseTrackId lane, std::int64_t startMs);

  // Items of the lanes area, in this view's coordinates (also when scrolled out of sight).
  std::optional<QRect> rectForKey(const QString& key) const override;

  // What the view shows and holds.
  bool showsTimeline() const;
  const std::vector<ShowcaseTrackId>& visibleTracks() const { return tracks_; }
  QWidget* lanesArea() const;
  QScrollBar* horizontalScrollBar() const;
  double zoomPanAccum() const { return _zoomPanAccum; }
  // The read-out of the toolbar ("0:01.00 / 0:06.00").
  QString readout() const;
  // How often the grips and glyphs were painted into their images.
  int gripPaints() const;
  int glyphPaints() const;

  // ---- the view's operations (the gestures of the lanes area call them) ----

  // The mapping of the timeline shown (or of the drag's base) at the workspace zoom.
  ShowcaseTimelineGeometry shownGeometry() const;
  ShowcaseTimelineGeometry _geometryOf(const ShowcaseTimeline& timeline) const;
  // Scrubs to the time under x: pauses and seeks (clamped and snapped to a frame).
  void seekAt(double x);
  // Where a key of time t is drawn while a key drag moves it; t otherwise.
  std::int64_t shownMs(ShowcaseTrackId lane, std::int64_t t) const;

  void _selectKey(const ShowcaseKeyRef& key, bool add);
  void _selectBlock(ShowcaseTrackId lane, const ShowcaseSegment& span, bool additive);
  void _keyDragStart(const ShowcaseKeyRef& key, bool copy);
  void _keyDragUpdate(double dx);
  void _keyDragEnd();
  void _blockDragStart(ShowcaseTrackId lane, const ShowcaseSegment& span, bool copy);
  ShowcaseTimeline _moved(const ShowcaseTimeline& timeline, std::int64_t deltaMs) const;
  void _edgeStart();
  void _edgeUpdate(double dx);
  QCoro::Task<void> _edgeEnd();
  // A drag that ends without its end (pointer cancelled, focus lost, the view going): a key
  // drag is dropped; an end-edge drag puts its base back into the studio.
  void _dragCancel();
  std::int64_t _snappedMsAt(double x) const;

  // The entries of the key or span menu and of the lane menu, and their opening.
  KestruneMenuEntries easingMenuEntries(const ShowcaseKeyRef& key, const ShowcaseEasing& easing,
                                         const std::optional<std::vector<ShowcaseKeyRef>>& blockKeys = std::nullopt,
                                         std::optional<double> pasteAtX = std::nullopt);
  void _easingMenu(const ShowcaseKeyRef& key, const ShowcaseEasing& easing, QPoint globalPosition,
                   const std::optional<std::vector<ShowcaseKeyRef>>& blockKeys = std::nullopt,
                   std::optional<double> pasteAtX = std::nullopt);
  KestruneMenuEntries laneMenuEntries(double x);
  void _laneMenu(QPoint globalPosition, double x);
  KestruneMenuEntryPtr _pasteItem(std::int64_t tMs);
  void _paste(std::int64_t tMs);
  void copyKeys(const std::vector<ShowcaseKeyRef>& keys);

  // Drag state (the editing operations keep it; the lanes area draws from it).
  const std::optional<ShowcaseTimeline>& dragBase() const { return _dragBase; }
  const std::vector<ShowcaseKeyRef>& dragKeys() const { return _dragKeys; }
  std::int64_t dragDeltaMs() const { return _dragDeltaMs; }
  bool dragCopy() const { return _dragCopy; }

  // Zoom from the lanes area: a wheel step or a trackpad pan-zoom step (pixels, positive down).
  // A wheel or trackpad event over the lanes area; false when it is not a zoom.
  bool _handleWheel(QWheelEvent* event);
  void _wheelZoom(double dy);
  void _panZoomStart();
  void _panZoomUpdate(double dy);

  // The studio's timeline and the workspace.
  std::optional<ShowcaseTimeline> _timeline() const;
  ShowcaseWorkspaceNotifier& _ws() const;
  const ShowcaseWorkspaceState& _wsState() const;
  const KestrunePalette& palette() const { return palette_; }

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class _TimelineLanes;
  friend class _TimelineLabels;
  friend class _TimelineToolbar;

  // The five workspace fields the view follows.
  struct Watched {
    std::int64_t playheadMs = 0;
    double zoom = 1;
    ShowcaseKeySelection selection;
    bool playing = false;
    bool loop = true;
    bool operator==(const Watched&) const = default;
  };
  static Watched watchedOf(const ShowcaseWorkspaceState& state);

  void _build();
  void _relayoutLanes();
  void _onWorkspace(const ShowcaseWorkspaceState& state);
  void _syncToolbar();
  void _syncReadoutColour();
  void _placeScrollBar();
  void _styleScrollBar();
  void _setZoomDirect(double zoom);
  void _commit(const std::string& label, std::function<ShowcaseTimeline(const ShowcaseTimeline&)> transform);
  std::vector<ShowcaseKeyRef> _selectionOrKey(const ShowcaseKeyRef& key) const;

  toolkit::ProviderContainer* container_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<toolkit::Subscription> subscriptions_;
  KestrunePalette palette_;
  std::optional<ShowcaseTimeline> shown_;
  bool folds_ = false;
  Watched watched_;
  std::vector<ShowcaseTrackId> tracks_;

  // View state.
  double _zoomPanAccum = 0;
  std::optional<ShowcaseTimeline> _dragBase;
  std::vector<ShowcaseKeyRef> _dragKeys;
  std::int64_t _dragAnchorMs = 0;
  double _dragDx = 0;
  std::int64_t _dragDeltaMs = 0;
  bool _dragCopy = false;
  double _edgeDx = 0;
  bool edgeDragging_ = false;

  QWidget* body_ = nullptr;
  QScrollArea* rowScroll_ = nullptr;
  QWidget* row_ = nullptr;
  _TimelineLabels* labels_ = nullptr;
  QScrollArea* _hScroll = nullptr;
  QScrollBar* hBar_ = nullptr;  // shown over the bottom of the lanes
  _TimelineLanes* lanes_ = nullptr;
  _TimelineToolbar* toolbar_ = nullptr;
  KestruneToolbarIconButton* loopButton_ = nullptr;
  KestruneToolbarIconButton* zoomOutButton_ = nullptr;
  KestruneToolbarIconButton* zoomInButton_ = nullptr;
  QLabel* readout_ = nullptr;
  KestruneCtaButton* playButton_ = nullptr;
  KestruneTooltip* playTooltip_ = nullptr;
};

}  // namespace kestrune
