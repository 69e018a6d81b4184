/*
 * Answers a layer's decoded frame from the table, and none once dispose() has set its flag and
 * emptied the map.
 */
#include "app/services/image/animated_export_frames.h"

namespace kestrune {

std::optional<toolkit::Image> AnimatedExportFrames::frameOf(const std::string& layerId) const {
  if (disposed_) return std::nullopt;
  const auto it = frames_.find(layerId);
  if (it == frames_.end()) return std::nullopt;
  return it->second;
}

void AnimatedExportFrames::dispose() {
  disposed_ = true;
  frames_.clear();
}

}  // namespace kestrune
