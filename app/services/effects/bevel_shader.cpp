#include "app/services/effects/bevel_shader.h"

#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include "app/core/log.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/premultiplied.h"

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

// A curve strip's value at t in 0..1 (its red channel).
float curveAt(const toolkit::Sampler& strip, float t) {
  const float u = (std::clamp(t, 0.0f, 1.0f) * 255.0f + 0.5f) / 256.0f;
  return strip.texture({u, 0.5f}).x;
}

float ramp(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The kernel works a row of texels at a time: a fragment's normal takes the heights of its four
// neighbours, so each height is worked out once for a row rather than four times per pixel, with
// the uniforms read once. A lone fragment (a draw that is not on the texel grid) takes the same
// path over rows of one to three texels, so both give the same bytes.

// The signed distance of a field texel is (red * 256 + green) / 32 - 1024 pixels, each channel
// read as a sampler reads it and rounded back to its level: the levels of the 256 bytes.
struct ChannelLevels {
  std::array<float, 256> level{};
  ChannelLevels() {
    for (int v = 0; v < 256; ++v)
      level[static_cast<std::size_t>(v)] = std::round(v * toolkit::premultiplied::kInv255 * 255.0f);
  }
};

const ChannelLevels& channelLevels() {
  static const ChannelLevels levels;
  return levels;
}

// The uniforms the heights read.
struct HeightInputs {
  const std::uint8_t* field = nullptr;
  int width = 0, height = 0;
  int style = 0, technique = 0;
  float slopeSize = 0, bandInner = 0, bandOuter = 0;
  bool hasContour = false, hasTexture = false;
  float contourRange = 0;
  float heightSize = 0, depth = 0, direction = 0;
  float tileX = 0, tileY = 0, tileW = 0, tileH = 0, textureDepth = 0;

  explicit HeightInputs(const toolkit::FragmentInputs& in)
      : field(in.sampler(0).image().isNull() ? nullptr : in.sampler(0).image().premultipliedData()),
        width(in.sampler(0).image().width()),
        height(in.sampler(0).image().height()),
        style(static_cast<int>(in.uniform(kStyle))),
        technique(static_cast<int>(in.uniform(kTechnique))),
        slopeSize(std::max(in.uniform(kSize), 1e-3f)),
        bandInner(in.uniform(kBandInner)),
        bandOuter(in.uniform(kBandOuter)),
        hasContour(in.uniform(kHasContour) > 0.5f),
        hasTexture(in.uniform(kHasTexture) > 0.5f),
        contourRange(std::max(in.uniform(kContourRange), 0.01f)),
        heightSize(std::max(in.uniform(kSize), 0.0f)),
        depth(in.uniform(kDepth)),
        direction(in.uniform(kDirection)),
        tileX(in.uniform(kTileX)),
        tileY(in.uniform(kTileY)),
        tileW(std::max(in.uniform(kTileW), 1e-3f)),
        tileH(std::max(in.uniform(kTileH), 1e-3f)),
        textureDepth(in.uniform(kTextureDepth)) {}
};

// The signed distances of the texels x0 .. x0 + count - 1 of row y, each clamped to the field.
void distanceRow(const HeightInputs& u, int x0, int y, int count, float* distance) {
  if (!u.field) {
    std::fill_n(distance, count, -1024.0f);  // a missing image reads transparent black
    return;
  }
  const std::array<float, 256>& level = channelLevels().level;
  const std::uint8_t* row = u.field + static_cast<std::size_t>(std::clamp(y, 0, u.height - 1)) * u.width * 4;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* p = row + static_cast<std::size_t>(std::clamp(x0 + i, 0, u.width - 1)) * 4;
    distance[i] = (level[p[0]] * 256.0f + level[p[1]]) / 32.0f - 1024.0f;
  }
}

// The surface heights in pixels of the texels x0 .. x0 + count - 1 of row y; `distance` keeps
// their signed distances.
void heightRow(const toolkit::FragmentInputs& in, const HeightInputs& u, int x0, int y, int count, float* height,
               float* distance) {
  distanceRow(u, x0, y, count, distance);
  // How far up its slope each texel lies: 0 at the foot, 1 at the top.
  switch (u.style) {
    case 0:  // inner: rises into the body
      for (int i = 0; i < count; ++i) height[i] = ramp(-distance[i] / u.slopeSize);
      break;
    case 1:  // outer: rises towards the edge from outside
      for (int i = 0; i < count; ++i) height[i] = ramp(1.0f - distance[i] / u.slopeSize);
      break;
    case 2:  // emboss: across the edge
      for (int i = 0; i < count; ++i) height[i] = ramp(0.5f - distance[i] / u.slopeSize);
      break;
    case 3:  // pillow: the edge pressed in
      for (int i = 0; i < count; ++i) height[i] = ramp(std::abs(distance[i]) / (u.slopeSize * 0.5f));
      break;
    default:  // stroke emboss: the stroke band raised
      if (!(u.bandOuter > u.bandInner)) {
        std::fill_n(height, count, 0.0f);
      } else {
        const float half = u.slopeSize * 0.5f;
        for (int i = 0; i < count; ++i)
          height[i] = std::min(ramp((u.bandOuter - distance[i]) / half), ramp((distance[i] - u.bandInner) / half));
      }
      break;
  }
  // The profile over the slope.
  if (u.hasContour) {
    for (int i = 0; i < count; ++i) height[i] = curveAt(in.sampler(2), height[i] / u.contourRange);
  } else if (u.technique == 1) {
    // chisel hard: straight flanks
  } else if (u.technique == 2) {  // chisel soft
    for (int i = 0; i < count; ++i) {
      const float t = height[i];
      const float smooth = t * t * (3.0f - 2.0f * t);
      height[i] = 0.5f * (t + smooth);
    }
  } else {  // smooth
    for (int i = 0; i < count; ++i) {
      const float t = height[i];
      height[i] = t * t * (3.0f - 2.0f * t);
    }
  }
  for (int i = 0; i < count; ++i) height[i] = height[i] * u.heightSize * u.depth * u.direction;
  // The pattern's relief on the body.
  if (u.hasTexture) {
    float v = (static_cast<float>(y) + 0.5f - u.tileY) / u.tileH;
    v -= std::floor(v);
    for (int i = 0; i < count; ++i) {
      float s = (static_cast<float>(x0 + i) + 0.5f - u.tileX) / u.tileW;
      s -= std::floor(s);
      const vec4 p = in.sampler(3).texture({s, v});
      const float luma = 0.299f * p.x + 0.587f * p.y + 0.114f * p.z;
      height[i] += u.textureDepth * luma * ramp(0.5f - distance[i]);
    }
  }
}

// A normal by central differences of the height, lit by Lambert against the light: the
// highlight and shadow amounts of fragments in a row, stored. `middle` holds the heights of the
// row from one texel before the first fragment to one after the last, `above` and `below` those
// of the rows about it under the fragments, `distance` the distances of `middle`.
void shadeRow(const toolkit::FragmentInputs& in, const HeightInputs& u, int count, const float* middle,
              const float* above, const float* below, const float* distance, std::uint8_t* out) {
  const float lx = in.uniform(kLightX), ly = in.uniform(kLightY), lz = in.uniform(kLightZ);
  const bool hasGloss = in.uniform(kHasGloss) > 0.5f;
  float flat = ramp(lz);
  if (hasGloss && in.uniform(kGlossFromLight) < 0.5f) flat = curveAt(in.sampler(1), flat);
  const bool inner = u.style == 0;
  for (int i = 0; i < count; ++i) {
    const float gx = 0.5f * (middle[i + 2] - middle[i]);
    const float gy = 0.5f * (below[i] - above[i]);
    const float length = std::sqrt(gx * gx + gy * gy + 1.0f);
    float shade = ramp((-gx * lx - gy * ly + lz) / length);
    if (hasGloss) shade = curveAt(in.sampler(1), shade);
    float highlight = ramp((shade - flat) / std::max(1.0f - flat, 1e-3f));
    float shadow = ramp((flat - shade) / std::max(flat, 1e-3f));
    if (inner) {
      // An inner bevel lies on the body only.
      const float cover = ramp(0.5f - distance[i + 1]);
      highlight *= cover;
      shadow *= cover;
    }
    toolkit::storeFragment({highlight, shadow, 0.0f, 1.0f}, out + static_cast<std::ptrdiff_t>(i) * 4);
  }
}

// The fragments x0 .. x0 + count - 1 of texel row y.
void shadeTexels(const toolkit::FragmentInputs& in, int x0, int y, int count, std::uint8_t* out) {
  const HeightInputs u(in);
  thread_local std::vector<float> scratch;  // kept between rows: no allocation per row
  scratch.resize(static_cast<std::size_t>(count) * 6 + 4);
  float* middle = scratch.data();              // count + 2
  float* middleDistance = middle + count + 2;  // count + 2
  float* above = middleDistance + count + 2;   // count
  float* below = above + count;                // count
  float* spare = below + count;                // count: the distances of the rows about it
  heightRow(in, u, x0 - 1, y, count + 2, middle, middleDistance);
  heightRow(in, u, x0, y - 1, count, above, spare);
  heightRow(in, u, x0, y + 1, count, below, spare);
  shadeRow(in, u, count, middle, above, below, middleDistance, out);
}

vec4 bevelKernel(const toolkit::FragmentInputs& in, toolkit::glsl::vec2 fragCoord) {
  std::uint8_t px[4];
  shadeTexels(in, static_cast<int>(std::floor(fragCoord.x)), static_cast<int>(std::floor(fragCoord.y)), 1, px);
  using toolkit::premultiplied::kInv255;
  return {px[0] * kInv255, px[1] * kInv255, px[2] * kInv255, px[3] * kInv255};
}

// Whether a row's fragments sit on the pixel centres of one texel row, one texel apart, at
// coordinates a float holds exactly: then fragment i is texel (x0 + i, y).
bool onTexelCentres(const toolkit::FragmentRow& row) {
  constexpr double kExact = 1 << 22;
  return row.stepX == 1 && row.stepY == 0 && row.startX - std::floor(row.startX) == 0.5 &&
         row.startY - std::floor(row.startY) == 0.5 && std::abs(row.startX) < kExact &&
         std::abs(row.startX + row.count) < kExact && std::abs(row.startY) < kExact;
}

void bevelRowKernel(const toolkit::FragmentInputs& in, const toolkit::FragmentRow& row, std::uint8_t* out) {
  if (row.count <= 0) return;
  if (onTexelCentres(row)) {
    shadeTexels(in, static_cast<int>(std::floor(row.startX)), static_cast<int>(std::floor(row.startY)), row.count,
                out);
    return;
  }
  for (int i = 0; i < row.count; ++i) {
    const QPointF local(row.startX + i * row.stepX, row.startY + i * row.stepY);
    toolkit::storeFragment(bevelKernel(in, toolkit::glsl::vec2(local)), out + static_cast<std::ptrdiff_t>(i) * 4);
  }
}

QCoro::Task<void> done() { co_return; }

QCoro::Task<void> awaitDecode(toolkit::SharedFuture<bool> decode) {
  auto result = decode.get();
  co_await std::move(result);
}

}  // namespace

void registerBevelEmbossKernel() {
  static const bool registered = toolkit::registerFragmentKernel(
      {BevelShader::kAssetName, BevelShader::kFloatCount, BevelShader::kSamplerCount, &bevelKernel,
       &bevelRowKernel});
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
