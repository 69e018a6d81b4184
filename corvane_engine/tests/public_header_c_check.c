/* Compiled as C: the public header must stand on its own in a C translation unit. The
 * test compares the record layouts seen here with those the C++ side sees. */
#include "corvane_engine/corvane_engine.h"

#include <stddef.h>

#include "public_header_c_check.h"

size_t corvaneRecordLayoutsFromC(size_t* out, size_t capacity) {
  const size_t values[] = {
      sizeof(double3),
      sizeof(double4x4),
      sizeof(Aabb3),
      sizeof(TShadowOptions),
      offsetof(TShadowOptions, transform),
      sizeof(TViewport),
      sizeof(TSoftShadowOptions),
      sizeof(TVsmShadowOptions),
      sizeof(TAmbientOcclusionOptions),
      offsetof(TAmbientOcclusionOptions, ssctEnabled),
      sizeof(TFogOptions),
      offsetof(TFogOptions, color),
      sizeof(TMeshData),
      sizeof(TMovementIntent),
      offsetof(TMovementIntent, actionCount),
  };
  const size_t count = sizeof(values) / sizeof(values[0]);
  for (size_t i = 0; i < count && i < capacity; ++i) out[i] = values[i];
  return count;
}

/* Function pointers of a few exports, taken in C. */
const void* corvaneExportFromC(int which) {
  switch (which) {
    case 0: return (const void*)&Skybox_setColor;
    case 1: return (const void*)&View_setVignetteRenderThread;
    case 2: return (const void*)&TSWAP_CHAIN_CONFIG_READABLE;
    default: return NULL;
  }
}
