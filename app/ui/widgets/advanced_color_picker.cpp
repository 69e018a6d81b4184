/*
 * Builds a colour and gradient picker around one small set of state: hsv_, alpha_, gradient_,
 * gradientMode_ and editingStop_. A control's callback writes that state, calls sync() to push it
 * back into the widgets, and then reports through onChanged while a gesture runs and onChangeEnd
 * when it finishes. Each commit also writes to the shared recent lists, and the subscription to
 * the recent colours leads back into sync(). The tab and back strips and the swatch sections are
 * painted and hit-tested by hand, so their drawing and their tap areas must use the same geometry.
 */
#include "app/ui/widgets/advanced_color_picker.h"

#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <numbers>

#include "app/core/localization.h"
#include "app/state/recent_colors_state.h"
#include "app/state/recent_gradients_state.h"
#include "app/ui/studio/fill_swatch_painter.h"
#include "app/ui/widgets/color_inputs.h"
#include "app/ui/widgets/color_plane_bars.h"
#include "app/ui/widgets/eyedropper_pick_button.h"
#include "app/ui/widgets/gradient_editor.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

using namespace color_picker;

namespace {

constexpr char32_t kBackArrow = 0xE058;
constexpr char32_t kCaretUp = 0xE13C;
constexpr char32_t kCaretDown = 0xE136;
constexpr int kSwatch = 20;
constexpr int kHeaderHeight = 12;

QPainterPath roundedBox(const QRectF& r, double radius) {
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  return p;
}

// A custom-painted strip that reports where it was clicked.
class TapStrip : public QWidget {
 public:
  // The paint callback gets the strip's full rectangle and the tap callback a position in the
  // strip's own coordinates. Both are called without a null check, so both must be set.
  TapStrip(int height, std::function<void(QPainter&, const QRect&)> paint, std::function<void(QPointF)> onTap,
           QWidget* parent)
      : QWidget(parent), paint_(std::move(paint)), onTap_(std::move(onTap)) {
    setFixedHeight(height);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_(painter, rect());
  }
  void mousePressEvent(QMouseEvent* e) override { down_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The flag is cleared on the release of whichever button, and a tap needs a left press here
    // followed by a left release still inside the strip. Dragging off the strip before letting go
    // cancels it.
    const bool was = down_;
    down_ = false;
    if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_(e->position());
  }

 private:
  std::function<void(QPainter&, const QRect&)> paint_;
  std::function<void(QPointF)> onTap_;
  bool down_ = false;
};

// Wraps the child in a holder that carries its outer margins. Hiding the holder removes the child
// and its spacing together, which is why the picker keeps the holders in tabs_ and back_. The
// child may come without a parent, since it is reparented here.
QWidget* withMargins(QWidget* child, int top, int bottom, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, top, 0, bottom);
  l->setSpacing(0);
  child->setParent(holder);
  l->addWidget(child);
  return holder;
}

// Alpha is forced to 1 because the picker keeps opacity apart in alpha_ and puts the two together
// in currentColor().
HsvColor hsvOf(const Color& c) {
  HsvColor h = HsvColor::fromColor(c);
  h.alpha = 1;
  return h;
}

// The first stop's colour; opaque black for a gradient without stops.
Color firstStopColor(const GradientFill& g) {
  return g.stops.empty() ? Color::fromArgb(0xFF000000) : g.stops.front().color;
}

}  // namespace

// A colour's position here is also its swatch index in the palette section: sync() builds the
// cells in this order and the tap handler looks the colour up by the same index.
const std::vector<std::uint32_t>& colorPickerPresets() {
  static const std::vector<std::uint32_t> presets = {
      0xFFCDD6F4, 0xFFA6ADC8, 0xFF6C7086, 0xFF313244, 0xFF181825, 0xFF11111B, 0xFFF38BA8, 0xFFEBA0AC, 0xFFFAB387,
      0xFFF9E2AF, 0xFFA6E3A1, 0xFF94E2D5, 0xFF89DCFE, 0xFF89B4FA, 0xFFB4BEFE, 0xFFCBA6F7, 0xFFF5C2E7, 0xFFF5E0DC};
  return presets;
}

GradientFill defaultGradientFrom(const Color& color) {
  const HsvColor hsv = hsvOf(color);
  HsvColor dark = hsv;
  // The second stop keeps hue and saturation at 30 % of the brightness, so a value of 0.8 becomes
  // 0.24. Black stays black, which gives two equal stops.
  dark.value = std::clamp(hsv.value * 0.3, 0.0, 1.0);
  // Both stops share the source colour's alpha, so a half transparent colour gives an evenly half
  // transparent gradient.
  const Color darker = dark.toColor().withAlpha(color.a);
  return GradientFill(GradientType::linear, {{color, 0}, {darker, 1}}, 1.5707963267948966, FillPoint{0.5, 0.5}, 0.5);
}

// ---------------------------------------------------------------------------------------------
// Swatch section

ColorSwatchSection::ColorSwatchSection(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The options are stored before the height is computed, because heightForWidth() reads the cells,
// the gaps and the folded state from options_. A width of 240 stands in while the widget has none.
void ColorSwatchSection::setOptions(Options options) {
  options_ = std::move(options);
  const int w = width() > 0 ? width() : 240;
  setFixedHeight(heightForWidth(w));
  updateGeometry();
  update();
}

// One gap is added to the width because the last swatch of a row has no gap after it. At 240 px
// with a gap of 3 this is 243 / 23, so 10 swatches. The minimum of 1 keeps cellRect() and
// heightForWidth() from dividing by zero in a very narrow widget.
int ColorSwatchSection::perRow(int width) const {
  return std::max(1, (width + options_.gap) / (kSwatch + options_.gap));
}

// A section without a caret and without cells collapses to nothing, header included, while a caret
// header stays visible when folded or empty. The row count rounds up: 18 cells at 10 per row give
// 2 rows, and with a row gap of 3 the height is 12 + 4 + 40 + 3 = 59.
int ColorSwatchSection::heightForWidth(int width) const {
  if (!options_.expanded && options_.cells.empty()) return 0;
  if (!showsCells() || options_.cells.empty()) return kHeaderHeight;
  const int rows = (int(options_.cells.size()) + perRow(width) - 1) / perRow(width);
  return kHeaderHeight + 4 + rows * kSwatch + (rows - 1) * options_.rowGap;
}

// Shared by painting, hit-testing and rectForKey(), so the three agree. With gaps of 3 and 10 per
// row, index 11 is column 1 of row 1, at x = 23 and y = 16 + 23 = 39.
QRect ColorSwatchSection::cellRect(int index, int width) const {
  const int n = perRow(width);
  return QRect((index % n) * (kSwatch + options_.gap), kHeaderHeight + 4 + (index / n) * (kSwatch + options_.rowGap),
               kSwatch, kSwatch);
}

// Measures the header in the same 9 px medium font that paintEvent() draws with, so the tappable
// label matches the visible text. A change of font has to be made in both places.
QRect ColorSwatchSection::labelRect() const {
  QFont font = this->font();
  font.setPixelSize(9);
  font.setWeight(QFont::Medium);
  const int w = QFontMetrics(font).horizontalAdvance(QString::fromStdString(options_.header)) + 2;
  return QRect(0, 0, w, kHeaderHeight);
}

// The caret is 14 px high in a 12 px header, so it starts 1 px above the widget to stay centred on
// the text.
QRect ColorSwatchSection::caretRect() const { return QRect(width() - 14, -1, 14, 14); }

std::optional<QRect> ColorSwatchSection::rectForKey(const QString& key) const {
  if (key == "header-label") return labelRect();
  if (key == "header-caret" && options_.expanded) return caretRect();
  // Swatch keys resolve just while the cells are showing; a folded section, a malformed number or
  // an index out of range gives no rectangle.
  if (key.startsWith("swatch-") && showsCells()) {
    bool ok = false;
    const int i = key.mid(7).toInt(&ok);
    if (ok && i >= 0 && i < int(options_.cells.size())) return cellRect(i, width());
  }
  return std::nullopt;
}

void ColorSwatchSection::paintEvent(QPaintEvent*) {
  if (height() == 0) return;
  const KestrunePalette& pal = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(9);
  font.setWeight(QFont::Medium);
  painter.setFont(font);
  painter.setPen(toQColor(pal.border));
  painter.drawText(QRect(0, 0, width(), kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(options_.header));
  if (options_.expanded)
    paintGlyph(painter, caretRect(), kPhosphorFontFamily, *options_.expanded ? kCaretUp : kCaretDown, 14,
               toQColor(pal.border));
  if (!showsCells()) return;
  for (int i = 0; i < int(options_.cells.size()); ++i) {
    const QRect r = cellRect(i, width());
    // FillSwatchPainter draws on a toolkit canvas rather than a QPainter, so each fill is rendered
    // into a transparent image of the swatch's size first. The inner scope destroys the canvas
    // before drawImage() reads the image.
    QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      toolkit::Canvas canvas(image);
      FillSwatchPainter(options_.cells[i].fill).paint(canvas, toolkit::Size(r.width(), r.height()));
    }
    painter.save();
    painter.setClipPath(roundedBox(QRectF(r), 3));
    painter.drawImage(r.topLeft(), image);
    painter.restore();
    const bool selected = options_.cells[i].selected;
    // A pen is centred on its path, so the path is inset by half the border width. The 2 px
    // selected border moves in by 1 px and stays within the swatch rectangle.
    const double border = selected ? 2 : 1;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(selected ? KestruneColors::accent() : pal.border), border));
    painter.drawPath(roundedBox(QRectF(r).adjusted(border / 2, border / 2, -border / 2, -border / 2), 3));
  }
}

void ColorSwatchSection::mousePressEvent(QMouseEvent* e) { down_ = e->button() == Qt::LeftButton; }

void ColorSwatchSection::mouseReleaseEvent(QMouseEvent* e) {
  if (!down_ || e->button() != Qt::LeftButton) return;
  down_ = false;
  const QPoint p = e->position().toPoint();
  // The label and the caret both toggle, but just for a header that can fold. This test comes
  // before the cells, so a folded section can still be opened.
  if (options_.expanded && (labelRect().contains(p) || caretRect().contains(p))) {
    if (options_.onToggle) options_.onToggle();
    return;
  }
  if (!showsCells()) return;
  for (int i = 0; i < int(options_.cells.size()); ++i)
    if (cellRect(i, width()).contains(p)) {
      // The handler may lead to setOptions() and replace the cells, so the loop returns at once
      // instead of going on with them. A tap in the gap between swatches matches no cell and does
      // nothing.
      if (options_.onTap) options_.onTap(i);
      return;
    }
}

// ---------------------------------------------------------------------------------------------
// Picker

AdvancedColorPicker::AdvancedColorPicker(Options options, QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), options_(std::move(options)), container_(container), watcher_([this] { update(); }) {
  // Runs before the controls are built, because the plane, the bars and the inputs below take
  // their starting values from hsv_ and alpha_. Without a fill the member defaults stand.
  if (options_.fill) initFromFillStyle(*options_.fill);
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  dragHandle_ = new KestrunePopoverDragHandle(this);
  column->addWidget(dragHandle_);

  auto* tabs = new TapStrip(
      32,
      [this](QPainter& p, const QRect& r) {
        const KestrunePalette& pal = watcher_.palette();
        p.fillPath(roundedBox(QRectF(r), 8), toQColor(KestruneDesignTokens::cardBackgroundOf(pal)));
        const char* labels[] = {"Solid", "Gradient"};
        for (int i = 0; i < 2; ++i) {
          const QRectF tab = QRectF(i * r.width() / 2.0, 0, r.width() / 2.0, r.height()).adjusted(2, 2, -2, -2);
          // Tab 0 is lit when gradientMode_ is false and tab 1 when it is true.
          const bool on = (i == 1) == gradientMode_;
          if (on) p.fillPath(roundedBox(tab, 8), toQColor(KestruneDesignTokens::dividerColorOf(pal)));
          QFont font = p.font();
          font.setPixelSize(11);
          font.setWeight(on ? QFont::DemiBold : QFont::Normal);
          p.setFont(font);
          p.setPen(toQColor(on ? pal.textPrimary : pal.textMuted));
          p.drawText(tab, Qt::AlignCenter, QString::fromStdString(localized(labels[i])));
        }
      },
      [this](QPointF at) { selectTab(at.x() >= kWidth / 2.0); }, nullptr);
  tabs_ = withMargins(tabs, 0, 10, this);
  column->addWidget(tabs_);

  auto* back = new TapStrip(
      16,
      [this](QPainter& p, const QRect& r) {
        const QColor muted = toQColor(watcher_.palette().textMuted);
        paintGlyph(p, QRectF(0, 0, 16, 16), kPhosphorFontFamily, kBackArrow, 16, muted);
        QFont font = p.font();
        font.setPixelSize(11);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setPen(muted);
        p.drawText(QRect(22, 0, r.width() - 22, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(localized("Back to gradient")));
      },
      [this](QPointF at) {
        QFont font = this->font();
        font.setPixelSize(11);
        font.setWeight(QFont::Medium);
        const int textEnd = 22 + QFontMetrics(font).horizontalAdvance(QString::fromStdString(localized("Back to gradient")));
        // The strip spans the full width, but just the arrow and the text react. The text starts
        // at x = 22, as in the paint callback, and is measured here in the same font and size.
        if (at.x() <= textEnd) backToGradient();
      },
      nullptr);
  back_ = withMargins(back, 0, 10, this);
  column->addWidget(back_);

  colourBlock_ = new QWidget(this);
  auto* block = new QVBoxLayout(colourBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(0);
  plane_ = new SaturationValueRect(
      hsv_,
      [this](const HsvColor& h) {
        hsv_ = h;
        onColorGesture();
      },
      {.onStart = {}, .onEnd = [this] { onColorGestureEnd(); }}, colourBlock_);
  block->addWidget(plane_);
  block->addSpacing(10);
  hue_ = new HueBar(
      hsv_.hue,
      [this](double h) {
        // Changes the hue in the stored HSV value directly. A grey or black has no hue in RGB, so
        // deriving the colour from RGB here would drop what the bar was set to.
        hsv_ = hsv_.withHue(h);
        onColorGesture();
      },
      {.onStart = {}, .onEnd = [this] { onColorGestureEnd(); }}, colourBlock_);
  block->addWidget(hue_);
  block->addSpacing(8);
  // The bar gets the opaque colour and the alpha separately, the same split the picker keeps.
  opacity_ = new OpacityBar(
      hsv_.toColor(), alpha_,
      [this](double a) {
        alpha_ = a;
        onColorGesture();
      },
      {.onStart = {}, .onEnd = [this] { onColorGestureEnd(); }}, colourBlock_);
  block->addWidget(opacity_);
  block->addSpacing(10);
  auto* inputsRow = new QWidget(colourBlock_);
  auto* row = new QHBoxLayout(inputsRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The button's existence is decided once, here: a callback supplied later through setOptions()
  // does not add it. The click handler tests the callback again because setOptions() may have
  // cleared it since.
  if (options_.onPickFromCanvas) {
    pick_ = new EyedropperPickButton(
        [this] {
          if (options_.onPickFromCanvas) options_.onPickFromCanvas(editingStop_);
        },
        inputsRow, container_);
    row->addWidget(pick_, 0, Qt::AlignTop);
    row->addSpacing(4);
  }
  // Typed values go through onTypedColor(), since the inputs show in the stop view as well as the
  // solid one. The CMYK row below is hidden outside the solid view and can call
  // applySolidColorInput() directly.
  inputs_ = new ColorInputs(currentColor(), [this](const Color& c) { onTypedColor(c); }, inputsRow);
  row->addWidget(inputs_, 1);
  block->addWidget(inputsRow);
  block->addSpacing(10);
  cmyk_ = new CmykRow(currentColor(), [this](const Color& c) { applySolidColorInput(c); }, colourBlock_, container_);
  block->addWidget(cmyk_);
  recents_ = new ColorSwatchSection(colourBlock_);
  block->addWidget(recents_);
  presetsGap_ = new QWidget(colourBlock_);
  presetsGap_->setFixedHeight(8);
  block->addWidget(presetsGap_);
  presets_ = new ColorSwatchSection(colourBlock_);
  block->addWidget(presets_);
  column->addWidget(colourBlock_);

  // Starts with empty options; sync() supplies the gradient and the callbacks.
  editor_ = new GradientEditor({}, this);
  column->addWidget(editor_);
  column->addStretch(1);

  // The commit functions do not call sync() themselves; this subscription is what brings a newly
  // recorded colour into the recent row.
  recentSubscription_ = container_.listen(recentColorsProvider, [this](const RecentFillList&) { sync(); });
  // The first sync() has to come last, as it dereferences the widgets created above.
  sync();
}

AdvancedColorPicker::~AdvancedColorPicker() = default;

Color AdvancedColorPicker::currentColor() const { return hsv_.toColor().withAlpha(alpha_); }

// A stop being edited takes precedence over gradientMode_, so leaving the stop view amounts to
// clearing editingStop_.
AdvancedColorPicker::View AdvancedColorPicker::view() const {
  if (editingStop_) return View::stopColor;
  return gradientMode_ ? View::gradient : View::solid;
}

// Splits the colour into opaque HSV and alpha. It neither refreshes the widgets nor reports
// anything, so callers follow it with sync().
void AdvancedColorPicker::setColor(const Color& c) {
  hsv_ = hsvOf(c);
  alpha_ = c.a;
}

// Loads both halves of the state whichever kind of fill arrives. A solid fill also prepares a
// gradient made from it, and a gradient also sets the colour from its first stop, so the other tab
// has something to start from. Other kinds of fill leave the state as it was.
void AdvancedColorPicker::initFromFillStyle(const FillStyle& fill) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) {
    gradientMode_ = false;
    setColor(solid->color);
    gradient_ = defaultGradientFrom(solid->color);
  } else if (const auto* g = dynamic_cast<const GradientFill*>(&fill)) {
    gradientMode_ = true;
    gradient_ = *g;
    setColor(firstStopColor(*g));
  }
}

void AdvancedColorPicker::setOptions(Options options) {
  // Both pointers are copied before options_ is overwritten and the argument moved from, since the
  // comparison below needs the old and the new fill.
  const FillStylePtr old = options_.fill;
  const FillStylePtr next = options.fill;
  options_ = std::move(options);
  bool same = false;
  if (const auto* oldSolid = dynamic_cast<const SolidFill*>(old.get())) {
    const auto* nextSolid = dynamic_cast<const SolidFill*>(next.get());
    same = old == next || (nextSolid && nextSolid->color == oldSolid->color);
  } else {
    same = fillStylesEqual(old, next);
  }
  // The new fill is compared with the one passed in before, not with the picker's current state. A
  // differing fill reloads the colour and gradient but leaves editingStop_ and paletteExpanded_
  // alone; a null fill keeps the state. sync() runs in each case, because the callbacks may have
  // changed.
  if (!same && next) initFromFillStyle(*next);
  sync();
}

void AdvancedColorPicker::emitSolidColor() {
  if (options_.onChanged) options_.onChanged(std::make_shared<SolidFill>(currentColor()));
}

void AdvancedColorPicker::commitSolidColor() {
  const Color c = currentColor();
  container_.notifier(recentColorsProvider).add(c);
  if (options_.onChangeEnd) options_.onChangeEnd(std::make_shared<SolidFill>(c));
}

void AdvancedColorPicker::emitGradient() {
  if (options_.onChanged) options_.onChanged(std::make_shared<GradientFill>(gradient_));
}

void AdvancedColorPicker::commitGradient() {
  // One immutable-by-convention copy goes to both the recent fills and the owner. Being separate
  // from gradient_, it is not altered by later edits in the picker.
  const auto g = std::make_shared<GradientFill>(gradient_);
  container_.notifier(recentGradientsProvider).add(gradient_);
  container_.notifier(recentColorsProvider).addFill(g);
  if (options_.onChangeEnd) options_.onChangeEnd(g);
}

// A complete choice in one step: it updates the state and widgets, then reports both the change
// and its end. It does not consult view(), so colours meant for a gradient stop have to go through
// onTypedColor().
void AdvancedColorPicker::applySolidColorInput(const Color& c) {
  setColor(c);
  sync();
  if (options_.onChanged) options_.onChanged(std::make_shared<SolidFill>(c));
  commitSolidColor();
}

void AdvancedColorPicker::updateStopColor(const Color& c) {
  if (!editingStop_) return;
  const int i = *editingStop_;
  // gradient_ can be replaced while a stop is being edited, so the index is checked against the
  // current stops. An index that no longer fits is ignored without a report.
  if (i < 0 || i >= int(gradient_.stops.size())) return;
  std::vector<GradientStop> stops = gradient_.stops;
  stops[i] = stops[i].copyWith(c);
  gradient_ = gradient_.copyWith({.stops = std::move(stops)});
  emitGradient();
}

void AdvancedColorPicker::onColorGesture() {
  // Syncing first lets the other controls follow the one being dragged before the owner hears of
  // the change.
  sync();
  if (view() == View::stopColor)
    updateStopColor(currentColor());
  else
    emitSolidColor();
}

// Sends no onChanged, since the gesture's steps have already done so. Ending a stop edit commits
// the whole gradient, not the single colour.
void AdvancedColorPicker::onColorGestureEnd() {
  if (view() == View::stopColor)
    commitGradient();
  else
    commitSolidColor();
}

// A typed value has no drag to end it, so the change and the commit happen together in both views.
void AdvancedColorPicker::onTypedColor(const Color& c) {
  if (view() == View::stopColor) {
    setColor(c);
    sync();
    updateStopColor(c);
    commitGradient();
  } else {
    applySolidColorInput(c);
  }
}

void AdvancedColorPicker::chooseRecent(int index) {
  // The index refers to recentShown_, the filtered list that sync() fills in step with the cells,
  // and not to the provider's list.
  if (index < 0 || index >= int(recentShown_.size())) return;
  // Holds its own reference to the fill, because the sync() calls below clear recentShown_ while
  // the colour or gradient is still being read.
  const FillStylePtr fill = recentShown_[index];
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) {
    onTypedColor(solid->color);
  } else if (const auto* g = dynamic_cast<const GradientFill*>(fill.get())) {
    // A stop can take a colour but not a gradient, so a gradient is accepted just from the solid
    // view, where sync() offers it.
    if (view() != View::solid) return;
    gradientMode_ = true;
    gradient_ = *g;
    setColor(firstStopColor(*g));
    sync();
    emitGradient();
    commitGradient();
  }
}

void AdvancedColorPicker::selectTab(bool gradient) {
  if (editingStop_ || gradient == gradientMode_) return;
  gradientMode_ = gradient;
  if (gradient) {
    // Switching to the gradient tab builds a fresh gradient from the current colour, so whatever
    // gradient_ held before is replaced. A switch counts as a finished edit and is both reported
    // and committed.
    gradient_ = defaultGradientFrom(currentColor());
    sync();
    emitGradient();
    commitGradient();
  } else {
    sync();
    emitSolidColor();
    commitSolidColor();
  }
}

// Reports nothing: the stop's edits were already emitted and committed as they were made.
void AdvancedColorPicker::backToGradient() {
  editingStop_.reset();
  sync();
}

// The keys resolve just while their strip is visible on screen. The Gradient half takes the
// remainder of the integer division, so the two halves cover the strip without a gap.
std::optional<QRect> AdvancedColorPicker::rectForKey(const QString& key) const {
  auto inPicker = [this](QWidget* w, QRect r) { return QRect(w->mapTo(this, r.topLeft()), r.size()); };
  QWidget* tabs = tabs_->findChild<TapStrip*>();
  QWidget* back = back_->findChild<TapStrip*>();
  if (key == "tab-solid" && tabs_->isVisible()) return inPicker(tabs, QRect(0, 0, tabs->width() / 2, tabs->height()));
  if (key == "tab-gradient" && tabs_->isVisible())
    return inPicker(tabs, QRect(tabs->width() / 2, 0, tabs->width() - tabs->width() / 2, tabs->height()));
  if (key == "back-to-gradient" && back_->isVisible()) return inPicker(back, QRect(0, 0, 80, back->height()));
  return std::nullopt;
}

// Pushes the state into the widgets and rebuilds the swatch cells and callbacks. It has to follow
// each change of state, and does not itself call onChanged or onChangeEnd.
void AdvancedColorPicker::sync() {
  const View v = view();
  const Color colour = currentColor();
  tabs_->setVisible(v != View::stopColor);
  tabs_->findChild<TapStrip*>()->update();
  back_->setVisible(v == View::stopColor);
  colourBlock_->setVisible(v != View::gradient);
  editor_->setVisible(v == View::gradient);

  plane_->setHsv(hsv_);
  hue_->setHue(hsv_.hue);
  opacity_->setValues(hsv_.toColor(), alpha_);
  inputs_->setColor(colour);
  cmyk_->setVisible(v == View::solid);
  cmyk_->setColor(colour);

  // Recent fills, filtered for the view.
  recentShown_.clear();
  std::vector<ColorSwatchSection::Cell> cells;
  for (const FillStylePtr& f : container_.read(recentColorsProvider)) {
    if (!f) continue;
    const auto* solid = dynamic_cast<const SolidFill*>(f.get());
    // Gradients are kept for the solid view and dropped in the stop view. With three colours and
    // two gradients stored, the solid view shows five swatches and the stop view three.
    if (!solid && !(v == View::solid && dynamic_cast<const GradientFill*>(f.get()))) continue;
    recentShown_.push_back(f);
    // Colours are compared as packed ARGB values, so tiny differences from the HSV conversion do
    // not prevent a match. Pushing to both lists together keeps their indexes aligned.
    cells.push_back({f, solid && solid->color.toArgb() == colour.toArgb()});
  }
  recents_->setOptions({.header = localized("RECENT"),
                        .expanded = std::nullopt,
                        .gap = 4,
                        .rowGap = 0,
                        .cells = std::move(cells),
                        .onTap = [this](int i) { chooseRecent(i); },
                        .onToggle = {}});

  presetsGap_->setVisible(v == View::solid);
  presets_->setVisible(v == View::solid);
  std::vector<ColorSwatchSection::Cell> presetCells;
  for (std::uint32_t argb : colorPickerPresets())
    presetCells.push_back({std::make_shared<SolidFill>(Color::fromArgb(argb)), argb == colour.toArgb()});
  presets_->setOptions({.header = localized("PALETTE"),
                        .expanded = paletteExpanded_,
                        .gap = 3,
                        .rowGap = 3,
                        .cells = std::move(presetCells),
                        .onTap = [this](int i) { applySolidColorInput(Color::fromArgb(colorPickerPresets()[i])); },
                        .onToggle =
                            [this] {
                              paletteExpanded_ = !paletteExpanded_;
                              sync();
                            }});

  GradientEditor::Options eo{
      .gradient = gradient_,
      .onChanged =
          [this](const GradientFill& g) {
            // The edited gradient must be stored before sync(), which hands gradient_ back to the
            // editor and would otherwise restore the old one.
            gradient_ = g;
            sync();
            emitGradient();
          },
      .onChangeEnd = [this] { commitGradient(); },
      .onEditStopColor =
          [this](int i, const Color& c) {
            // Opens the stop view with the stop's colour loaded into the controls. Nothing is
            // reported until that colour is changed.
            editingStop_ = i;
            setColor(c);
            sync();
          },
      .onPickStopColor = {}};
  // Without a canvas pick, the editor's callback stays empty rather than becoming one that does
  // nothing.
  if (options_.onPickFromCanvas)
    eo.onPickStopColor = [this](int i) {
      if (options_.onPickFromCanvas) options_.onPickFromCanvas(i);
    };
  editor_->setOptions(std::move(eo));
  // The three views differ in height, so the picker is resized after the blocks have been shown or
  // hidden.
  adjustSize();
}

}  // namespace kestrune
