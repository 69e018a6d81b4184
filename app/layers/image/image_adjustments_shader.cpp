/*
 * Loads the adjustment program and its two helper textures once, then stamps out shader instances
 * filled with floats and four samplers. preload() runs load() behind a shared future, load() fills
 * program_, noiseImage_ and identityLut_, and buildShader() reads them. An error during loading
 * empties the three members again and keeps its message, which noteMatrixStandIn() later puts in
 * the log.
 */
#include "app/layers/image/image_adjustments_shader.h"

#include <exception>
#include <random>
#include <stdexcept>

#include "app/core/log.h"
#include "app/layers/image/adjustment_uniforms.h"

namespace kestrune {

namespace {

const Log& adjustmentsLog() {
  static const Log l("adjustments");
  return l;
}

// Level i in red, green and blue, opaque: what the tone-curve texture holds for straight curves.
std::vector<std::uint8_t> identityStripBytes() {
  // Level 200 fills bytes 800 to 802 with 200 and byte 803 with 255.
  std::vector<std::uint8_t> bytes(256 * 4);
  for (int i = 0; i < 256; ++i) {
    bytes[i * 4 + 0] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = static_cast<std::uint8_t>(i);
    bytes[i * 4 + 3] = 255;
  }
  return bytes;
}

}  // namespace

ImageAdjustmentsShader& ImageAdjustmentsShader::instance() {
  static ImageAdjustmentsShader shader;
  return shader;
}

// The standard fixes the output sequence of std::mt19937, so the seed gives the same bytes on
// every platform. One draw serves a whole pixel. With alpha at 255, premultiplied and straight
// bytes are equal, which is why load() can pass them to fromPremultiplied.
std::vector<std::uint8_t> ImageAdjustmentsShader::noiseTextureBytes() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kNoiseSide) * kNoiseSide * 4);
  std::mt19937 generator(kNoiseSeed);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const auto v = static_cast<std::uint8_t>(generator() & 0xFFu);
    bytes[i] = bytes[i + 1] = bytes[i + 2] = v;
    bytes[i + 3] = 255;
  }
  return bytes;
}

toolkit::Image ImageAdjustmentsShader::decodeLut(const std::vector<std::uint8_t>& rgba) {
  if (rgba.size() != 256 * 4) throw std::invalid_argument("a tone strip holds 1024 bytes");
  return toolkit::Image::fromStraight(256, 1, rgba);
}

QCoro::Task<void> ImageAdjustmentsShader::preload() {
  // A failed load leaves the future valid, so later calls share its error and do not start load()
  // again.
  if (!loadFuture_.valid()) loadFuture_ = toolkit::SharedFuture<bool>::start(load());
  // The task holds its own copy of the future: it outlives a reset of the wrapper.
  return [](toolkit::SharedFuture<bool> future) -> QCoro::Task<void> {
    // The future comes in as a parameter and so lives in the coroutine frame. A capture would
    // belong to the temporary lambda, which is gone once preload() returns.
    auto waiting = future.get();
    co_await std::move(waiting);
  }(loadFuture_);
}

QCoro::Task<bool> ImageAdjustmentsShader::load() {
  try {
    if (loader_) {
      program_ = loader_();
    } else {
      registerImageAdjustmentsKernel();
      program_ = toolkit::FragmentProgram::fromAsset(kAssetName);
    }
    // The textures follow the program, so an error here arrives with program_ already set; the
    // handler has to clear it.
    noiseImage_ = toolkit::Image::fromPremultiplied(kNoiseSide, kNoiseSide, noiseTextureBytes());
    identityLut_ = decodeLut(identityStripBytes());
  } catch (const std::exception& e) {
    loadFailed_ = true;
    loadError_ = e.what();
    program_.reset();
    noiseImage_ = {};
    identityLut_ = {};
    adjustmentsLog().error(std::string("the adjustment kernel did not load: ") + e.what());
    // Rethrowing hands the error to the shared future, and through it to the awaiting callers.
    throw;
  }
  co_return true;
}

std::shared_ptr<toolkit::FragmentShader> ImageAdjustmentsShader::buildShader(
    const ImageAdjustments& adjustments, const toolkit::Image& curveLut, toolkit::Size size,
    const toolkit::Image& image, const toolkit::Image& lut, double lutIntensity, double lutSize) const {
  namespace u = adjustment_uniform;
  if (!program_) return nullptr;
  std::shared_ptr<toolkit::FragmentShader> shader = program_->fragmentShader();
  const auto uniforms = adjustmentUniforms(adjustments, {.width = size.width,
                                                         .height = size.height,
                                                         .hasCurveLut = !curveLut.isNull(),
                                                         .hasLut = !lut.isNull(),
                                                         .lutIntensity = lutIntensity,
                                                         .lutSize = lutSize});
  for (int i = 0; i < u::kCount; ++i) shader->setFloat(i, uniforms[static_cast<std::size_t>(i)]);

  auto firstOf = [](std::initializer_list<const toolkit::Image*> images) -> const toolkit::Image& {
    for (const toolkit::Image* candidate : images) {
      if (!candidate->isNull()) return *candidate;
    }
    // With only null images the last one is returned, null as it is. The list must not be empty.
    return **(images.end() - 1);
  };
  shader->setImageSampler(u::kSourceSampler, image, toolkit::SamplerFilter::linear);
  shader->setImageSampler(u::kNoiseSampler, firstOf({&noiseImage_, &image}), toolkit::SamplerFilter::nearest);
  shader->setImageSampler(u::kLutSampler, firstOf({&lut, &noiseImage_, &image}), toolkit::SamplerFilter::nearest);
  shader->setImageSampler(u::kCurveSampler, firstOf({&curveLut, &identityLut_, &noiseImage_, &image}),
                          toolkit::SamplerFilter::nearest);
  return shader;
}

void ImageAdjustmentsShader::noteMatrixStandIn() {
  if (standInLogged_) return;
  standInLogged_ = true;
  // The failure is tested first because the future stays valid after it and would otherwise read
  // as still loading.
  const std::string why = loadFailed_ ? "it failed to load: " + loadError_
                                      : std::string(loadFuture_.valid() ? "it is still loading" : "it was never loaded");
  adjustmentsLog().warning("the adjustment kernel is unavailable (" + why +
                ") - grading that needs it is drawn through the colour matrix, which shows only brightness, "
                "contrast, saturation, hue, temperature and tint");
}

void ImageAdjustmentsShader::resetForTesting(std::function<toolkit::FragmentProgram()> loader) {
  program_.reset();
  noiseImage_ = {};
  identityLut_ = {};
  loadFailed_ = false;
  loadError_.clear();
  // Dropping the future is what lets the next preload() call load() again.
  loadFuture_ = {};
  standInLogged_ = false;
  loader_ = std::move(loader);
}

}  // namespace kestrune
