/*
 * Paints and wires the pieces of an asset browser: a search field with resolution buttons, a strip
 * of category chips, asset tiles, and a message with an optional action. The widgets decide
 * nothing themselves: clicks and edits go out through callbacks given at construction. The owner
 * then pushes the outcome back with setResolution or setState, or builds new chips, whose
 * selection is fixed. The small boxes share one click rule, press and release with the left button
 * inside the widget, and the tiles follow it too unless disabled.
 */
#include "app/ui/panels/polyhaven/poly_haven_widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_horizontal_scroll.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/kit_images.h"

namespace kestrune {

namespace {

constexpr char32_t kMagnifier = 0xE30C;  // Phosphor magnifying-glass

// A pressable painted box that reports a left click inside it.
class ClickBox : public QWidget {
 public:
  ClickBox(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Every press overwrites the flag, so pressing the right button while the left is held cancels
    // the tap.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Dragging off the box before letting go gives up the click.
    const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The state is settled before the callback runs, since the callback may rebuild the widgets
    // around this box.
    if (tap && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool pressed_ = false;
};

// A chip's face: a rounded fill, lit while selected and half-transparent otherwise, with its
// text centred in the primary or muted text colour.
void paintChip(QWidget& chip, const KestrunePalette& p, bool selected, qreal radius, int pointSize,
               const QString& text) {
  QPainter painter(&chip);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = toQColor(selected ? KestruneLightFx::litSurfaceOf(p, GlowLevel::selected) : p.surface);
  // Only the fill becomes translucent; the text is drawn with its own pen and stays opaque.
  if (!selected) fill.setAlphaF(0.5f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(chip.rect()), radius, radius);
  painter.setFont(uiFont(pointSize));
  painter.setPen(toQColor(selected ? p.textPrimary : p.textMuted));
  painter.drawText(chip.rect(), Qt::AlignCenter, text);
}

// A resolution button: 34 x 32, its label in 11 pt, lit while selected.
class ResolutionButton : public ClickBox {
 public:
  ResolutionButton(PolyHavenResolution value, std::function<void()> onTap, QWidget* parent)
      : ClickBox(std::move(onTap), parent), value_(value), watcher_([this] { update(); }) {
    setObjectName(QString::fromStdString("poly-haven-resolution-" + polyHavenResolutionText(value)));
    setFixedSize(34, 32);
    new KestruneTooltip(this, localized("Download at %@", {polyHavenResolutionText(value)}), std::nullopt,
                        TooltipPlacement::bottom);
  }
  PolyHavenResolution value() const { return value_; }
  void setSelected(bool selected) {
    // The row sets all its buttons on each change, so those that keep their state skip the
    // repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    paintChip(*this, watcher_.palette(), selected_, 8, 11, QString::fromStdString(polyHavenResolutionText(value_)));
  }

 private:
  PolyHavenResolution value_;
  bool selected_ = false;
  PaletteWatcher watcher_;
};

// One category chip: "<name>  <count>" in 10 pt, corner radius 6, lit while selected.
class CategoryChip : public ClickBox {
 public:
  CategoryChip(std::string text, bool selected, std::function<void()> onTap, QWidget* parent)
      : ClickBox(std::move(onTap), parent), text_(std::move(text)), selected_(selected), watcher_([this] { update(); }) {
    // The size must match the 10 pt used in paintEvent, or the measured width would not fit the
    // text drawn.
    const QFontMetricsF metrics(uiFont(10));
    // Rounded up, plus 10 px on either side of the centred text: an advance of 41.3 px gives 42 +
    // 20 = 62.
    setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(text_)))) + 20,
                 PolyHavenCategoryChips::kHeight);
  }
  bool selected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    paintChip(*this, watcher_.palette(), selected_, 6, 10, QString::fromStdString(text_));
  }

 private:
  std::string text_;
  bool selected_;
  PaletteWatcher watcher_;
};

}  // namespace

// ---- search row ----

PolyHavenSearchRow::PolyHavenSearchRow(std::string text, PolyHavenResolution resolution,
                                       std::function<void(std::string)> onQuery,
                                       std::function<void(PolyHavenResolution)> onResolution, std::string hint,
                                       QWidget* parent)
    : QWidget(parent), resolution_(resolution), watcher_([this] { update(); }) {
  setObjectName("poly-haven-search-row");
  setFixedHeight(kHeight);
  field_ = new QLineEdit(this);
  field_->setObjectName("poly-haven-search");
  field_->setFrame(false);
  field_->setFont(uiFont(12));
  field_->setPlaceholderText(QString::fromStdString(hint));
  // Set before the signal is connected, so the initial query is not reported back as an edit.
  field_->setText(QString::fromStdString(text));
  const KestrunePalette& p = watcher_.palette();
  QPalette pal = field_->palette();
  // With a transparent base the field lets the rounded box show through, which the row paints
  // beneath it.
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, toQColor(p.textPrimary));
  pal.setColor(QPalette::PlaceholderText, toQColor(p.textFaint));
  field_->setPalette(pal);
  field_->setAttribute(Qt::WA_TranslucentBackground);
  // The callback is captured by copy because the signal fires long after the constructor's
  // arguments are gone. The signal also reports text set by code, not only typing.
  QObject::connect(field_, &QLineEdit::textChanged, this, [onQuery](const QString& t) {
    if (onQuery) onQuery(t.toStdString());
  });
  // This order is also the order from left to right, and resizeEvent and paintEvent rely on it:
  // the front button is the leftmost.
  for (PolyHavenResolution r : {PolyHavenResolution::r1k, PolyHavenResolution::r2k, PolyHavenResolution::r4k}) {
    auto* button = new ResolutionButton(r, [onResolution, r] {
      if (onResolution) onResolution(r);
    }, this);
    button->setSelected(r == resolution_);
    buttons_.push_back(button);
  }
}

// Moves the highlight without calling onResolution, so the owner can answer a click with it and
// start no loop. A click alone lights nothing; the highlight changes only when this is called.
void PolyHavenSearchRow::setResolution(PolyHavenResolution resolution) {
  resolution_ = resolution;
  for (QWidget* b : buttons_) {
    // The cast holds because the constructor puts nothing but ResolutionButton objects into
    // buttons_.
    auto* button = static_cast<ResolutionButton*>(b);
    button->setSelected(button->value() == resolution);
  }
}

// Places the buttons from the right edge inwards and leaves the rest to the field. At a width of
// 436 they land at 402, 364 and 326, the box ends at 318, and the field starts at 30 with a width
// of 280.
void PolyHavenSearchRow::resizeEvent(QResizeEvent*) {
  int x = width();
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
    x -= (*it)->width();
    (*it)->move(x, 0);
    x -= 4;
  }
  const int boxRight = x - 4;
  // The 30 px on the left clear the magnifier, which is drawn from 8 to 24; a very narrow row
  // gives the field no width instead of a negative one.
  field_->setGeometry(30, 0, std::max(0, boxRight - 30 - 8), kHeight);
}

void PolyHavenSearchRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  // Has to equal boxRight in resizeEvent: with the front button at 326 both give 318, so the field
  // stays inside the box.
  const int boxRight = buttons_.empty() ? width() : buttons_.front()->x() - 8;
  // The half-pixel inset puts the 1 px border on whole pixels, which keeps it crisp.
  const QRectF box(0.5, 0.5, boxRight - 1, kHeight - 1);
  painter.setPen(QPen(toQColor(p.border), 1));
  painter.setBrush(toQColor(KestruneDesignTokens::inputBackgroundOf(p)));
  painter.drawRoundedRect(box, 8, 8);
  paintGlyph(painter, QRectF(8, 0, 16, kHeight), kPhosphorFontFamily, kMagnifier, 14, toQColor(p.textDim));
}

// ---- chips ----

std::string PolyHavenCategoryChips::chipText(const std::pair<std::string, int>& category) {
  return category.first + "  " + std::to_string(category.second);
}

PolyHavenCategoryChips::PolyHavenCategoryChips(std::vector<std::pair<std::string, int>> categories,
                                               std::optional<std::string> selected,
                                               std::function<void(std::string)> onTap, QWidget* parent)
    : QWidget(parent), categories_(std::move(categories)) {
  setObjectName("poly-haven-chips");
  setFixedHeight(kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The builder holds its own copies of selected and onTap, so it does not depend on when the
  // strip calls it. It reads categories_ through this, which is filled before the strip exists.
  strip_ = new KestruneHorizontalScroll(
      [this, selected, onTap](QWidget* stripParent, KestruneScrollController&) {
        auto* row = new QWidget(stripParent);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        for (const auto& category : categories_) {
          const std::string name = category.first;
          // An empty selection equals no name, so no chip is lit. A lit chip reports its name like
          // the others, and the owner decides that this means clearing the filter.
          auto* chip = new CategoryChip(chipText(category), selected == name, [onTap, name] {
            if (onTap) onTap(name);
          }, row);
          chip->setObjectName(QString::fromStdString("poly-haven-chip-" + name));
          h->addWidget(chip);
        }
        // Takes up the spare width, so that a few chips stay packed at the left.
        h->addStretch(1);
        return row;
      },
      nullptr, this);
  layout->addWidget(strip_);
}

// ---- asset tile ----

PolyHavenAssetTile::PolyHavenAssetTile(PolyHavenAsset asset, bool installing, bool disabled,
                                       std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      asset_(std::move(asset)),
      installing_(installing),
      disabled_(disabled),
      onTap_(std::move(onTap)),
      spinner_(this),
      watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString("poly-haven-asset-" + asset_.id));
  spinner_.setRunning(installing_);
  setCursor(disabled_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void PolyHavenAssetTile::setState(bool installing, bool disabled) {
  // An unchanged state returns here, which also keeps a press in progress alive.
  if (installing_ == installing && disabled_ == disabled) return;
  installing_ = installing;
  disabled_ = disabled;
  // A press begun in the old state must not complete as a tap in the new one.
  pressed_ = false;
  spinner_.setRunning(installing_);
  setCursor(disabled_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void PolyHavenAssetTile::paintEvent(QPaintEvent*) {
  // The thumbnail is requested at the first paint, so a tile that is never painted costs no
  // download. The flag is set before the request, since the arriving picture causes another paint
  // that must not request it again.
  if (!requested_ && !asset_.thumbnail.empty()) {
    requested_ = true;
    // Asks for twice the tile's width but at least 64: a tile 230 px wide asks for 460, one of 20
    // px for 64.
    new NetworkImageLoad(asset_.thumbnail, std::max(64, width() * 2), [this](QImage image) {
      picture_ = std::move(image);
      update();
    }, this);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  const KestrunePalette& p = watcher_.palette();
  const QFont nameFont = uiFont(10);
  const double nameH = std::ceil(QFontMetricsF(nameFont).height());
  // The name's line and a 4 px gap are reserved at the bottom; a tile too short for them gets an
  // empty thumbnail area, not a negative one.
  const QRectF thumb(0, 0, width(), std::max(0.0, height() - nameH - 4));
  QPainterPath clip;
  clip.addRoundedRect(thumb, 6, 6);
  // Saved so that the rounded clip can be undone before the name is drawn, which lies outside it.
  painter.save();
  painter.setClipPath(clip);
  painter.fillRect(thumb, toQColor(p.surface));
  if (!picture_.isNull()) {
    // The larger ratio fills the area and crops the overflow evenly. A 200 x 100 picture in a 136
    // x 80 area has ratios 0.68 and 0.8; with 0.8 the part shown is 170 x 100, starting at x = 15.
    const double scale = std::max(thumb.width() / picture_.width(), thumb.height() / picture_.height());
    const QSizeF shown(thumb.width() / scale, thumb.height() / scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(thumb, picture_,
                      QRectF((picture_.width() - shown.width()) / 2, (picture_.height() - shown.height()) / 2,
                             shown.width(), shown.height()));
  }
  if (installing_) {
    QColor cover = toQColor(p.base);
    cover.setAlphaF(0.6f);
    painter.fillRect(thumb, cover);
    // Shifting the centre by half of 16 centres the spinner's box on the thumbnail.
    spinner_.paint(painter, QRectF(thumb.center() - QPointF(8, 8), QSizeF(16, 16)), toQColor(p.textPrimary), 2);
  }
  painter.restore();
  painter.setFont(nameFont);
  painter.setPen(toQColor(p.textMuted));
  painter.drawText(QRectF(0, thumb.bottom() + 4, width(), nameH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(QString::fromStdString(asset_.name), Qt::ElideRight, width()));
}

void PolyHavenAssetTile::mousePressEvent(QMouseEvent* event) {
  // A disabled tile records no press, yet the event is still accepted, so it does not travel on to
  // the parent.
  pressed_ = !disabled_ && event->button() == Qt::LeftButton;
  event->accept();
}

void PolyHavenAssetTile::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressed_ && !disabled_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (tap && onTap_) onTap_();
}

// ---- message ----

PolyHavenMessage::PolyHavenMessage(std::string text, std::optional<std::string> actionLabel,
                                   std::function<void()> onAction, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
  setObjectName("poly-haven-message");
  const KestrunePalette p = currentPalette();
  auto* column = new QVBoxLayout(this);
  // This stretch and the equal one at the end centre the text and action vertically.
  column->addStretch(1);
  struct TextBox : QWidget {
    TextBox(std::string t, QColor c, QWidget* parent) : QWidget(parent), text(std::move(t)), colour(c) {
      // Measured in the same 12 pt font that paintEvent draws with; the 4 px are split above and
      // below by the centring.
      const QFontMetricsF m(uiFont(12));
      setFixedHeight(static_cast<int>(std::ceil(m.height())) + 4);
    }
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setFont(uiFont(12));
      painter.setPen(colour);
      painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(text));
    }
    std::string text;
    QColor colour;
  };
  auto* textBox = new TextBox(text_, toQColor(p.textMuted), this);
  textBox->setObjectName("poly-haven-message-text");
  column->addWidget(textBox);
  // Without a label no button is built, and onAction is then dropped even if one was given.
  if (actionLabel) {
    auto* action = new ClickBox(std::move(onAction), this);
    action->setObjectName("poly-haven-message-action");
    auto* actionLayout = new QVBoxLayout(action);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    auto* actionText = new TextBox(*actionLabel, toQColor(p.accent), action);
    // The label covers the whole box, so it lets the mouse through and the box itself receives
    // press and release.
    actionText->setAttribute(Qt::WA_TransparentForMouseEvents);
    actionLayout->addWidget(actionText);
    const QFontMetricsF m(uiFont(12));
    // The fixed width, text plus 4 px on each side, keeps the clickable area to the label instead
    // of the full row.
    action->setFixedWidth(static_cast<int>(std::ceil(m.horizontalAdvance(QString::fromStdString(*actionLabel)))) + 8);
    column->addWidget(action, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

}  // namespace kestrune
