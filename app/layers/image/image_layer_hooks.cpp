/*
 * Keeps the installed hooks in function-local statics and forwards each call to whichever hook is
 * set at that moment. A setter replaces the previous hook, so installing an empty one turns its
 * service off. While a hook is empty, lookups answer none and requests do nothing, which lets
 * painting run before the services are installed.
 */
#include "app/layers/image/image_layer_hooks.h"

#include <utility>

namespace kestrune {

namespace {

// Built empty on first use, so a setter may run at any point of start-up without depending on the
// initialization order of other globals.
DecodedLayerImageHook& decodedHook() {
  static DecodedLayerImageHook hook;
  return hook;
}

LiveImageReplaceHook& liveReplaceHook() {
  static LiveImageReplaceHook hook;
  return hook;
}

AdjustmentTextureHooks& textureHooks() {
  static AdjustmentTextureHooks hooks;
  return hooks;
}

}  // namespace

void setDecodedLayerImageHook(DecodedLayerImageHook hook) { decodedHook() = std::move(hook); }

std::optional<toolkit::Image> decodedLayerImage(const std::string& layerId) {
  const DecodedLayerImageHook& hook = decodedHook();
  return hook ? hook(layerId) : std::nullopt;
}

void setLiveImageReplaceHook(LiveImageReplaceHook hook) { liveReplaceHook() = std::move(hook); }

std::optional<toolkit::Image> liveImageReplacePreview(const std::string& layerId) {
  const LiveImageReplaceHook& hook = liveReplaceHook();
  return hook ? hook(layerId) : std::nullopt;
}

void setAdjustmentTextureHooks(AdjustmentTextureHooks hooks) { textureHooks() = std::move(hooks); }

std::optional<toolkit::Image> adjustmentLutTexture(const std::string& lutId) {
  // Tested on its own, since a set may be installed with just some of its four functions.
  const auto& lookup = textureHooks().lut;
  return lookup ? lookup(lutId) : std::nullopt;
}

void requestAdjustmentLutLoad(const std::string& lutId) {
  if (const auto& request = textureHooks().requestLutLoad) request(lutId);
}

void requestToneCurveTexture(const std::string& key, const ToneCurves& curves) {
  if (const auto& request = textureHooks().requestToneCurves) request(key, curves);
}

std::optional<toolkit::Image> toneCurveTexture(const std::string& key) {
  const auto& lookup = textureHooks().toneCurveTexture;
  return lookup ? lookup(key) : std::nullopt;
}

}  // namespace kestrune
