/*
 * Shows a number that is changed by dragging sideways or by typing after a double click. A press
 * arms the slop check, movement past it starts the drag, and each move computes a value from the
 * start value and the total distance, then reports it. Editing shows a child line edit: Return,
 * focus loss or a press outside commits, Escape cancels. localValue_ holds the last value made
 * here until the owner sends a different one. Whatever may shift the handle or the texts also
 * calls updateHandleDimming, which fades the handle where it would cover text.
 */
#include "app/ui/widgets/scrub_input.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ui/widgets/character_filter.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/widgets/curves.h"
#include "toolkit/widgets/post_frame.h"
#include "toolkit/widgets/tap_region.h"

namespace kestrune {

namespace {

constexpr double kHeight = 32;
constexpr double kScrubInputInset = 10;

double textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

// Whether the open intervals (a0, a1) and (b0, b1) share any point.
bool overlaps(double a0, double a1, double b0, double b1) { return a0 < b1 && b0 < a1; }

// The alpha is part of the name, so a translucent palette colour stays translucent in the style
// sheet.
QString hexArgb(const Color& c) { return toQColor(c).name(QColor::HexArgb); }

}  // namespace

// ---- value arithmetic ----

std::optional<double> ScrubRange::fractionOf(double x) const {
  // Without a max above lo() there is no fraction. The negated comparison also turns away NaN.
  if (!max || !(*max > lo())) return std::nullopt;
  return std::clamp((x - lo()) / (*max - lo()), 0.0, 1.0);
}

// Tells whether a drag moves one step per pixel (true) or spreads the range over the track
// (false). Without a usable range or width the answer is true whatever the mode, since there is
// nothing to spread.
bool ScrubRange::resolveLinear(ScrubLinearDrag mode, double trackWidth) const {
  if (!max || !(*max > lo()) || !(trackWidth > 0)) return true;
  switch (mode) {
    case ScrubLinearDrag::never:
      return false;
    case ScrubLinearDrag::always:
      return true;
    case ScrubLinearDrag::automatic:
      break;
  }
  // For a range of 1000 over 200 px, a pixel is worth 5 units; with step 1 that is too coarse to
  // reach each step, so the drag is linear. A range of 100 gives 0.5 and stays proportional.
  const double unitsPerPixel = (*max - lo()) / trackWidth;
  const double s = step > 0 ? step : 1;
  return unitsPerPixel > s;
}

// Either bound may be absent. max is tested last, so it wins if the two cross.
double ScrubRange::clamp(double v) const {
  if (min && v < *min) v = *min;
  if (max && v > *max) v = *max;
  return v;
}

// Works from the start value and the whole distance, not from the previous result, so small
// movements add up instead of being lost to snapping. With lo() 0, max 100, step 5, a 200 px
// track, start 20 and distance 13, the raw 26.5 snaps to 25.
double ScrubRange::valueFromDrag(double start, double distance, double trackWidth, bool linear) const {
  const bool hasRange = max && *max > lo();
  double v;
  if (hasRange && trackWidth > 0 && !linear) {
    v = start + distance / trackWidth * (*max - lo());
  } else {
    v = start + distance * step;
  }
  if (step > 0) {
    const double origin = lo();
    // Steps count from lo(), not from zero: lo() 3 and step 5 give 3, 8, 13. The clamp must
    // follow, as rounding can pass max: with lo() 0, step 30 and max 100, 110 snaps to 120 and
    // ends at 100.
    v = origin + std::round((v - origin) / step) * step;  // std::round: halves away from zero
  }
  return clamp(v);
}

std::string scrubFormatValue(double x, int decimals, const std::optional<std::string>& suffix) {
  std::string text;
  if (decimals > 0) {
    text = QString::number(x, 'f', decimals).toStdString();
  } else {
    // Without decimals the value is cut, not rounded: 2.9 shows 2 and -2.9 shows -2. Cutting -0.4
    // yields a negative zero, which compares equal to 0 and is replaced.
    const double t = std::trunc(x);
    text = QString::number(t == 0 ? 0.0 : t, 'f', 0).toStdString();  // no "-0"
  }
  if (suffix) text += " " + *suffix;
  return text;
}

// ---- the field ----

ScrubInput::ScrubInput(ScrubInputOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] {
        if (editor_) {
          const auto& p = watcher_.palette();
          // The colour is written into the style sheet as text, so it has to be rebuilt when the
          // palette changes.
          editor_->setStyleSheet(QString("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                                     .arg(hexArgb(p.textPrimary)));
        }
        update();
      }) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::SizeHorCursor);
  setMinimumHeight(int(kHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(int(kHeight));

  editor_ = new QLineEdit(this);
  editor_->setObjectName("scrub-input-editor");
  editor_->setFrame(false);
  editor_->setFont(kitFont(kMonoFontFamily, 11));
  // The test sees one character at a time, so text such as 1-2 can still be entered and commitEdit
  // has to check that it parses.
  editor_->setValidator(new CharacterFilter(
      [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || u == '.' || u == '-';
      },
      editor_));
  editor_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  editor_->setStyleSheet(QString("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
                             .arg(hexArgb(watcher_.palette().textPrimary)));
  // Escape and focus loss reach this field through the filter.
  editor_->installEventFilter(this);
  editor_->hide();
  QObject::connect(editor_, &QLineEdit::returnPressed, this, [this] { commitEdit(); });

  handleFade_.setDuration(140);
  handleFade_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&handleFade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  updateHandleDimming();
  // Stopping the fade at once makes handleOpacity return the target, so a new field does not open
  // with a fade.
  handleFade_.stop();
}

ScrubInput::~ScrubInput() {
  // The editor is a child and is destroyed after this class's own members, so a late event from it
  // must not reach eventFilter.
  if (editor_) editor_->removeEventFilter(this);
  if (editGroup_) toolkit::removeTapRegion(this, *editGroup_);
}

void ScrubInput::setOptions(ScrubInputOptions options) {
  // Must run before options_ is overwritten. Only a changed value drops the local one, so options
  // that repeat the old value leave a finished drag on display.
  if (options.value != options_.value) localValue_.reset();
  options_ = std::move(options);
  if (editing_) layoutEditor();
  updateHandleDimming();
  update();
}

// With followValue set the owner's value is shown even during a drag; otherwise the local value
// goes first.
double ScrubInput::displayValue() const {
  if (!options_.followValue && localValue_) return *localValue_;
  return options_.value;
}

std::optional<double> ScrubInput::handleX() const {
  const auto p = progress();
  if (!p) return std::nullopt;
  // The 9 px are the 5 px bar and 2 px on either side. At width 209 the handle runs from x = 2 to
  // x = 202, where the bar ends 2 px short of the edge.
  return *p * std::max(0.0, width() - 9.0) + 2;
}

double ScrubInput::handleOpacity() const {
  if (handleFade_.state() == QAbstractAnimation::Running) return handleFade_.currentValue().toDouble();
  return handleTarget_;
}

QFont ScrubInput::valueFont() const {
  QFont f = kitFont(kMonoFontFamily, 11, dragging_ ? 700 : 400);
  f.setUnderline(hovered_ && !dragging_);
  return f;
}

QFont ScrubInput::labelFont() const { return uiFont(11); }

QString ScrubInput::valueText() const {
  return QString::fromStdString(scrubFormatValue(displayValue(), options_.decimals, options_.suffix));
}

// Capped so that a long value cannot fill the field; paintEvent shortens the text to this width.
double ScrubInput::valueTextWidth() const {
  return std::min(textWidth(valueText(), valueFont()), std::max(0.0, width() - 28.0));
}

double ScrubInput::labelTextWidth() const {
  if (!options_.showLabel || options_.label.empty()) return 0;
  // The value has priority and the label gets what is left: at width 200 with a 60 px value, 200 -
  // 20 - 60 - 8 = 112.
  const double available = std::max(0.0, width() - 2 * kScrubInputInset - valueTextWidth() - 8);
  return std::min(textWidth(QString::fromStdString(options_.label), labelFont()), available);
}

std::optional<QRect> ScrubInput::rectForKey(const QString& key) const {
  // The handle is not painted while editing, so it has no rectangle then.
  if (key != "scrub-input-handle" || editing_) return std::nullopt;
  const auto h = handleX();
  if (!h) return std::nullopt;
  return QRectF(*h, 7, 5, height() - 14).toAlignedRect();
}

void ScrubInput::updateHandleDimming() {
  double target = 1.0;
  if (const auto h = handleX()) {
    const double w = width();
    const double vw = valueTextWidth();
    const double lw = labelTextWidth();
    // The handle's span is its 5 px bar with 2 px added on both sides. At width 200 with a 40 px
    // value the text covers 150 to 190, so a handle at 145 spans 143 to 152 and is dimmed.
    const bool overValue = overlaps(*h - 2, *h + 7, w - kScrubInputInset - vw, w - kScrubInputInset);
    const bool overLabel = lw > 0 && overlaps(*h - 2, *h + 7, kScrubInputInset, kScrubInputInset + lw);
    if (overValue || overLabel) target = 0.3;
  }
  // Without this return each move of a drag would restart a running fade.
  if (target == handleTarget_) return;
  // Read before the target changes and the fade stops, because handleOpacity depends on both; a
  // reversed fade then continues from the current opacity.
  const double from = handleOpacity();
  handleTarget_ = target;
  handleFade_.stop();
  handleFade_.setStartValue(from);
  handleFade_.setEndValue(target);
  handleFade_.start();
}

// ---- painting ----

void ScrubInput::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  const double w = width();
  const double h = height();
  const QRectF box(0, 0, w, h);

  // Only the frame, label and suffix are painted here; the number is drawn by the child editor on
  // top.
  if (editing_) {
    toolkit::BoxDecoration frame;
    frame.color = toQColor(KestruneDesignTokens::inputBackgroundOf(p));
    frame.border = toolkit::BorderSide{toQColor(KestruneColors::accent()), 1};
    frame.radius = 8;
    toolkit::paintBoxDecoration(painter, box, frame);
    const QFont font = kitFont(kMonoFontFamily, 11);
    painter.setFont(font);
    if (options_.showLabel) {
      painter.setPen(toQColor(p.textMuted));
      painter.drawText(QRectF(kScrubInputInset, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(options_.label + "  "));
    }
    if (options_.suffix) {
      painter.setPen(toQColor(p.textFaint));
      painter.drawText(QRectF(0, 0, w - kScrubInputInset, h), Qt::AlignRight | Qt::AlignVCenter,
                       QString::fromStdString(*options_.suffix));
    }
    return;
  }

  const bool engaged = hovered_ || dragging_;
  toolkit::BoxDecoration frame;
  frame.color = toQColor(KestruneDesignTokens::inputBackgroundOf(p));
  const Color border = dragging_  ? KestruneLightFx::rimColorOf(p, GlowLevel::engaged)
                       : hovered_ ? KestruneLightFx::rimColorOf(p, GlowLevel::hover)
                                  : p.border;
  frame.border = toolkit::BorderSide{toQColor(border), 1};
  frame.radius = 8;
  toolkit::paintBoxDecoration(painter, box, frame);

  const auto handle = handleX();
  if (handle && *handle - 4 > 0) {
    const QRectF fill(4, 4, *handle - 4, h - 8);
    if (engaged) {
      toolkit::paintBoxShadow(painter, fill, 4,
                              toolkit::BoxShadow{toQColor(atAlpha(p.accent, p.isDark() ? 0.55 : 0.35)), {}, 6, -1});
    }
    const double alpha = p.isDark() ? (engaged ? 0.46 : 0.32) : (engaged ? 0.28 : 0.16);
    toolkit::LinearGradient gradient;
    for (const Color& c : p.accentGradient) gradient.colors.push_back(toQColor(atAlpha(c, alpha)));
    QPainterPath clip;
    clip.addRoundedRect(fill, 4, 4);
    painter.save();
    painter.setClipPath(clip);
    // The gradient is laid over the full width and the clip reveals it up to the handle, so a
    // given spot keeps its colour as the value moves.
    toolkit::paintGradient(painter, QRectF(4, 4, w - 8, h - 8), 0, gradient);
    painter.restore();
  }

  if (handle) {
    const QRectF bar(*handle, 7, 5, h - 14);
    painter.save();
    painter.setOpacity(handleOpacity());
    toolkit::paintBoxShadow(painter, bar, 2.5, toolkit::BoxShadow{QColor(0, 0, 0, 77), QPointF(0, 1), engaged ? 4.0 : 2.0, 0});
    toolkit::BoxDecoration knob;
    knob.color = toQColor(p.textPrimary);
    knob.radius = 2.5;
    toolkit::paintBoxDecoration(painter, bar, knob);
    painter.restore();
  }

  const double vw = valueTextWidth();
  const QFont vf = valueFont();
  painter.setFont(vf);
  painter.setPen(toQColor(p.textPrimary));
  // The extra half pixel keeps rounding from shortening a text that just fits.
  const QString value = QFontMetricsF(vf).elidedText(valueText(), Qt::ElideRight, vw + 0.5);
  painter.drawText(QRectF(w - kScrubInputInset - vw - 1, 0, vw + 1, h), Qt::AlignRight | Qt::AlignVCenter, value);

  const double lw = labelTextWidth();
  if (lw > 0) {
    const QFont lf = labelFont();
    painter.setFont(lf);
    painter.setPen(toQColor(engaged ? p.textPrimary : p.textSecondary));
    const QString label = QFontMetricsF(lf).elidedText(QString::fromStdString(options_.label), Qt::ElideRight, lw + 0.5);
    painter.drawText(QRectF(kScrubInputInset, 0, lw + 1, h), Qt::AlignLeft | Qt::AlignVCenter, label);
  }
}

// ---- pointer ----

void ScrubInput::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  updateHandleDimming();
  update();
}

void ScrubInput::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  updateHandleDimming();
  update();
}

void ScrubInput::mousePressEvent(QMouseEvent* event) {
  if (editing_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // A press changes no value by itself; it only arms the slop check, and lastX_ remembers where
  // the first delta starts.
  slop_.emplace(event->position());
  lastX_ = event->position().x();
}

void ScrubInput::mouseMoveEvent(QMouseEvent* event) {
  if (!slop_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  const double x = event->position().x();
  if (!dragging_) {
    // lastX_ is left alone until the slop is passed, so the first update covers the whole way from
    // the press.
    if (!slop_->move(event->position())) return;
    onDragStart();
  }
  onDragUpdate(x - lastX_, event->modifiers());
  lastX_ = x;
}

void ScrubInput::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  slop_.reset();
  if (dragging_) onDragEnd();
}

void ScrubInput::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || dragging_ || editing_) return;
  startEditing();
}

void ScrubInput::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (editing_) layoutEditor();
  updateHandleDimming();
}

// ---- dragging ----

void ScrubInput::onDragStart() {
  startValue_ = options_.value;
  distance_ = 0;
  // The same 9 px as in handleX, so in a proportional drag the handle keeps pace with the pointer.
  // This width and the mode are fixed for the whole drag, and the minimum of 1 keeps the division
  // valid.
  trackWidth_ = std::max(1.0, width() - 9.0);
  linear_ = range().resolveLinear(options_.linearDrag, trackWidth_);
  dragging_ = true;
  updateHandleDimming();
  update();
  // A copy runs: the owner may hand the field new options from inside its callback.
  if (auto start = options_.onChangeStart) start();
}

void ScrubInput::onDragUpdate(double dx, Qt::KeyboardModifiers modifiers) {
  // Shift scales each movement as it arrives, not the total, so pressing it midway causes no jump:
  // 100 px and then 10 px with Shift make 101.
  const double fine = modifiers.testFlag(Qt::ShiftModifier) ? 0.1 : 1.0;
  distance_ += dx * fine;
  const double next = range().valueFromDrag(startValue_, distance_, trackWidth_, linear_);
  localValue_ = next;
  updateHandleDimming();
  update();
  // Runs on each move, even when snapping gives the same value again.
  if (auto changed = options_.onChanged) changed(next);
}

void ScrubInput::onDragEnd() {
  const double next = range().valueFromDrag(startValue_, distance_, trackWidth_, linear_);
  // The state is settled before the callback, so an owner calling back in finds the drag over.
  dragging_ = false;
  localValue_ = next;
  updateHandleDimming();
  update();
  if (auto end = options_.onChangeEnd) end(next);
}

// ---- editing ----

void ScrubInput::startEditing() {
  editing_ = true;
  // The suffix is left out because the text must parse as a number later.
  editor_->setText(QString::fromStdString(scrubFormatValue(options_.value, options_.decimals, std::nullopt)));
  editor_->selectAll();
  layoutEditor();
  editor_->show();
  // Created at the first edit and kept for later ones; the destructor removes it.
  if (!editGroup_) {
    editGroup_ = std::make_unique<toolkit::TapGroup>("scrub-input-edit");
    toolkit::addTapRegion(this, *editGroup_);
  }
  QPointer<ScrubInput> self(this);
  outsideWatcher_ = new toolkit::OutsidePressWatcher(
      *editGroup_,
      [self](QPoint) {
        if (self && self->editing_) self->commitEdit();
      },
      this);
  // Focus is set after the frame, by which time the field may be gone or the edit over, hence the
  // checks.
  toolkit::addPostFrameCallback(this, [self] {
    if (self && self->editing_ && self->editor_) self->editor_->setFocus(Qt::OtherFocusReason);
  });
  update();
}

void ScrubInput::layoutEditor() {
  const QFont font = kitFont(kMonoFontFamily, 11);
  // The label is measured with the same two trailing spaces and font that paintEvent draws, so the
  // editor starts right after it.
  const double left =
      kScrubInputInset + (options_.showLabel ? textWidth(QString::fromStdString(options_.label + "  "), font) : 0);
  const double right = kScrubInputInset + (options_.suffix ? textWidth(QString::fromStdString(*options_.suffix), font) + 2 : 0);
  editor_->setGeometry(QRectF(left, 6, std::max(1.0, width() - left - right), height() - 12).toAlignedRect());
}

void ScrubInput::commitEdit() {
  if (!editing_) return;
  editing_ = false;  // a focus loss while the callbacks run does not commit again
  bool ok = false;
  const double number = editor_->text().trimmed().toDouble(&ok);
  const double previous = options_.value;
  leaveEditMode();
  // Empty text or a lone minus does not parse; the edit has closed by then and the value stays as
  // it was.
  if (!ok || !std::isfinite(number)) return;
  const double v = range().clamp(number);  // typed values are not snapped
  localValue_ = v;
  updateHandleDimming();
  update();
  // The clamped value is compared, so typing 130 into a field already at its max of 100 reports
  // nothing.
  if (v != previous) {
    // Copies run: the owner may hand the field new options from inside a callback.
    const auto start = options_.onChangeStart;
    const auto changed = options_.onChanged;
    const auto end = options_.onChangeEnd;
    if (start) start();
    if (changed) changed(v);
    if (end) end(v);
  }
}

void ScrubInput::cancelEdit() {
  if (!editing_) return;
  // Cleared before the editor is hidden, since hiding can take its focus and the focus loss would
  // otherwise commit the text being dropped.
  editing_ = false;
  leaveEditMode();
}

void ScrubInput::leaveEditMode() {
  editing_ = false;
  // Deleted later because a commit may be running inside this watcher's own callback.
  if (outsideWatcher_) outsideWatcher_->deleteLater();
  outsideWatcher_ = nullptr;
  if (editor_) editor_->hide();
  updateHandleDimming();
  update();
}

bool ScrubInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editing_) {
      cancelEdit();
      // Escape is consumed here, so neither the editor nor a parent acts on it as well.
      return true;
    }
    // The focus event is not consumed, so the editor still handles it.
    if (event->type() == QEvent::FocusOut && editing_) commitEdit();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kestrune
