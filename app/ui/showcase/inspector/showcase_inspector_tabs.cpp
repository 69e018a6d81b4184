/*
 * Draws the inspector's tab bar and keeps one scroll list of cards for each shown tab. The
 * selected tab lives in a provider: a click only writes there, and the listener then updates the
 * buttons, the visible list and the bar's widths, so a selection made elsewhere takes the same
 * path. Scroll offsets are kept in that provider too and are restored once a list has grown long
 * enough. Dots on unselected tabs come from the timeline and playhead passed to setTimeline().
 */
#include "app/ui/showcase/inspector/showcase_inspector_tabs.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/widgets/curves.h"
#include "toolkit/widgets/decoration.h"
#include "app/ui/widgets/overlay_scroll_bars.h"

namespace kestrune {

namespace {

using Tab = ShowcaseInspectorTab;

constexpr double kBarHeight = 36;
// Used on both sides, so the buttons are 36 - 2 * 3 = 30 high. The same inset is where the first
// button starts.
constexpr double kBarInset = 3;
constexpr double kBarMargin = 12;
constexpr double kBarGapBelow = 4;
// Four of these gaps make the 8 that showcaseInspectorTabWidths() subtracts, so the two have to
// change together.
constexpr double kTabGap = 2;
constexpr int kTweenMs = 180;
constexpr double kIconSize = 16;
constexpr double kDotSize = 6;

// The bar's surface: the palette's input-field decoration.
class TabBarSurface : public QWidget {
 public:
  // The watcher is held by reference and its palette is read while painting, so a palette change
  // needs no more than an update().
  TabBarSurface(QWidget* parent, const PaletteWatcher& watcher) : QWidget(parent), watcher_(watcher) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    toolkit::paintBoxDecoration(painter, QRectF(rect()), KestruneDesignTokens::inputDecorationOf(watcher_.palette()));
  }

 private:
  const PaletteWatcher& watcher_;
};

// Point-sized, so the label follows the desktop's text scale (its font DPI).
QFont labelFont() { return uiFont(12, 600); }

}  // namespace

// The switch has no default, so a compiler can warn when a new tab is missing. The style tab
// leaves the switch and shares the final return with any value outside the enum.
std::string showcaseInspectorTabLabel(ShowcaseInspectorTab tab) {
  switch (tab) {
    case Tab::templates: return localized("Templates");
    case Tab::content: return localized("Content");
    case Tab::device: return localized("Device");
    case Tab::camera: return localized("Camera");
    case Tab::light: return localized("Light");
    case Tab::scene: return localized("Scene");
    case Tab::video: return localized("Output");
    case Tab::style: break;
  }
  return localized("Style");
}

// The longer text, shown on the selected tab only; the others show their plain name, because they
// are drawn as icons alone.
std::string showcaseInspectorTabTooltip(ShowcaseInspectorTab tab) {
  switch (tab) {
    case Tab::templates: return localized("Ready-made camera moves");
    case Tab::content: return localized("App name, screen and icon");
    case Tab::device: return localized("Model, finish, fold and pose");
    case Tab::camera: return localized("Camera, lens and blur");
    case Tab::light: return localized("Look, key, rim and fill lights");
    case Tab::scene: return localized("Environment and color; lights under Advanced");
    case Tab::video: return localized("Length, frame rate and aspect");
    case Tab::style: break;
  }
  return localized("Screen, templates, look and backdrop");
}

// A code point has meaning only in the font it is paired with, so the family and the code have to
// be changed together.
ShowcaseTabIcon showcaseInspectorTabIcon(ShowcaseInspectorTab tab) {
  switch (tab) {
    case Tab::templates: return {kPhosphorFontFamily, 0xE6D6};
    case Tab::content: return {kKestruneFontFamily, glyphs::kKestruneFontContent};
    case Tab::device: return {kKestruneFontFamily, glyphs::kKestruneFontDevice};
    case Tab::camera: return {kPhosphorFontFamily, 0xE10E};
    case Tab::light: return {kPhosphorFontFamily, 0xE2DC};
    case Tab::scene: return {kKestruneFontFamily, glyphs::kKestruneFontScene};
    case Tab::video: return {kPhosphorFontFamily, 0xE4DA};
    case Tab::style: break;
  }
  return {kPhosphorFontFamily, 0xE6C8};
}

double showcaseInspectorTabLabelWidth(ShowcaseInspectorTab tab, const QPaintDevice* device) {
  // Measuring against the given device takes its DPI into account, so the width fits the text as
  // it will be painted there. It is rounded up so that a fraction of a pixel does not cut the last
  // letter.
  const QFontMetricsF metrics = device ? QFontMetricsF(labelFont(), device) : QFontMetricsF(labelFont());
  return std::ceil(metrics.horizontalAdvance(QString::fromStdString(showcaseInspectorTabLabel(tab))));
}

ShowcaseTabWidths showcaseInspectorTabWidths(double innerWidth, double selectedLabelWidth) {
  // The 46 is the room around the label: 12 left margin, 16 icon, 6 gap and 12 on the right. It
  // follows the positions used in paintEvent().
  const double f = selectedLabelWidth + 46;
  // The formula is for one selected and four unselected tabs. With an inner width of 300 and a
  // label of 50, f is 96, (300 - 8 - 96) / 4 = 49 is limited to 40, and the selected tab takes the
  // remaining 132. With 200 and 60, 21.5 is raised to 24, and the selected tab gets 96 where it
  // wanted 106, so its label is cut.
  const double a = std::clamp((innerWidth - 8 - f) / 4, 24.0, 40.0);
  return {innerWidth - 8 - 4 * a, a};
}

// ---------------------------------------------------------------------------------------

ShowcaseInspectorTabButton::ShowcaseInspectorTabButton(ShowcaseInspectorTab tab, QWidget* bar,
                                                       std::function<void()> onTap, const PaletteWatcher& watcher)
    : QWidget(bar), tab_(tab), onTap_(std::move(onTap)), watcher_(watcher) {
  setObjectName(QString::fromStdString(ShowcaseInspectorTabs::tabKey(tab)));
  // This child paints nothing itself. It carries the dot's place and visibility, and the button's
  // paintEvent() draws the circle from them.
  dot_ = new QWidget(this);
  dot_->setObjectName(QString::fromStdString(ShowcaseInspectorTabs::dotKey(tab)));
  // Lets a click on the dot reach the button beneath it.
  dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dot_->hide();
  tooltip_ = new KestruneTooltip(this, showcaseInspectorTabLabel(tab), std::nullopt, TooltipPlacement::bottom);
  width_.setDuration(kTweenMs);
  width_.setEasingCurve(toolkit::curves::easeOutCubic());
  // Each step of the tween changes the width alone; the height has been set by place() before the
  // tween starts.
  connect(&width_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { resize(static_cast<int>(std::lround(v.toDouble())), height()); });
  setCursor(Qt::PointingHandCursor);
}

void ShowcaseInspectorTabButton::setSelected(bool selected) {
  selected_ = selected;
  setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
  tooltip_->setMessage(selected ? showcaseInspectorTabTooltip(tab_) : showcaseInspectorTabLabel(tab_));
  // The selected tab shows no dot. Both setters work out the same condition, so the order in which
  // they are called does not matter.
  dot_->setVisible(!selected_ && keyed_);
  update();
}

void ShowcaseInspectorTabButton::setKeyed(bool keyed) {
  keyed_ = keyed;
  dot_->setVisible(!selected_ && keyed_);
}

// Answers from the flags, whereas dot_->isVisible() would be false as long as the window is not
// shown.
bool ShowcaseInspectorTabButton::dotShown() const { return !selected_ && keyed_; }

// The button jumps to its new x at once and only its width is animated.
void ShowcaseInspectorTabButton::place(double x, double width, double height, bool animate) {
  target_ = width;
  move(static_cast<int>(std::lround(x)), kBarInset);
  // A tween still running would go on resizing the button towards its old target.
  width_.stop();
  // A button without a width has nothing to start a tween from, so it takes its final size
  // directly.
  if (!animate || this->width() <= 0) {
    resize(static_cast<int>(std::lround(width)), static_cast<int>(height));
  } else {
    resize(this->width(), static_cast<int>(height));
    width_.setStartValue(static_cast<double>(this->width()));
    width_.setEndValue(width);
    width_.start();
  }
  // The icon sits at the left content margin; the dot 2 px above and 4 px right of its corner.
  const double iconX = selected_ ? 12 : (width - kIconSize) / 2;
  const double iconY = (height - kIconSize) / 2;
  dot_->setGeometry(static_cast<int>(iconX + kIconSize + 4 - kDotSize), static_cast<int>(iconY - 2),
                    static_cast<int>(kDotSize), static_cast<int>(kDotSize));
}

void ShowcaseInspectorTabButton::paintEvent(QPaintEvent*) {
  const KestrunePalette& p = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(rect());
  const QRectF box(0, 0, width(), height());
  if (selected_) {
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, toQColor(p.accent));
  }
  const ShowcaseTabIcon icon = showcaseInspectorTabIcon(tab_);
  const QColor fg = selected_ ? QColor(Qt::white) : toQColor(p.textMuted);
  // The same rule as in place(); if one changes, the dot no longer sits at the icon's corner.
  const double iconX = selected_ ? 12 : (box.width() - kIconSize) / 2;
  const QRectF iconBox(iconX, (box.height() - kIconSize) / 2, kIconSize, kIconSize);
  painter.setPen(fg);
  painter.setFont(kitFont(icon.family, kIconSize));
  painter.drawText(iconBox, Qt::AlignCenter, glyphText(icon.codePoint));
  if (selected_) {
    painter.setFont(labelFont());
    // The box is far wider than any label, so the text is neither wrapped nor shortened. The
    // button's clip cuts it instead, which makes the label appear gradually as the tab widens.
    const QRectF labelBox(iconBox.right() + 6, 0, 10000, box.height());
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdString(showcaseInspectorTabLabel(tab_)));
  }
  if (dot_->isVisible()) {
    QPainterPath dot;
    dot.addEllipse(QRectF(dot_->geometry()));
    painter.fillPath(dot, toQColor(p.accent));
  }
}

// Acts on release, and only inside the button, so moving off before letting go cancels the click.
// The selected tab ignores clicks.
void ShowcaseInspectorTabButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !selected_ && rect().contains(event->position().toPoint()) && onTap_)
    onTap_();
}

// ---------------------------------------------------------------------------------------

std::string ShowcaseInspectorTabs::tabKey(ShowcaseInspectorTab tab) {
  return std::string("showcase-inspector-tab-") + showcaseInspectorTabName(tab);
}
std::string ShowcaseInspectorTabs::dotKey(ShowcaseInspectorTab tab) {
  return std::string("showcase-inspector-tab-dot-") + showcaseInspectorTabName(tab);
}
std::string ShowcaseInspectorTabs::scrollKey(ShowcaseInspectorTab tab) {
  return std::string("showcase-inspector-scroll-") + showcaseInspectorTabName(tab);
}

// Builds the bar and the lists first, subscribes next and calls onSelected() last, because that
// call needs all buttons and lists in place. The cards are added to the lists' layouts and so
// become children of the list contents.
ShowcaseInspectorTabs::ShowcaseInspectorTabs(CardsByTab cards, ShowcaseTimeline timeline, std::int64_t playheadMs,
                                             QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent),
      container_(container),
      timeline_(std::move(timeline)),
      playheadMs_(playheadMs),
      watcher_([this] {
        // A palette change needs a repaint only, no new layout. The check covers a call that comes
        // before the bar is made.
        if (bar_) bar_->update();
        for (auto& [tab, button] : buttons_) button->update();
      }) {
  auto& tabs = container_.notifier(showcaseInspectorTabProvider);
  // Maps the stored tab to one the bar shows. The result has to be in kShowcaseShownTabs, because
  // onSelected() looks it up with at(), which throws for a missing entry.
  shown_ = showcaseSimpleTabOf(tabs.state());

  bar_ = new TabBarSurface(this, watcher_);
  bar_->setObjectName("showcase-inspector-tab-bar");
  bar_->setFixedHeight(static_cast<int>(kBarHeight));
  for (Tab tab : kShowcaseShownTabs) {
    // The click goes to the provider and touches no widget here; the buttons change when the
    // listener below is told.
    auto* button = new ShowcaseInspectorTabButton(
        tab, bar_, [this, tab] { container_.notifier(showcaseInspectorTabProvider).select(tab); }, watcher_);
    buttons_[tab] = button;
  }

  stack_ = new QStackedWidget(this);
  for (Tab tab : kShowcaseShownTabs) {
    auto* area = new QScrollArea(stack_);
    area->setObjectName(QString::fromStdString(scrollKey(tab)));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cards keep the column's whole width; the bar is drawn over their right edge.
    useOverlayScrollBars(area);
    auto* content = new QWidget(area);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A tab without cards still gets its list, so that each shown tab has a page in the stack.
    if (auto it = cards.find(tab); it != cards.end())
      for (QWidget* card : it->second) column->addWidget(card);
    // Takes up the spare height, so a short column of cards stays at the top and is not stretched.
    column->addStretch(1);
    area->setWidget(content);
    // The lists sit on the inspector's own background.
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    stack_->addWidget(area);
    lists_[tab] = area;
    // The remembered offset is applied once the list can scroll that far.
    const double offset = tabs.offsetOf(tab);
    // Zero needs no entry, as a new list already starts at the top.
    if (offset > 0) pendingOffsets_[tab] = offset;
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, tab, bar](int, int max) {
      auto it = pendingOffsets_.find(tab);
      if (it == pendingOffsets_.end()) return;
      // With a remembered 400 and a range that has grown to 250, the bar stops at 250 and the
      // entry stays. When the range reaches 600, the bar goes to 400 and the entry is removed.
      bar->setValue(static_cast<int>(std::lround(it->second)));
      if (max >= it->second) pendingOffsets_.erase(it);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, tab](int value) {
      // Without this check, the 250 reached on the way would be saved over the remembered 400.
      if (pendingOffsets_.count(tab)) return;  // not yet where it was left
      container_.notifier(showcaseInspectorTabProvider).rememberOffset(tab, value);
    });
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(static_cast<int>(kBarGapBelow));
  auto* barRow = new QVBoxLayout();
  barRow->setContentsMargins(static_cast<int>(kBarMargin), static_cast<int>(kBarMargin), static_cast<int>(kBarMargin), 0);
  barRow->addWidget(bar_);
  layout->addLayout(barRow);
  layout->addWidget(stack_, 1);

  // Both subscriptions are kept as members, so they last as long as this widget.
  tabSubscription_ = container_.listen(showcaseInspectorTabProvider, [this](Tab selected) { onSelected(selected); });
  workspaceSubscription_ = container_.listen(
      showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState& previous, const ShowcaseWorkspaceState& next) {
        // Reacts only to the moment focus editing begins. The user can leave the Camera tab
        // afterwards without being sent back by the next workspace change.
        if (next.focusEditing && !previous.focusEditing)
          container_.notifier(showcaseInspectorTabProvider).select(Tab::camera);
      });
  // Brings the widgets in line with the tab that is already stored. shown_ holds that tab by now,
  // so it counts as unchanged and the bar is laid out without a tween.
  onSelected(tabs.state());
}

ShowcaseInspectorTabs::~ShowcaseInspectorTabs() = default;

// Gives null for a tab that has no button in the bar, so callers have to check; list() does the
// same.
ShowcaseInspectorTabButton* ShowcaseInspectorTabs::tabButton(ShowcaseInspectorTab shownTab) const {
  auto it = buttons_.find(shownTab);
  return it == buttons_.end() ? nullptr : it->second;
}

QScrollArea* ShowcaseInspectorTabs::list(ShowcaseInspectorTab shownTab) const {
  auto it = lists_.find(shownTab);
  return it == lists_.end() ? nullptr : it->second;
}

// Of all that is shown here, only the dots depend on the timeline and the playhead, so nothing is
// laid out again.
void ShowcaseInspectorTabs::setTimeline(ShowcaseTimeline timeline, std::int64_t playheadMs) {
  timeline_ = std::move(timeline);
  playheadMs_ = playheadMs;
  refreshDots();
}

void ShowcaseInspectorTabs::onSelected(ShowcaseInspectorTab selected) {
  // Compared before shown_ is overwritten. Two stored tabs that map to the same shown one are no
  // change and start no tween.
  const bool changed = showcaseSimpleTabOf(selected) != shown_;
  shown_ = showcaseSimpleTabOf(selected);
  // Has to come before layoutBar(), because place() reads the selected flag to position the icon
  // and the dot.
  for (auto& [tab, button] : buttons_) button->setSelected(tab == shown_);
  stack_->setCurrentWidget(lists_.at(shown_));
  refreshDots();
  layoutBar(changed);
}

void ShowcaseInspectorTabs::refreshDots() {
  for (auto& [tab, button] : buttons_) button->setKeyed(showcaseTabKeyedAt(tab, timeline_, playheadMs_));
  bar_->update();
  // setKeyed() changes the dot's visibility but does not ask for a repaint, and the button is what
  // draws the dot.
  for (auto& [tab, button] : buttons_) button->update();
}

void ShowcaseInspectorTabs::layoutBar(bool animate) {
  // Held at zero for a bar narrower than its insets. The selected width can still come out
  // negative in a very narrow bar, which is why it is limited again in the call to place().
  const double inner = std::max(0.0, bar_->width() - 2 * kBarInset);
  const double height = kBarHeight - 2 * kBarInset;
  const ShowcaseTabWidths widths =
      showcaseInspectorTabWidths(inner, showcaseInspectorTabLabelWidth(shown_, this));
  double x = kBarInset;
  for (Tab tab : kShowcaseShownTabs) {
    const double w = tab == shown_ ? widths.selected : widths.unselected;
    // A hidden inspector gets its final widths at once, as nobody would see the tween.
    buttons_.at(tab)->place(x, std::max(0.0, w), height, animate && isVisible());
    x += w + kTabGap;
  }
}

void ShowcaseInspectorTabs::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Makes the layout apply the new size now. Otherwise layoutBar() would read the bar's width from
  // before the resize.
  layout()->activate();
  // No tween here: while the user drags the inspector's edge, the tabs have to keep up with each
  // new width.
  layoutBar(false);
  bar_->update();
}

}  // namespace kestrune
