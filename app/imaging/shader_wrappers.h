#pragma once
// The fragment programs the effects and filters draw with, each behind a process-wide wrapper
// that loads its asset once and builds ready-to-draw shader instances with the uniforms and
// samplers in the order its program reads them.
//
// Two load rules:
//  - load once: a loaded program or a remembered failure completes `preload` at once (a
//    failure without error); otherwise the asset is loaded, and a failure is kept for the
//    life of the process and reported to that call only;
//  - shared load: the first call starts the load and every later call awaits that same
//    operation, still running, succeeded or failed; a failed load is never retried.
// `buildShader` answers none while the program is not loaded; the caller owns what it gets.
// Wrappers that notify tell their listeners when the program arrives. UI thread only.
#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/color/gradient_ramp.h"
#include "app/layers/base/layer_blending.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/fragment_program.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

enum class ShaderLoadRule { loadOnce, sharedLoad };

class ShaderWrapper {
 public:
  // Loads the program from its asset name; throws on failure. The default reads the kernel
  // registry of the toolkit.
  using ProgramLoader = std::function<toolkit::FragmentProgram(const std::string& assetName)>;

  ShaderWrapper(const ShaderWrapper&) = delete;
  ShaderWrapper& operator=(const ShaderWrapper&) = delete;
  virtual ~ShaderWrapper() = default;

  QCoro::Task<void> preload();

  bool isLoaded() const { return program_.has_value(); }
  bool loadFailed() const { return failed_; }
  // The loader's error of a failed load ("" otherwise).
  const std::string& loadError() const { return loadError_; }
  const std::string& name() const { return name_; }
  const std::string& assetName() const { return assetName_; }
  ShaderLoadRule loadRule() const { return rule_; }

  // Told when the program arrives (wrappers that notify only).
  toolkit::ChangeNotifier& loaded() { return loaded_; }

  // Tests: back to "not loaded"; the next load takes its program from `loader` when given.
  void resetForTesting(ProgramLoader loader = {});

 protected:
  ShaderWrapper(std::string name, std::string assetName, ShaderLoadRule rule, bool notifies,
                std::function<void()> registerKernel);

  // A fresh instance of the loaded program, or none while it is not loaded.
  std::shared_ptr<toolkit::FragmentShader> newShader() const;

 private:
  QCoro::Task<void> loadOnce();
  QCoro::Task<bool> sharedLoad();
  // Loads and stores the program; on failure remembers it, logs and rethrows.
  void load();

  std::string name_;
  std::string assetName_;
  ShaderLoadRule rule_;
  bool notifies_;
  std::function<void()> registerKernel_;
  ProgramLoader loader_;
  std::optional<toolkit::FragmentProgram> program_;
  bool failed_ = false;
  std::string loadError_;
  toolkit::SharedFuture<bool> shared_;
  toolkit::ChangeNotifier loaded_;
};

// "shaders/high_pass.frag": the detail of an image above its blurred copy, around mid grey.
// The caller blurs the source with a Gaussian of sigma = radius (scaled to the image) and
// draws the shader over the whole image.
class HighPassShader : public ShaderWrapper {
 public:
  static HighPassShader& instance();
  // Floats: width, height. Samplers: 0 the source, 1 its blurred copy (both nearest).
  std::shared_ptr<toolkit::FragmentShader> buildShader(const toolkit::Image& blurred, toolkit::Size size,
                                                       const toolkit::Image& source) const;

 private:
  HighPassShader();
};

// "shaders/unsharp_mask.frag": the source sharpened against its blurred copy.
class UnsharpMaskShader : public ShaderWrapper {
 public:
  static UnsharpMaskShader& instance();
  // Floats: width, height, amount (percentage / 100), threshold (levels / 255), knee.
  // Samplers: 0 the source, 1 the blurred copy (both nearest).
  std::shared_ptr<toolkit::FragmentShader> buildShader(const toolkit::Image& blurred, toolkit::Size size,
                                                       const toolkit::Image& source, double amount, double threshold,
                                                       double knee = 0) const;

 private:
  UnsharpMaskShader();
};

// "shaders/stylize.frag": find edges or emboss.
class StylizeShader : public ShaderWrapper {
 public:
  enum class Mode { findEdges = 0, emboss = 1 };
  static StylizeShader& instance();
  // Floats: width, height, mode, strength (slider / 100). Sampler 0: the source.
  std::shared_ptr<toolkit::FragmentShader> buildShader(toolkit::Size size, const toolkit::Image& source, Mode mode,
                                                       double strength) const;

 private:
  StylizeShader();
};

// "shaders/gradient_ramp.frag": a normalised ramp laid out in one of the five shapes. Notifies
// its listeners when the program arrives; 108 floats, no sampler.
class GradientRampShader : public ShaderWrapper {
 public:
  static GradientRampShader& instance();
  // preload without its error: completes in every case.
  QCoro::Task<void> ensureReady();
  std::shared_ptr<toolkit::FragmentShader> buildShader(bool dither, toolkit::Offset end, const GradientRamp& ramp,
                                                       bool reverse, GradientShape shape, double aspect,
                                                       toolkit::Offset origin) const;
  // The floats of buildShader, in their order.
  static std::array<double, 108> uniformsFor(bool dither, toolkit::Offset end, const GradientRamp& ramp, bool reverse,
                                             GradientShape shape, double aspect, toolkit::Offset origin);
  // ln 0.5 / ln m for the midpoint m held to 0.05..0.95; 1 at one half.
  static double midpointExponent(double midpoint);

 private:
  GradientRampShader();
};

// "shaders/soft_proof.frag" (shared load, notifies) and "shaders/tone_brush.frag" (load once):
// loaded at start-up; nothing draws with them yet. Their uniforms are told in
// toolkit/shaders/soft_proof_kernel.h and tone_brush_kernel.h.
class SoftProofShader : public ShaderWrapper {
 public:
  static SoftProofShader& instance();

 private:
  SoftProofShader();
};

class ToneBrushShader : public ShaderWrapper {
 public:
  static ToneBrushShader& instance();

 private:
  ToneBrushShader();
};

// "shaders/extended_blend.frag" (load once): a layer composited onto the snapshot below it with
// an extended blend mode, a blend-if range and channel switches, giving the whole composite.
class ExtendedBlendShader : public ShaderWrapper {
 public:
  static ExtendedBlendShader& instance();
  // Floats: width, height, the mode's code (-1 for none), the blend-if channel (-1 when the
  // blend-if is not active), the layer's and the backdrop's ranges / 255, then red, green and
  // blue on (1) or off (0). Samplers: 0 the backdrop, 1 the layer, both of `size`.
  std::shared_ptr<toolkit::FragmentShader> buildShader(const toolkit::Image& backdrop, const BlendIf& blendIf,
                                                       const ChannelMask& channels, int modeCode, toolkit::Size size,
                                                       const toolkit::Image& layer) const;

 private:
  ExtendedBlendShader();
};

// "shaders/dissolve.frag" (load once): a layer's pixels dissolved through the frost noise.
class DissolveShader : public ShaderWrapper {
 public:
  static DissolveShader& instance();
  // Floats: width, height, the output's top-left in the scaled page, the seed's low and high
  // 16 bits. Samplers: 0 the noise, 1 the layer.
  std::shared_ptr<toolkit::FragmentShader> buildShader(const toolkit::Image& noise, toolkit::Offset offset,
                                                       std::int64_t seed, toolkit::Size size,
                                                       const toolkit::Image& layer) const;

 private:
  DissolveShader();
};

// Draws gradient fill layers through the gradient-ramp program once it is loaded.
void installGradientRampShaderHook();

// The 256 x 256 noise of dissolve blending and frosted and grainy glass: red and green uniform
// bytes from one generator seeded with 1337, blue 0, opaque; the same bytes on every run and
// machine. Built once, in the background, and never disposed; listeners are told when it is.
class FrostNoiseTexture {
 public:
  static constexpr int kSide = 256;
  static constexpr std::uint64_t kSeed = 1337;

  static FrostNoiseTexture& instance();

  // The noise image: at once when built, else the running build (started by the first call).
  QCoro::Task<toolkit::Image> ensure();
  const std::optional<toolkit::Image>& image() const { return image_; }
  toolkit::ChangeNotifier& built() { return built_; }

  // The texture's pixels, RGBA in row order (262144 bytes).
  static std::vector<std::uint8_t> pixels();

  void resetForTesting();

 private:
  FrostNoiseTexture() = default;
  QCoro::Task<toolkit::Image> _build();

  std::optional<toolkit::Image> image_;
  toolkit::SharedFuture<toolkit::Image> building_;
  toolkit::ChangeNotifier built_;
};

}  // namespace kestrune
