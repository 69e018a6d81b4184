/*
 * Loads fragment programs and fills in the uniforms and samplers for each draw, and builds the
 * noise texture in the background. A preload goes through the wrapper's load rule to one common
 * load step, which stores either the program or the failure. Building a shader starts from that
 * stored program and gives null without one, so callers preload first and need a fallback. The
 * slot numbers used for floats and samplers are a contract with the programs and must change
 * together with them. The noise texture keeps its own state: a finished image, or a running build
 * that callers share.
 */
#include "app/imaging/shader_wrappers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "app/core/log.h"
#include "toolkit/async/worker.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "toolkit/shaders/dissolve_kernel.h"
#include "toolkit/shaders/extended_blend_kernel.h"
#include "toolkit/shaders/filter_kernels.h"
#include "toolkit/shaders/gradient_ramp_kernel.h"
#include "toolkit/shaders/soft_proof_kernel.h"
#include "toolkit/shaders/tone_brush_kernel.h"

namespace kestrune {

namespace {

const Log& shaderLog() {
  // Created at the first use, so it does not depend on the order in which globals are initialised.
  static const Log l("shaders");
  return l;
}

// SplitMix64: a small generator whose sequence is fixed by its seed on every platform.
class NoiseGenerator {
 public:
  explicit NoiseGenerator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state is a plain counter that wraps modulo 2^64; the mixing below works on a copy.
    // Changing a constant or a shift changes every byte of the noise texture.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A uniformly distributed byte: the top 8 bits of the next value.
  std::uint8_t nextByte() { return static_cast<std::uint8_t>(next() >> 56); }

 private:
  std::uint64_t state_;
};

}  // namespace

// Stores the settings and loads nothing; the program arrives through preload.
ShaderWrapper::ShaderWrapper(std::string name, std::string assetName, ShaderLoadRule rule, bool notifies,
                             std::function<void()> registerKernel)
    : name_(std::move(name)),
      assetName_(std::move(assetName)),
      rule_(rule),
      notifies_(notifies),
      registerKernel_(std::move(registerKernel)) {}

QCoro::Task<void> ShaderWrapper::preload() {
  if (rule_ == ShaderLoadRule::loadOnce) return loadOnce();
  // The operation stays valid after it has finished or failed, so later calls await the same
  // outcome instead of starting another load.
  if (!shared_.valid()) shared_ = toolkit::SharedFuture<bool>::start(sharedLoad());
  // The task holds its own copy of the operation: it outlives a reset of the wrapper.
  return [](toolkit::SharedFuture<bool> operation) -> QCoro::Task<void> {
    auto waiting = operation.get();
    co_await std::move(waiting);
  }(shared_);
}

QCoro::Task<void> ShaderWrapper::loadOnce() {
  // A remembered failure also completes without error here, so a finished preload does not prove
  // that there is a program; isLoaded tells.
  if (program_ || failed_) co_return;
  // Runs to its end without suspending, so a second call cannot come in halfway. An exception ends
  // up in the task and is thrown where the caller awaits it.
  load();
}

QCoro::Task<bool> ShaderWrapper::sharedLoad() {
  load();
  // The value carries no information; preload drops it and passes on completion or the error.
  co_return true;
}

void ShaderWrapper::load() {
  try {
    // A loader set by a test replaces both the kernel registration and the asset lookup.
    if (loader_) {
      program_ = loader_(assetName_);
    } else {
      // The kernel has to be registered before the lookup, which reads the registry. Three
      // wrappers pass the same filter registration, so it can run several times in one process.
      if (registerKernel_) registerKernel_();
      program_ = toolkit::FragmentProgram::fromAsset(assetName_);
    }
  } catch (const std::exception& e) {
    // The failure is recorded before the rethrow, so loadFailed and loadError already answer when
    // the awaiting caller sees the exception.
    failed_ = true;
    loadError_ = e.what();
    program_.reset();
    shaderLog().error(name_ + ": load failed: " + loadError_);
    throw;
  }
  // Comes after the program is stored, so a listener can build a shader straight away. It stands
  // outside the try, so an exception from a listener is not recorded as a failed load.
  if (notifies_) loaded_.notifyListeners();
}

// Listeners stay registered. Calling it without a loader also removes an earlier test loader and
// returns to the registry.
void ShaderWrapper::resetForTesting(ProgramLoader loader) {
  program_.reset();
  failed_ = false;
  loadError_.clear();
  shared_ = {};
  loader_ = std::move(loader);
}

std::shared_ptr<toolkit::FragmentShader> ShaderWrapper::newShader() const {
  if (!program_) return nullptr;
  // Each caller gets an instance of its own, so the uniforms set for one draw do not disturb
  // another that is still in use.
  return program_->fragmentShader();
}

HighPassShader& HighPassShader::instance() {
  // Built at the first call and kept for the process; the private constructor makes this the way
  // to reach the wrapper. The other wrappers follow the same pattern.
  static HighPassShader shader;
  return shader;
}

HighPassShader::HighPassShader()
    : ShaderWrapper("HighPassShader", "shaders/high_pass.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerFilterKernels) {}

std::shared_ptr<toolkit::FragmentShader> HighPassShader::buildShader(const toolkit::Image& blurred,
                                                                     toolkit::Size size,
                                                                     const toolkit::Image& source) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  shader->setFloat(0, size.width);
  shader->setFloat(1, size.height);
  // Texel by texel, like the unsharp mask: a linear read at a texel centre can take a sliver of
  // a neighbour, which makes a transparent blurred texel read as that neighbour's colour.
  shader->setImageSampler(0, source, toolkit::SamplerFilter::nearest);
  // The slots run opposite to the parameters: source is 0 and blurred is 1. Both have the same
  // type, so a mix-up would compile.
  shader->setImageSampler(1, blurred, toolkit::SamplerFilter::nearest);
  return shader;
}

UnsharpMaskShader& UnsharpMaskShader::instance() {
  static UnsharpMaskShader shader;
  return shader;
}

UnsharpMaskShader::UnsharpMaskShader()
    : ShaderWrapper("UnsharpMaskShader", "shaders/unsharp_mask.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerFilterKernels) {}

std::shared_ptr<toolkit::FragmentShader> UnsharpMaskShader::buildShader(const toolkit::Image& blurred,
                                                                        toolkit::Size size,
                                                                        const toolkit::Image& source, double amount,
                                                                        double threshold, double knee) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  shader->setFloat(0, size.width);
  shader->setFloat(1, size.height);
  // The three settings are passed on unscaled; the caller has already turned percentages and
  // levels into fractions.
  shader->setFloat(2, amount);
  shader->setFloat(3, threshold);
  shader->setFloat(4, knee);
  shader->setImageSampler(0, source, toolkit::SamplerFilter::nearest);
  shader->setImageSampler(1, blurred, toolkit::SamplerFilter::nearest);
  return shader;
}

StylizeShader& StylizeShader::instance() {
  static StylizeShader shader;
  return shader;
}

StylizeShader::StylizeShader()
    : ShaderWrapper("StylizeShader", "shaders/stylize.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerFilterKernels) {}

std::shared_ptr<toolkit::FragmentShader> StylizeShader::buildShader(toolkit::Size size, const toolkit::Image& source,
                                                                    Mode mode, double strength) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  shader->setFloat(0, size.width);
  shader->setFloat(1, size.height);
  // The program receives the enumerator's number, 0 for find edges and 1 for emboss, so these
  // values must not be renumbered on one side alone.
  shader->setFloat(2, static_cast<double>(static_cast<int>(mode)));
  shader->setFloat(3, strength);
  shader->setImageSampler(0, source, toolkit::SamplerFilter::nearest);
  return shader;
}

GradientRampShader& GradientRampShader::instance() {
  static GradientRampShader shader;
  return shader;
}

GradientRampShader::GradientRampShader()
    : ShaderWrapper("GradientRampShader", "shaders/gradient_ramp.frag", ShaderLoadRule::loadOnce, true,
                    &toolkit::registerGradientRampKernel) {}

QCoro::Task<void> GradientRampShader::ensureReady() {
  // An error of the load is held in the task and comes out at the await, inside the try.
  auto loading = preload();
  try {
    co_await std::move(loading);
  } catch (...) {
    // Remembered by the wrapper; the gradient fill layers paint their fallback.
  }
}

// The exponent that bends a ramp segment so that its midpoint maps to one half: for 0.25 it is ln
// 0.5 / ln 0.25 = 0.5, and 0.25 to the power 0.5 is 0.5. NaN is replaced first because clamp would
// let it through. The limits keep the logarithm away from 0 and 1, where it is infinite or gives a
// division by zero; they bound the result to about 0.23 to 13.5.
double GradientRampShader::midpointExponent(double midpoint) {
  const double m = std::clamp(std::isnan(midpoint) ? 0.5 : midpoint, 0.05, 0.95);
  if (std::abs(m - 0.5) < 1e-9) return 1;
  return std::log(0.5) / std::log(m);
}

// Lays out 12 single values followed by eight blocks of 12: position, midpoint exponent, red,
// green and blue of the colour stops, then position, midpoint exponent and opacity of the opacity
// stops. That makes 12 + 8 * 12 = 108.
std::array<double, 108> GradientRampShader::uniformsFor(bool dither, toolkit::Offset end, const GradientRamp& ramp,
                                                         bool reverse, GradientShape shape, double aspect,
                                                         toolkit::Offset origin) {
  std::array<double, 108> f{};
  const auto& colours = ramp.colorStops();
  const auto& opacities = ramp.opacityStops();
  // At least 1, even for an empty list, and at most the 12 stops a block holds; stops after the
  // twelfth are not passed on.
  const std::size_t nc = std::clamp<std::size_t>(colours.size(), 1, 12);
  const std::size_t no = std::clamp<std::size_t>(opacities.size(), 1, 12);
  f[0] = origin.dx;
  f[1] = origin.dy;
  f[2] = end.dx;
  f[3] = end.dy;
  // Shape and, below, method go over as enumerator numbers, so reordering either enum changes what
  // the program is told.
  f[4] = static_cast<int>(shape);
  f[5] = reverse ? 1 : 0;
  f[6] = dither ? 1 : 0;
  f[7] = static_cast<int>(ramp.method());
  // One step of an 8-bit channel, or 0 when dithering is off.
  f[8] = static_cast<double>(nc);
  f[9] = static_cast<double>(no);
  f[10] = dither ? 1.0 / 255.0 : 0.0;
  f[11] = aspect;
  for (std::size_t i = 0; i < 12; ++i) {
    if (!colours.empty()) {
      // Entries past the end repeat the last stop: with 3 stops, entries 3 to 11 copy stop 2. An
      // empty colour list leaves the zeros, which is black.
      const RampColorStop& c = colours[std::min(i, colours.size() - 1)];
      f[12 + i] = c.position;
      f[24 + i] = midpointExponent(c.midpoint);
      f[36 + i] = c.color.r;
      f[48 + i] = c.color.g;
      f[60 + i] = c.color.b;
    }
    if (!opacities.empty()) {
      const RampOpacityStop& o = opacities[std::min(i, opacities.size() - 1)];
      f[72 + i] = o.position;
      f[84 + i] = midpointExponent(o.midpoint);
      f[96 + i] = o.opacity;
    } else {
      // Without opacity stops the ramp is fully opaque; the zeros from the initialisation would
      // make it invisible.
      f[96 + i] = 1;
    }
  }
  return f;
}

std::shared_ptr<toolkit::FragmentShader> GradientRampShader::buildShader(bool dither, toolkit::Offset end,
                                                                         const GradientRamp& ramp, bool reverse,
                                                                         GradientShape shape, double aspect,
                                                                         toolkit::Offset origin) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  const auto floats = uniformsFor(dither, end, ramp, reverse, shape, aspect, origin);
  // Array index and uniform slot are the same number, so the layout is decided in uniformsFor
  // alone.
  for (int i = 0; i < 108; ++i) shader->setFloat(i, floats[static_cast<std::size_t>(i)]);
  return shader;
}

SoftProofShader& SoftProofShader::instance() {
  static SoftProofShader shader;
  return shader;
}

// The one wrapper here with the shared rule: a failed load is reported to every caller that awaits
// preload, not just to the first.
SoftProofShader::SoftProofShader()
    : ShaderWrapper("SoftProofShader", "shaders/soft_proof.frag", ShaderLoadRule::sharedLoad, true,
                    &toolkit::registerSoftProofKernel) {}

ToneBrushShader& ToneBrushShader::instance() {
  static ToneBrushShader shader;
  return shader;
}

// Does not notify, so its listeners hear nothing when the program arrives; await preload instead.
ToneBrushShader::ToneBrushShader()
    : ShaderWrapper("ToneBrushShader", "shaders/tone_brush.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerToneBrushKernel) {}

ExtendedBlendShader& ExtendedBlendShader::instance() {
  static ExtendedBlendShader shader;
  return shader;
}

ExtendedBlendShader::ExtendedBlendShader()
    : ShaderWrapper("ExtendedBlendShader", "shaders/extended_blend.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerExtendedBlendKernel) {}

std::shared_ptr<toolkit::FragmentShader> ExtendedBlendShader::buildShader(const toolkit::Image& backdrop,
                                                                          const BlendIf& blendIf,
                                                                          const ChannelMask& channels, int modeCode,
                                                                          toolkit::Size size,
                                                                          const toolkit::Image& layer) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  shader->setFloat(0, size.width);
  shader->setFloat(1, size.height);
  shader->setFloat(2, modeCode);
  // -1 marks an inactive blend-if; otherwise the channel's enumerator number is sent.
  shader->setFloat(3, blendIf.isActive() ? static_cast<int>(blendIf.channel) : -1);
  // The layer's range fills slots 4 to 7 and the backdrop's 8 to 11, each in the order low start,
  // low end, high start, high end. Levels become fractions: 128 is sent as about 0.502.
  const BlendIfRange* ranges[] = {&blendIf.current, &blendIf.under};
  for (int r = 0; r < 2; ++r) {
    shader->setFloat(4 + 4 * r, ranges[r]->lowStart / 255.0);
    shader->setFloat(5 + 4 * r, ranges[r]->lowEnd / 255.0);
    shader->setFloat(6 + 4 * r, ranges[r]->highStart / 255.0);
    shader->setFloat(7 + 4 * r, ranges[r]->highEnd / 255.0);
  }
  shader->setFloat(12, channels.r ? 1 : 0);
  shader->setFloat(13, channels.g ? 1 : 0);
  shader->setFloat(14, channels.b ? 1 : 0);
  shader->setImageSampler(0, backdrop, toolkit::SamplerFilter::nearest);
  shader->setImageSampler(1, layer, toolkit::SamplerFilter::nearest);
  return shader;
}

DissolveShader& DissolveShader::instance() {
  static DissolveShader shader;
  return shader;
}

DissolveShader::DissolveShader()
    : ShaderWrapper("DissolveShader", "shaders/dissolve.frag", ShaderLoadRule::loadOnce, false,
                    &toolkit::registerDissolveKernel) {}

std::shared_ptr<toolkit::FragmentShader> DissolveShader::buildShader(const toolkit::Image& noise,
                                                                     toolkit::Offset offset, std::int64_t seed,
                                                                     toolkit::Size size,
                                                                     const toolkit::Image& layer) const {
  auto shader = newShader();
  if (!shader) return nullptr;
  shader->setFloat(0, size.width);
  shader->setFloat(1, size.height);
  shader->setFloat(2, offset.dx);
  shader->setFloat(3, offset.dy);
  // The seed travels as two 16-bit halves because a single-precision float holds whole numbers
  // exactly only up to 2^24. 0x12345678 gives 22136 (0x5678) and then 4660 (0x1234). The masks
  // keep both halves non-negative for a negative seed; bits above the lower 32 have no effect.
  shader->setFloat(4, static_cast<double>(seed & 0xFFFF));
  shader->setFloat(5, static_cast<double>((seed >> 16) & 0xFFFF));
  shader->setImageSampler(0, noise, toolkit::SamplerFilter::nearest);
  shader->setImageSampler(1, layer, toolkit::SamplerFilter::nearest);
  return shader;
}

// The hook asks the wrapper at every draw, so it can be installed before the program is loaded.
// Until then it answers none and the layer paints its fallback.
void installGradientRampShaderHook() {
  setGradientRampShaderHook([](const GradientRamp& ramp, GradientShape shape, toolkit::Offset start,
                               toolkit::Offset end, bool reverse, bool dither,
                               double aspect) -> std::optional<toolkit::Shader> {
    // The hook's arguments come in another order than buildShader's; start is passed last, as the
    // origin.
    auto shader = GradientRampShader::instance().buildShader(dither, end, ramp, reverse, shape, aspect, start);
    if (!shader) return std::nullopt;
    return toolkit::Shader::custom(std::move(shader));
  });
}

FrostNoiseTexture& FrostNoiseTexture::instance() {
  static FrostNoiseTexture texture;
  return texture;
}

std::vector<std::uint8_t> FrostNoiseTexture::pixels() {
  // 256 * 256 * 4 = 262144 bytes.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
  NoiseGenerator generator(kSeed);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Red is drawn before green, pixel by pixel, in separate statements that fix the order.
    // Swapping them or drawing another byte in between would change the whole texture.
    rgba[i] = generator.nextByte();
    rgba[i + 1] = generator.nextByte();
    rgba[i + 2] = 0;
    // At full alpha, premultiplied and straight colours are equal, so the bytes can go into a
    // premultiplied image as they are.
    rgba[i + 3] = 255;
  }
  return rgba;
}

QCoro::Task<toolkit::Image> FrostNoiseTexture::ensure() {
  if (image_) {
    // The image is a parameter, so the task holds its own copy and does not depend on the member.
    return [](toolkit::Image image) -> QCoro::Task<toolkit::Image> { co_return image; }(*image_);
  }
  // Calls made during the build join the running operation, so the worker is started once for all
  // of them.
  if (!building_.valid()) building_ = toolkit::SharedFuture<toolkit::Image>::start(_build());
  return [](toolkit::SharedFuture<toolkit::Image> operation) -> QCoro::Task<toolkit::Image> {
    auto waiting = operation.get();
    co_return co_await std::move(waiting);
  }(building_);
}

QCoro::Task<toolkit::Image> FrostNoiseTexture::_build() {
  // The worker's function captures nothing and calls a static method, so no member is touched off
  // the UI thread.
  auto image = co_await toolkit::runOnWorker("frost noise", [] {
    return toolkit::Image::fromPremultiplied(kSide, kSide, pixels());
  });
  // The image is stored before the operation is dropped, so a later call finds it and starts no
  // second build. Callers already waiting hold their own copies of the operation. Listeners come
  // last and can read the image at once.
  image_ = image;
  building_ = {};
  built_.notifyListeners();
  co_return image;
}

void FrostNoiseTexture::resetForTesting() {
  image_.reset();
  building_ = {};
}

}  // namespace kestrune
