#include "app/ui/showcase/showcase_asset_picture.h"

#include <QPainter>

#include <algorithm>
#include <map>

#include "app/core/asset_bundle.h"
#include "app/core/log.h"

namespace kestrune {

namespace {

const Log kLog("showcase");

std::map<std::string, QImage>& pictures() {
  static std::map<std::string, QImage> cache;
  return cache;
}

}  // namespace

QImage showcaseAssetPicture(const std::string& key) {
  auto& cache = pictures();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  QImage image;
  try {
    const std::string bytes = rootAssetBundle()->loadString(key);
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  } catch (const std::exception& e) {
    kLog.warning("[showcase] picture " + key + ": " + e.what() + " - the placeholder is shown");
  }
  cache.emplace(key, image);
  return image;
}

void paintImageCovering(QPainter& painter, const QRectF& box, const QImage& image) {
  if (image.isNull() || box.isEmpty()) return;
  const double scale = std::max(box.width() / image.width(), box.height() / image.height());
  const QSizeF shown(box.width() / scale, box.height() / scale);
  const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                      shown.height());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, image, source);
  painter.restore();
}

void clearShowcaseAssetPictures() { pictures().clear(); }

}  // namespace kestrune
