/*
 * Turns typed text into colours and shows colours as text, for a Hex and RGB row and for a CMYK
 * row that depends on the document. A submit does not change the row's stored colour: the new
 * colour goes to the callback, and the fields follow when the owner passes it back through
 * setColor() or setValues(). Ink values go through the profile's transform, so the CMYK row
 * remembers what it last submitted to avoid overwriting typed numbers. CmykRow creates, updates or
 * deletes those fields as the document and the proof cache change.
 */
#include "app/ui/widgets/color_inputs.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/core/localization.h"
#include "app/services/color/cmyk_proof_cache.h"
#include "app/state/cmyk_profile_ref.h"
#include "app/state/editor_document_notifier.h"
#include "app/ui/widgets/character_filter.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune::color_picker {

namespace {

// Together these give a field's fixed height of 11 + 2 + 24 = 37; the gamut button's column uses
// the same sum to line up with the fields.
constexpr int kLabelHeight = 11;
constexpr int kLabelGap = 2;
constexpr int kFieldHeight = 24;

// Numeric fields take digits; the Hex field also a-f, A-F and "#".
bool allowedInField(QChar c, bool numeric) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return true;
  if (numeric) return false;
  return (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '#';
}

// The buffer holds two digits and the terminator, so v has to be within 0 to 255; 10 gives "0a".
std::string twoHexDigits(int v) {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02x", v);
  return buffer;
}

// Clamping comes first so that a component outside 0..1 still gives a byte; 0.5 becomes 127.5 and
// rounds to 128.
int eightBit(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

// Parsing into a long long lets a value such as 300 be read in full and then clamped to 255.
// Digits too many even for that are an error and give 0, not hi. The failure value is not clamped
// either, so it suits ranges that include 0.
int wholeInteger(const std::string& text, int lo, int hi) {
  long long value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || end != last) return 0;
  return static_cast<int>(std::clamp<long long>(value, lo, hi));
}

std::optional<Color> colorFromHexInput(const std::string& text, const Color& current) {
  std::string digits;
  for (char c : text) {
    // "#" is dropped wherever it stands, not only in front.
    if (c != '#') digits.push_back(c);
  }
  const auto first = digits.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  digits = digits.substr(first, digits.find_last_not_of(" \t\r\n") - first + 1);
  // Short form: "1af" becomes "11aaff".
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (digits.size() != 6) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + 6, value, 16);
  // from_chars stops at the first character it cannot use and still reports success, so "12g456"
  // is caught only by the check that all six were read.
  if (error != std::errc() || end != digits.data() + 6) return std::nullopt;
  // For 3366cc the shifts give 51, 102 and 204, which is 0.2, 0.4 and 0.8.
  return Color{current.a, ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

Color colorFromRgbInput(const std::string& r, const std::string& g, const std::string& b, const Color& current) {
  return Color{std::round(current.a * 255) / 255, wholeInteger(r, 0, 255) / 255.0, wholeInteger(g, 0, 255) / 255.0,
               wholeInteger(b, 0, 255) / 255.0};
}

// ---- InputField ----

InputField::InputField(std::string label, std::function<void(const std::string&)> onSubmitted, bool numeric,
                       std::optional<std::string> prefix, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), prefix_(std::move(prefix)), watcher_([this] { restyle(); }) {
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QString::fromStdString("color-input-" + label_));
  // The filter belongs to edit_ and outlives this constructor, so numeric is captured by value.
  edit_->setValidator(new CharacterFilter([numeric](QChar c) { return allowedInField(c, numeric); }, edit_));
  edit_->setInputMethodHints(numeric ? Qt::ImhDigitsOnly : Qt::ImhNoPredictiveText);
  edit_->setFont(kitFont(kMonoFontFamily, 11));
  edit_->setFixedHeight(kFieldHeight);
  edit_->setFrame(false);
  auto* layout = new QVBoxLayout(this);
  // The top margin keeps a strip free for the label, which paintEvent() draws on this widget
  // itself.
  layout->setContentsMargins(0, kLabelHeight + kLabelGap, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(edit_);
  setFixedHeight(kLabelHeight + kLabelGap + kFieldHeight);
  if (prefix_) {
    auto* prefixLabel = new QLabel(QString::fromStdString(*prefix_), edit_);
    prefixLabel->setObjectName("color-input-prefix");
    prefixLabel->setFont(kitFont(kMonoFontFamily, 11));
    // The prefix lies on top of the edit, so clicks on it have to pass through to place the
    // cursor.
    prefixLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    prefixLabel->adjustSize();
    prefixLabel->move(7, (kFieldHeight - prefixLabel->height()) / 2);
  }
  // QLineEdit holds returnPressed back while its validator finds the text unacceptable. The filter
  // accepts whatever it has kept, so even an empty field submits, and the parsers have to cope
  // with that.
  QObject::connect(edit_, &QLineEdit::returnPressed, this, [this, onSubmitted = std::move(onSubmitted)] {
    if (onSubmitted) onSubmitted(text());
  });
  // Comes last because restyle() needs edit_ and finds the prefix label by its object name.
  restyle();
}

void InputField::setText(const std::string& text) {
  const QString next = QString::fromStdString(text);
  // QLineEdit::setText() moves the cursor to the end and clears the selection and undo history, so
  // an equal text is left alone.
  if (edit_->text() != next) edit_->setText(next);
}

void InputField::restyle() {
  const KestrunePalette& p = watcher_.palette();
  const auto hex = [](const Color& c) { return toQColor(c).name(QColor::HexArgb); };
  const int prefixWidth =
      prefix_ ? static_cast<int>(std::ceil(QFontMetricsF(kitFont(kMonoFontFamily, 11)).horizontalAdvance(
                    QString::fromStdString(*prefix_))))
              : 0;
  // The prefix starts at x = 7, which is the 1 px border plus 6. Adding its rounded-up width to
  // the padding starts the typed text after it: a prefix 6.6 px wide gives a left padding of 13.
  edit_->setStyleSheet(QString("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; color: %3;"
                               " padding: 4px 6px 4px %4px; }"
                               " QLineEdit:focus { border-color: %5; }")
                           .arg(hex(p.sunken), hex(p.border), hex(p.textPrimary))
                           .arg(6 + prefixWidth)
                           .arg(hex(p.accent)));
  if (auto* prefixLabel = edit_->findChild<QLabel*>("color-input-prefix")) {
    prefixLabel->setStyleSheet(QString("color: %1; background: transparent;").arg(hex(p.textPrimary)));
  }
  update();
}

void InputField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(uiFont(9, 500));
  painter.setPen(toQColor(watcher_.palette().textFaint));
  painter.drawText(QRectF(0, 0, width(), kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(label_));
}

void InputField::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) update();
}

// ---- ColorInputs ----

ColorInputs::ColorInputs(Color color, ColorCallback onColor, QWidget* parent)
    : QWidget(parent), color_(color), onColor_(std::move(onColor)) {
  hex_ = new InputField(localized("Hex"), [this](const std::string& t) { onHexSubmitted(t); }, false, "#", this);
  // Each of the three fields submits all three values, so the submitted text is ignored here and
  // read again from the fields.
  r_ = new InputField(localized("R"), [this](const std::string&) { onRgbSubmitted(); }, true, std::nullopt, this);
  g_ = new InputField(localized("G"), [this](const std::string&) { onRgbSubmitted(); }, true, std::nullopt, this);
  b_ = new InputField(localized("B"), [this](const std::string&) { onRgbSubmitted(); }, true, std::nullopt, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(hex_, 3);
  layout->addWidget(r_, 2);
  layout->addWidget(g_, 2);
  layout->addWidget(b_, 2);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  syncFromColor();
}

void ColorInputs::setColor(const Color& color) {
  // An unchanged colour leaves the fields alone, so text typed but not yet submitted survives.
  if (color == color_) return;
  color_ = color;
  syncFromColor();
}

void ColorInputs::syncFromColor() {
  const int r = eightBit(color_.r), g = eightBit(color_.g), b = eightBit(color_.b);
  hex_->setText(twoHexDigits(r) + twoHexDigits(g) + twoHexDigits(b));
  r_->setText(std::to_string(r));
  g_->setText(std::to_string(g));
  b_->setText(std::to_string(b));
}

void ColorInputs::onHexSubmitted(const std::string& text) {
  // A text that cannot be read makes no call and stays in the field as typed.
  if (const auto c = colorFromHexInput(text, color_); c && onColor_) onColor_(*c);
}

void ColorInputs::onRgbSubmitted() {
  if (onColor_) onColor_(colorFromRgbInput(r_->text(), g_->text(), b_->text(), color_));
}

// ---- GamutWarningButton ----

GamutWarningButton::GamutWarningButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
  setObjectName("color-picker-gamut-warning");
  setFixedSize(20, 20);
  setCursor(Qt::PointingHandCursor);
  tooltip_ = new KestruneTooltip(this, localized("Out of gamut - click for the closest printable colour"),
                                 std::nullopt, TooltipPlacement::bottom);
}

void GamutWarningButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintGlyph(painter, QRectF(rect()), kPhosphorFontFamily, glyphs::kPhosphorWarning, 14,
             toQColor(watcher_.palette().yellow));
}

void GamutWarningButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  down_ = true;
  event->accept();
}

void GamutWarningButton::mouseReleaseEvent(QMouseEvent* event) {
  // Only a press that began on this button counts, and releasing outside it cancels the tap.
  if (event->button() != Qt::LeftButton || !down_) return QWidget::mouseReleaseEvent(event);
  down_ = false;
  event->accept();
  // The tap runs after the button's own state is settled, since the new colour can lead to this
  // button being hidden.
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// ---- CmykInputs ----

CmykInputs::CmykInputs(Color color, std::shared_ptr<CmykTransform> transform, ColorCallback onColor,
                       QWidget* parent)
    : QWidget(parent), color_(color), transform_(std::move(transform)), onColor_(std::move(onColor)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  const char* labels[] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    fields_[i] = new InputField(localized(labels[i]), [this](const std::string&) { onSubmitted(); }, true,
                                std::nullopt, this);
    layout->addWidget(fields_[i], 1);
  }
  gamut_ = new GamutWarningButton(
      [this] {
        // printable_ is read at the time of the click, so the colour is the one from the latest
        // gamut check.
        if (onColor_) onColor_(Color{color_.a, printable_[0], printable_[1], printable_[2]});
      },
      this);
  // The button sits level with the fields, below their labels.
  auto* column = new QWidget(this);
  auto* columnLayout = new QVBoxLayout(column);
  // The 20 px button is centred on the 24 px field: 11 + 2 + 2 puts it 15 px from the top.
  columnLayout->setContentsMargins(4, kLabelHeight + kLabelGap + (kFieldHeight - 20) / 2, 0, 0);
  columnLayout->setSpacing(0);
  gamut_->setParent(column);
  columnLayout->addWidget(gamut_);
  column->setFixedHeight(kLabelHeight + kLabelGap + kFieldHeight);
  gamutGap_ = column;
  layout->addWidget(column, 0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Both calls dereference transform_, so a row needs a transform from the start.
  syncFromColor();
  gamutCheck();
}

void CmykInputs::setValues(const Color& color, std::shared_ptr<CmykTransform> transform) {
  // Both comparisons have to be made before the members are overwritten.
  const bool sameTransform = transform == transform_;
  const bool sameColor = color == color_;
  color_ = color;
  transform_ = std::move(transform);
  if (sameTransform && sameColor) return;
  gamutCheck();
  // Converting a submitted colour back can give other inks than those typed, so the numbers stay
  // while that colour is current. Comparing 8-bit values tolerates small rounding on the way
  // through the owner. The gamut check has already run, so the warning is up to date even then.
  // With another transform the same inks mean another colour, so the fields are rewritten.
  if (sameTransform && lastSubmittedArgb_ && *lastSubmittedArgb_ == color.toArgb()) return;
  lastSubmittedArgb_.reset();
  syncFromColor();
}

void CmykInputs::syncFromColor() {
  double inks[4];
  transform_->rgbToCmyk(inks, color_.r, color_.g, color_.b);
  // Inks are fractions shown as whole percentages: 0.456 appears as 46.
  for (int i = 0; i < 4; ++i) fields_[i]->setText(std::to_string(std::lround(inks[i] * 100)));
}

void CmykInputs::gamutCheck() {
  const CmykGamutResult result = cmykGamutCheck(*transform_, color_.r, color_.g, color_.b);
  printable_ = {result.r, result.g, result.b};
  gamutShown_ = result.outOfGamut;
  // Hiding the whole column, not just the button, also gives its width back to the fields.
  gamutGap_->setVisible(gamutShown_);
}

void CmykInputs::onSubmitted() {
  double rgb[3];
  transform_->cmykToRgb(rgb, wholeInteger(fields_[0]->text(), 0, 100) / 100.0,
                        wholeInteger(fields_[1]->text(), 0, 100) / 100.0, wholeInteger(fields_[2]->text(), 0, 100) / 100.0,
                        wholeInteger(fields_[3]->text(), 0, 100) / 100.0);
  const Color c{color_.a, rgb[0], rgb[1], rgb[2]};
  // Has to be stored before the callback, which may lead straight back into setValues(), where it
  // is compared. An entry of 150 is clamped to 100 percent first.
  lastSubmittedArgb_ = c.toArgb();
  if (onColor_) onColor_(c);
}

// ---- CmykRow ----

CmykRow::CmykRow(Color color, ColorCallback onColor, QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), color_(color), onColor_(std::move(onColor)), container_(container) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  document_ = container_.listen(editorDocumentProvider, [this](const EditorDocumentState& previous,
                                                               const EditorDocumentState& next) {
    // Other document edits are ignored, since only these two values decide which transform
    // applies.
    if (previous.colorMode != next.colorMode || previous.cmykProfile != next.cmykProfile) rebuild();
  });
  cacheListener_ = CmykProofCache::instance().addListener([this] { rebuild(); });
  rebuild();
}

// The cache is a shared instance and its listener captures this, so a listener left behind would
// call into a destroyed row.
CmykRow::~CmykRow() { CmykProofCache::instance().removeListener(cacheListener_); }

void CmykRow::setColor(const Color& color) {
  color_ = color;
  // Without fields the colour is just kept, and the next rebuild() that creates them starts from
  // it.
  if (inputs_) inputs_->setValues(color_, transform_);
}

void CmykRow::rebuild() {
  const EditorDocumentState document = container_.read(editorDocumentProvider);
  CmykProofEntryPtr entry;
  if (document.colorMode == DocumentColorMode::cmyk) {
    const CmykProfileRef profile = document.cmykProfile.value_or(CmykProfileRef::defaultRef());
    CmykProofCache& cache = CmykProofCache::instance();
    entry = cache.get(profile.id, profile.intent);
    // An entry without a transform counts as missing. The row stays empty after the request until
    // the cache notifies its listeners, which runs rebuild() again.
    if (!entry || !entry->transform) {
      entry.reset();
      cache.request(profile.id, profile.intent);
    }
  }
  if (!entry) {
    // The fields go with the row.
    delete inputs_.data();
    // Deleting the fields also clears the QPointer, so a repeated call does no harm and a later
    // one builds new fields, with inks converted afresh.
    transform_.reset();
    // Nothing to show: the row takes no room.
    setContentsMargins(0, 0, 0, 0);
    setFixedHeight(0);
    updateGeometry();
    return;
  }
  transform_ = entry->transform;
  if (inputs_) {
    // The existing fields are reused so that a cache notification alone does not discard typed
    // numbers.
    inputs_->setValues(color_, entry->transform);
  } else {
    inputs_ = new CmykInputs(color_, entry->transform, onColor_, this);
    layout()->addWidget(inputs_);
    // A child added to a parent that is already visible stays hidden until it is shown.
    inputs_->show();
  }
  setContentsMargins(0, 0, 0, 10);
  // setFixedHeight(0) set both limits to 0, so both have to be lifted for the row to grow again.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  updateGeometry();
}

}  // namespace kestrune::color_picker
