#pragma once
// The pictures the showcase ships among the application's assets (template previews, look
// thumbnails), decoded once per process, and the way the inspector's tiles draw them.
#include <QImage>
#include <QRectF>

#include <string>

class QPainter;

namespace kestrune {

// The decoded picture of an asset key; a null image when the asset is missing or cannot be
// decoded (remembered as such).
QImage showcaseAssetPicture(const std::string& key);

// Draws `image` so that it covers `box` (scaled to fill, centred, the overflow cut off).
void paintImageCovering(QPainter& painter, const QRectF& box, const QImage& image);

// Forgets every decoded picture (tests that swap the asset bundle).
void clearShowcaseAssetPictures();

}  // namespace kestrune
