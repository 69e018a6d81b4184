/*
 * Draws and runs a glowing slider paired with a numeric field that can be typed into.
 * PropertySlider holds the options, and wire() pushes them to the header, track, field and spacer
 * at construction and on each setOptions(). Drags and typed numbers leave through callbacks;
 * neither the track nor the field stores the result as its value, so thumb and text move when the
 * owner hands back new options. SliderValues holds the arithmetic both share, and bounds may come
 * in either order. Callbacks are copied before they are called, because an answer may replace
 * them.
 */
#include "app/ui/widgets/property/property_slider.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/widgets/character_filter.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/widgets/curves.h"
#include "toolkit/widgets/post_frame.h"
#include "toolkit/widgets/tap_region.h"

namespace kestrune {

namespace {

constexpr double kTrackHeight = 3;
constexpr double kFieldWidth = 62;

// Paints `shape` filled with `color` and blurred by a Gaussian of `sigma` (a normal blur: the
// shape's inside and outside both soften).
void paintBlurred(QPainter& painter, const QPainterPath& shape, const QColor& color, double sigma) {
  // A Gaussian has almost faded out at three sigma, so this margin keeps the blur from being cut
  // off. For a sigma of 4 it is 13 px on each side.
  const double margin = std::ceil(3 * sigma) + 1;
  const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
  // The image is made in device pixels, and sigma is scaled to match below, so the glow looks the
  // same size on high-density screens.
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QImage image(QSize(int(std::ceil(bounds.width() * dpr)), int(std::ceil(bounds.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
  // An empty size or a failed allocation gives a null image; the glow is then left out.
  if (image.isNull()) return;
  image.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the blur works on the image's pixels.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    p.translate(-bounds.topLeft());
    p.fillPath(shape, color);
  }
  toolkit::gaussianBlur(image, sigma * dpr, sigma * dpr);
  // Set after the blur, this makes drawImage() place the image in logical units, over the bounds
  // computed above.
  image.setDevicePixelRatio(dpr);
  painter.drawImage(bounds.topLeft(), image);
}

// Gives #AARRGGBB, a form style sheets accept, so the colour's alpha is kept.
QString hexArgb(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace

// ---- values ----

double SliderValues::positionOf(double v) const {
  if (max == min) return 0;
  return std::clamp((v - min) / (max - min), 0.0, 1.0);
}

double SliderValues::mapped(double p) const {
  const double v = valueMapper ? valueMapper(p) : p;
  // The mapper may answer outside the range. The bounds are sorted first because std::clamp needs
  // the lower one first.
  return std::clamp(v, std::min(min, max), std::max(min, max));
}

std::string SliderValues::format(double v) const {
  const QString fixed = QString::number(v, 'f', std::max(0, decimals));
  bool ok = false;
  const double back = fixed.toDouble(&ok);
  if (ok && back == std::trunc(back)) {
    return QString::number(back == 0 ? 0.0 : back, 'f', 0).toStdString();
  }
  return fixed.toStdString();
}

// The filled part runs from the origin to the thumb, on whichever side the thumb lies. On a track
// from 10 to 110 with origin 0.5 and the thumb at 30, it spans 30 to 60. Without an origin it
// starts at the left end.
QRectF sliderActiveRect(const QRectF& track, double thumbX, std::optional<double> originFraction) {
  const double thumb = std::clamp(thumbX, track.left(), track.right());
  if (!originFraction) return QRectF(QPointF(track.left(), track.top()), QPointF(thumb, track.bottom()));
  const double o = track.left() + std::clamp(*originFraction, 0.0, 1.0) * track.width();
  return QRectF(QPointF(std::min(o, thumb), track.top()), QPointF(std::max(o, thumb), track.bottom()));
}

void EmissiveSliderTrackShape::paint(QPainter& painter, const QRectF& track, double thumbX, bool enabled) const {
  if (track.width() <= 0 || track.height() <= 0) return;
  const double radius = track.height() / 2;
  toolkit::BoxDecoration inactive;
  inactive.color = toQColor(palette.border);
  inactive.radius = radius;
  toolkit::paintBoxDecoration(painter, track, inactive);
  const QRectF active = sliderActiveRect(track, thumbX, origin);
  // A fill under 1 px wide is left out, so a thumb resting on the origin shows the bare track.
  if (active.width() < 1) return;
  QPainterPath shape;
  shape.addRoundedRect(active, radius, radius);
  if (!enabled) {
    painter.fillPath(shape, toQColor(palette.textMuted));
    return;
  }
  // The glow goes down before the gradient, so the sharp fill covers its middle and just the soft
  // edge shows.
  paintBlurred(painter, shape, toQColor(atAlpha(palette.accent, palette.isDark() ? 0.55 : 0.40)), 4);
  toolkit::LinearGradient gradient;
  for (const Color& c : palette.accentGradient) gradient.colors.push_back(toQColor(c));
  painter.save();
  // Clipping the full-width gradient, rather than shrinking it, keeps each colour at a fixed place
  // while the thumb moves.
  painter.setClipPath(shape);
  toolkit::paintGradient(painter, track, 0, gradient);  // laid over the whole track
  painter.restore();
}

void EmissiveSliderThumbShape::paint(QPainter& painter, QPointF center, double enable, double activation) const {
  painter.save();
  painter.setPen(Qt::NoPen);
  if (enable > 0) {
    if (activation > 0) {
      const double alpha = (palette.isDark() ? 0.42 : 0.3) * enable * activation;
      // The glow grows with activation: r is 14.82 at 0.5 and 18.24 at 1.
      const double r = (1 + 0.6 * activation) * 11.4;
      QPainterPath glow;
      glow.addEllipse(center, r, r);
      paintBlurred(painter, glow, toQColor(atAlpha(palette.accent, alpha)), 5.4);
    }
    painter.setBrush(Qt::white);
  } else {
    painter.setBrush(toQColor(palette.textMuted));
  }
  painter.drawEllipse(center, radius, radius);
  painter.restore();
}

// ---- the slider ----

EmissiveSlider::EmissiveSlider(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(32);
  // The animation merely triggers repaints; paintEvent() reads the current level through
  // activation().
  activation_.setDuration(100);
  activation_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&activation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// Replaces the range, value and callbacks but leaves the drag state alone, so an owner can answer
// each onChanged during a drag without ending it.
void EmissiveSlider::setState(double min, double max, double value, std::optional<double> originFraction,
                              Callbacks callbacks) {
  min_ = min;
  max_ = max;
  value_ = value;
  origin_ = originFraction;
  callbacks_ = std::move(callbacks);
  update();
}

// Insets the track by the overlay's radius at both ends, so the circle round the thumb stays
// inside the widget at either bound. A widget too narrow for that gets a track of zero width.
QRectF EmissiveSlider::trackRect() const {
  const double w = std::max(0.0, width() - 2 * kOverlayRadius);
  return QRectF(kOverlayRadius, (height() - kTrackHeight) / 2, w, kTrackHeight);
}

double EmissiveSlider::thumbX() const {
  const QRectF track = trackRect();
  // positionOf() uses neither decimals nor mapper, so both are left blank.
  const SliderValues v{min_, max_, 0, nullptr};
  return track.left() + v.positionOf(std::clamp(value_, std::min(min_, max_), std::max(min_, max_))) * track.width();
}

// While the animation runs, its value is the level; once it has stopped, the target is.
double EmissiveSlider::activation() const {
  if (activation_.state() == QAbstractAnimation::Running) return activation_.currentValue().toDouble();
  return activationTarget_;
}

void EmissiveSlider::animateActivation() {
  const double target = (hovered_ || dragging_) ? 1.0 : 0.0;
  if (target == activationTarget_) return;
  // The level must be read before the target changes, since a stopped animation reports the target
  // itself. Starting from it avoids a jump on reversal: leaving at 0.4 fades from 0.4 to 0.
  const double from = activation();
  activationTarget_ = target;
  activation_.stop();
  activation_.setStartValue(from);
  activation_.setEndValue(target);
  activation_.start();
}

// The inverse of positionOf(). On a track from 10 to 110 with a range of -1 to 1, x = 35 gives
// 0.25 and so -0.5. Positions beyond the ends give the bounds, which lets a drag overshoot the
// widget.
double EmissiveSlider::valueAt(double x) const {
  const QRectF track = trackRect();
  if (track.width() <= 0 || max_ == min_) return min_;
  const double f = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
  return min_ + f * (max_ - min_);
}

void EmissiveSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& pal = watcher_.palette();
  const QRectF track = trackRect();
  const double thumb = thumbX();
  const double act = activation();
  const bool enabled = isEnabled();
  // Painted back to front: track, overlay, thumb, so the thumb stays crisp on top.
  EmissiveSliderTrackShape{pal, origin_}.paint(p, track, thumb, enabled);
  const QPointF center(thumb, track.center().y());
  if (enabled && act > 0) {
    // The round overlay of the thumb while hovered or dragged.
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(atAlpha(KestruneColors::accent(), 0.12 * act)));
    p.drawEllipse(center, kOverlayRadius, kOverlayRadius);
  }
  EmissiveSliderThumbShape{pal, 6}.paint(p, center, enabled ? 1.0 : 0.0, act);
}

void EmissiveSlider::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  hovered_ = true;
  animateActivation();
}

void EmissiveSlider::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  // During a drag dragging_ holds the target at 1, so the thumb stays lit outside the widget and
  // fades on release.
  hovered_ = false;
  animateActivation();
}

// A press starts a drag at once and moves to the pressed position. onChangeStart gets the value
// from before the press, and onChanged then gets the new one, so an owner can remember the old
// state first.
void EmissiveSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(e);
  dragging_ = true;
  animateActivation();
  const double current = std::clamp(value_, std::min(min_, max_), std::max(min_, max_));
  dragValue_ = valueAt(e->position().x());
  const Callbacks cb = callbacks_;  // an answer may set new callbacks
  if (cb.onChangeStart) cb.onChangeStart(current);
  if (cb.onChanged) cb.onChanged(dragValue_);
}

void EmissiveSlider::mouseMoveEvent(QMouseEvent* e) {
  // Mouse tracking also delivers moves with no button down, so both the drag flag and the button
  // are checked.
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
  dragValue_ = valueAt(e->position().x());
  const Callbacks cb = callbacks_;
  if (cb.onChanged) cb.onChanged(dragValue_);
}

void EmissiveSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(e);
  dragging_ = false;
  animateActivation();
  const Callbacks cb = callbacks_;
  // Reports the last value sent by the press or a move, not one computed from the release
  // position, so it agrees with the last onChanged.
  if (cb.onChangeEnd) cb.onChangeEnd(dragValue_);
}

// ---- the value field ----

SliderValueField::SliderValueField(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
  setFixedSize(int(kFieldWidth), 32);
  setCursor(Qt::IBeamCursor);
}

SliderValueField::~SliderValueField() {
  // The editor is a child, deleted by the base destructor when this class's part is already gone.
  // Removing the filter first keeps its last events, such as a loss of focus, from coming here.
  if (editor_) editor_->removeEventFilter(this);
  if (group_) toolkit::removeTapRegion(this, *group_);
}

void SliderValueField::setState(const PropertySliderOptions& options) {
  // Read before the options are overwritten, to notice below whether negative numbers have become
  // allowed or forbidden.
  const bool minusBefore = options_.min < 0;
  options_ = options;
  if (options_.suffix) {
    // The field adds its own space before the suffix, so a suffix of " px" is stored as "px", and
    // a blank one counts as none.
    const QString trimmed = QString::fromStdString(*options_.suffix).trimmed();
    options_.suffix = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed.toStdString());
  }
  if (editor_ && minusBefore != (options_.min < 0)) {
    const bool minus = options_.min < 0;
    // The filter captures the minus rule by value, so it has to be replaced when the sign of the
    // lower bound changes.
    editor_->setValidator(new CharacterFilter(
        [minus](QChar c) {
          const char16_t u = c.unicode();
          return (u >= '0' && u <= '9') || u == '.' || (minus && u == '-');
        },
        editor_));
  }
  update();  // while typing, the typed text stays as it is
}

SliderValues SliderValueField::values() const {
  return {options_.min, options_.max, options_.decimals, options_.valueMapper};
}

QString SliderValueField::displayText() const {
  QString text = QString::fromStdString(values().format(options_.value));
  if (options_.suffix) text += " " + QString::fromStdString(*options_.suffix);
  return text;
}

void SliderValueField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& pal = watcher_.palette();
  toolkit::BoxDecoration box;
  box.color = toQColor(KestruneDesignTokens::inputBackgroundOf(pal));
  box.border = toolkit::BorderSide{editing_ ? toQColor(KestruneColors::accent()) : toQColor(pal.border), 1};
  box.radius = 8;
  toolkit::paintBoxDecoration(p, QRectF(rect()), box);
  const QFont valueFont = kitFont(kMonoFontFamily, 11);
  const QFont suffixFont = uiFont(10);
  const QRectF inner(6, 0, width() - 12, height());
  // While editing, the line editor shows the number, so just the suffix is painted here.
  if (editing_) {
    if (options_.suffix) {
      p.setFont(suffixFont);
      p.setPen(toQColor(pal.textFaint));
      p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(*options_.suffix));
    }
    return;
  }
  const QString value = QString::fromStdString(values().format(options_.value));
  const QString suffix = options_.suffix ? " " + QString::fromStdString(*options_.suffix) : QString();
  const double vw = QFontMetricsF(valueFont).horizontalAdvance(value);
  const double sw = suffix.isEmpty() ? 0 : QFontMetricsF(suffixFont).horizontalAdvance(suffix);
  const double total = vw + sw;
  // The field is 62 px wide and leaves 50 px for text, so text 60 px wide is drawn at 50 / 60,
  // about 0.83.
  const double scale = total > inner.width() ? inner.width() / total : 1.0;  // scaled down to fit
  p.save();
  // With the origin at the right edge and the text laid out towards negative x, scaling keeps the
  // right end in place.
  p.translate(inner.right(), inner.center().y());
  p.scale(scale, scale);
  p.setFont(valueFont);
  p.setPen(toQColor(pal.textPrimary));
  p.drawText(QRectF(-total, -16, vw, 32), Qt::AlignLeft | Qt::AlignVCenter, value);
  if (!suffix.isEmpty()) {
    p.setFont(suffixFont);
    p.setPen(toQColor(pal.textFaint));
    p.drawText(QRectF(-sw, -16, sw, 32), Qt::AlignLeft | Qt::AlignVCenter, suffix);
  }
  p.restore();
}

void SliderValueField::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && !editing_) start();
}

// Opens the editor over the field. The editor is created on first use and kept, while hints,
// geometry and colour are set on each start because options or palette may have changed since.
void SliderValueField::start() {
  if (!editor_) {
    editor_ = new QLineEdit(this);
    editor_->setObjectName("slider-value-editor");
    editor_->setFrame(false);
    editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor_->setFont(kitFont(kMonoFontFamily, 11));
    const bool minus = options_.min < 0;
    editor_->setValidator(new CharacterFilter(
        [minus](QChar c) {
          const char16_t u = c.unicode();
          return (u >= '0' && u <= '9') || u == '.' || (minus && u == '-');
        },
        editor_));
    editor_->installEventFilter(this);
    QObject::connect(editor_, &QLineEdit::returnPressed, this, [this] { commit(); });
  }
  Qt::InputMethodHints hints = Qt::ImhDigitsOnly;
  if (options_.decimals > 0) hints = Qt::ImhFormattedNumbersOnly;
  editor_->setInputMethodHints(hints);
  const QFont suffixFont = uiFont(10);
  // Leaves room for the suffix, plus 3 px between it and the typed number.
  const double suffixWidth =
      options_.suffix ? QFontMetricsF(suffixFont).horizontalAdvance(QString::fromStdString(*options_.suffix)) + 3 : 0;
  editor_->setGeometry(QRectF(6, 9, std::max(1.0, width() - 12 - suffixWidth), height() - 18).toAlignedRect());
  editor_->setStyleSheet(QString("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                             .arg(hexArgb(toQColor(watcher_.palette().textPrimary))));
  editing_ = true;
  editor_->setText(QString::fromStdString(values().format(options_.value)));
  editor_->selectAll();
  editor_->show();
  // The tap region is registered once and stays until the destructor removes it; the press watcher
  // below is made anew for each edit.
  if (!group_) {
    group_ = std::make_unique<toolkit::TapGroup>("slider-value-field");
    toolkit::addTapRegion(this, *group_);
  }
  // The guarded pointer turns null if the field is destroyed before one of these callbacks runs.
  QPointer<SliderValueField> self(this);
  outside_ = new toolkit::OutsidePressWatcher(
      *group_,
      [self](QPoint) {
        if (self && self->editing_) self->commit();
      },
      this);
  // Focus is given after the frame. The edit may be over by then, so the state is checked again.
  toolkit::addPostFrameCallback(this, [self] {
    if (self && self->editing_ && self->editor_) self->editor_->setFocus(Qt::OtherFocusReason);
  });
  update();
}

void SliderValueField::commit() {
  if (!editing_) return;
  // Cleared before the editor is hidden: hiding it takes its focus away, and the FocusOut would
  // otherwise commit a second time.
  editing_ = false;
  bool ok = false;
  const double number = editor_->text().trimmed().toDouble(&ok);
  const PropertySliderOptions o = options_;  // the callbacks may hand the field new options
  leave();
  // Empty or unreadable text drops the edit, and the field shows its old value again.
  if (!ok || !std::isfinite(number)) return;
  // Typed numbers are pulled into the range, so 250 in a range of 0 to 100 becomes 100. The mapper
  // gets the clamped number, and its answer is clamped as well.
  double v = std::clamp(number, std::min(o.min, o.max), std::max(o.min, o.max));
  if (o.valueMapper) v = std::clamp(o.valueMapper(v), std::min(o.min, o.max), std::max(o.min, o.max));
  if (v == o.value) return;
  // A typed value is reported like a complete drag: the start gets the old value, the change and
  // the end get the new one.
  if (o.onChangeStart) o.onChangeStart(o.value);
  if (o.onChanged) o.onChanged(v);
  if (o.onChangeEnd) o.onChangeEnd(v);
}

void SliderValueField::cancel() {
  if (!editing_) return;
  editing_ = false;
  leave();
}

void SliderValueField::leave() {
  editing_ = false;
  // Deleted later, not at once, because commit() may be running inside this watcher's own
  // callback.
  if (outside_) outside_->deleteLater();
  outside_ = nullptr;
  if (editor_) editor_->hide();
  update();
}

// Escape is consumed, so it cancels the edit and goes no further. FocusOut commits but is still
// passed on, since the line editor needs it too. After a cancel editing_ is false, so hiding the
// editor commits nothing.
bool SliderValueField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editing_) {
      cancel();
      return true;
    }
    if (event->type() == QEvent::FocusOut && editing_) commit();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- the whole slider ----

namespace {

// Reads the slider's options at paint time and keeps no copy, so wire() just has to call update().
// The slider is its parent and therefore outlives it.
class SliderHeader : public QWidget {
 public:
  explicit SliderHeader(const PropertySlider* slider, QWidget* parent)
      : QWidget(parent), slider_(slider), watcher_([this] { update(); }) {
    setFixedHeight(int(std::ceil(QFontMetricsF(uiFont(11)).height())));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const auto& o = slider_->options();
    const QRectF box(o.inset, 0, std::max(0.0, width() - 2 * o.inset), height());
    p.setPen(toQColor(watcher_.palette().textMuted));
    p.setFont(uiFont(11));
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(o.label));
    // The value field already shows the number when it is visible, so the header adds it just when
    // the field is off.
    if (!o.showValueField) {
      p.setFont(kitFont(kMonoFontFamily, 11));
      p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(slider_->headerValueText()));
    }
  }

 private:
  const PropertySlider* slider_;
  PaletteWatcher watcher_;
};

}  // namespace

PropertySlider::PropertySlider(PropertySliderOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new SliderHeader(this, this);
  header_->setObjectName("property-slider-header");
  column->addWidget(header_);
  // wire() finds this gap as item 1 of the column, so it must stay directly after the header.
  column->addSpacing(4);
  auto* rowWidget = new QWidget(this);
  rowWidget->setFixedHeight(32);
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  slider_ = new EmissiveSlider(rowWidget);
  slider_->setObjectName("property-slider-track");
  row->addWidget(slider_, 1);
  field_ = new SliderValueField(rowWidget);
  field_->setObjectName("property-slider-value");
  row->addWidget(field_);
  // Repeats the inset to the right of the value field; wire() sets its width.
  spacer_ = new QWidget(rowWidget);
  row->addWidget(spacer_);
  column->addWidget(rowWidget);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Comes last because it reaches into the header, the gap, the track, the field and the spacer.
  wire();
}

void PropertySlider::setOptions(PropertySliderOptions options) {
  options_ = std::move(options);
  wire();
}

// Without decimals the number is cut towards zero, not rounded: 2.9 gives 2, and -0.4 gives 0
// without a minus. The suffix is appended as given, so a space before it has to be part of the
// suffix.
std::string PropertySlider::headerValueText() const {
  QString text;
  if (options_.decimals > 0) {
    text = QString::number(options_.value, 'f', options_.decimals);
  } else {
    const double t = std::trunc(options_.value);
    text = QString::number(t == 0 ? 0.0 : t, 'f', 0);
  }
  return text.toStdString() + options_.suffix.value_or("");
}

void PropertySlider::wire() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  header_->setVisible(options_.showHeader);
  if (auto* gap = column->itemAt(1)->spacerItem()) {
    // The gap closes along with the header. Changing a spacer's size does not notify the layout,
    // hence the invalidate().
    gap->changeSize(0, options_.showHeader ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->invalidate();
  }
  header_->update();
  field_->setVisible(options_.showValueField);
  field_->setState(options_);
  spacer_->setVisible(options_.showValueField && options_.inset > 0);
  spacer_->setFixedWidth(int(std::round(options_.inset)));

  const SliderValues values{options_.min, options_.max, options_.decimals, options_.valueMapper};
  std::optional<double> origin;
  // The track draws the origin as a fraction of its length, so the value is converted here.
  if (options_.origin) origin = values.positionOf(*options_.origin);
  EmissiveSlider::Callbacks callbacks;
  if (!options_.valueMapper) {
    callbacks = {options_.onChangeStart, options_.onChanged, options_.onChangeEnd};
  } else {
    // The callbacks hold a copy of the options as they are now. New options rebuild them, so
    // o.value is the value last passed in.
    const PropertySliderOptions o = options_;
    callbacks.onChanged = [o, values](double v) {
      const double m = values.mapped(v);
      // A mapper can give the same result for many positions. If it rounds to tens and the value
      // is 20, dragging over 18 and 22 gives 20 both times and reports nothing.
      if (m != o.value && o.onChanged) o.onChanged(m);
    };
    if (o.onChangeStart) callbacks.onChangeStart = [o, values](double v) { o.onChangeStart(values.mapped(v)); };
    if (o.onChangeEnd) callbacks.onChangeEnd = [o, values](double v) { o.onChangeEnd(values.mapped(v)); };
  }
  slider_->setState(options_.min, options_.max, options_.value, origin, std::move(callbacks));
}

}  // namespace kestrune
