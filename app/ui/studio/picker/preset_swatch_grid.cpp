/*
 * Draws square, tappable swatches and lays the studio presets out in labelled groups. SwatchTile
 * handles the press, the rounded clip and the selection ring, and leaves the inside to a content
 * function; FillSwatch supplies one that renders a fill. PresetSwatchGrid creates a FillSwatch for
 * each preset under its category label and passes a tapped fill to onFill. The grid compares
 * presets with the current fill only while it is being built, so a tap does not move the mark by
 * itself.
 */
#include "app/ui/studio/picker/preset_swatch_grid.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/services/platform/studio_background_presets.h"
#include "app/ui/studio/fill_swatch_painter.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/widgets/wrap_layout.h"

namespace kestrune {

// The label parameter has been moved into label_, so the tooltip and the object name must read the
// member. The palette watcher only asks for a repaint, because paintEvent reads the palette
// afresh.
SwatchTile::SwatchTile(std::string label, double side, bool selected, std::function<void()> onTap, Content content,
                       QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      side_(side),
      selected_(selected),
      onTap_(std::move(onTap)),
      content_(std::move(content)),
      tooltip_(new KestruneTooltip(this, label_, std::nullopt, TooltipPlacement::bottom)),
      watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString(label_));
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

// Rounds to whole pixels, so a side of 41.5 gives 42. The constructor fixes the widget at this
// size.
QSize SwatchTile::sizeHint() const { return QSize(int(std::lround(side_)), int(std::lround(side_))); }

void SwatchTile::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void SwatchTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, width(), height());
  QPainterPath clip;
  clip.addRoundedRect(box, 8, 8);
  painter.save();
  painter.setClipPath(clip);
  if (content_) content_(painter, box.size());
  // Drops the rounded clip before the ring is drawn, so the clip edge does not cut into the ring's
  // smoothed outer edge.
  painter.restore();
  const auto& palette = watcher_.palette();
  const double stroke = selected_ ? 2 : 1;
  const QColor color = selected_ ? toQColor(KestruneColors::accent()) : toQColor(palette.border);
  QPainterPath ring;
  // A pen is centred on its path, so the path moves in by half the stroke and the radius shrinks
  // by the same amount. Selected, the stroke is 2, the inset 1 and the radius 7; otherwise they
  // are 1, 0.5 and 7.5. The outer edge thus meets the box with radius 8 in both cases.
  ring.addRoundedRect(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 8 - stroke / 2,
                      8 - stroke / 2);
  painter.setPen(QPen(color, stroke));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(ring);
}

void SwatchTile::mousePressEvent(QMouseEvent* event) { down_ = event->button() == Qt::LeftButton; }

void SwatchTile::mouseReleaseEvent(QMouseEvent* event) {
  const bool was = down_;
  down_ = false;
  // The tap comes last and down_ is already cleared, so no member is touched after a callback that
  // may replace this tile.
  if (was && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// The content function copies fill before the parameter is moved into fill_, because the base
// class is initialised before the members.
FillSwatch::FillSwatch(std::string label, FillStylePtr fill, double side, bool selected, std::function<void()> onTap,
                       QWidget* parent)
    : SwatchTile(
          std::move(label), side, selected, std::move(onTap),
          [fill](QPainter& painter, const QSizeF& size) {
            QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels. Clearing it lets a translucent fill show what
            // lies behind the tile.
            image.fill(Qt::transparent);
            {
              // The inner scope ends the canvas before the image is drawn, so painting into the
              // image is finished by then.
              toolkit::Canvas canvas(image);
              FillSwatchPainter(fill).paint(canvas, toolkit::Size(size.width(), size.height()));
            }
            painter.drawImage(QPointF(0, 0), image);
          },
          parent),
      fill_(std::move(fill)) {}

PresetSectionLabel::PresetSectionLabel(std::string text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), watcher_([this] { update(); }) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

namespace {
// Shared by sizeHint and paintEvent, so the measured width includes the same weight and letter
// spacing as the drawn text.
QFont sectionFont() {
  QFont font = uiFont(9, 700);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  return font;
}
}  // namespace

QSize PresetSectionLabel::sizeHint() const {
  const QFontMetrics metrics(sectionFont());
  // Measures the upper-case form, since that is what paintEvent draws and it is usually wider.
  return QSize(metrics.horizontalAdvance(QString::fromStdString(text_).toUpper()), metrics.height());
}

void PresetSectionLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(sectionFont());
  painter.setPen(toQColor(watcher_.palette().textFaint));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(text_).toUpper());
}

PresetSwatchGrid::PresetSwatchGrid(std::function<void(FillStylePtr)> onFill, FillStylePtr current, double side,
                                   QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bool first = true;
  for (const auto& [category, presets] : StudioBackgroundPresets::grouped()) {
    // The gap goes before each group except the first, so the grid starts flush with its top edge.
    if (!first) column->addSpacing(12);
    first = false;
    auto* label = new PresetSectionLabel(category, this);
    labels_.push_back(label);
    column->addWidget(label);
    column->addSpacing(6);
    auto* row = new QWidget(this);
    auto* wrap = new toolkit::WrapLayout(row, 8, 8);
    for (const auto& preset : presets) {
      FillStylePtr fill = preset.fill;
      auto* swatch = new FillSwatch(
          preset.name, fill, side, fillStylesEqual(current, fill),
          [onFill, fill] {
            if (onFill) onFill(fill);
          },
          row);
      swatches_.push_back(swatch);
      wrap->addWidget(swatch);
    }
    column->addWidget(row);
  }
  // Takes up spare height at the bottom, so the groups stay packed at the top.
  column->addStretch(1);
}

}  // namespace kestrune
