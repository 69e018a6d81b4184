/*
 * Holds the one shared preview raster with its source key and size; set and clear change all three
 * together, so they are present or absent as a group.
 */
#include "app/services/image/appicon_preview_raster.h"

namespace kestrune {

AppIconPreviewRaster& AppIconPreviewRaster::instance() {
  static AppIconPreviewRaster raster;
  return raster;
}

void AppIconPreviewRaster::set(toolkit::Image raster, std::string sourceKey, toolkit::Size size) {
  raster_ = std::move(raster);
  sourceKey_ = std::move(sourceKey);
  size_ = size;
}

void AppIconPreviewRaster::clear() {
  raster_.reset();
  sourceKey_.reset();
  size_.reset();
}

}  // namespace kestrune
