#pragma once
// Values of view options that this Filament build has no place for. They are
// kept per view so that every getter answers what its setter stored.
#include <cstdint>
#include <mutex>
#include <vector>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace corvane::rendering {

struct PickRequest {
  uint32_t requestId = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  PickCallback callback = nullptr;
};

struct GtaoOptions {
  uint8_t sampleSliceCount = 4;
  uint8_t sampleStepsPerSlice = 3;
  float thicknessHeuristic = 0.004f;
  bool useVisibilityBitmasks = false;
  float constantThickness = 0.5f;
  bool linearThickness = false;
};

struct TemporalAntiAliasingExtras {
  float lodBias = -1.0f;
  float sharpness = 0.0f;
  float upscaling = 1.0f;
  bool filterHistory = true;
  bool filterInput = true;
  bool useYCoCg = false;
  bool hdr = true;
  bool preventFlickering = false;
  bool historyReprojection = true;
  float varianceGamma = 1.0f;
};

struct ViewState {
  TCamera* camera = nullptr;  // Filament cannot say whether a camera was set
  int32_t shadowType = 0;
  TSoftShadowOptions softShadow{1.0f, 1.0f};
  TVsmShadowOptions vsm{0, false, 1, false, 0.5f, 0.15f};
  bool stencilBufferEnabled = false;
  bool transparentPickingEnabled = false;
  bool msaaEnabled = false;
  uint8_t msaaSampleCount = 4;
  bool msaaCustomResolve = false;
  TemporalAntiAliasingExtras taa;
  bool bentNormals = false;
  float bilateralThreshold = 0.05f;
  int32_t ambientOcclusionType = 0;  // 0 SAO
  GtaoOptions gtao;
  int32_t bloomQuality = 0;          // LOW
  float fogCutOffDistance = 1.0e30f;  // "no cut-off"
  TTexture* fogSkyColor = nullptr;
  std::vector<PickRequest> pendingPicks;
};

// Creates (or resets) the state of a new view.
CORVANE_API void createViewState(const TView* view);
CORVANE_API void destroyViewState(const TView* view);

// Runs `fn(ViewState&)` under the table's lock; a view the library did not create
// gets a state on first use.
template <class Fn>
auto withViewState(const TView* view, Fn&& fn);

std::mutex& viewStateLock();
ViewState& viewStateUnlocked(const TView* view);

template <class Fn>
auto withViewState(const TView* view, Fn&& fn) {
  std::lock_guard lock(viewStateLock());
  return fn(viewStateUnlocked(view));
}

}  // namespace corvane::rendering
