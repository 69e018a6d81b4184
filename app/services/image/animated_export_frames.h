#pragma once
// The frames of an animated export, decoded before the export paints: one picture per
// animated layer for the moment being exported, read by the layer tree painter by layer id.
// The table owns its pictures until it is disposed. UI thread only.
#include <optional>
#include <string>
#include <unordered_map>

#include "app/layers/render_context.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class AnimatedExportFrames {
 public:
  explicit AnimatedExportFrames(std::unordered_map<std::string, toolkit::Image> frames = {})
      : frames_(std::move(frames)) {}

  // The layer's frame; none once disposed or when the table has none for it.
  std::optional<toolkit::Image> frameOf(const std::string& layerId) const;
  // Lets go of every frame; later reads answer none.
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  std::unordered_map<std::string, toolkit::Image> frames_;
  bool disposed_ = false;
};

}  // namespace kestrune
