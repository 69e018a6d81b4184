/*
 * Lays out one clickable tile per built-in look in a three-column grid and paints each as a
 * thumbnail with its name below. The row creates the tiles once and owns the applied id, which it
 * passes down as a flag; a click travels back up through the tile's callback to the owner's pick
 * action. Picking doesn't move the mark by itself: the owner has to call setAppliedId. Sizing and
 * placement share the same width and height helpers, so the reported height matches where the
 * tiles end.
 */
#include "app/ui/showcase/showcase_look_row.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

#include "app/core/localization.h"
#include "app/ui/showcase/showcase_asset_picture.h"
#include "app/ui/widgets/kestrune_fonts.h"

namespace kestrune {

namespace {

constexpr char32_t kLightGlyph = 0xE2DC;  // Phosphor lightbulb
constexpr double kRadius = 8;

int nameHeight() { return static_cast<int>(std::ceil(QFontMetricsF(uiFont(ShowcaseLookRow::kNameSize)).height())); }

// Two gaps separate three columns, so a width of 268 gives (268 - 16) / 3 = 84. Widths below the
// gaps are held at 0.
double tileWidthFor(int width) {
  return std::max(0.0, (width - (ShowcaseLookRow::kPerRow - 1) * ShowcaseLookRow::kGap) /
                           double(ShowcaseLookRow::kPerRow));
}

// The factor 0.75 must match thumbnailRect, or the name would no longer fit under the picture.
double tileHeightFor(double tileWidth) { return tileWidth * 0.75 + ShowcaseLookRow::kNameGap + nameHeight(); }

}  // namespace

std::string ShowcaseLookRow::thumbnailAsset(const std::string& id) {
  return "assets/appicon_showcase/looks/" + id + ".jpg";
}

std::string ShowcaseLookRow::tileKey(const std::string& id) { return "showcase-look-" + id; }

ShowcaseLookRow::ShowcaseLookRow(std::optional<std::string> appliedId, Pick onPick, QWidget* parent)
    : QWidget(parent), appliedId_(std::move(appliedId)), onPick_(std::move(onPick)) {
  setObjectName("showcase-look-row");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  for (const ShowcaseLook& look : showcaseLooks()) {
    // The look is captured by value, so each click hands over its own tile's look.
    auto* tile = new ShowcaseLookTile(look, [this, look] {
      if (onPick_) onPick_(look);
    }, this);
    tile->setApplied(appliedId_ == look.id);
    tiles_.push_back(tile);
  }
  place();
}

// An empty id clears the mark on every tile, since it equals no look's id.
void ShowcaseLookRow::setAppliedId(std::optional<std::string> id) {
  if (appliedId_ == id) return;
  appliedId_ = std::move(id);
  for (ShowcaseLookTile* tile : tiles_) tile->setApplied(appliedId_ == tile->look().id);
}

int ShowcaseLookRow::heightForWidth(int width) const {
  // Rounds up to whole rows: 7 tiles give (7 + 2) / 3 = 3.
  const int rows = (static_cast<int>(tiles_.size()) + kPerRow - 1) / kPerRow;
  if (rows == 0) return 0;
  return static_cast<int>(std::ceil(rows * tileHeightFor(tileWidthFor(width)) + (rows - 1) * kGap));
}

QSize ShowcaseLookRow::sizeHint() const {
  const int w = width() > 0 ? width() : 268;
  return QSize(w, heightForWidth(w));
}

void ShowcaseLookRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
  // Asks for a new layout only when the height is wrong for this width, so a settled row doesn't
  // keep requesting one.
  if (height() != heightForWidth(width())) updateGeometry();
}

void ShowcaseLookRow::place() {
  const double w = tileWidthFor(width() > 0 ? width() : 268);
  const double h = tileHeightFor(w);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int col = static_cast<int>(i) % kPerRow;
    const int row = static_cast<int>(i) / kPerRow;
    const double x = col * (w + kGap);
    const double y = row * (h + kGap);
    // Both edges are rounded from exact positions, so errors don't add up: at 300 wide the columns
    // span 0-95, 103-197 and 205-300. The - 1 is there because QRect's corner constructor includes
    // the bottom right pixel.
    tiles_[i]->setGeometry(QRect(QPoint(int(std::round(x)), int(std::round(y))),
                                 QPoint(int(std::round(x + w)) - 1, int(std::round(y + h)) - 1)));
  }
}

// ---- tile ----

ShowcaseLookTile::ShowcaseLookTile(ShowcaseLook look, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString(ShowcaseLookRow::tileKey(look_.id)));
  setCursor(Qt::PointingHandCursor);
  setToolTip(QString::fromStdString(localized(look_.name)));
  // The picture may arrive after the tile is gone, which the guarded pointer detects.
  showcaseAssetPicture(ShowcaseLookRow::thumbnailAsset(look_.id), [self = QPointer(this)](QImage picture) {
    if (!self) return;
    self->picture_ = std::move(picture);
    self->update();
  });
}

void ShowcaseLookTile::setApplied(bool applied) {
  if (applied_ == applied) return;
  applied_ = applied;
  update();
}

QRectF ShowcaseLookTile::thumbnailRect() const { return QRectF(0, 0, width(), width() * 0.75); }

void ShowcaseLookTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  const QRectF thumb = thumbnailRect();
  QPainterPath clip;
  clip.addRoundedRect(thumb, kRadius, kRadius);
  // The rounded clip is for the picture only; without the restore it would also cut off the name
  // below.
  painter.save();
  painter.setClipPath(clip);
  painter.fillRect(thumb, toQColor(p.border));
  if (!picture_.isNull()) {
    paintImageCovering(painter, thumb, picture_);
  } else {
    paintGlyph(painter, thumb, kPhosphorFontFamily, kLightGlyph, 20, toQColor(p.textDim));
  }
  painter.restore();
  const double border = applied_ ? 2 : 1;
  painter.setPen(QPen(toQColor(applied_ ? p.accent : p.borderStrong), border));
  painter.setBrush(Qt::NoBrush);
  // A pen straddles its path, so insetting by half its width keeps the stroke inside the
  // thumbnail: a width of 2 insets by 1 and leaves a radius of 7.
  painter.drawRoundedRect(thumb.adjusted(border / 2, border / 2, -border / 2, -border / 2), kRadius - border / 2,
                          kRadius - border / 2);
  // The name under the thumbnail, one line.
  const QFont font = uiFont(ShowcaseLookRow::kNameSize);
  painter.setFont(font);
  painter.setPen(toQColor(applied_ ? p.textPrimary : p.textMuted));
  const QRectF nameBox(0, thumb.bottom() + ShowcaseLookRow::kNameGap, width(), height() - thumb.bottom() - ShowcaseLookRow::kNameGap);
  const QString name = QFontMetricsF(font).elidedText(QString::fromStdString(localized(look_.name)), Qt::ElideRight, width());
  painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop, name);
}

void ShowcaseLookTile::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void ShowcaseLookTile::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs press and release of the left button, with the release inside the tile, so
  // dragging off cancels it.
  const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  // The callback comes last, after the tile's own state is reset.
  if (tap && onTap_) onTap_();
}

}  // namespace kestrune
