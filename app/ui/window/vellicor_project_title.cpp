/*
 * Paints the project's title and, while there are unsaved changes, a round child widget right
 * after it. The constructor copies the path and the dirty flag from the project state and
 * subscribes to it; a change of either, or a call from the palette watcher, leads to rebuild(),
 * which derives the title, replaces the dot and asks for layout and painting. Measuring, cutting
 * and painting share titleFont() and the same width reserved for the dot, so the dot follows the
 * text as drawn.
 */
#include "app/ui/window/vellicor_project_title.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/core/localization.h"
#include "app/state/project_notifier.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/vellicor_project.h"

namespace kestrune {
namespace {

QFont titleFont() { return uiFont(VellicorProjectTitle::kTitleSize, 600); }

class DirtyDot : public QWidget {
 public:
  explicit DirtyDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setObjectName("vellicor-dirty-dot");
    setFixedSize(VellicorProjectTitle::kDot, VellicorProjectTitle::kDot);
    // A child of the dot, so it is deleted with it at the next rebuild().
    new KestruneTooltip(this, localized("Unsaved changes"), std::nullopt, TooltipPlacement::bottom);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_;
};

}  // namespace

VellicorProjectTitle::VellicorProjectTitle(QWidget* parent) : QWidget(parent), watcher_([this] { rebuild(); }) {
  setObjectName("vellicor-project-title");
  auto& container = toolkit::ProviderContainer::application();
  // Read before listening, so the listener has values to compare with.
  const ProjectState state = container.read(projectProvider);
  path_ = state.filePath;
  dirty_ = state.isDirty;
  project_ = container.listen(projectProvider, [this](const ProjectState& s) {
    // Only the path and the dirty flag matter here; other changes of the state are ignored.
    if (s.filePath == path_ && s.isDirty == dirty_) return;
    path_ = s.filePath;
    dirty_ = s.isDirty;
    rebuild();
  });
  rebuild();
}

VellicorProjectTitle::~VellicorProjectTitle() = default;

void VellicorProjectTitle::rebuild() {
  ++rebuilds_;
  title_ = VellicorProject::titleFor(path_);
  // Made anew each time, so the dot takes the current palette's colour.
  delete dot_;
  dot_ = nullptr;
  if (dirty_) {
    dot_ = new DirtyDot(toQColor(watcher_.palette().textMuted), this);
    // A child added to a parent that is already visible stays hidden until shown.
    dot_->show();
  }
  updateGeometry();
  // Needed here because an unchanged widget size brings no resize event.
  placeDot();
  update();
}

double VellicorProjectTitle::titleWidth() const {
  return QFontMetricsF(titleFont()).horizontalAdvance(QString::fromStdString(title_));
}

QSize VellicorProjectTitle::sizeHint() const {
  const QFontMetricsF metrics(titleFont());
  // Rounded up so the title fits its own hint: 80.2 px gives 81, or 96 with the dot.
  int w = static_cast<int>(std::ceil(titleWidth()));
  if (dirty_) w += kDotGap + kDot;
  return QSize(w, static_cast<int>(std::ceil(metrics.height())));
}

QString VellicorProjectTitle::shownTitle() const {
  const int room = std::max(0, width() - (dirty_ ? kDotGap + kDot : 0));
  return QFontMetricsF(titleFont()).elidedText(QString::fromStdString(title_), Qt::ElideRight, room);
}

void VellicorProjectTitle::placeDot() {
  if (!dot_) return;
  const QFontMetricsF metrics(titleFont());
  // At width 120 the text gets 120 - 8 - 7 = 105, so the dot starts at 113 at the latest and ends
  // at the edge.
  const int room = std::max(0, width() - kDotGap - kDot);
  const int textWidth = static_cast<int>(std::ceil(std::min<double>(room, metrics.horizontalAdvance(shownTitle()))));
  dot_->move(textWidth + kDotGap, (height() - kDot) / 2);
}

void VellicorProjectTitle::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeDot();
}

void VellicorProjectTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(titleFont());
  painter.setPen(toQColor(watcher_.palette().textPrimary));
  const int room = std::max(0, width() - (dirty_ ? kDotGap + kDot : 0));
  painter.drawText(QRectF(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

}  // namespace kestrune
