#pragma once
// Render state of material instances that this Filament cannot hold: transparency
// mode per instance, depth functions other than "greater or equal" and "always",
// and the whole stencil state. It is stored here so that it reads back as written.
#include <cstdint>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace corvane::rendering {

struct StencilFaceState {
  int32_t compareFunction = 6;  // always
  int32_t stencilFail = 0;      // keep
  int32_t depthFail = 0;
  int32_t depthStencilPass = 0;
  uint8_t referenceValue = 0;
  uint8_t readMask = 0xff;
  uint8_t writeMask = 0xff;
};

struct MaterialInstanceState {
  int32_t transparencyMode = 0;
  int32_t depthFunction = 1;  // greater or equal: Filament's reversed-depth test
  bool stencilWrite = false;
  StencilFaceState front;
  StencilFaceState back;
};

CORVANE_API MaterialInstanceState materialInstanceState(const TMaterialInstance* instance);
template <class Fn>
void updateMaterialInstanceState(const TMaterialInstance* instance, Fn&& fn);
CORVANE_API void setMaterialInstanceState(const TMaterialInstance* instance,
                                          const MaterialInstanceState& state);
// A destroyed instance's state is dropped, so a later instance at the address starts clean.
CORVANE_API void forgetMaterialInstanceState(const TMaterialInstance* instance);

template <class Fn>
void updateMaterialInstanceState(const TMaterialInstance* instance, Fn&& fn) {
  MaterialInstanceState state = materialInstanceState(instance);
  fn(state);
  setMaterialInstanceState(instance, state);
}

}  // namespace corvane::rendering
