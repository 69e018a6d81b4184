#include "app/services/effects/bevel_shader.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/log.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

const Log& bevelLog() {
  static const Log log("effects");
  return log;
}

using toolkit::glsl::vec4;

// ---- the kernel ----------------------------------------------------------------------------

enum Float {
  kWidth, kHeight, kSize, kDepth, kStyle, kTechnique, kDirection, kLightX, kLightY, kLightZ, kBandInner,
  kBandOuter, kHasGloss, kHasContour, kContourRange, kHasTexture, kTextureDepth, kTileX, kTileY, kTileW, kTileH,
  kGlossFromLight
};

// The signed distance of a field texel: (red * 256 + green) / 32 - 1024 pixels.
float distanceAt(const toolkit::Sampler& field, int x, int y) {
  const vec4 t = field.texelFetch(x, y);
  const float red = std::round(t.x * 255.0f), green = std::round(t.y * 255.0f);
  return (red * 256.0f + green) / 32.0f - 1024.0f;
}

// A curve strip's value at t in 0..1 (its red channel).
float curveAt(const toolkit::Sampler& strip, float t) {
  const float u = (std::clamp(t, 0.0f, 1.0f) * 255.0f + 0.5f) / 256.0f;
  return strip.texture({u, 0.5f}).x;
}

float ramp(float v) { return std::clamp(v, 0.0f, 1.0f); }

// How far up its slope a point at signed distance d lies: 0 at the foot, 1 at the top.
float slopePosition(const toolkit::FragmentInputs& in, float d) {
  const float size = std::max(in.uniform(kSize), 1e-3f);
  switch (static_cast<int>(in.uniform(kStyle))) {
    case 0: return ramp(-d / size);                     // inner: rises into the body
    case 1: return ramp(1.0f - d / size);               // outer: rises towards the edge from outside
    case 2: return ramp(0.5f - d / size);               // emboss: across the edge
    case 3: return ramp(std::abs(d) / (size * 0.5f));   // pillow: the edge pressed in
    default: {                                          // stroke emboss: the stroke band raised
      const float inner = in.uniform(kBandInner), outer = in.uniform(kBandOuter);
      if (!(outer > inner)) return 0.0f;
      const float half = size * 0.5f;
      return std::min(ramp((outer - d) / half), ramp((d - inner) / half));
    }
  }
}

// The surface height in pixels at a texel.
float heightAt(const toolkit::FragmentInputs& in, int x, int y) {
  const float d = distanceAt(in.sampler(0), x, y);
  const float t = slopePosition(in, d);
  float h;
  if (in.uniform(kHasContour) > 0.5f) {
    const float range = std::max(in.uniform(kContourRange), 0.01f);
    h = curveAt(in.sampler(2), t / range);
  } else {
    const float smooth = t * t * (3.0f - 2.0f * t);
    switch (static_cast<int>(in.uniform(kTechnique))) {
      case 1: h = t; break;                              // chisel hard: straight flanks
      case 2: h = 0.5f * (t + smooth); break;            // chisel soft
      default: h = smooth; break;                        // smooth
    }
  }
  float height = h * std::max(in.uniform(kSize), 0.0f) * in.uniform(kDepth) * in.uniform(kDirection);
  if (in.uniform(kHasTexture) > 0.5f) {
    const float tw = std::max(in.uniform(kTileW), 1e-3f), th = std::max(in.uniform(kTileH), 1e-3f);
    float u = (static_cast<float>(x) + 0.5f - in.uniform(kTileX)) / tw;
    float v = (static_cast<float>(y) + 0.5f - in.uniform(kTileY)) / th;
    u -= std::floor(u);
    v -= std::floor(v);
    const vec4 p = in.sampler(3).texture({u, v});
    const float luma = 0.299f * p.x + 0.587f * p.y + 0.114f * p.z;
    height += in.uniform(kTextureDepth) * luma * ramp(0.5f - d);
  }
  return height;
}

vec4 bevelKernel(const toolkit::FragmentInputs& in, toolkit::glsl::vec2 fragCoord) {
  const int x = static_cast<int>(std::floor(fragCoord.x));
  const int y = static_cast<int>(std::floor(fragCoord.y));
  // A normal by central differences of the height, lit by Lambert against the light.
  const float gx = 0.5f * (heightAt(in, x + 1, y) - heightAt(in, x - 1, y));
  const float gy = 0.5f * (heightAt(in, x, y + 1) - heightAt(in, x, y - 1));
  const float length = std::sqrt(gx * gx + gy * gy + 1.0f);
  const float lx = in.uniform(kLightX), ly = in.uniform(kLightY), lz = in.uniform(kLightZ);
  float shade = ramp((-gx * lx - gy * ly + lz) / length);
  float flat = ramp(lz);
  if (in.uniform(kHasGloss) > 0.5f) {
    shade = curveAt(in.sampler(1), shade);
    if (in.uniform(kGlossFromLight) < 0.5f) flat = curveAt(in.sampler(1), flat);
  }
  float highlight = ramp((shade - flat) / std::max(1.0f - flat, 1e-3f));
  float shadow = ramp((flat - shade) / std::max(flat, 1e-3f));
  if (static_cast<int>(in.uniform(kStyle)) == 0) {
    // An inner bevel lies on the body only.
    const float cover = ramp(0.5f - distanceAt(in.sampler(0), x, y));
    highlight *= cover;
    shadow *= cover;
  }
  return {highlight, shadow, 0.0f, 1.0f};
}

QCoro::Task<void> done() { co_return; }

QCoro::Task<void> awaitDecode(toolkit::SharedFuture<bool> decode) {
  auto result = decode.get();
  co_await std::move(result);
}

}  // namespace

void registerBevelEmbossKernel() {
  static const bool registered = toolkit::registerFragmentKernel(
      {BevelShader::kAssetName, BevelShader::kFloatCount, BevelShader::kSamplerCount, &bevelKernel, nullptr});
  (void)registered;
}

BevelShader& BevelShader::instance() {
  static BevelShader shader;
  return shader;
}

QCoro::Task<void> BevelShader::preload() {
  if (program_ || loadFailed_) return done();
  if (!loading_.valid()) loading_ = toolkit::SharedFuture<bool>::start(_load());
  return [](toolkit::SharedFuture<bool> load) -> QCoro::Task<void> {
    auto waiting = load.get();
    co_await std::move(waiting);
  }(loading_);
}

QCoro::Task<bool> BevelShader::_load() {
  const std::uint64_t generation = generation_;
  try {
    std::optional<toolkit::FragmentProgram> program;
    if (loader_) {
      program = loader_();
    } else {
      registerBevelEmbossKernel();
      program = toolkit::FragmentProgram::fromAsset(kAssetName);
    }
    if (generation != generation_) co_return false;
    program_ = std::move(program);
    loading_ = {};
    notifyListeners();
    co_return true;
  } catch (const std::exception& e) {
    if (generation != generation_) co_return false;
    loadFailed_ = true;
    loading_ = {};
    bevelLog().error(std::string("BevelShader: load failed: ") + e.what());
    co_return false;
  }
}

std::shared_ptr<toolkit::FragmentShader> BevelShader::amountsShader(
    const toolkit::Image& field, const BevelEmbossEffect& bevel, const std::optional<toolkit::Image>& gloss,
    BevelLight light, const std::optional<toolkit::Image>& contour, std::pair<double, double> strokeBand,
    const std::optional<BevelTexturePlacement>& placement) const {
  if (!program_ || field.isNull()) return nullptr;
  std::shared_ptr<toolkit::FragmentShader> shader = program_->fragmentShader();
  const double values[kFloatCount] = {
      static_cast<double>(field.width()),
      static_cast<double>(field.height()),
      bevel.size,
      bevel.depthPercent / 100,
      static_cast<double>(static_cast<int>(bevel.style)),
      static_cast<double>(static_cast<int>(bevel.technique)),
      bevel.direction == BevelDirection::up ? 1.0 : -1.0,
      light.x,
      light.y,
      light.z,
      strokeBand.first,
      strokeBand.second,
      gloss ? 1.0 : 0.0,
      contour ? 1.0 : 0.0,
      bevel.contour ? bevel.contour->range : 1.0,
      placement ? 1.0 : 0.0,
      placement ? placement->depth : 0.0,
      placement ? placement->offset.dx : 0.0,
      placement ? placement->offset.dy : 0.0,
      placement ? placement->size.width : 1.0,
      placement ? placement->size.height : 1.0,
      bevel.glossFromLight ? 1.0 : 0.0,
  };
  for (int i = 0; i < kFloatCount; ++i) shader->setFloat(i, values[i]);
  using toolkit::SamplerFilter;
  shader->setImageSampler(0, field, SamplerFilter::nearest);
  shader->setImageSampler(1, gloss ? *gloss : field, gloss ? SamplerFilter::linear : SamplerFilter::nearest);
  shader->setImageSampler(2, contour ? *contour : field, contour ? SamplerFilter::linear : SamplerFilter::nearest);
  shader->setImageSampler(3, placement ? placement->image : field,
                          placement ? SamplerFilter::linear : SamplerFilter::nearest);
  return shader;
}

std::optional<toolkit::Image> BevelShader::renderAmounts(const toolkit::Image& field, const BevelEmbossEffect& bevel,
                                                         const std::optional<toolkit::Image>& gloss, BevelLight light,
                                                         const std::optional<toolkit::Image>& contour,
                                                         std::pair<double, double> strokeBand,
                                                         const std::optional<BevelTexturePlacement>& placement) const {
  std::shared_ptr<toolkit::FragmentShader> shader =
      amountsShader(field, bevel, gloss, light, contour, strokeBand, placement);
  if (!shader) return std::nullopt;
  toolkit::PictureRecorder recorder;
  toolkit::Picture picture;
  {
    toolkit::Canvas canvas(recorder);
    toolkit::Paint paint;
    paint.shader = toolkit::Shader::custom(std::move(shader));
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, field.width(), field.height()), paint);
    picture = recorder.endRecording();
  }
  return picture.toImageSync(field.width(), field.height());
}

std::array<std::uint8_t, 256> BevelShader::glossLutValues(const EffectContour& contour, bool antiAliased) {
  const std::array<std::uint8_t, 256> table = contour.lut8();
  if (!antiAliased) return table;
  std::array<std::uint8_t, 256> smoothed{};
  for (int i = 0; i < 256; ++i) {
    int sum = 0;
    for (int k = i - 2; k <= i + 2; ++k) sum += table[static_cast<std::size_t>(std::clamp(k, 0, 255))];
    smoothed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(sum / 5.0));
  }
  return smoothed;
}

std::string BevelShader::_glossKey(const std::array<std::uint8_t, 256>& values) {
  return std::string(values.begin(), values.end());
}

toolkit::SharedFuture<bool> BevelShader::_decodeGloss(const std::string& key, const std::array<std::uint8_t, 256>& values) {
  const auto pending = pending_.find(key);
  if (pending != pending_.end()) return pending->second;
  std::vector<std::uint8_t> rgba(256 * 4);
  for (std::size_t i = 0; i < 256; ++i) {
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = values[i];
    rgba[i * 4 + 3] = 255;
  }
  auto decode = [](BevelShader* self, std::string key, std::vector<std::uint8_t> rgba,
                   std::uint64_t generation) -> QCoro::Task<bool> {
    // The strip is decoded on a later turn of the loop, as an image decode lands.
    toolkit::Completer<void> turn("contour strip");
    auto later = turn.future();
    turn.complete();
    co_await std::move(later);
    toolkit::Image image = toolkit::Image::fromStraight(256, 1, rgba);
    if (generation != self->generation_) co_return false;
    self->pending_.erase(key);
    self->luts_.erase(key);
    self->luts_[key] = std::move(image);
    while (self->luts_.size() > kMaxLuts) self->luts_.erase(self->luts_.begin()->first);
    self->notifyListeners();
    co_return true;
  };
  auto future = toolkit::SharedFuture<bool>::start(decode(this, key, std::move(rgba), generation_));
  if (!future.isReady()) pending_[key] = future;
  return future;
}

std::optional<toolkit::Image> BevelShader::lutFor(const EffectContour& contour, bool antiAliased) {
  const auto values = glossLutValues(contour, antiAliased);
  const std::string key = _glossKey(values);
  const auto it = luts_.find(key);
  if (it == luts_.end()) {
    _decodeGloss(key, values);
    return std::nullopt;
  }
  toolkit::Image image = it->second;
  luts_.erase(key);  // to the most recent end
  luts_[key] = image;
  return image;
}

bool BevelShader::lutReady(const EffectContour& contour, bool antiAliased) const {
  return luts_.count(_glossKey(glossLutValues(contour, antiAliased))) > 0;
}

QCoro::Task<void> BevelShader::ensureLut(const EffectContour& contour, bool antiAliased) {
  const auto values = glossLutValues(contour, antiAliased);
  const std::string key = _glossKey(values);
  if (luts_.count(key)) return done();
  return awaitDecode(_decodeGloss(key, values));
}

bool BevelShader::needsGlossTexture(const EffectContour& contour, bool antiAliased) {
  return antiAliased || !contour.isLinear();
}

std::optional<toolkit::Image> BevelShader::glossLut(const EffectContour& contour, bool antiAliased) {
  if (!needsGlossTexture(contour, antiAliased)) return std::nullopt;
  return lutFor(contour, antiAliased);
}

bool BevelShader::glossReady(const EffectContour& contour, bool antiAliased) const {
  return !needsGlossTexture(contour, antiAliased) || lutReady(contour, antiAliased);
}

QCoro::Task<void> BevelShader::ensureGloss(const EffectContour& contour, bool antiAliased) {
  if (!needsGlossTexture(contour, antiAliased)) return done();
  return ensureLut(contour, antiAliased);
}

void BevelShader::resetForTesting(std::function<toolkit::FragmentProgram()> loader) {
  ++generation_;
  program_.reset();
  loading_ = {};
  loadFailed_ = false;
  luts_ = {};
  pending_.clear();
  loader_ = std::move(loader);
}

}  // namespace kestrune
