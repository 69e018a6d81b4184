#pragma once
// What image layers draw from the image services, reached through hooks that those services
// install at start-up (tests install fakes). Every hook is a plain lookup that answers at once:
// painting never decodes or waits. A hook that is not installed answers none.
#include <functional>
#include <optional>
#include <string>

#include "toolkit/canvas/image.h"

namespace kestrune {

struct ToneCurves;

// The decoded (sRGB) picture of a layer id in the image-layer cache: an image layer's source, an
// animated layer's poster. None while it is not decoded yet or failed to decode.
using DecodedLayerImageHook = std::function<std::optional<toolkit::Image>(const std::string& layerId)>;
void setDecodedLayerImageHook(DecodedLayerImageHook hook);
std::optional<toolkit::Image> decodedLayerImage(const std::string& layerId);

// The live preview shown while a layer's image is being replaced, or none.
using LiveImageReplaceHook = std::function<std::optional<toolkit::Image>(const std::string& layerId)>;
void setLiveImageReplaceHook(LiveImageReplaceHook hook);
std::optional<toolkit::Image> liveImageReplacePreview(const std::string& layerId);

// The grading textures of an adjustment set, from the LUT and tone-curve texture caches.
struct AdjustmentTextureHooks {
  // The decoded LUT image of a LUT id held now, or none.
  std::function<std::optional<toolkit::Image>(const std::string& lutId)> lut{};
  // Starts loading a LUT id unless it is cached or loading; returns at once.
  std::function<void(const std::string& lutId)> requestLutLoad{};
  // Asks for the tone-curve strip of these curves under a key (the layer id); returns at once.
  std::function<void(const std::string& key, const ToneCurves& curves)> requestToneCurves{};
  // The tone-curve strip held for a key now (possibly built from earlier curves), or none.
  std::function<std::optional<toolkit::Image>(const std::string& key)> toneCurveTexture{};
};
void setAdjustmentTextureHooks(AdjustmentTextureHooks hooks);
std::optional<toolkit::Image> adjustmentLutTexture(const std::string& lutId);
void requestAdjustmentLutLoad(const std::string& lutId);
void requestToneCurveTexture(const std::string& key, const ToneCurves& curves);
std::optional<toolkit::Image> toneCurveTexture(const std::string& key);

}  // namespace kestrune
