#pragma once
// The displacement program of mockups ("shaders/mockup_displace.frag"): one load for the
// process, a failure final (every later preload completes at once and displaced layers paint
// undisplaced). Listeners are told when the program arrives. UI thread only.
#include <QCoroTask>

#include <optional>

#include "app/core/geometry.h"
#include "app/imaging/shader_wrappers.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class MockupDisplaceShader : public ShaderWrapper {
 public:
  static MockupDisplaceShader& instance();

  // Completes at once when the program is loaded or a load failed before; else loads it, and a
  // failure of this load goes on to the caller.
  QCoro::Task<void> preload();

  // A new image of the source's size: the source displaced by `map` laid over `mapRect` (source
  // pixels) with `strength` (source pixels). None when the program is not loaded, the source
  // has no pixels or the rect is empty.
  std::optional<toolkit::Image> render(const toolkit::Image& source, const toolkit::Image& map, const Rect& mapRect,
                                       double strength) const;

 private:
  MockupDisplaceShader();
};

}  // namespace kestrune
