/*
 * Builds the Showcase editor: a top bar with a preset menu and an export button above a body that
 * holds a spinner, an unavailable card or the editing panes, depending on the renderer probe. Most
 * of the state lives in the container's providers, and listeners set up in the screen's
 * constructor turn provider changes into layout, key map, playback and locking updates. Playback
 * is a loop through the workspace: its playing flag starts a ticker, and the ticks write the
 * playhead back. A host widget creates a screen for the open session, wraps it in an edit scope
 * for undo, and seeds a starter timeline when none exists. Coroutines that may finish after their
 * owner is gone check a shared alive flag first.
 */
#include "app/ui/showcase/showcase_screen.h"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/exception_text.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/showcase/showcase_preferences.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/session_undo_router.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_export_pill.h"
#include "app/ui/showcase/showcase_export_popover.h"
#include "app/ui/showcase/showcase_focus_overlay.h"
#include "app/ui/showcase/showcase_key_bindings.h"
#include "app/ui/showcase/showcase_preset_actions.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/showcase/showcase_timeline_view.h"
#include "app/ui/showcase/showcase_unavailable_card.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/resizable_divider.h"
#include "toolkit/async/clock.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

const Log kShowcaseScreenLog("showcase");

constexpr int kTopBarHeight = 48;
constexpr int kInspectorWidth = 320;
// Height of the strip between viewport and timeline. It is subtracted wherever the two share out
// the work area, so the drag limits and the layout agree.
constexpr int kDividerGrip = 4;
// About 60 ticks a second. The position is computed from the clock and not by counting ticks, so a
// late tick skips ahead instead of slowing playback down.
constexpr std::chrono::milliseconds kTick{16};
constexpr const char* kStarterDevice = "phone_island";

// The top bar: its bottom border line.
class TopBar : public QWidget {
 public:
  TopBar() : watcher_([this] { update(); }) {
    setObjectName("showcase-topbar");
    setFixedHeight(kTopBarHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The colour is read from the watcher during the paint, so a repaint is enough to pick up a
    // changed palette; the other small widgets here do the same.
    painter.fillRect(QRect(0, height() - 1, width(), 1), toQColor(watcher_.palette().border));
  }

 private:
  PaletteWatcher watcher_;
};

// The face of the Preset menu: the label and a drop-down arrow in an outlined chip.
class TopBarMenuChip : public QWidget {
 public:
  explicit TopBarMenuChip(std::string label) : label_(std::move(label)), watcher_([this] { update(); }) {
    setObjectName("showcase-preset-chip");
    // The chip is just a face inside the menu button, so clicks have to fall through to the button
    // that opens the menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(32);
  }
  // Adds up left padding 10, the label, a gap of 2, an 18 px caret and right padding 4. A label 40
  // px wide gives 74. paintEvent() uses the same numbers (its 22 is 18 + 4), so change both
  // together or the label gets clipped.
  QSize sizeHint() const override {
    const QFontMetricsF metrics(uiFont(12, 500));
    return QSize(int(std::ceil(10 + metrics.horizontalAdvance(QString::fromStdString(label_)) + 2 + 18 + 4)), 32);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& p = watcher_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    toolkit::BoxDecoration frame;
    frame.border = toolkit::BorderSide{toQColor(p.border), 1};
    frame.radius = 8;
    toolkit::paintBoxDecoration(painter, QRectF(rect()), frame);
    painter.setFont(uiFont(12, 500));
    painter.setPen(toQColor(p.textPrimary));
    painter.drawText(QRectF(10, 0, width() - 10 - 22, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(label_));
    paintGlyph(painter, QRectF(width() - 4 - 18, (height() - 18) / 2.0, 18, 18), kPhosphorFontFamily,
               glyphs::kPhosphorCaretDown, 18, toQColor(p.textMuted));
  }

 private:
  std::string label_;
  PaletteWatcher watcher_;
};

// The spinner shown while the renderer is being probed.
class ProbingView : public QWidget {
 public:
  ProbingView() : spinner_(this), watcher_([this] { update(); }) {
    setObjectName("showcase-probing");
    spinner_.setRunning(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - 24) / 2.0, (height() - 24) / 2.0, 24, 24);
    spinner_.paint(painter, box, toQColor(watcher_.palette().accent), 2);
  }

 private:
  KestruneSpinner spinner_;
  PaletteWatcher watcher_;
};

class VerticalRule : public QWidget {
 public:
  VerticalRule() : watcher_([this] { update(); }) { setFixedWidth(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), toQColor(watcher_.palette().border)); }

 private:
  PaletteWatcher watcher_;
};

// A widget that calls back when it is resized (the work area lays its children out itself).
class ResizeHost : public QWidget {
 public:
  explicit ResizeHost(std::function<void()> onResize) : onResize_(std::move(onResize)) {}

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (onResize_) onResize_();
  }

 private:
  std::function<void()> onResize_;
};

// Fills its parent with its one child.
class FillHost : public QWidget {
 protected:
  void resizeEvent(QResizeEvent*) override {
    // children() also returns objects that are not widgets, hence the cast, and child windows such
    // as popups keep their own geometry. Children are fitted when the host is resized, not when
    // they are added.
    for (QObject* child : children())
      if (auto* w = dynamic_cast<QWidget*>(child); w && !w->isWindow()) w->setGeometry(rect());
  }
};

// Lists what a gate blocks during an export. Key events are left out on purpose of the lock:
// Escape still has to reach the key map so that a running export can be stopped.
bool isPointerEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

// While active, swallows the pointer, wheel and drop events of a whole subtree.
class ShowcasePointerGate : public QObject {
 public:
  // The gate is a child of the widget it guards, so it is destroyed with it. Holders of a gate
  // pointer must drop it before that widget is deleted.
  explicit ShowcasePointerGate(QWidget* root) : QObject(root) { watch(root); }
  void setActive(bool active) { active_ = active; }
  bool active() const { return active_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // Handled even while the gate is inactive, so widgets added later are already covered when it
    // is switched on. A child may still be under construction here, so it is treated as a plain
    // QObject. Returning false lets the event carry on to the parent.
    if (event->type() == QEvent::ChildAdded) {
      auto* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(child);
      return false;
    }
    if (!active_ || !isPointerEvent(event->type())) return false;
    // Returning true keeps the event from the widget, while ignore() leaves it marked as not
    // accepted, like an event nobody handled.
    event->ignore();
    return true;
  }

 private:
  // An event filter sees just the events of the object it is installed on, so it is installed on
  // each widget of the subtree in turn.
  void watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
      if (child->isWidgetType()) watch(child);
  }
  bool active_ = false;
};

// ---- availability ----

ShowcaseAvailabilityNotifier::ShowcaseAvailabilityNotifier()
    : StateNotifier(toolkit::AsyncValue<ShowcaseRendererAvailability>::loading()) {
  // The lambda captures nothing and takes what it needs as parameters. Parameters are copied into
  // the coroutine frame, whereas captures would die with the lambda object when the constructor
  // returns, while the probe may still be waiting.
  auto probe = [](ShowcaseAvailabilityNotifier* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
    toolkit::AsyncValue<ShowcaseRendererAvailability> result = toolkit::AsyncValue<ShowcaseRendererAvailability>::loading();
    try {
      QCoro::Task<ShowcaseRendererAvailability> asking = ShowcaseRenderer::instance().probe();
      ShowcaseRendererAvailability answer = co_await std::move(asking);
      result = toolkit::AsyncValue<ShowcaseRendererAvailability>::data(answer);
    } catch (...) {
      const std::string error = exceptionText(std::current_exception());
      kShowcaseScreenLog.warning("renderer probe failed: " + error);
      result = toolkit::AsyncValue<ShowcaseRendererAvailability>::failure(error);
    }
    // The notifier may have been destroyed during the wait. The flag is shared and outlives it, so
    // it is read before self is touched.
    if (*alive) self->setState(result);
  };
  toolkit::detach(probe(this, alive_), "showcase availability");
}

// Starts with a given result and runs no probe, so the value stays as passed in unless someone
// sets it.
ShowcaseAvailabilityNotifier::ShowcaseAvailabilityNotifier(toolkit::AsyncValue<ShowcaseRendererAvailability> fixed)
    : StateNotifier(std::move(fixed)) {}

// Tells a probe that is still waiting to drop its answer.
ShowcaseAvailabilityNotifier::~ShowcaseAvailabilityNotifier() { *alive_ = false; }

const toolkit::StateNotifierProvider<ShowcaseAvailabilityNotifier> showcaseAvailabilityProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseAvailabilityNotifier>(); }, "showcaseAvailability");

namespace {
// A function-local static is created on first use, so installing parts works even from another
// file's static initialisation.
ShowcaseScreenParts& installedParts() {
  static ShowcaseScreenParts parts;
  return parts;
}
}  // namespace

void installShowcaseScreenParts(ShowcaseScreenParts parts) { installedParts() = std::move(parts); }

const toolkit::Provider<ShowcaseScreenParts> showcaseScreenPartsProvider(
    [](toolkit::Ref&) {
      // Works on a copy: the defaults filled in below never reach the installed parts, and an
      // install made after this runs does not change the copy already handed out.
      ShowcaseScreenParts parts = installedParts();
      if (!parts.viewportDrop) parts.viewportDrop = [](QWidget* viewport, toolkit::ProviderContainer&) { return viewport; };
      if (!parts.setDropsEnabled) parts.setDropsEnabled = [](QWidget*, bool) {};
      // The timeline has a built-in default, but the inspector has none: without an installed one
      // its area stays empty.
      if (!parts.timeline)
        parts.timeline = [](QWidget* parent, toolkit::ProviderContainer& c) -> QWidget* {
          return new ShowcaseTimelineView(c, parent);
        };
      return parts;
    },
    "showcaseScreenParts");

// The folds and the region blur mode each add 36 px to the base height: 264 with neither, 300 with
// one, 336 with both.
double showcaseTimelineMinimumHeight(bool folds, bool regionBlur) {
  return 264.0 + (folds ? 36.0 : 0.0) + (regionBlur ? 36.0 : 0.0);
}

// ---- screen ----

ShowcaseScreen::ShowcaseScreen(TitleBuilder title, toolkit::TextureRegistrar* textures,
                               toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      container_(container),
      titleBuilder_(std::move(title)),
      textures_(textures),
      watcher_([this] { update(); }) {
  setObjectName("showcase-screen");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildTopBar();
  column->addWidget(topBar_);
  body_ = new FillHost;
  body_->setObjectName("showcase-body");
  column->addWidget(body_, 1);

  // The order matters from here on: rebuildKeyMap() fills the keys_ object made here,
  // rebuildBody() needs the top bar's button and menu, and applyExporting() has to come after the
  // body whose gates it switches.
  keys_ = std::make_unique<ShowcaseKeyBindings>(this, ShowcaseKeyMap{});
  rebuildKeyMap();
  rebuildBody();
  applyExporting();

  subscriptions_.push_back(container_.listen(showcaseAvailabilityProvider,
                                             [this](const toolkit::AsyncValue<ShowcaseRendererAvailability>&) {
                                               rebuildBody();
                                               // A rebuilt body comes with new gates, which start
                                               // inactive, and a new drop layer. Without this call
                                               // they would stay unlocked if an export were
                                               // running.
                                               applyExporting();
                                             }));
  subscriptions_.push_back(container_.listen(showcaseExportProvider, [this](const ShowcaseExportState&) {
    applyExporting();
    rebuildKeyMap();
  }));
  subscriptions_.push_back(container_.listen(showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState& ws) {
    // The workspace state also changes with the playhead, on each tick. Without this comparison
    // every tick would restart the ticker and reset its start time.
    if (ws.playing != playing_) _onPlaying(ws.playing);
  }));
  subscriptions_.push_back(
      container_.listen(showcaseTimelineHeightProvider, [this](const std::optional<double>&) { layoutWorkArea(); }));
  subscriptions_.push_back(container_.listen(showcaseFoldsProvider, [this](bool) { layoutWorkArea(); }));
  // The timeline's blur mode feeds into its minimum height, so an edit to the timeline can move
  // the divider.
  subscriptions_.push_back(
      container_.listen(showcaseTimelineProvider, [this](const std::optional<ShowcaseTimeline>&) { layoutWorkArea(); }));
  // Playback that was running when the screen came keeps running.
  if (container_.read(showcaseWorkspaceProvider).playing) _onPlaying(true);
}

// The alive flag goes down first, so pending menu callbacks and confirmStop() leave the screen
// alone. Then the sources of calls into this object are shut off one by one: popover, ticker,
// provider listeners, key bindings.
ShowcaseScreen::~ShowcaseScreen() {
  *alive_ = false;
  if (popover_) popover_->dismiss();
  popover_.reset();
  ticker_.stop();
  subscriptions_.clear();
  keys_.reset();
}

bool ShowcaseScreen::exporting() const {
  return container_.read(showcaseExportProvider).phase != ShowcaseExportPhase::idle;
}

void ShowcaseScreen::buildTopBar() {
  topBar_ = new TopBar;
  auto* row = new QHBoxLayout(topBar_);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(0);
  row->addSpacing(8);
  // The title is optional: there may be no builder, or it may return null. Its width is capped so
  // that a long title cannot push the buttons out of the bar.
  if (QWidget* title = titleBuilder_ ? titleBuilder_() : nullptr) {
    title->setMaximumWidth(480);
    row->addWidget(title, 0, Qt::AlignVCenter);
  }
  row->addSpacing(16);
  row->addStretch(1);

  auto* chip = new TopBarMenuChip(localized("Preset"));
  presetMenu_ = new KestruneMenuButton(
      chip,
      [this, alive = alive_]() {
        KestruneMenuEntries entries;
        KestruneMenuItem save;
        save.label = localized("Save preset...");
        // The callbacks carry their own copy of the alive flag, so an item chosen after the screen
        // is gone does nothing.
        save.onSelected = [this, alive] {
          if (*alive) toolkit::detach(saveShowcasePreset(container_), "save preset");
        };
        entries.push_back(menuItem(save));
        KestruneMenuItem open;
        open.label = localized("Open preset...");
        open.onSelected = [this, alive] {
          if (*alive) toolkit::detach(openShowcasePreset(container_, this), "open preset");
        };
        entries.push_back(menuItem(open));
        return entries;
      },
      KestruneMenuAnchor::bottomEnd, localized("Save or open the whole Showcase as a file"));
  presetMenu_->setObjectName("showcase-preset-menu");
  row->addWidget(presetMenu_, 0, Qt::AlignVCenter);
  // This gate belongs to the top bar and survives body rebuilds; rebuildBody() recognises it by
  // its parent.
  gates_.push_back(new ShowcasePointerGate(presetMenu_));
  row->addSpacing(8);

  KestruneButtonOptions exportOptions;
  exportOptions.label = localized("Export");
  exportOptions.icon = glyphs::kPhosphorExport;
  exportOptions.height = 32;
  exportOptions.compact = true;
  exportButton_ = new KestruneCtaButton(exportOptions);
  exportButton_->setObjectName("showcase-export");
  row->addWidget(exportButton_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
}

// Maps the probe result to a kind: -1 while there is no answer, 0 when the renderer cannot be
// used, 1 when the editor can be shown. A probe that failed with an error counts as unavailable
// with the gpu reason.
void ShowcaseScreen::rebuildBody() {
  const auto availability = container_.read(showcaseAvailabilityProvider);
  int kind = -1;
  std::optional<ShowcaseUnavailableReason> reason;
  if (const auto& value = availability.value()) {
    if (const auto* unavailable = std::get_if<ShowcaseUnavailable>(&*value)) {
      kind = 0;
      reason = unavailable->reason;
    } else {
      kind = 1;
    }
  } else if (availability.hasError()) {
    kind = 0;
    reason = ShowcaseUnavailableReason::gpu;
  }
  // The spinner and the editor are kept if the kind has not changed, which spares the viewport a
  // needless rebuild. The card is always rebuilt, because its reason may differ.
  if (kind == bodyKind_ && kind != 0) return;
  bodyKind_ = kind;
  exportButton_->setVisible(kind == 1);

  // The old content is hidden at once but deleted when control returns to the event loop. Its
  // gates therefore still exist when the filter below asks for their parents.
  for (QObject* child : body_->children())
    if (auto* w = dynamic_cast<QWidget*>(child)) {
      w->hide();
      w->deleteLater();
    }
  std::erase_if(gates_, [this](ShowcasePointerGate* g) { return g->parent() != presetMenu_; });
  // Clears the pointers into the old content. Layout, pill placement and export test them for
  // null, so with no editor on show they do nothing.
  workArea_ = viewportArea_ = dropLayer_ = pill_ = timelineArea_ = inspectorArea_ = nullptr;
  divider_ = nullptr;
  viewport_ = nullptr;

  QWidget* content = nullptr;
  if (kind < 0) {
    content = new ProbingView;
  } else if (kind == 0) {
    content = new ShowcaseUnavailableCard(*reason);
  } else {
    const ShowcaseScreenParts parts = container_.read(showcaseScreenPartsProvider);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    workArea_ = new ResizeHost([this] { layoutWorkArea(); });
    workArea_->setObjectName("showcase-work-area");
    viewportArea_ = new QWidget(workArea_);
    viewportArea_->setObjectName("showcase-viewport-area");
    auto* viewport = new ShowcaseViewport(textures_, container_);
    viewport_ = viewport;
    // An installed hook may wrap the viewport in a widget of its own. What it returns is what gets
    // placed, gated and told about drops; viewport_ still points at the viewport itself for
    // exporting.
    dropLayer_ = parts.viewportDrop ? parts.viewportDrop(viewport, container_) : viewport;
    if (!dropLayer_) dropLayer_ = viewport;
    dropLayer_->setParent(viewportArea_);
    gates_.push_back(new ShowcasePointerGate(dropLayer_));
    pill_ = new ShowcaseExportPill(viewportArea_, container_);
    // The pill sizes itself to what it says; it stays centred.
    pill_->installEventFilter(this);

    ResizableDividerOptions dividerOptions;
    dividerOptions.axis = Qt::Vertical;
    dividerOptions.hitThickness = kDividerGrip;
    dividerOptions.lineThickness = 1;
    dividerOptions.activeLineThickness = 2;
    dividerOptions.onDrag = [this](double dy) {
      auto& heights = container_.notifier(showcaseTimelineHeightProvider);
      const double onScreen = timelineHeight();
      // Starts from the stored height, or from the one on screen if the user has never set it. The
      // timeline is at the bottom, so a positive dy makes it smaller: 300 with dy 12 asks for 288,
      // and the helper gets the available and minimum heights as limits.
      const double base = heights.state().value_or(onScreen);
      const bool folds = container_.read(showcaseFoldsProvider);
      const auto timeline = container_.read(showcaseTimelineProvider);
      const bool region = timeline && timeline->settings.blurMode == ShowcaseBlurMode::region;
      heights.setState(showcaseTimelineHeightOnScreen(base - dy, double(workArea_->height()) - kDividerGrip,
                                              showcaseTimelineMinimumHeight(folds, region)));
    };
    // Saving waits for the end of the drag, so the steps in between just update the state.
    dividerOptions.onDragEnd = [this] { container_.notifier(showcaseTimelineHeightProvider).save(); };
    divider_ = new ResizableDivider(dividerOptions, workArea_);
    divider_->setObjectName("showcase-timeline-resize");

    timelineArea_ = new FillHost;
    timelineArea_->setParent(workArea_);
    timelineArea_->setObjectName("showcase-timeline-area");
    if (parts.timeline)
      if (QWidget* timeline = parts.timeline(timelineArea_, container_)) timeline->setParent(timelineArea_);
    gates_.push_back(new ShowcasePointerGate(timelineArea_));
    layout->addWidget(workArea_, 1);

    layout->addWidget(new VerticalRule);
    inspectorArea_ = new FillHost;
    inspectorArea_->setObjectName("showcase-inspector-area");
    inspectorArea_->setFixedWidth(kInspectorWidth);
    if (parts.inspector)
      if (QWidget* inspector = parts.inspector(inspectorArea_, container_)) inspector->setParent(inspectorArea_);
    gates_.push_back(new ShowcasePointerGate(inspectorArea_));
    layout->addWidget(inspectorArea_);
    content = row;
  }
  content->setParent(body_);
  // FillHost fits children on its own resize, and the body may already have its final size, so the
  // new content is sized by hand. Qt also keeps a child hidden if it is added to a visible parent,
  // hence show().
  content->setGeometry(body_->rect());
  content->show();
  layoutWorkArea();
}

// Resolves the stored height against the current room and minimum without writing anything back,
// so the user's chosen height is still there when the window grows again.
double ShowcaseScreen::timelineHeight() const {
  if (!workArea_) return 0;
  const bool folds = container_.read(showcaseFoldsProvider);
  const auto timeline = container_.read(showcaseTimelineProvider);
  const bool region = timeline && timeline->settings.blurMode == ShowcaseBlurMode::region;
  return showcaseTimelineHeightOnScreen(container_.read(showcaseTimelineHeightProvider), double(workArea_->height()) - kDividerGrip,
                                showcaseTimelineMinimumHeight(folds, region));
}

// Stacks viewport, divider and timeline from top to bottom. With a height of 800 and a timeline of
// 300, the viewport gets 800 - 4 - 300 = 496, the divider sits at 496 and the timeline starts at
// 500. Does nothing while no editor is shown.
void ShowcaseScreen::layoutWorkArea() {
  if (!workArea_) return;
  const int w = workArea_->width();
  const int h = workArea_->height();
  const int timeline = int(std::lround(timelineHeight()));
  // The clamp keeps the viewport from getting a negative height when the timeline needs more than
  // the work area has.
  const int viewportHeight = std::max(0, h - kDividerGrip - timeline);
  viewportArea_->setGeometry(0, 0, w, viewportHeight);
  dropLayer_->setGeometry(viewportArea_->rect());
  placePill();
  divider_->setGeometry(0, viewportHeight, w, kDividerGrip);
  timelineArea_->setGeometry(0, viewportHeight + kDividerGrip, w, timeline);
}

void ShowcaseScreen::resizeEvent(QResizeEvent*) { layoutWorkArea(); }

void ShowcaseScreen::placePill() {
  if (!pill_ || !viewportArea_) return;
  // Size first, then position, as the centring depends on the width: a 200 px pill in a 900 px
  // area lands at x 350. raise() keeps it above the drop layer, its sibling.
  pill_->adjustSize();
  pill_->move((viewportArea_->width() - pill_->width()) / 2, 12);
  pill_->raise();
}

bool ShowcaseScreen::eventFilter(QObject* watched, QEvent* event) {
  // Placement is put off to the next turn of the event loop, because placePill() resizes the pill
  // and would otherwise run inside the pill's own resize. It settles once adjustSize() no longer
  // changes the size.
  if (watched == pill_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
    QTimer::singleShot(0, this, [this] { placePill(); });
  return QWidget::eventFilter(watched, event);
}

// Brings the controls in line with the export state. It can be called repeatedly with the same
// state, which the listeners rely on.
void ShowcaseScreen::applyExporting() {
  const bool running = exporting();
  for (auto* gate : gates_) gate->setActive(running);
  // The effect itself serves as the record of whether the menu is dimmed, so repeated calls do not
  // create a second one. The menu owns the effect, and setting null deletes it.
  auto* dim = dynamic_cast<QGraphicsOpacityEffect*>(presetMenu_->graphicsEffect());
  if (running && !dim) {
    dim = new QGraphicsOpacityEffect(presetMenu_);
    dim->setOpacity(0.4);
    presetMenu_->setGraphicsEffect(dim);
  } else if (!running && dim) {
    presetMenu_->setGraphicsEffect(nullptr);
  }
  // The export button has no gate; it is disabled by taking its handler away.
  if (running) exportButton_->setOnPressed(nullptr);
  else exportButton_->setOnPressed([this] { openExport(); });
  const ShowcaseScreenParts parts = container_.read(showcaseScreenPartsProvider);
  if (dropLayer_ && parts.setDropsEnabled) parts.setDropsEnabled(dropLayer_, !running);
}

void ShowcaseScreen::rebuildKeyMap() {
  ShowcaseKeyActions actions;
  // Escape has two meanings: during an export it goes to close(), which may ask whether to stop,
  // and otherwise it leaves focus editing.
  actions.escape = [this] {
    if (exporting()) {
      close();
      return;
    }
    if (container_.read(showcaseWorkspaceProvider).focusEditing)
      container_.notifier(showcaseWorkspaceProvider).setFocusEditing(false);
  };
  actions.togglePlay = [this] { container_.notifier(showcaseWorkspaceProvider).togglePlay(); };
  actions.arrow = [this](bool forward, bool shift) { onArrowKey(forward, shift); };
  actions.seekTo = [this](int ms) { pauseAndSeek(ms); };
  actions.deleteSelection = [this] { deleteSelectedKeyframes(); };
  actions.undo = [this] { undoEdit(); };
  actions.redo = [this] { redoEdit(); };
  // The set of bindings depends on whether an export is running, which is why the export listener
  // calls this method again.
  keys_->setBindings(showcaseKeyMap(actions, exporting()));
}

void ShowcaseScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is taken one event loop turn later, after showing has finished. By then the screen may
  // be hidden again, so visibility is checked once more; if the screen is destroyed, Qt drops the
  // call because this is its context object.
  QTimer::singleShot(0, this, [this] {
    if (keys_ && keys_->focusNode() && isVisible()) keys_->focusNode()->setFocus(Qt::OtherFocusReason);
  });
}

// ---- playback ----

void ShowcaseScreen::_onPlaying(bool playing) {
  // Recorded even when there is no timeline to play, because the workspace listener compares
  // against it to spot the next change.
  playing_ = playing;
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  if (!playing || !timeline) {
    ticker_.stop();
    return;
  }
  const std::int64_t playhead = container_.read(showcaseWorkspaceProvider).playheadMs;
  // Play pressed at the end starts over: with a duration of 10000, a playhead at 4000 resumes
  // there, while one at 10000 begins at 0.
  playStart_ = playhead < timeline->settings.durationMs ? playhead : 0;
  ticker_.stop();
  tickerStart_ = toolkit::clock().now();
  ticker_.start(kTick, [this] { onTick(toolkit::clock().now() - tickerStart_); });
}

// Works out the position from the start point and the elapsed time. The timeline is read afresh on
// each tick, so a changed duration takes effect during playback.
void ShowcaseScreen::onTick(std::chrono::milliseconds elapsed) {
  auto& workspace = container_.notifier(showcaseWorkspaceProvider);
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  if (!timeline) {
    workspace.pause();
    return;
  }
  const std::int64_t duration = timeline->settings.durationMs;
  std::int64_t t = playStart_ + std::int64_t(elapsed.count());
  if (t >= duration) {
    // Without looping, the playhead stops exactly at the end, and the next play starts from 0. The
    // duration test also sends an empty timeline this way, which keeps the remainder below from
    // dividing by zero.
    if (!container_.read(showcaseWorkspaceProvider).loop || duration <= 0) {
      workspace.advanceTo(std::max<std::int64_t>(duration, 0));
      workspace.pause();
      return;
    }
    // The start time is not reset on a loop, so the remainder does the wrapping: start 9000 plus
    // 2500 elapsed is 11500, which is 1500 in a duration of 10000. It also holds after several
    // rounds.
    t %= duration;
  }
  workspace.advanceTo(t);
}

// ---- seeking and stepping ----

void ShowcaseScreen::pauseAndSeek(std::int64_t ms) {
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  if (!timeline) return;
  auto& workspace = container_.notifier(showcaseWorkspaceProvider);
  // Pausing comes first, because a running ticker would overwrite the sought position on its next
  // tick with one based on the old start.
  workspace.pause();
  workspace.seek(double(ms), *timeline);
}

void ShowcaseScreen::stepFrames(int frames) {
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  if (!timeline) return;
  auto& workspace = container_.notifier(showcaseWorkspaceProvider);
  workspace.pause();
  // At least 1, so that a zero or negative rate cannot break the division. At 30 fps one step is
  // 33.3 ms, so stepping forward from 1000 asks for about 1033.3.
  const double fps = std::max(1, timeline->settings.fps);
  workspace.seek(double(container_.read(showcaseWorkspaceProvider).playheadMs) + frames * 1000.0 / fps, *timeline);
}

void ShowcaseScreen::onArrowKey(bool forward, bool shift) {
  const ShowcaseWorkspaceState ws = container_.read(showcaseWorkspaceProvider);
  // Arrows move the focus just while it is being edited and the pointer is over its ruler. In
  // other cases they step one frame and shift makes no difference.
  if (ws.focusEditing && ws.focusRulerHovered) {
    nudgeShowcaseFocus(container_, this, forward, shift);
    return;
  }
  stepFrames(forward ? 1 : -1);
}

// ---- undo, redo, deleting ----

void ShowcaseScreen::undoEdit() {
  ShowcaseEditScope* scope = ShowcaseEditScope::maybeOf(this);
  // The history belongs to the edit scope around the screen, not to the screen. Outside a scope,
  // or with nothing to undo, the key does nothing; redoEdit() follows the same rule.
  if (!scope || scope->history().undoStack().empty()) return;
  toolkit::detach(performUndo(container_, scope->history(), scope->context()), "showcase undo");
}

void ShowcaseScreen::redoEdit() {
  ShowcaseEditScope* scope = ShowcaseEditScope::maybeOf(this);
  if (!scope || scope->history().redoStack().empty()) return;
  toolkit::detach(performRedo(container_, scope->history(), scope->context()), "showcase redo");
}

void ShowcaseScreen::deleteSelectedKeyframes() {
  const ShowcaseKeySelection selection = container_.read(showcaseWorkspaceProvider).selection;
  if (selection.empty()) return;
  commitShowcaseEdit(
      container_, this,
      [selection](const ShowcaseTimeline& timeline) {
        ShowcaseTimeline next = timeline;
        // removeKeyframe() returns a changed timeline, so the removals are chained on a copy and
        // the whole selection is committed as one edit under one label.
        for (const ShowcaseKeyRef& ref : selection) next = next.removeKeyframe(ref.track, ref.tMs);
        return next;
      },
      localized("Delete keyframes"));
  // The selection names keyframes by track and time, so after the removal it would refer to
  // entries that are no longer there.
  container_.notifier(showcaseWorkspaceProvider).clearSelection();
}

// ---- export ----

void ShowcaseScreen::openExport() {
  if (exporting()) return;
  if (auto analytics = analyticsOrNullFrom(container_)) analytics->trackExportOpened();
  // Closes a popover left from an earlier press, so there is one at a time and popover_ refers to
  // the one on show.
  if (popover_) popover_->dismiss();
  popover_.reset();
  auto* panel = new ShowcaseExportPanel([this] { startExport(ShowcaseExportKind::video); },
                                        [this] { startExport(ShowcaseExportKind::frame); }, nullptr, container_);
  KestrunePopoverOptions options;
  // Its top-right corner 6 px under the button's bottom-right corner.
  options.follow = KestrunePopoverFollow{exportButton_, QPointF(1, 1), QPointF(1, 0), QPointF(0, 6)};
  popover_ = showKestrunePopover(panel, this, std::move(options));
}

void ShowcaseScreen::startExport(ShowcaseExportKind kind) {
  if (popover_) popover_->dismiss();
  popover_.reset();
  if (!viewport_) return;
  // The export runs detached and may outlast the viewport, for instance if the body is rebuilt
  // meanwhile. QPointer turns null when the widget is deleted, and the callbacks then return no
  // driver or present nothing.
  QPointer<ShowcaseViewport> viewport = viewport_;
  ShowcaseExportViewport access;
  access.sceneDriver = [viewport]() -> std::shared_ptr<ShowcaseSceneDriver> {
    return viewport ? viewport->sceneDriver() : nullptr;
  };
  access.presentCurrent = [viewport] {
    if (viewport) viewport->presentCurrent();
  };
  toolkit::detach(runShowcaseExport(container_, kind, std::move(access)), "showcase export");
}

// Asks for confirmation when a video is being exported; it does not close the screen, and when
// idle it does nothing.
void ShowcaseScreen::close() {
  const ShowcaseExportState state = container_.read(showcaseExportProvider);
  if (state.phase == ShowcaseExportPhase::idle) return;
  // A still cannot be stopped part way: nothing to ask.
  if (state.kind == ShowcaseExportKind::frame) return;
  toolkit::detach(confirmStop(), "stop export");
}

QCoro::Task<void> ShowcaseScreen::confirmStop() {
  // Both locals live in the coroutine frame, so after the dialog they can be used without touching
  // a screen that may have been deleted.
  const std::shared_ptr<bool> alive = alive_;
  toolkit::ProviderContainer& container = container_;
  try {
    QCoro::Task<bool> asking =
        showKestruneConfirm(this, localized("Stop the export?"),
                            localized("The video is not finished. Stopping deletes what was rendered so far."),
                            localized("Stop"), localized("Keep exporting"));
    const bool stop = co_await std::move(asking);
    // Keeping the export or losing the screen while the dialog was open both end here, and the
    // export goes on.
    if (!stop || !*alive) co_return;
    container.notifier(showcaseExportProvider).cancel();
  } catch (...) {
    kShowcaseScreenLog.warning("stop export: " + exceptionText(std::current_exception()));
  }
}

// ---- host ----

ShowcaseStandaloneHost::ShowcaseStandaloneHost(CommandContext& context, ShowcaseScreen::TitleBuilder title,
                                               toolkit::TextureRegistrar* textures,
                                               toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), context_(context), title_(std::move(title)), textures_(textures), container_(container) {
  setObjectName("showcase-host");
  subscriptions_.push_back(
      container_.listen(showcaseHistoriesProvider, [this](const std::shared_ptr<ShowcaseHistories>&) { rebuild(); }));
  subscriptions_.push_back(container_.listen(showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState& ws) {
    // Only (open, session id) matter here.
    const std::optional<std::string> wanted = ws.open ? ws.sessionId : std::nullopt;
    // Playback changes the workspace on each tick, so unrelated changes are filtered out here.
    // With no screen on show the check always passes, so a missing screen gets another chance to
    // appear.
    if (wanted != shownSession_ || !scope_) rebuild();
  }));
  subscriptions_.push_back(container_.listen(documentSessionManagerProvider, [this](const DocumentSessionList&) { rebuild(); }));
  rebuild();
}

ShowcaseStandaloneHost::~ShowcaseStandaloneHost() {
  *alive_ = false;
  subscriptions_.clear();
}

ShowcaseScreen* ShowcaseStandaloneHost::screen() const {
  return scope_ ? dynamic_cast<ShowcaseScreen*>(scope_->child()) : nullptr;
}

void ShowcaseStandaloneHost::resizeEvent(QResizeEvent*) {
  if (scope_) scope_->setGeometry(rect());
}

// Brings the host in line with the workspace, session list and histories. A screen is shown if the
// workspace is open and its session is still listed; otherwise the current one is removed.
void ShowcaseStandaloneHost::rebuild() {
  const ShowcaseWorkspaceState ws = container_.read(showcaseWorkspaceProvider);
  const DocumentSessionList sessions = container_.read(documentSessionManagerProvider);
  const bool listed = ws.open && ws.sessionId &&
                      std::any_of(sessions.sessions.begin(), sessions.sessions.end(),
                                  [&](const DocumentSession& s) { return s.id == *ws.sessionId; });
  if (!listed) {
    if (scope_) {
      scope_->hide();
      // Deletion is deferred because the change that led here may come from code inside this very
      // screen. The pointer is cleared at once, so nothing else in the host uses the dying scope.
      scope_->deleteLater();
      scope_ = nullptr;
    }
    shownSession_.reset();
    return;
  }
  const std::string id = *ws.sessionId;
  _seed(id);
  HistoryManager& history = container_.read(showcaseHistoriesProvider)->forSession(id);
  // Same session: the screen stays, with its viewport and playback, and just gets the current
  // history, which may have been replaced.
  if (scope_ && shownSession_ == id) {
    scope_->setScope(history, context_);
    return;
  }
  if (scope_) {
    scope_->hide();
    scope_->deleteLater();
  }
  shownSession_ = id;
  // The screen goes inside the scope so that its undo, redo and edits find this session's history
  // by looking up from the widget.
  scope_ = new ShowcaseEditScope(history, context_, new ShowcaseScreen(title_, textures_, container_), this);
  scope_->setGeometry(rect());
  scope_->show();
}

void ShowcaseStandaloneHost::_seed(const std::string& sessionId) {
  // Remembers the last session alone, so repeated rebuilds do not seed again. Going from A to B
  // and back to A does ask again, which is harmless because seeding stops when a showcase exists.
  if (lastSeeded_ == sessionId) return;
  lastSeeded_ = sessionId;
  // The callback holds the flag and not the host, so seeding can ask whether the host still exists
  // after it has been destroyed.
  const std::shared_ptr<bool> alive = alive_;
  toolkit::detach(seedShowcaseIfNeeded(container_, context_, [alive] { return *alive; }), "showcase seeding");
}

QCoro::Task<void> seedShowcaseIfNeeded(toolkit::ProviderContainer& state, CommandContext& context,
                                        std::function<bool()> mounted) {
  try {
    if (state.read(appIconStudioProvider).showcase) co_return;
    // Notes which session was open before the waits below, for comparison when they are over.
    const ShowcaseWorkspaceState kept = state.read(showcaseWorkspaceProvider);
    QCoro::Task<ShowcaseAssetCatalog> loading = showcaseCatalogWhenLoaded(state);
    const ShowcaseAssetCatalog catalog = co_await std::move(loading);
    QCoro::Task<std::uint32_t> backdrop = showcaseIconBackdrop(state);
    const std::uint32_t color = co_await std::move(backdrop);
    // Checked before state and context are used again, since both are references and the host may
    // have gone away during the waits. An empty callback counts as gone.
    if (!mounted || !mounted()) co_return;
    const ShowcaseWorkspaceState now = state.read(showcaseWorkspaceProvider);
    // The user may have closed the workspace, switched session or gained a showcase in the
    // meantime. Writing the starter then would put it in the wrong session or replace real work.
    if (!now.open || now.sessionId != kept.sessionId || state.read(appIconStudioProvider).showcase) co_return;
    const ShowcaseCatalogEntry* entry = catalog[kStarterDevice];
    const ShowcasePoseKey pose = showcaseRestPose(entry, showcaseFloorYOf(catalog));
    const double scale = showcaseTemplateDeviceScale(catalog, kStarterDevice);
    const ShowcaseTimeline starter = showcaseStarterTimeline(color, kStarterDevice, pose, scale);
    if (context.appIconStudio) context.appIconStudio->setShowcase(starter);
  } catch (...) {
    kShowcaseScreenLog.warning("seeding the starter showcase failed: " + exceptionText(std::current_exception()));
  }
}

}  // namespace kestrune
