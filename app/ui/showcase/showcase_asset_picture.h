#pragma once
// The pictures the showcase ships among the application's assets (template previews, look
// thumbnails), decoded once per process on a worker, and the way the inspector's tiles draw
// them.
#include <QImage>
#include <QRectF>

#include <functional>
#include <string>

class QPainter;

namespace kestrune {

// Hands `receive` the decoded picture of an asset key: at once when it is decoded already,
// else on the UI thread once a worker has decoded it (a key asked for again meanwhile joins
// that decode). A missing or undecodable asset gives a null image, remembered as such.
void showcaseAssetPicture(const std::string& key, std::function<void(QImage)> receive);

// Draws `image` so that it covers `box` (scaled to fill, centred, the overflow cut off).
void paintImageCovering(QPainter& painter, const QRectF& box, const QImage& image);

// Forgets every decoded picture (tests that swap the asset bundle). A decode under way still
// hands its picture to those waiting for it.
void clearShowcaseAssetPictures();

}  // namespace kestrune
