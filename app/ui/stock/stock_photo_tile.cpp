/*
 * Paints one stock photo as a rounded tile and turns a click into either opening a credit link or
 * picking the photo. The constructor starts the thumbnail load; its callback stores the result,
 * stops the spinner and repaints, and paintEvent() chooses between picture, spinner and
 * broken-image glyph from that state. creditLayout() measures the credit afresh for both painting
 * and hit testing, so the links stay where they are drawn when the tile is resized. A click needs
 * a left press and a left release on the tile, joined by down_.
 */
#include "app/ui/stock/stock_photo_tile.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/core/localization.h"
#include "app/services/platform/shell_service.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kit_images.h"

namespace kestrune {
namespace {

constexpr double kRadius = 8;
// Thumbnails are decoded at twice the largest tile width.
constexpr int kThumbnailWidth = 300;
constexpr char32_t kBrokenImage = 0xE7A8;  // image-broken

// Measuring and painting both take their fonts from here; with different fonts the link areas
// would drift off the drawn words.
QFont creditFont(int weight, bool underline = false) {
  QFont font = uiFont(10, weight);
  font.setUnderline(underline);
  return font;
}

void openWebAddress(const std::string& url) {
  // Addresses come from the stock backend: only web pages are handed to the system.
  if (url.empty() || !isWebAddress(url)) return;
  ShellService::openUrl(url);
}

}  // namespace

StockPhotoTile::StockPhotoTile(StockPhoto photo, std::function<void(const StockPhoto&)> onPick, QWidget* parent)
    : QWidget(parent), photo_(std::move(photo)), onPick_(std::move(onPick)), spinner_(this), watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString("stock-photo-" + photo_.id));
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  // Without an address no load starts, so the tile counts as neither loading nor failed and shows
  // the plain surface.
  if (!photo_.thumbUrl.empty()) {
    load_ = new NetworkImageLoad(photo_.thumbUrl, kThumbnailWidth, [this](QImage image) {
      // Tested before the move on the next line, which leaves image without its picture.
      failed_ = image.isNull();
      thumbnail_ = std::move(image);
      spinner_.setRunning(false);
      update();
    }, this);
    spinner_.setRunning(true);
  }
}

StockPhotoTile::~StockPhotoTile() = default;

bool StockPhotoTile::thumbnailLoading() const { return load_ && load_->loading(); }

// Measures the four runs at full size, then shrinks them by one factor if they are too wide. On a
// 141 px tile the room is 129 px, so a 172 px credit gets scale 0.75. The author and provider
// areas include that scale because mouse positions come in tile coordinates.
StockPhotoTile::CreditLayout StockPhotoTile::creditLayout() const {
  CreditLayout layout;
  if (!hasCredit()) return layout;
  const QFontMetricsF plain(creditFont(500));
  const QFontMetricsF bold(creditFont(700, true));
  const QString by = QString::fromStdString(localized("Photo by "));
  const QString on = QString::fromStdString(localized(" on "));
  const QString name = QString::fromStdString(photo_.authorName);
  const QString label = QString::fromStdString(stockProviderLabel(photo_.provider));
  const double lineHeight = std::max(plain.height(), bold.height());
  const double stripHeight = 10 + lineHeight + 5;
  layout.strip = QRectF(0, height() - stripHeight, width(), stripHeight);
  const double wBy = plain.horizontalAdvance(by), wName = bold.horizontalAdvance(name);
  const double wOn = plain.horizontalAdvance(on), wLabel = bold.horizontalAdvance(label);
  const double total = wBy + wName + wOn + wLabel;
  // Leaves 6 px on each side; the minimum of 1 keeps the scale positive on a tile 12 px wide or
  // less.
  const double room = std::max(1.0, width() - 12.0);
  layout.scale = total > room ? room / total : 1.0;
  layout.origin = QPointF(6, layout.strip.top() + 10);
  const double s = layout.scale;
  const double top = layout.origin.y();
  layout.author = QRectF(6 + wBy * s, top, wName * s, lineHeight * s);
  layout.provider = QRectF(6 + (wBy + wName + wOn) * s, top, wLabel * s, lineHeight * s);
  return layout;
}

QRectF StockPhotoTile::authorRect() const { return creditLayout().author; }
QRectF StockPhotoTile::providerRect() const { return creditLayout().provider; }

void StockPhotoTile::paintCredit(QPainter& painter) const {
  const CreditLayout layout = creditLayout();
  QLinearGradient shade(layout.strip.bottomLeft(), layout.strip.topLeft());
  shade.setColorAt(0, QColor(0, 0, 0, int(std::lround(0.78 * 255))));
  shade.setColorAt(1, QColor(0, 0, 0, 0));
  painter.fillRect(layout.strip, shade);
  painter.save();
  // Translating before scaling keeps the origin in tile pixels; the other way round the offset
  // would shrink with the text.
  painter.translate(layout.origin);
  painter.scale(layout.scale, layout.scale);
  painter.setPen(Qt::white);
  const QFontMetricsF plain(creditFont(500));
  const QFontMetricsF bold(creditFont(700, true));
  const double ascent = std::max(plain.ascent(), bold.ascent());
  double x = 0;
  // Draws one run and moves x past it. The texts, fonts and order of the calls below must match
  // the sums in creditLayout().
  auto run = [&](const QString& text, const QFont& font) {
    painter.setFont(font);
    painter.drawText(QPointF(x, ascent), text);
    x += QFontMetricsF(font).horizontalAdvance(text);
  };
  run(QString::fromStdString(localized("Photo by ")), creditFont(500));
  run(QString::fromStdString(photo_.authorName), creditFont(700, true));
  run(QString::fromStdString(localized(" on ")), creditFont(500));
  run(QString::fromStdString(stockProviderLabel(photo_.provider)), creditFont(700, true));
  painter.restore();
}

void StockPhotoTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto& palette = watcher_.palette();
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, kRadius, kRadius);
  painter.save();
  painter.setClipPath(clip);
  painter.fillRect(box, toQColor(palette.surface));
  if (!thumbnail_.isNull()) {
    // Whole, centred, scaled down to fit but never enlarged.
    const QSizeF own = thumbnail_.deviceIndependentSize();
    // A 300 x 200 picture on a 141 px square tile gets min(1, 0.47, 0.705) = 0.47 and shows at 141
    // x 94.
    const double scale = std::min({1.0, box.width() / own.width(), box.height() / own.height()});
    const QSizeF shown = own * scale;
    const QRectF target(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    painter.drawImage(target, thumbnail_);
  } else if (thumbnailLoading()) {
    spinner_.paint(painter, QRectF(box.center() - QPointF(8, 8), QSizeF(16, 16)), toQColor(palette.textMuted), 2);
  } else if (failed_) {
    paintGlyph(painter, QRectF(box.center() - QPointF(10, 10), QSizeF(20, 20)), kPhosphorFontFamily, kBrokenImage, 20,
               toQColor(palette.textDim));
  }
  if (hasCredit()) paintCredit(painter);
  painter.restore();
  if (hovered_) {
    QPainterPath ring;
    // The 2 px pen is centred on its path, so the path sits 1 px inside for the ring's outer edge
    // to meet the tile's edge. It is drawn after restore() so the clip does not cut it.
    ring.addRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    painter.setPen(QPen(toQColor(KestruneColors::accent()), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
  }
}

void StockPhotoTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void StockPhotoTile::leaveEvent(QEvent*) {
  hovered_ = false;
  down_ = false;
  update();
}

void StockPhotoTile::mousePressEvent(QMouseEvent* event) {
  down_ = event->button() == Qt::LeftButton;
  if (!hovered_) {
    hovered_ = true;
    update();
  }
}

void StockPhotoTile::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held, moves also arrive from outside the tile, and those must not light it
  // up.
  if (!hovered_ && rect().contains(event->position().toPoint())) {
    hovered_ = true;
    update();
  }
}

void StockPhotoTile::mouseReleaseEvent(QMouseEvent* event) {
  const bool was = down_;
  down_ = false;
  if (!was || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (hasCredit()) {
    const CreditLayout layout = creditLayout();
    // A hit on a link ends the click even when the address is not opened, so it does not fall
    // through to picking the photo.
    if (layout.author.contains(event->position())) {
      openWebAddress(photo_.authorUrl);
      return;
    }
    if (layout.provider.contains(event->position())) {
      openWebAddress(photo_.providerUrl);
      return;
    }
  }
  if (onPick_) onPick_(photo_);
}

}  // namespace kestrune
