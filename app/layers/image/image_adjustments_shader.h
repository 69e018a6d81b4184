#pragma once
// The adjustment kernel ("shaders/image_adjustments.frag") of the process: it is loaded once
// with the 256 x 256 grain noise and the 256 x 1 identity tone strip it reads, and buildShader
// fills one kernel instance with the uniforms and samplers of an adjustment set.
//
// States: not started -> ready, or failed (remembered; never retried). Until the program is
// ready buildShader gives none and every caller draws the colour matrix instead. Use on the UI
// thread.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/image/image_adjustments.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {

class ImageAdjustmentsShader {
 public:
  static constexpr const char* kAssetName = "shaders/image_adjustments.frag";
  static constexpr int kNoiseSide = 256;
  static constexpr unsigned kNoiseSeed = 42;

  static ImageAdjustmentsShader& instance();

  // Starts the one load of the process (at the first call) and returns a task that ends with
  // it; a failed load rethrows its error to every awaiting caller.
  QCoro::Task<void> preload();

  bool isLoaded() const { return program_.has_value(); }
  bool loadFailed() const { return loadFailed_; }
  // The error of a failed load ("" otherwise).
  const std::string& loadError() const { return loadError_; }
  const toolkit::Image& noiseImage() const { return noiseImage_; }
  const toolkit::Image& identityLut() const { return identityLut_; }

  // A new kernel instance for drawing `image` graded by `adjustments` over (0, 0) to `size`, or
  // none while the program is not loaded. A null `curveLut` or `lut` means none; the samplers
  // then fall back (LUT: noise, then the source; tone strip: identity strip, noise, source).
  // `lutIntensity` is the set's when the caller holds the LUT image, else 0; `lutSize` 64.
  std::shared_ptr<toolkit::FragmentShader> buildShader(const ImageAdjustments& adjustments,
                                                       const toolkit::Image& curveLut, toolkit::Size size,
                                                       const toolkit::Image& image, const toolkit::Image& lut,
                                                       double lutIntensity, double lutSize = 64) const;

  // Called where a set that needs the kernel is drawn through the colour matrix instead: logs
  // once per process that the kernel is unavailable (and why), so a wrong grade is traceable.
  void noteMatrixStandIn();

  // 256 x 256 grey noise, one byte per pixel from a generator seeded with 42, as RGBA.
  static std::vector<std::uint8_t> noiseTextureBytes();

  // Tests: back to "not started"; the next load takes the program from `loader` when given
  // (a loader that throws makes the load fail), else from the kernel registry.
  void resetForTesting(std::function<toolkit::FragmentProgram()> loader = {});

 private:
  ImageAdjustmentsShader() = default;
  QCoro::Task<bool> load();
  static toolkit::Image decodeLut(const std::vector<std::uint8_t>& rgba);

  std::optional<toolkit::FragmentProgram> program_;
  toolkit::Image noiseImage_;
  toolkit::Image identityLut_;
  bool loadFailed_ = false;
  std::string loadError_;
  toolkit::SharedFuture<bool> loadFuture_;
  bool standInLogged_ = false;
  std::function<toolkit::FragmentProgram()> loader_;
};

// Registers the kernel with the toolkit's fragment programs (idempotent); the load calls it,
// so the kernel is there wherever the wrapper is linked.
void registerImageAdjustmentsKernel();

}  // namespace kestrune
