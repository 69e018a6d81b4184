/*
 * Draws a column of gradient swatches and rebuilds it whenever something it depends on changes.
 * Recent gradients, library entries, palette colours, the edited gradient and the fold state all
 * lead to rebuild(), which replaces every child widget and then has layoutFor() position them. The
 * same layoutFor() measures for heightForWidth(), so measured and real heights follow one
 * calculation. Section titles and the hint are not widgets: layoutFor() records them in texts_ and
 * paintEvent() draws them. Clicks only report outwards through the option callbacks; the highlight
 * and the fold change when the owner calls setGradient() or setShowPresets().
 */
#include "app/ui/widgets/gradient_preset_palette.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numbers>

#include "app/core/localization.h"
#include "app/state/recent_gradients_state.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

namespace {

constexpr int kGradientPresetPaletteSwatch = 20;
constexpr int kSpacing = 3;

// Stops are given as 0xRRGGBB without alpha; OR-ing in 0xFF000000 makes them opaque, so 0x0077B6
// becomes 0xFF0077B6. Centre and radius get fixed values, which count when gradients are compared
// with equals().
GradientFill preset(std::vector<std::pair<std::uint32_t, double>> stops, double angle = std::numbers::pi / 2) {
  std::vector<GradientStop> list;
  for (const auto& [rgb, position] : stops) list.push_back(GradientStop{Color::fromArgb(0xFF000000u | rgb), position});
  return GradientFill(GradientType::linear, std::move(list), angle, FillPoint{0.5, 0.5}, 0.5);
}

QFont titleFont() {
  QFont f = uiFont(9, 600);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  return f;
}

// Rounds up, because rounding a fractional font height down could cut off the text's last pixel
// row.
int textHeight(const QFont& font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height())); }

// A clickable area that calls back on a release inside it.
class TapArea : public QWidget {
 public:
  // The callback is taken by the constructor, but paint is assigned afterwards, since the paint
  // lambdas capture the finished widget's pointer to read its size.
  TapArea(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void(QPainter&)> paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!paint) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
  }
  // Accepts every button, so that no press travels on to the parent, but only the left one arms
  // the tap.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) down_ = true;
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() != Qt::LeftButton || !down_) return;
    // Disarmed before the position test, so a release outside the area also ends the press and a
    // later stray release cannot tap.
    down_ = false;
    if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool down_ = false;
};

// Places 20 px swatches in rows of `width`, 3 px apart; returns the height used.
int wrap(const std::vector<GradientSwatch*>& swatches, int top, int width, bool place) {
  if (swatches.empty()) return 0;
  // n swatches need 23n - 3 px because the last has no gap after it; adding the 3 back to the
  // width corrects for that. A width of 240 gives 243 / 23 = 10 per row. At least one is kept per
  // row, which also avoids dividing by zero on very narrow widths.
  const int perRow = std::max(1, (width + kSpacing) / (kGradientPresetPaletteSwatch + kSpacing));
  // Division rounded up: 12 swatches at 10 per row give (12 + 9) / 10 = 2 rows, and a height of 2
  // * 20 + 3 = 43.
  const int rows = (static_cast<int>(swatches.size()) + perRow - 1) / perRow;
  if (place) {
    for (std::size_t i = 0; i < swatches.size(); ++i) {
      const int col = static_cast<int>(i) % perRow, row = static_cast<int>(i) / perRow;
      swatches[i]->setGeometry(col * (kGradientPresetPaletteSwatch + kSpacing), top + row * (kGradientPresetPaletteSwatch + kSpacing), kGradientPresetPaletteSwatch, kGradientPresetPaletteSwatch);
    }
  }
  return rows * kGradientPresetPaletteSwatch + (rows - 1) * kSpacing;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order matters beyond display: rebuild() puts the index into each preset swatch's object
// name.
const std::vector<GradientFill>& gradientPresets() {
  static const std::vector<GradientFill> presets = {
      preset({{0xFF6B6B, 0}, {0xFFA07A, 0.5}, {0xFFD700, 1}}),
      preset({{0x0077B6, 0}, {0x00B4D8, 0.5}, {0x90E0EF, 1}}),
      preset({{0xFF00FF, 0}, {0x00FFFF, 1}}, std::numbers::pi / 4),
      preset({{0x2D6A4F, 0}, {0x52B788, 0.5}, {0x95D5B2, 1}}),
      preset({{0xE2CFEA, 0}, {0xA06CD5, 0.5}, {0x6247AA, 1}}),
      preset({{0xD00000, 0}, {0xE85D04, 0.5}, {0xFAA307, 1}}),
      preset({{0x0D1B2A, 0}, {0x1B263B, 0.5}, {0x415A77, 1}}),
      preset({{0xFFAFCC, 0}, {0xFFC8DD, 0.5}, {0xBDE0FE, 1}}),
      preset({{0x7400B8, 0}, {0x5390D9, 0.33}, {0x56CFE1, 0.66}, {0x80FFDB, 1}}),
      preset({{0xFFB4A2, 0}, {0xE5989B, 0.5}, {0xB5838D, 1}}),
      preset({{0xF8F9FA, 0}, {0x6C757D, 0.5}, {0x212529, 1}}),
      preset({{0xFF0000, 0}, {0xFF8800, 0.2}, {0xFFFF00, 0.4}, {0x00FF00, 0.6}, {0x0000FF, 0.8}, {0x8800FF, 1}}),
  };
  return presets;
}

// ---- GradientSwatch ----

GradientSwatch::GradientSwatch(GradientFill gradient, bool selected, std::function<void()> onTap,
                               std::function<void()> onLongPress, std::optional<std::string> tooltip, QWidget* parent)
    : QWidget(parent),
      gradient_(std::move(gradient)),
      selected_(selected),
      onTap_(std::move(onTap)),
      onLongPress_(std::move(onLongPress)),
      watcher_([this] { update(); }) {
  setFixedSize(kGradientPresetPaletteSwatch, kGradientPresetPaletteSwatch);
  setCursor(Qt::PointingHandCursor);
  if (tooltip) tooltip_ = new KestruneTooltip(this, *tooltip, std::nullopt, TooltipPlacement::bottom);
}

void GradientSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ramp(QPointF(0, 0), QPointF(width(), 0));
  // Clamped because QGradient ignores a stop outside 0 to 1, which would drop its colour from the
  // ramp.
  for (const GradientStop& s : gradient_.stops) ramp.setColorAt(std::clamp(s.position, 0.0, 1.0), toQColor(s.color));
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(box, ramp);
  const double border = selected_ ? 1.5 : 1.0;
  const QColor colour = selected_ ? toQColor(KestruneColors::accent()) : toQColor(watcher_.palette().border);
  QPainterPath ring;
  // A pen is centred on its path, so the ring moves in by half its thickness to keep the whole
  // stroke inside the widget. For a selected swatch that is 0.75 px, with the corner radius
  // reduced from 8 to 7.25 to stay parallel to the filled box.
  const double inset = border / 2;
  ring.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8 - inset, 8 - inset);
  painter.setPen(QPen(colour, border));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(ring);
}

void GradientSwatch::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  pressed_ = true;
  longPressed_ = false;
  down_ = event->position();
  if (onLongPress_) {
    // Started only if there is a long-press action; without one, a press held for any length still
    // counts as a click.
    longPress_.start(kLongPress, [this] {
      if (!pressed_) return;
      // Set before the callback runs, so the release that follows is already known not to be a
      // click.
      longPressed_ = true;
      if (onLongPress_) onLongPress_();
    });
  }
}

// Moving beyond the slop cancels only the timer. The press stays active, so a release still inside
// the swatch selects it, but returning to the start does not revive the long press.
void GradientSwatch::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  event->accept();
  if (QLineF(down_, event->position()).length() > kLongPressSlop) longPress_.cancel();
}

// Ends the press and stops the timer before any callback, so a quick click cannot turn into a long
// press afterwards.
void GradientSwatch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  event->accept();
  pressed_ = false;
  longPress_.cancel();
  if (longPressed_) return;
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// ---- GradientPresetPalette ----

GradientPresetPalette::GradientPresetPalette(Options options, QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), options_(std::move(options)), container_(container), watcher_([this] { rebuild(); }) {
  // Each listener stores the new list before rebuilding, because rebuild() reads only the recent_
  // and library_ copies.
  recentSubscription_ = container_.listen(recentGradientsProvider, [this](const std::vector<GradientFill>& list) {
    recent_ = list;
    rebuild();
  });
  librarySubscription_ =
      container_.listen(gradientLibraryProvider, [this](const std::vector<GradientLibraryEntry>& list) {
        library_ = list;
        rebuild();
      });
  // Reads the present state of both lists, so the first build shows entries that existed before
  // this widget did.
  recent_ = container_.read(recentGradientsProvider);
  library_ = container_.read(gradientLibraryProvider);
  rebuild();
}

// Swatches receive their selected flag at construction, so moving the highlight takes a rebuild.
// An equal gradient returns early and leaves the existing children in place.
void GradientPresetPalette::setGradient(const GradientFill& gradient) {
  if (gradient.equals(options_.gradient)) return;
  options_.gradient = gradient;
  rebuild();
}

void GradientPresetPalette::setShowPresets(bool show) {
  if (show == options_.showPresets) return;
  options_.showPresets = show;
  rebuild();
}

void GradientPresetPalette::rebuild() {
  // A rebuild may come from inside a child's own event (a click that selects, a long press
  // that removes): the old children go once that event is over.
  const auto retire = [](QWidget* w) {
    if (!w) return;
    w->hide();
    // The replacements reuse the same object names while the old widgets still await deletion;
    // clearing the name keeps a lookup by name from finding a retired one.
    w->setObjectName(QString());
    w->deleteLater();
  };
  for (auto* list : {&recentSwatches_, &savedSwatches_, &presetSwatches_}) {
    for (GradientSwatch* s : *list) retire(s);
    list->clear();
  }
  retire(addButton_);
  retire(presetsHeader_);
  // Each closure holds its own copy of the gradient. A reference into recent_ or library_ would
  // dangle once a listener assigns a new list, which can happen while onSelect is still running.
  const auto select = [this](const GradientFill& g) {
    return [this, g] {
      if (options_.onSelect) options_.onSelect(g);
    };
  };
  for (std::size_t i = 0; i < recent_.size(); ++i) {
    auto* s = new GradientSwatch(recent_[i], recent_[i].equals(options_.gradient), select(recent_[i]), {},
                                 std::nullopt, this);
    s->setObjectName(QString("gradient-swatch-recent-%1").arg(i));
    recentSwatches_.push_back(s);
  }
  for (const GradientLibraryEntry& entry : library_) {
    const std::string tooltip =
        fillPlaceholders(LocalizationService::stringFor("%@ - long-press to remove"), {LocalizedArg(entry.name)});
    // Removal goes by a copied id, not by index or reference, so it still means the same entry
    // after library_ has been replaced.
    const std::string id = entry.id;
    auto* s = new GradientSwatch(
        entry.gradient, entry.gradient.equals(options_.gradient), select(entry.gradient),
        [this, id] { container_.notifier(gradientLibraryProvider).remove(id); }, tooltip, this);
    s->setObjectName(QString::fromStdString("gradient-swatch-saved-" + id));
    savedSwatches_.push_back(s);
  }
  const KestrunePalette& p = watcher_.palette();
  // Reads options_.gradient at the moment of the tap, so it saves the gradient being edited then.
  auto* add = new TapArea([this] { container_.notifier(gradientLibraryProvider).add(options_.gradient); }, this);
  add->setObjectName("gradient-save-button");
  add->setFixedSize(13 + 4, 13 + 2);
  add->paint = [add, muted = toQColor(p.textMuted)](QPainter& painter) {
    paintGlyph(painter, QRectF(add->rect()), kPhosphorFontFamily, glyphs::kPhosphorPlus, 13, muted);
  };
  new KestruneTooltip(add, localized("Save this gradient"), std::nullopt, TooltipPlacement::bottom);
  addButton_ = add;
  // A tap only notifies the owner; the arrow and the grid stay as they are until setShowPresets()
  // triggers a rebuild. The paint lambda below copies the fold state, colour and title, so those
  // too are renewed only by rebuilding.
  auto* header = new TapArea(
      [this] {
        if (options_.onTogglePresets) options_.onTogglePresets();
      },
      this);
  header->setObjectName("gradient-presets-header");
  header->paint = [header, open = options_.showPresets, muted = toQColor(p.textMuted),
                   title = QString::fromStdString(localized("PRESETS"))](QPainter& painter) {
    painter.setFont(titleFont());
    painter.setPen(muted);
    painter.drawText(QRectF(header->rect()), Qt::AlignLeft | Qt::AlignVCenter, title);
    paintGlyph(painter, QRectF(header->width() - 14, (header->height() - 14) / 2.0, 14, 14), kPhosphorFontFamily,
               open ? glyphs::kPhosphorArrowUp : glyphs::kPhosphorArrowDown, 14, muted);
  };
  presetsHeader_ = header;
  // When folded, the preset swatches are not created at all, and the empty list makes layoutFor()
  // leave out the grid's height.
  if (options_.showPresets) {
    const auto& presets = gradientPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
      auto* s = new GradientSwatch(presets[i], presets[i].equals(options_.gradient), select(presets[i]), {},
                                   std::nullopt, this);
      s->setObjectName(QString("gradient-swatch-preset-%1").arg(i));
      presetSwatches_.push_back(s);
    }
  }
  // Falls back to the 240 px of sizeHint() while the widget has no width yet; resizeEvent() lays
  // out again later.
  height_ = layoutFor(width() > 0 ? width() : 240, true);
  for (auto* list : {&recentSwatches_, &savedSwatches_, &presetSwatches_}) {
    // Qt keeps a child hidden if it is added to an already visible parent, so each needs an
    // explicit show(). Doing it after the layout avoids showing it at the wrong place.
    for (GradientSwatch* s : *list) s->show();
  }
  addButton_->show();
  presetsHeader_->show();
  setMinimumHeight(height_);
  updateGeometry();
  update();
}

// Walks down the sections with y as the running top edge. For example, with a title height of 12,
// a hint height of 13, no recent or saved gradients and a width of 240: SAVED takes 15 + 6, the
// hint 13 + 8, the presets header 14, then 6 and two rows of 43, giving 105.
int GradientPresetPalette::layoutFor(int width, bool place) {
  const QFont title = titleFont();
  const int titleHeight = textHeight(title);
  std::vector<Text> texts;
  int y = 0;
  // Without recent gradients this section takes no space, so SAVED moves up to y = 0.
  if (!recentSwatches_.empty()) {
    texts.push_back({"gradient-title-recent", QString::fromStdString(localized("RECENT")), QRect(0, y, width, titleHeight)});
    y += titleHeight + 6;
    y += wrap(recentSwatches_, y, width, place) + 8;
  }
  const int headerHeight = std::max(titleHeight, 15);
  texts.push_back({"gradient-title-saved", QString::fromStdString(localized("SAVED")), QRect(0, y, width, headerHeight)});
  // Right-aligned and centred vertically in the title row, which is at least 15 px high to hold
  // the button.
  if (place && addButton_) addButton_->move(width - addButton_->width(), y + (headerHeight - addButton_->height()) / 2);
  y += headerHeight + 6;
  if (savedSwatches_.empty()) {
    const int hintHeight = textHeight(uiFont(10));
    texts.push_back({"gradient-saved-hint", QString::fromStdString(localized("Tap + to keep this gradient")),
                     QRect(0, y, width, hintHeight), true});
    y += hintHeight + 8;
  } else {
    y += wrap(savedSwatches_, y, width, place) + 8;
  }
  const int presetsHeight = std::max(titleHeight, 14);
  if (place && presetsHeader_) presetsHeader_->setGeometry(0, y, width, presetsHeight);
  y += presetsHeight;
  if (!presetSwatches_.empty()) {
    y += 6;
    y += wrap(presetSwatches_, y, width, place);
  }
  // A measuring pass must not touch texts_, or the titles would be painted for a width the widget
  // does not have.
  if (place) texts_ = std::move(texts);
  return y;
}

// The cast is needed because layoutFor() is shared with placement; with place false it moves no
// child and writes no member.
int GradientPresetPalette::heightForWidth(int width) const {
  return const_cast<GradientPresetPalette*>(this)->layoutFor(width, false);
}

// A new width can change the number of rows, so the minimum height follows: at 100 px only 4
// swatches fit in a row, and 12 presets need 3 rows or 66 px. The children are moved, not
// recreated.
void GradientPresetPalette::resizeEvent(QResizeEvent*) {
  height_ = layoutFor(width(), true);
  setMinimumHeight(height_);
}

void GradientPresetPalette::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const KestrunePalette& p = watcher_.palette();
  for (const Text& t : texts_) {
    // Must use the same fonts that layoutFor() measured, as the rectangles are only as high as
    // those fonts need.
    painter.setFont(t.hint ? uiFont(10) : titleFont());
    painter.setPen(toQColor(t.hint ? p.textDim : p.textMuted));
    painter.drawText(t.rect, Qt::AlignLeft | Qt::AlignVCenter, t.text);
  }
}

std::optional<QRect> GradientPresetPalette::rectForKey(const QString& key) const {
  for (const Text& t : texts_) {
    if (t.key == key) return t.rect;
  }
  // The presets title is painted by the header widget and so is missing from texts_; its geometry
  // is in the palette's coordinates, like the other rectangles.
  if (key == "gradient-title-presets" && presetsHeader_) return presetsHeader_->geometry();
  return std::nullopt;
}

}  // namespace kestrune
