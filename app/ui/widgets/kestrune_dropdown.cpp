/*
 * Draws the closed dropdown field and joins it to the button that opens its menu. The owner pushes
 * the current label and graphic in through setCurrent(), which refreshes size and picture; the
 * menu's entries are instead pulled through a builder when the button asks for them.
 */
#include "app/ui/widgets/kestrune_dropdown.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

namespace {
constexpr char32_t kKestruneDropdownChevronDown = 0xE136;
constexpr double kPadding = 10;
}  // namespace

DropdownField::DropdownField(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
  setObjectName("kestrune-dropdown-field");
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DropdownField::setCurrent(std::string label, std::optional<KestruneMenuGraphic> leading) {
  label_ = std::move(label);
  leading_ = std::move(leading);
  // The size hint depends on the label and the graphic, so the layout has to ask again; update()
  // alone would only repaint.
  updateGeometry();
  update();
}

QSize DropdownField::sizeHint() const {
  const double text = QFontMetricsF(uiFont(13)).horizontalAdvance(QString::fromStdString(label_));
  // An empty label without a graphic gives 20 + 6 + 16 = 42; a graphic adds its 16 px box and an 8
  // px gap.
  return QSize(int(std::ceil(2 * kPadding + (leading_ ? 24 : 0) + text + 6 + 16)), 32);
}

// Leaves the text out, so a narrow layout may squeeze the label, which is then elided.
QSize DropdownField::minimumSizeHint() const { return QSize(int(2 * kPadding + (leading_ ? 24 : 0) + 6 + 16), 32); }

void DropdownField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& pal = watcher_.palette();
  toolkit::paintBoxDecoration(p, QRectF(rect()), KestruneDesignTokens::inputDecorationOf(pal));
  double x = kPadding;
  const double mid = height() / 2.0;
  if (leading_ && leading_->paint) {
    leading_->paint(p, QRectF(x, mid - 8, 16, 16), toQColor(pal.textPrimary));
    x += 16 + 8;
  }
  const double chevronX = width() - kPadding - 16;
  const QFont font = uiFont(13);
  p.setFont(font);
  p.setPen(toQColor(pal.textPrimary));
  // Below the minimum width the difference turns negative; zero keeps the rectangle valid.
  const double textWidth = std::max(0.0, chevronX - 6 - x);
  p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(font).elidedText(QString::fromStdString(label_), Qt::ElideRight, textWidth + 0.5));
  paintGlyph(p, QRectF(chevronX, mid - 8, 16, 16), kPhosphorFontFamily, kKestruneDropdownChevronDown, 16, toQColor(pal.textMuted));
}

DropdownBase::DropdownBase(QWidget* parent) : QWidget(parent) {
  field_ = new DropdownField;
  // builder_ is read when the lambda runs, so one set later still counts; with none the menu has
  // no entries.
  button_ = new KestruneMenuButton(field_, [this] { return builder_ ? builder_() : KestruneMenuEntries{}; },
                                   KestruneMenuAnchor::bottomStart, std::nullopt, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(32);
}

void DropdownBase::setEntriesBuilder(KestruneMenuButton::EntriesBuilder builder) { builder_ = std::move(builder); }

}  // namespace kestrune
