/*
 * Kernels are registered by name in a locked map, and FragmentProgram::fromAsset looks one up and
 * makes shaders that carry their own uniforms and samplers. FragmentShader::shade cuts the target
 * rectangle into bands of rows and shares them between the calling thread and the global pool.
 * Each band goes through shadeRows, which maps device pixel centres to local coordinates and runs
 * the row kernel or the single-fragment kernel. Samplers read the images with coordinates clamped
 * to the edge.
 */
#include "toolkit/shaders/fragment_program.h"

#include "toolkit/core/logger.h"
#include "toolkit/shaders/premultiplied.h"

#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace toolkit {

namespace {

using premultiplied::kInv255;

// The mutex guards the map alone. Specs are immutable and shared, so a program goes on using its
// own without the lock.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const FragmentKernelSpec>> kernels;
};

Registry& registry() {
  static Registry r;  // built on first use, so registrations from any static initialiser work
  return r;
}

const Logger& logger() {
  static const Logger l("shaders");
  return l;
}

// Coordinates outside the image read the nearest edge texel, which needs w and h of at least 1.
// Rows are packed without padding: in a 10-wide image texel (3, 2) starts at byte (2 * 10 + 3) * 4
// = 92.
glsl::vec4 texelAt(const std::uint8_t* px, int w, int h, int x, int y) {
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  const std::uint8_t* p = px + (static_cast<std::size_t>(y) * w + x) * 4;
  return {p[0] * kInv255, p[1] * kInv255, p[2] * kInv255, p[3] * kInv255};
}

}  // namespace

// Registering a name again replaces the entry for later loads, while programs already loaded keep
// the spec they hold.
bool registerFragmentKernel(FragmentKernelSpec spec) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The key is copied before spec is moved from; reading spec.name afterwards could give an
  // emptied string.
  const std::string name = spec.name;
  r.kernels[name] = std::make_shared<const FragmentKernelSpec>(std::move(spec));
  return true;
}

std::vector<std::string> registeredFragmentPrograms() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, spec] : r.kernels) names.push_back(name);
  return names;
}

// ---------------------------------------------------------------------------------------------

Sampler::Sampler(Image image, SamplerFilter filter) : image_(std::move(image)), filter_(filter) {}

glsl::vec4 Sampler::texelFetch(int x, int y) const {
  if (image_.isNull()) return {};
  return texelAt(image_.premultipliedData(), image_.width(), image_.height(), x, y);
}

glsl::vec4 Sampler::texture(glsl::vec2 uv) const {
  if (image_.isNull()) return {};
  const int w = image_.width(), h = image_.height();
  const float px = uv.x * static_cast<float>(w);
  const float py = uv.y * static_cast<float>(h);
  // Converting a NaN or an infinity to int is undefined, so such positions stop here.
  if (!std::isfinite(px) || !std::isfinite(py)) return {};
  if (filter_ == SamplerFilter::nearest)
    return texelFetch(static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)));
  // Bilinear between the four nearest texel centres, each clamped to the edge.
  const float fx = px - 0.5f, fy = py - 0.5f;
  // At width 4, u = 0.5 gives px = 2 and fx = 1.5, so texels 1 and 2 are mixed half and half.
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  // Clamping before the cast keeps far positions within int. The range -1 to w is enough, because
  // from either end both neighbours clamp to the same edge texel.
  const int x0 = static_cast<int>(std::clamp(x0f, -1.0f, static_cast<float>(w)));
  const int y0 = static_cast<int>(std::clamp(y0f, -1.0f, static_cast<float>(h)));
  const std::uint8_t* data = image_.premultipliedData();
  const glsl::vec4 a = texelAt(data, w, h, x0, y0), b = texelAt(data, w, h, x0 + 1, y0);
  const glsl::vec4 c = texelAt(data, w, h, x0, y0 + 1), d = texelAt(data, w, h, x0 + 1, y0 + 1);
  return glsl::mix(glsl::mix(a, b, tx), glsl::mix(c, d, tx), ty);
}

// ---------------------------------------------------------------------------------------------

FragmentProgram FragmentProgram::fromAsset(const std::string& assetName) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.kernels.find(assetName);
  if (it == r.kernels.end())
    throw FragmentProgramError("no fragment program is registered as \"" + assetName + "\"");
  return FragmentProgram(it->second);
}

// Each call returns a new shader with its own uniforms and samplers; only the spec is shared.
std::shared_ptr<FragmentShader> FragmentProgram::fragmentShader() const {
  return std::make_shared<FragmentShader>(spec_);
}

// The sizes are read through spec_ because the parameter has been moved from, so spec_ must be
// declared before both vectors. Negative counts become 0.
FragmentShader::FragmentShader(std::shared_ptr<const FragmentKernelSpec> spec)
    : spec_(std::move(spec)),
      floats_(static_cast<std::size_t>(std::max(spec_->floatCount, 0)), 0.0f),
      samplers_(static_cast<std::size_t>(std::max(spec_->samplerCount, 0))) {}

void FragmentShader::setFloat(int index, double value) {
  if (index < 0 || index >= static_cast<int>(floats_.size()))
    throw FragmentProgramError(spec_->name + ": float uniform " + std::to_string(index) +
                               " out of range (the program has " +
                               std::to_string(floats_.size()) + ")");
  floats_[index] = static_cast<float>(value);
}

void FragmentShader::setImageSampler(int index, const Image& image, SamplerFilter filter) {
  if (index < 0 || index >= static_cast<int>(samplers_.size()))
    throw FragmentProgramError(spec_->name + ": image sampler " + std::to_string(index) +
                               " out of range (the program has " +
                               std::to_string(samplers_.size()) + ")");
  samplers_[index] = Sampler(image, filter);
}

float FragmentShader::floatAt(int index) const {
  if (index < 0 || index >= static_cast<int>(floats_.size()))
    throw FragmentProgramError(spec_->name + ": float uniform " + std::to_string(index) + " out of range");
  return floats_[index];
}

const Sampler& FragmentShader::samplerAt(int index) const {
  if (index < 0 || index >= static_cast<int>(samplers_.size()))
    throw FragmentProgramError(spec_->name + ": image sampler " + std::to_string(index) + " out of range");
  return samplers_[index];
}

// Row numbers count from the top of rect, and out is the start of row 0 rather than of the band,
// so separate bands write separate rows of one buffer.
void FragmentShader::shadeRows(const QRect& rect, int rowBegin, int rowEnd, const QTransform& t,
                               std::uint8_t* out, int stride) const {
  const FragmentInputs in{floats_.data(), static_cast<int>(floats_.size()), samplers_.data(),
                          static_cast<int>(samplers_.size())};
  const FragmentKernel kernel = spec_->kernel;
  const bool affine = t.isAffine();
  // A FragmentRow describes a constant step, which a perspective map does not have, so those
  // transforms go pixel by pixel.
  const FragmentRowKernel rowKernel = affine ? spec_->rowKernel : nullptr;
  for (int row = rowBegin; row < rowEnd; ++row) {
    std::uint8_t* dst = out + static_cast<std::ptrdiff_t>(row) * stride;
    const double dy = rect.top() + row + 0.5;
    // Affine maps step by a constant per pixel; the start of each row is mapped exactly so
    // that bands agree with one another to the bit.
    const QPointF start = t.map(QPointF(rect.left() + 0.5, dy));
    if (rowKernel) {
      rowKernel(in, FragmentRow{start.x(), start.y(), t.m11(), t.m12(), rect.width()}, dst);
      continue;
    }
    for (int col = 0; col < rect.width(); ++col) {
      // The offset is multiplied out from the row start instead of being added up, so rounding
      // error does not build up along the row.
      const QPointF local = affine ? QPointF(start.x() + col * t.m11(), start.y() + col * t.m12())
                                   : t.map(QPointF(rect.left() + col + 0.5, dy));
      storeFragment(kernel(in, glsl::vec2(local)), dst + col * 4);
    }
  }
}

// Returns only when every band has been shaded or cleared, so the caller may use or free the
// buffer straight afterwards.
void FragmentShader::shade(const QRect& deviceRect, const QTransform& deviceToLocal,
                           std::uint8_t* out, int strideBytes) const {
  if (deviceRect.isEmpty() || !out) return;
  if (!spec_->kernel) {
    logger().warning(spec_->name + ": no kernel");
    return;
  }
  const int rows = deviceRect.height();
  // A failing kernel leaves its band transparent; nothing escapes the worker.
  auto band = [&](int top) {
    const int bottom = std::min(top + kBandRows, rows);
    try {
      shadeRows(deviceRect, top, bottom, deviceToLocal, out, strideBytes);
    } catch (const std::exception& e) {
      logger().severe(spec_->name + ": kernel failed: " + e.what());
      // The whole band is cleared, including rows the kernel finished before it threw.
      for (int r = top; r < bottom; ++r)
        std::fill_n(out + static_cast<std::ptrdiff_t>(r) * strideBytes, deviceRect.width() * 4, 0);
    } catch (...) {
      logger().severe(spec_->name + ": kernel failed");
      for (int r = top; r < bottom; ++r)
        std::fill_n(out + static_cast<std::ptrdiff_t>(r) * strideBytes, deviceRect.width() * 4, 0);
    }
  };
  if (rows <= kBandRows) {
    band(0);
    return;
  }
  // Bands are claimed from a shared counter by the calling thread and by pool helpers. The
  // caller never waits for a helper that has not started, so shading from pool threads (all of
  // them busy, say) cannot starve; late helpers find nothing left and return.
  struct Work {
    // next hands out band numbers and done counts finished bands; the two differ while bands are
    // in progress.
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    int count = 0;
  };
  // Shared ownership lets a helper that starts after shade has returned still read the counters.
  // The band closure refers to shade's locals, so it may run only for a claimed band, while the
  // caller is still waiting.
  auto work = std::make_shared<Work>();
  // Rounds up so that a partial last band counts: if kBandRows were 16, 40 rows would give 55 / 16
  // = 3 bands.
  work->count = (rows + kBandRows - 1) / kBandRows;
  auto drain = [work, band] {
    for (int i = work->next.fetch_add(1); i < work->count; i = work->next.fetch_add(1)) {
      band(i * kBandRows);
      // Counted after the band's work, and band catches what a kernel throws, so a failed band
      // does not leave the caller waiting.
      work->done.fetch_add(1);
      work->done.notify_all();
    }
  };
  QThreadPool* pool = QThreadPool::globalInstance();
  // The caller takes a share itself, hence one less on both sides: 3 bands with 8 pool threads
  // start 2 helpers.
  const int helpers = std::min(work->count - 1, std::max(pool->maxThreadCount() - 1, 0));
  for (int h = 0; h < helpers; ++h) pool->start(drain);
  drain();
  // wait(d) returns at once if done has already moved on from d, so a band finishing between the
  // load and the wait is not missed.
  for (int d = work->done.load(); d < work->count; d = work->done.load()) work->done.wait(d);
}

}  // namespace toolkit
