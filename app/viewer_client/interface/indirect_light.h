#pragma once
// An image-based light: irradiance harmonics and a reflection cube texture it owns.
#include <QCoroTask>

#include <array>

#include "app/viewer_client/bindings/engine_handles.h"
#include "app/viewer_client/bindings/native_handle.h"

namespace kestrune::viewer {

class IndirectLight : public NativeHandle {
 public:
  virtual TIndirectLight* handle() const = 0;
  const void* getNativeHandle() const override { return handle(); }
  // A 3x3 rotation, column-major.
  virtual void rotate(const std::array<double, 9>& rotation) = 0;
  // The light, then (after a flush) its reflection texture.
  virtual QCoro::Task<void> destroy() = 0;
};

}  // namespace kestrune::viewer
