/*
 * Shows past queries as chips under a header and reports clicks through callbacks. The bar is
 * built once from a list of queries, and each chip gets its own copies of the run and remove
 * actions. A click does not change the bar by itself, so a different list needs a new bar. Chips
 * and the clear button act on mouse release and repaint themselves when the palette changes.
 */
#include "app/ui/stock/recent_searches_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "toolkit/widgets/wrap_layout.h"

namespace kestrune {

namespace {

constexpr char32_t kCross = 0xE4F6;

QFont clearAllFont() { return uiFont(11, 500); }

// Qt sends the release to the widget that was pressed, so dragging off it before letting go
// cancels the click.
bool releasedInside(QWidget* widget, QMouseEvent* event) {
  return event->button() == Qt::LeftButton && widget->rect().contains(event->position().toPoint());
}

// One query: its text (click: run) and a cross (click: remove) on a rounded chip.
class QueryChip : public QWidget {
 public:
  static constexpr int kHeight = 24;
  static constexpr int kCrossBox = 16;

  QueryChip(std::string query, RecentSearchesBar::QueryAction onRun, RecentSearchesBar::QueryAction onRemove,
            QWidget* parent)
      : QWidget(parent),
        query_(std::move(query)),
        onRun_(std::move(onRun)),
        onRemove_(std::move(onRemove)),
        watcher_([this] { update(); }) {
    setObjectName("recent-search-chip");
    setAccessibleName(QString::fromStdString(query_));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the chip on enter and leave, which keeps the underMouse() colour in
    // paintEvent() current.
    setAttribute(Qt::WA_Hover);
    cross_ = new QWidget(this);
    cross_->setObjectName("recent-search-remove");
    // Clicks pass through to the chip, whose release handler tells text and cross apart by
    // position.
    cross_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Uses sizeHint() because the chip's own size is only fixed on the next line. The cross ends 4
    // px from the right edge and sits (24 - 16) / 2 = 4 px from the top.
    cross_->setGeometry(sizeHint().width() - 4 - kCrossBox, (kHeight - kCrossBox) / 2, kCrossBox, kCrossBox);
    setFixedSize(sizeHint());
  }

  QSize sizeHint() const override {
    // Must be the font paintEvent() draws with, or the text will not fit its space.
    const QFontMetricsF metrics(uiFont(12));
    const int text = int(std::ceil(metrics.horizontalAdvance(QString::fromStdString(query_))));
    // Left padding, text, gap, cross and right padding: a text 50 px wide gives 10 + 50 + 4 + 16 +
    // 4 = 84.
    return QSize(10 + text + 4 + kCrossBox + 4, kHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const KestrunePalette& palette = watcher_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(palette.border), 1));
    painter.setBrush(toQColor(underMouse() ? palette.surfaceAlt : palette.surface));
    // The half pixel inset keeps the 1 px outline inside the widget and on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    painter.setPen(toQColor(palette.textSecondary));
    painter.setFont(uiFont(12));
    // The width is what sizeHint() measured: in an 84 px chip the cross starts at 64, which leaves
    // 64 - 14 = 50 for the text.
    painter.drawText(QRectF(10, 0, cross_->x() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(query_));
    paintGlyph(painter, QRectF(cross_->geometry()), kPhosphorFontFamily, kCross, 11, toQColor(palette.textMuted));
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!releasedInside(this, event)) return;
    // Copies: either action may remove this chip.
    const std::string query = query_;
    // The cross box is tested first, so a click there never runs the query, even when there is no
    // remove action.
    if (cross_->geometry().contains(event->position().toPoint())) {
      if (auto remove = onRemove_) remove(query);
    } else if (auto run = onRun_) {
      run(query);
    }
  }

 private:
  std::string query_;
  RecentSearchesBar::QueryAction onRun_;
  RecentSearchesBar::QueryAction onRemove_;
  QWidget* cross_ = nullptr;
  PaletteWatcher watcher_;
};

}  // namespace

ClearAllButton::ClearAllButton(std::function<void()> onClearAll, QWidget* parent)
    : QWidget(parent), onClearAll_(std::move(onClearAll)), watcher_([this] { update(); }) {
  setObjectName("recent-searches-clear-all");
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
}

QSize ClearAllButton::sizeHint() const {
  // Measured with the font and label that paintEvent() uses; the constructor fixes the size to the
  // result.
  const QFontMetricsF metrics(clearAllFont());
  return QSize(int(std::ceil(metrics.horizontalAdvance(QString::fromStdString(localized("Clear all"))))),
               int(std::ceil(metrics.height())));
}

QColor ClearAllButton::textColor() const {
  const KestrunePalette& palette = watcher_.palette();
  return toQColor(hovered_ ? palette.textPrimary : palette.textMuted);
}

void ClearAllButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(textColor());
  painter.setFont(clearAllFont());
  painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromStdString(localized("Clear all")));
}

void ClearAllButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // Kept by hand because hovered() and textColor() read it; the update() then repaints in the new
  // colour.
  hovered_ = true;
  update();
}

void ClearAllButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  update();
}

void ClearAllButton::mouseReleaseEvent(QMouseEvent* event) {
  if (releasedInside(this, event) && onClearAll_) {
    // Runs a copy, so the callable survives if clearing destroys this button.
    auto clear = onClearAll_;
    clear();
  }
}

RecentSearchesBar::RecentSearchesBar(std::vector<std::string> queries, QueryAction onRun, QueryAction onRemove,
                                     std::function<void()> onClearAll, QWidget* parent)
    : QWidget(parent), watcher_([this] { update(); }) {
  setObjectName("recent-searches-bar");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QString::fromStdString(localized("RECENT")), this);
  title->setObjectName("recent-searches-title");
  QFont titleFont = uiFont(11, 600);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  title->setFont(titleFont);
  title->setStyleSheet(QString("color: %1").arg(toQColor(watcher_.palette().textSecondary).name()));
  header->addWidget(title);
  header->addStretch(1);
  clearAll_ = new ClearAllButton(std::move(onClearAll), this);
  header->addWidget(clearAll_);
  column->addLayout(header);
  auto* chips = new QWidget(this);
  auto* wrap = new toolkit::WrapLayout(chips, 6, 6);
  wrap->setContentsMargins(0, 0, 0, 0);
  // chips_ follows the order of the queries, which chips() promises its callers.
  for (const std::string& query : queries) {
    auto* chip = new QueryChip(query, onRun, onRemove, chips);
    wrap->addWidget(chip);
    chips_.push_back(chip);
  }
  column->addWidget(chips);
}

}  // namespace kestrune
