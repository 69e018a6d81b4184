#pragma once
// The preview raster of the app-icon studio with what it was made from: the raster, the key of
// the document state it shows and its pixel size. All absent at creation; forgotten when the
// documents go. UI thread only.
#include <optional>
#include <string>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class AppIconPreviewRaster {
 public:
  static AppIconPreviewRaster& instance();

  void set(toolkit::Image raster, std::string sourceKey, toolkit::Size size);

  const std::optional<toolkit::Image>& raster() const { return raster_; }
  const std::optional<std::string>& sourceKey() const { return sourceKey_; }
  const std::optional<toolkit::Size>& size() const { return size_; }

  // Forgets all three values.
  void clear();

 private:
  AppIconPreviewRaster() = default;

  std::optional<toolkit::Image> raster_;
  std::optional<std::string> sourceKey_;
  std::optional<toolkit::Size> size_;
};

}  // namespace kestrune
