/*
 * Builds the rows of the property panels from one frame: a fixed-width label, a control that takes
 * the remaining width and an optional trailing widget. The value, scrub and slider rows create
 * their control while constructing the base row and later reach it through the base, so an update
 * changes the control in place. Painted parts take their colours from a palette watcher whose
 * callback repaints them. Stacks, group labels and the toggle button complete the set.
 */
#include "app/ui/widgets/property/property_rows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/motion/mode_reveal.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

namespace {

// Turns a text style into a font, with defaults for what the style leaves out: the interface
// family, 13 px and weight 400. Letter spacing is set only when the style has one.
QFont fontOf(const toolkit::TextStyle& style) {
  QFont f = kitFont(style.fontFamily ? style.fontFamily->c_str() : kUiFontFamily, style.fontSize.value_or(13),
                    style.fontWeight.value_or(400));
  if (style.letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
  return f;
}

// The value text of a read-only row: 12 px, muted, right-aligned, cut with an ellipsis.
class ValueText : public QWidget {
 public:
  explicit ValueText(std::string text) : text_(std::move(text)), watcher_([this] { update(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  void setText(std::string text) {
    text_ = std::move(text);
    update();
  }
  QString shown() const {
    // The half pixel of slack keeps text barely wider than the whole-number width from being cut:
    // 80.3 px of text in an 80 px widget stays whole.
    return QFontMetricsF(uiFont(12)).elidedText(QString::fromStdString(text_), Qt::ElideRight, width() + 0.5);
  }
  QSize sizeHint() const override { return QSize(40, int(std::ceil(QFontMetricsF(uiFont(12)).height()))); }
  // A minimum width of 0 lets the row squeeze the value, which is then elided, instead of forcing
  // the panel wider.
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(uiFont(12));
    p.setPen(toQColor(watcher_.palette().textMuted));
    p.drawText(QRectF(rect()), Qt::AlignRight | Qt::AlignVCenter, shown());
  }

 private:
  std::string text_;
  PaletteWatcher watcher_;
};

}  // namespace

// ---- label ----

PropertyLabelText::PropertyLabelText(std::string text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), watcher_([this] { update(); }) {
  setObjectName("property-row-label");
  setFixedWidth(kPropertyLabelWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QString PropertyLabelText::shownText() const {
  // The same style as in paintEvent, so the text is elided with the metrics it is drawn with.
  const QFont f = fontOf(KestruneDesignTokens::propertyLabelStyleOf(watcher_.palette()));
  return QFontMetricsF(f).elidedText(QString::fromStdString(text_), Qt::ElideRight, width() + 0.5);
}

void PropertyLabelText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto style = KestruneDesignTokens::propertyLabelStyleOf(watcher_.palette());
  p.setFont(fontOf(style));
  p.setPen(style.color.value_or(toQColor(watcher_.palette().textSecondary)));
  p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- row ----

PropertyRow::PropertyRow(std::string label, QWidget* child, QWidget* trailing, std::optional<std::string> tooltip,
                         QWidget* parent)
    : QWidget(parent), child_(child), trailing_(trailing) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  label_ = new PropertyLabelText(std::move(label), this);
  if (tooltip) {
    // Attached to the label alone, so pointing at the control does not bring up the row's tooltip.
    tooltip_ = new KestruneTooltip(label_, *tooltip, std::nullopt, TooltipPlacement::left,
                                   std::chrono::milliseconds(400));
  }
  row->addWidget(label_);
  row->addSpacing(8);
  // The control takes the rest of the row; one of a fixed size sits at its start.
  if (child_) {
    // Both tests are needed: setFixedSize limits the maximum width but leaves the size policy
    // alone, so a 32 px button with the default policy still has the grow flag. Its maximum of 32
    // is what sends it to the holder below.
    const bool grows = (child_->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag) &&
                       child_->maximumWidth() >= QWIDGETSIZE_MAX;
    if (grows) {
      row->addWidget(child_, 1);
    } else {
      // The holder expands in the control's place, so a fixed-size control stays next to the label
      // while a trailing widget still ends up at the right edge.
      auto* holder = new QWidget(this);
      auto* line = new QHBoxLayout(holder);
      line->setContentsMargins(0, 0, 0, 0);
      line->addWidget(child_, 0, Qt::AlignVCenter);
      line->addStretch(1);
      holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      row->addWidget(holder, 1);
    }
  }
  if (trailing_) {
    row->addSpacing(6);
    row->addWidget(trailing_, 0);
  }
  setMinimumHeight(kPropertyRowMinHeight);
  // Fixed vertically, so spare height in a panel does not stretch the row.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// ---- stack ----

PropertyStack::PropertyStack(std::vector<QWidget*> children, QWidget* parent)
    : QWidget(parent), rows_(std::move(children)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Gaps go between rows and not around them: three rows get two gaps, 16 px in all.
    if (i > 0) column->addSpacing(8);
    column->addWidget(new ModeCascadeItem(rows_[i], this));
  }
  column->addStretch(1);  // the stack takes its minimum height
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// ---- group label ----

PropertyGroupLabel::PropertyGroupLabel(std::string label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), watcher_([this] { update(); }) {
  setObjectName("property-group-label");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // sizeHint measures label_ in a font taken from watcher_'s palette, so both must be initialised
  // by now.
  setFixedHeight(sizeHint().height());
}

// Hides QWidget::font, so measuring and painting in this class use the group label style rather
// than the widget's own font.
QFont PropertyGroupLabel::font() const {
  return fontOf(KestruneDesignTokens::propertyGroupLabelStyleOf(watcher_.palette()));
}

// Upper-casing happens on the way out; label_ keeps the text as given, and the width is measured
// on the upper-case form.
QString PropertyGroupLabel::shownText() const { return QString::fromStdString(label_).toUpper(); }

QSize PropertyGroupLabel::sizeHint() const {
  const QFontMetricsF m(font());
  // 4 px of space above the text is part of the height: a font 14.2 px high gives 15 + 4 = 19.
  // paintEvent leaves the same 4 px free.
  return QSize(int(std::ceil(m.horizontalAdvance(shownText()))), 4 + int(std::ceil(m.height())));
}

void PropertyGroupLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto style = KestruneDesignTokens::propertyGroupLabelStyleOf(watcher_.palette());
  p.setFont(font());
  p.setPen(style.color.value_or(toQColor(watcher_.palette().textFaint)));
  p.drawText(QRectF(0, 4, width(), height() - 4), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- value ----

PropertyValue::PropertyValue(std::string label, std::string value, QWidget* parent)
    : PropertyRow(std::move(label), new ValueText(std::move(value)), nullptr, std::nullopt, parent) {}

// The unchecked cast relies on the constructor, which passes a ValueText as the child; another
// control type there would make this and shownValue undefined behaviour.
void PropertyValue::setValue(std::string value) { static_cast<ValueText*>(child())->setText(std::move(value)); }

QString PropertyValue::shownValue() const { return static_cast<ValueText*>(child())->shown(); }

// ---- scrub ----

ScrubInputOptions PropertyScrub::scrubOptionsOf(const PropertyScrubOptions& o) {
  ScrubInputOptions s;
  s.label = o.label;
  s.value = o.value;
  s.min = o.min;
  s.max = o.max;
  s.step = o.step;
  s.decimals = o.decimals;
  s.suffix = o.suffix;
  s.onChanged = o.onChanged;
  s.onChangeStart = o.onChangeStart;
  s.onChangeEnd = o.onChangeEnd;
  s.followValue = o.followValue;
  s.linearDrag = ScrubLinearDrag::automatic;
  s.showLabel = false;  // the row shows the label
  return s;
}

PropertyScrub::PropertyScrub(PropertyScrubOptions options, QWidget* parent)
    : PropertyRow(options.label, new ScrubInput(scrubOptionsOf(options)), options.trailing, options.tooltip, parent) {}

// Reaches the input only: the row's label, tooltip and trailing widget stay as constructed.
void PropertyScrub::setOptions(PropertyScrubOptions options) { scrub()->setOptions(scrubOptionsOf(options)); }

// ---- slider ----

PropertySliderOptions PropertySliderRow::sliderOptionsOf(const PropertySliderRowOptions& o) {
  PropertySliderOptions s;
  s.label = o.label;
  s.value = o.value;
  s.min = o.min;
  s.max = o.max;
  s.suffix = o.suffix;
  s.decimals = o.decimals;
  s.onChanged = o.onChanged;
  s.onChangeStart = o.onChangeStart;
  s.onChangeEnd = o.onChangeEnd;
  // The slider sits inside a row that already has the label, so it drops its own inset and header
  // but keeps the value field, which shows the number.
  s.inset = 0;
  s.origin = o.origin;
  s.valueMapper = o.valueMapper;
  s.showValueField = true;
  s.showHeader = false;
  return s;
}

PropertySliderRow::PropertySliderRow(PropertySliderRowOptions options, QWidget* parent)
    : PropertyRow(options.label, new PropertySlider(sliderOptionsOf(options)), nullptr, std::nullopt, parent) {}

// As with the scrub row, the slider is updated in place and the row's label is left as it was.
void PropertySliderRow::setOptions(PropertySliderRowOptions options) { slider()->setOptions(sliderOptionsOf(options)); }

// ---- toggle button ----

PropertyToggleButton::PropertyToggleButton(char32_t icon, bool value, std::string tooltip,
                                           std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), icon_(icon), value_(value), onChanged_(std::move(onChanged)), watcher_([this] { update(); }) {
  setFixedSize(32, 32);
  setCursor(Qt::PointingHandCursor);
  tooltip_ = new KestruneTooltip(this, std::move(tooltip), std::nullopt, TooltipPlacement::bottom,
                                 std::chrono::milliseconds(400));
}

void PropertyToggleButton::setValue(bool value) {
  // An unchanged value costs no repaint. onChanged_ is not called from here, so an owner can set
  // the value while answering a click without starting a loop.
  if (value_ == value) return;
  value_ = value;
  update();
}

void PropertyToggleButton::setIconFamily(const char* family) {
  iconFamily_ = family;
  update();
}

void PropertyToggleButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& pal = watcher_.palette();
  toolkit::BoxDecoration d;
  QColor iconColor;
  // On: filled with the accent colour and a white icon. Off: the look of an input field with a
  // muted icon.
  if (value_) {
    d.color = toQColor(pal.accent);
    d.border = toolkit::BorderSide{toQColor(pal.accent), 1};
    d.radius = 8;
    iconColor = Qt::white;
  } else {
    d = KestruneDesignTokens::inputDecorationOf(pal);
    iconColor = toQColor(pal.textMuted);
  }
  toolkit::paintBoxDecoration(p, QRectF(rect()), d);
  // Without a family from setIconFamily the icon is drawn in kPhosphorFontFamily.
  paintGlyph(p, QRectF(rect()), iconFamily_ ? iconFamily_ : kPhosphorFontFamily, icon_, 14, iconColor);
}

void PropertyToggleButton::mousePressEvent(QMouseEvent* e) {
  // A press only arms the button; the report waits for the release.
  if (e->button() == Qt::LeftButton) down_ = true;
}

void PropertyToggleButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool wasDown = down_;
  // Cleared whichever button is released, so letting go of the right button while the left is held
  // cancels the click.
  down_ = false;
  if (wasDown && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onChanged_) {
    const auto report = onChanged_;  // the owner's answer may replace the button's callback
    // Reports the wanted value without storing it: the button keeps its look until the owner calls
    // setValue.
    report(!value_);
  }
}

}  // namespace kestrune
