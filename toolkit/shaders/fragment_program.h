#pragma once
// Fragment-shader programs as C++ kernels. A kernel is registered under its asset name
// ("shaders/<name>.frag") with the number of float uniforms and image samplers it reads;
// FragmentProgram::fromAsset finds it, and each FragmentShader made from the program carries one
// draw's uniforms and samplers, set by index, and paints as a CustomShader of a paint.
//
// Kernels run on the thread pool over bands of rows; they must be pure functions of their
// inputs (no shared mutable state).
#include "toolkit/canvas/custom_shader.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/glsl.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {

// Thrown on the calling thread by fromAsset (unknown program) and by the setters (an index the
// kernel does not declare). Never thrown by shade().
class FragmentProgramError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SamplerFilter { nearest, linear };

// An image read like a GLSL sampler2D with clamp-to-edge wrapping. Colours are premultiplied,
// 0..1. A sampler without an image reads transparent black.
class Sampler {
 public:
  Sampler() = default;
  Sampler(Image image, SamplerFilter filter);

  // `uv` normalised: (0, 0) the top-left corner, (1, 1) the bottom-right; texel centres at
  // ((i + 0.5) / width, (j + 0.5) / height).
  glsl::vec4 texture(glsl::vec2 uv) const;
  // One texel by integer coordinates, clamped to the image.
  glsl::vec4 texelFetch(int x, int y) const;
  glsl::vec2 size() const { return {static_cast<float>(image_.width()), static_cast<float>(image_.height())}; }
  const Image& image() const { return image_; }
  SamplerFilter filter() const { return filter_; }

 private:
  Image image_;
  SamplerFilter filter_ = SamplerFilter::linear;
};

// What one invocation of a kernel sees besides its fragment coordinate.
struct FragmentInputs {
  const float* floats = nullptr;
  int floatCount = 0;
  const Sampler* samplers = nullptr;
  int samplerCount = 0;

  float uniform(int i) const { return floats[i]; }
  glsl::vec2 vec2At(int i) const { return {floats[i], floats[i + 1]}; }
  glsl::vec3 vec3At(int i) const { return {floats[i], floats[i + 1], floats[i + 2]}; }
  glsl::vec4 vec4At(int i) const { return {floats[i], floats[i + 1], floats[i + 2], floats[i + 3]}; }
  const Sampler& sampler(int i) const { return samplers[i]; }
};

// Returns the premultiplied output colour (like fragColor) for a fragment at `fragCoord`, in the
// local coordinates of the draw (pixel centres at half-integers when drawn untransformed).
using FragmentKernel = glsl::vec4 (*)(const FragmentInputs& in, glsl::vec2 fragCoord);

// One row of fragments under an affine map: fragment i sits at (startX + i * stepX,
// startY + i * stepY) in local coordinates (computed in double, as the per-fragment path does).
struct FragmentRow {
  double startX = 0, startY = 0;
  double stepX = 1, stepY = 0;
  int count = 0;
};

// Optional: shades a whole row into `out` (premultiplied RGBA8, count pixels), each pixel as
// storeFragment of what the kernel would return for it. Lets a kernel read its uniforms once a
// row and walk its source directly; it must give the same bytes as the per-fragment kernel.
using FragmentRowKernel = void (*)(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out);

struct FragmentKernelSpec {
  std::string name;  // the asset name, e.g. "shaders/contour_map.frag"
  int floatCount = 0;
  int samplerCount = 0;
  FragmentKernel kernel = nullptr;
  FragmentRowKernel rowKernel = nullptr;  // used for affine maps when set
};

// A kernel's output colour as a stored pixel: each channel clamped to 0..1 and rounded to 8
// bits (NaN as 0), and no colour channel above alpha, so the pixel stays premultiplied.
inline void storeFragment(glsl::vec4 c, std::uint8_t* px) {
  auto byte = [](float v) -> std::uint8_t {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
  };
  const std::uint8_t a = byte(c.w);
  px[0] = std::min(byte(c.x), a);
  px[1] = std::min(byte(c.y), a);
  px[2] = std::min(byte(c.z), a);
  px[3] = a;
}

// Registers a kernel; a second registration under the same name replaces the first. Returns
// true so that it can initialise a static.
bool registerFragmentKernel(FragmentKernelSpec spec);
std::vector<std::string> registeredFragmentPrograms();

class FragmentShader;

class FragmentProgram {
 public:
  // The program registered under `assetName`; throws FragmentProgramError when none is.
  static FragmentProgram fromAsset(const std::string& assetName);

  const std::string& name() const { return spec_->name; }
  int floatCount() const { return spec_->floatCount; }
  int samplerCount() const { return spec_->samplerCount; }

  // A new shader instance: floats 0, samplers empty.
  std::shared_ptr<FragmentShader> fragmentShader() const;

 private:
  explicit FragmentProgram(std::shared_ptr<const FragmentKernelSpec> spec) : spec_(std::move(spec)) {}
  std::shared_ptr<const FragmentKernelSpec> spec_;
};

class FragmentShader : public CustomShader {
 public:
  explicit FragmentShader(std::shared_ptr<const FragmentKernelSpec> spec);

  // Throw FragmentProgramError for an index outside the kernel's declared counts.
  void setFloat(int index, double value);
  void setImageSampler(int index, const Image& image, SamplerFilter filter = SamplerFilter::linear);

  int floatCount() const { return spec_->floatCount; }
  int samplerCount() const { return spec_->samplerCount; }
  float floatAt(int index) const;
  const Sampler& samplerAt(int index) const;

  // Runs the kernel for every pixel of `deviceRect`, in bands of kBandRows rows on the global
  // thread pool (inline for a single band).
  void shade(const QRect& deviceRect, const QTransform& deviceToLocal, std::uint8_t* out,
             int strideBytes) const override;

  static constexpr int kBandRows = 32;

 private:
  void shadeRows(const QRect& deviceRect, int rowBegin, int rowEnd, const QTransform& deviceToLocal,
                 std::uint8_t* out, int strideBytes) const;
  std::shared_ptr<const FragmentKernelSpec> spec_;
  std::vector<float> floats_;
  std::vector<Sampler> samplers_;
};

}  // namespace toolkit

// Defines and registers a kernel at static initialisation:
//   TOOLKIT_FRAGMENT_KERNEL(rampKernel, "shaders/ramp.frag", 10, 0) { return ...; }
// The body sees `in` (FragmentInputs) and `fragCoord` (glsl::vec2).
#define TOOLKIT_FRAGMENT_KERNEL(identifier, assetName, floatCount, samplerCount)                 \
  static ::toolkit::glsl::vec4 identifier(const ::toolkit::FragmentInputs& in,                  \
                                          ::toolkit::glsl::vec2 fragCoord);                     \
  [[maybe_unused]] static const bool identifier##Registered = ::toolkit::registerFragmentKernel( \
      {assetName, floatCount, samplerCount, &identifier});                                      \
  static ::toolkit::glsl::vec4 identifier([[maybe_unused]] const ::toolkit::FragmentInputs& in,  \
                                          [[maybe_unused]] ::toolkit::glsl::vec2 fragCoord)
