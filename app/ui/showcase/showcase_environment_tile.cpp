/*
 * Paints a clickable tile by hand: a rounded picture on the left, two lines of text and an icon or
 * spinner on the right. The setters ignore equal values; the others store the new one and repaint,
 * and a new thumbnail goes through loadPicture, which clears the old image and lets a later
 * callback deliver the next. The preparing flag steers the cursor, the spinner, the painting and
 * the mouse handling together. A click needs a press that arms pressed_ and a release inside the
 * tile.
 */
#include "app/ui/showcase/showcase_environment_tile.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

#include "app/core/localization.h"
#include "app/ui/showcase/showcase_asset_picture.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kit_images.h"

namespace kestrune {

namespace {

// Moves each channel from a (t = 0) to b (t = 1) in a straight line; the result is opaque whatever
// the inputs' alpha.
QColor blend(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}

}  // namespace

ShowcaseEnvironmentTile::ShowcaseEnvironmentTile(std::string name, std::uint32_t keyColor,
                                                 std::optional<std::string> thumbnailUrl, bool preparing,
                                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      keyColor_(keyColor),
      thumbnailUrl_(std::move(thumbnailUrl)),
      preparing_(preparing),
      onTap_(std::move(onTap)),
      spinner_(this),
      watcher_([this] { update(); }) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 44 + 2 * 8 = 60, the height at which pictureRect leaves exactly kPadding above and below the
  // picture.
  setFixedHeight(sizeHint().height());
  spinner_.setRunning(preparing_);
  updateCursor();
  loadPicture();
}

// The alpha bits are forced on, so a key colour given without alpha still paints opaque. The last
// stop keeps 45% of each channel: 200 becomes 90.
std::array<QColor, 3> ShowcaseEnvironmentTile::gradientOf(std::uint32_t keyColor, const QColor& blue) {
  const QColor key = QColor::fromRgba(keyColor | 0xFF000000u);
  return {blend(key, blue, 0.55), key, blend(key, QColor(0, 0, 0), 0.55)};
}

void ShowcaseEnvironmentTile::setName(std::string name) {
  if (name_ == name) return;
  name_ = std::move(name);
  update();
}

void ShowcaseEnvironmentTile::setKeyColor(std::uint32_t keyColor) {
  if (keyColor_ == keyColor) return;
  keyColor_ = keyColor;
  update();
}

void ShowcaseEnvironmentTile::setThumbnailUrl(std::optional<std::string> url) {
  if (thumbnailUrl_ == url) return;
  thumbnailUrl_ = std::move(url);
  // No update() here, as loadPicture requests the repaint itself.
  loadPicture();
}

void ShowcaseEnvironmentTile::setPreparing(bool preparing) {
  if (preparing_ == preparing) return;
  preparing_ = preparing;
  // Forgets a press made before the change. Otherwise preparing could start and end while the
  // button is down, and the release would still count as a click.
  pressed_ = false;
  spinner_.setRunning(preparing_);
  updateCursor();
  update();
}

std::string ShowcaseEnvironmentTile::statusText() const {
  return localized(preparing_ ? "Preparing..." : "Browse the library");
}

void ShowcaseEnvironmentTile::updateCursor() { setCursor(preparing_ ? Qt::ArrowCursor : Qt::PointingHandCursor); }

void ShowcaseEnvironmentTile::loadPicture() {
  // Cancels the earlier load so that its picture does not arrive under the new address. The image
  // is cleared at once, so the gradient shows until the new one is there, or for good when there
  // is no address.
  if (load_) load_->cancel();
  picture_ = QImage();
  update();
  if (!thumbnailUrl_ || thumbnailUrl_->empty()) return;
  // A picture that fails to load leaves the gradient.
  load_ = new NetworkImageLoad(*thumbnailUrl_, kPictureWidth * 2, [this](QImage image) {
    picture_ = std::move(image);
    update();
  }, this);
}

QRectF ShowcaseEnvironmentTile::pictureRect() const {
  return QRectF(kPadding, (height() - kPictureHeight) / 2.0, kPictureWidth, kPictureHeight);
}

QSize ShowcaseEnvironmentTile::sizeHint() const { return QSize(260, kPictureHeight + 2 * kPadding); }

void ShowcaseEnvironmentTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  // Half a pixel inwards, so the 1 px border falls on whole pixels and is not cut off at the
  // widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(toQColor(p.border), 1));
  painter.setBrush(toQColor(KestruneDesignTokens::inputBackgroundOf(p)));
  painter.drawRoundedRect(box, 10, 10);

  const QRectF pic = pictureRect();
  QPainterPath clip;
  clip.addRoundedRect(pic, 8, 8);
  // The clip must end with the picture; without the matching restore the icon and the text would
  // be clipped away.
  painter.save();
  painter.setClipPath(clip);
  if (!picture_.isNull()) {
    paintImageCovering(painter, pic, picture_);
  } else {
    const auto stops = gradientOf(keyColor_, toQColor(p.blue));
    QLinearGradient gradient(pic.topLeft(), pic.bottomLeft());
    gradient.setColorAt(0, stops[0]);
    gradient.setColorAt(0.5, stops[1]);
    gradient.setColorAt(1, stops[2]);
    painter.fillRect(pic, gradient);
  }
  painter.restore();

  const double iconBox = 16;
  const QRectF icon(width() - kPadding - iconBox, (height() - iconBox) / 2.0, iconBox, iconBox);
  if (preparing_) {
    spinner_.paint(painter, QRectF(icon.center() - QPointF(7, 7), QSizeF(14, 14)), toQColor(p.textMuted), 1.6);
  } else {
    paintGlyph(painter, icon, kKestruneFontFamily, glyphs::kKestruneFontScene, 15, toQColor(p.textMuted));
  }

  const double textLeft = pic.right() + 10;
  // At a width of 260 the text starts at 94 and the icon at 236, which leaves 236 - 8 - 94 = 134.
  // A very narrow tile would give a negative width, hence the floor of 0.
  const double textWidth = std::max(0.0, icon.left() - 8 - textLeft);
  const QFont nameFont = uiFont(12.5, 600);
  const QFont statusFont = uiFont(11);
  const double nameH = QFontMetricsF(nameFont).height();
  const double statusH = QFontMetricsF(statusFont).height();
  // Centres both lines and the 2 px gap between them as one block.
  const double top = (height() - nameH - 2 - statusH) / 2.0;
  painter.setFont(nameFont);
  painter.setPen(toQColor(p.textPrimary));
  painter.drawText(QRectF(textLeft, top, textWidth, nameH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(QString::fromStdString(name_), Qt::ElideRight, textWidth));
  painter.setFont(statusFont);
  painter.setPen(toQColor(preparing_ ? p.textMuted : p.accent));
  painter.drawText(QRectF(textLeft, top + nameH + 2, textWidth, statusH), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(statusText()));
}

void ShowcaseEnvironmentTile::mousePressEvent(QMouseEvent* event) {
  pressed_ = !preparing_ && event->button() == Qt::LeftButton;
  event->accept();
}

void ShowcaseEnvironmentTile::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the tile drops the click, so a press can be taken back by dragging away.
  const bool tap = pressed_ && !preparing_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  // Called last, with pressed_ already cleared, so a handler that runs its own event loop finds no
  // half-finished click.
  if (tap && onTap_) onTap_();
}

}  // namespace kestrune
