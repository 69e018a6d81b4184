/*
 * Keeps decoded pictures in one process-wide map, keyed by asset. The first request for a key adds
 * an entry and starts a coroutine that loads and decodes on a worker; requests made before it ends
 * only queue their callback on that entry. The coroutine then marks the entry decoded, stores the
 * image, null on failure, and runs the queue. The map has no lock, so requests and clearing belong
 * on the UI thread.
 */
#include "app/ui/showcase/showcase_asset_picture.h"

#include <QPainter>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/core/log.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/worker.h"

namespace kestrune {

namespace {

const Log kLog("showcase");

struct AssetPictureEntry {
  bool decoded = false;
  QImage image;
  std::vector<std::function<void(QImage)>> waiting;
};

std::map<std::string, std::shared_ptr<AssetPictureEntry>>& assetPictures() {
  static std::map<std::string, std::shared_ptr<AssetPictureEntry>> cache;
  return cache;
}

struct DecodedAssetPicture {
  QImage image;
  std::string failure;
};

// Holds its own share of the entry, so clearing the map during a decode leaves the waiting
// callbacks intact.
QCoro::Task<void> decodeAssetPicture(std::string key, std::shared_ptr<AssetPictureEntry> entry) {
  QCoro::Task<DecodedAssetPicture> decoding =
      toolkit::runOnWorker("showcase picture", [bundle = rootAssetBundle(), key] {
        DecodedAssetPicture out;
        try {
          const std::string bytes = bundle->loadString(key);
          out.image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
        } catch (const std::exception& e) {
          out.failure = e.what();
        }
        return out;
      });
  DecodedAssetPicture decoded = co_await std::move(decoding);
  if (!decoded.failure.empty()) {
    kLog.warning("[showcase] picture " + key + ": " + decoded.failure + " - the placeholder is shown");
  }
  // Set before the callbacks run: a receiver asking for the same key then takes the immediate
  // branch instead of joining a queue already emptied.
  entry->decoded = true;
  entry->image = std::move(decoded.image);
  // A receiver may ask for pictures again; it finds this one decoded.
  std::vector<std::function<void(QImage)>> waiting = std::move(entry->waiting);
  entry->waiting.clear();
  for (auto& receive : waiting) receive(entry->image);
}

}  // namespace

void showcaseAssetPicture(const std::string& key, std::function<void(QImage)> receive) {
  auto& cache = assetPictures();
  std::shared_ptr<AssetPictureEntry>& entry = cache[key];
  if (entry && entry->decoded) {
    receive(entry->image);
    return;
  }
  if (entry) {
    entry->waiting.push_back(std::move(receive));
    return;
  }
  entry = std::make_shared<AssetPictureEntry>();
  entry->waiting.push_back(std::move(receive));
  toolkit::detach(decodeAssetPicture(key, entry), "showcase picture");
}

void paintImageCovering(QPainter& painter, const QRectF& box, const QImage& image) {
  if (image.isNull() || box.isEmpty()) return;
  // The larger ratio fills the box on both axes. A 400x400 image in a 100x50 box gives max(0.25,
  // 0.125) = 0.25, so 400x200 image pixels are shown, starting at y = 100.
  const double scale = std::max(box.width() / image.width(), box.height() / image.height());
  const QSizeF shown(box.width() / scale, box.height() / scale);
  const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                      shown.height());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, image, source);
  painter.restore();
}

void clearShowcaseAssetPictures() { assetPictures().clear(); }

}  // namespace kestrune
