#include "toolkit/shaders/oil_paint_kernel.h"

#include <algorithm>
#include <cmath>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::kInv255;

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

constexpr int kMostTaps = 32;

// A bilinear read at image coordinates (texel centres at +0.5), clamped to the edge.
vec4 readAt(const Sampler& s, float x, float y) {
  const Image& image = s.image();
  const std::uint8_t* data = image.premultipliedData();
  if (!data || !std::isfinite(x) || !std::isfinite(y)) return vec4(0.0f);
  const int w = image.width(), h = image.height();
  const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(w - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(h - 1));
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  auto texel = [&](int i, int j) {
    const std::uint8_t* p = data + (static_cast<std::size_t>(j) * w + i) * 4;
    return vec4(p[0], p[1], p[2], p[3]);
  };
  const vec4 top = glsl::mix(texel(x0, y0), texel(x1, y0), tx);
  const vec4 bottom = glsl::mix(texel(x0, y1), texel(x1, y1), tx);
  return glsl::mix(top, bottom, ty) * kInv255;
}

struct Flow {
  vec2 direction;    // unit, along the strokes
  float anisotropy;  // 0 no orientation .. 1 strongly oriented
};

// The stroke direction at an image position, from the doubled angle of the field (which
// interpolates without the ambiguity of a direction and its opposite). `previous` stands in where
// the doubled angle cancels out.
Flow flowAt(const Sampler& field, vec2 scale, vec2 p, vec2 previous) {
  const vec4 f = readAt(field, p.x * scale.x, p.y * scale.y);
  const float c2 = f.x * 2 - 1, s2 = f.y * 2 - 1;
  const float l = std::sqrt(c2 * c2 + s2 * s2);
  if (l < 1e-4f) return {previous, f.z};
  const float c = c2 / l;
  const float cx = std::sqrt(std::max(0.0f, (1 + c) * 0.5f));
  const float sy = std::sqrt(std::max(0.0f, (1 - c) * 0.5f));
  return {vec2(cx, s2 < 0 ? -sy : sy), f.z};
}

// The input averaged along the streamline through p, `length` pixels each way in `taps` steps,
// each step re-reading the field and keeping to the side it started on; weights taper to the
// stroke's ends.
vec4 smear(const Sampler& input, const Sampler& field, vec2 scale, vec2 p, Flow start, float length, int taps) {
  vec4 sum = readAt(input, p.x, p.y);
  float total = 1;
  if (!(length > 0)) return sum;
  const float step = length / static_cast<float>(taps);
  const float span = static_cast<float>(taps + 1);
  for (float side : {1.0f, -1.0f}) {
    vec2 q = p;
    vec2 dir = start.direction * side;
    for (int i = 1; i <= taps; ++i) {
      vec2 d = flowAt(field, scale, q, dir).direction;
      if (glsl::dot(d, dir) < 0) d = d * -1.0f;
      dir = d;
      q = q + dir * step;
      const float t = static_cast<float>(i) / span;
      const float weight = 1 - t * t;
      sum = sum + readAt(input, q.x, q.y) * weight;
      total += weight;
    }
  }
  return sum / total;
}

float luma(vec4 c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

// The painted pixel. The model:
//  - the flow field gives each pixel a stroke direction along the edges of the image and how
//    strongly oriented its neighbourhood is;
//  - pass 0 lays the strokes: the input smeared along the streamline through the pixel (a line
//    integral over the field, up to the stroke length each way, shorter where the neighbourhood
//    has little orientation), then the bristles: the noise tile read nearest in a frame turned
//    to the stroke and stretched four times along it, at content coordinates so the bristles
//    stay on the content, brightening and darkening the paint by the bristle detail;
//  - pass 1 cleans the strokes with a second, shorter smear along the field and, with lighting
//    on, lights the paint as a relief whose height is the luminance of the strokes: a diffuse
//    term from the light's direction (flat paint keeps its colour) and a highlight scaled by the
//    shine.
vec4 oilPaint(const FragmentInputs& in, vec2 fragCoord) {
  const Sampler& input = in.sampler(0);
  const Sampler& field = in.sampler(1);
  const Sampler& noise = in.sampler(2);
  const float w = in.uniform(0), h = in.uniform(1);
  if (!(w > 0) || !(h > 0)) return vec4(0.0f);
  const vec2 p(fragCoord.x, fragCoord.y + in.uniform(2));
  const vec2 scale(static_cast<float>(field.image().width()) / w, static_cast<float>(field.image().height()) / h);
  const int taps = std::clamp(static_cast<int>(std::lround(in.uniform(5))), 1, kMostTaps);
  const Flow flow = flowAt(field, scale, p, vec2(0, 1));
  const bool strokes = in.uniform(3) < 0.5f;
  if (strokes) {
    const float length = std::max(in.uniform(4), 0.0f) * (0.4f + 0.6f * flow.anisotropy);
    vec4 c = smear(input, field, scale, p, flow, length, taps);
    const float detail = glsl::clamp(in.uniform(6), 0.0f, 1.0f);
    const float fine = in.uniform(14);
    if (detail > 0 && fine > 0 && std::isfinite(fine)) {
      const vec2 q(p.x + in.uniform(12), p.y + in.uniform(13));
      const vec2 t = flow.direction, n(-flow.direction.y, flow.direction.x);
      const float across = glsl::dot(q, n) * fine, along = glsl::dot(q, t) * fine * 0.25f;
      if (std::isfinite(across) && std::isfinite(along)) {
        const int nx = static_cast<int>(glsl::mod(std::floor(across), 256.0f));
        const int ny = static_cast<int>(glsl::mod(std::floor(along), 256.0f));
        const float bristle = noise.texelFetch(nx, ny).x - 0.5f;
        const float gain = 1 + bristle * detail * (0.3f + 0.4f * flow.anisotropy);
        c = vec4(c.rgb() * gain, c.w);
      }
    }
    return c;
  }
  vec4 c = smear(input, field, scale, p, flow, std::max(in.uniform(7), 0.0f) * 0.5f, std::max(taps / 2, 1));
  if (in.uniform(11) > 0.5f && c.w > 0) {
    const float gx = (luma(readAt(input, p.x + 1, p.y)) - luma(readAt(input, p.x - 1, p.y))) * 0.5f;
    const float gy = (luma(readAt(input, p.x, p.y + 1)) - luma(readAt(input, p.x, p.y - 1))) * 0.5f;
    const float bump = 4.0f;
    const vec3 normal = glsl::normalize(vec3(-gx * bump, -gy * bump, 1.0f));
    const vec3 light = glsl::normalize(vec3(in.uniform(8), in.uniform(9), 1.0f));
    const float diffuse = glsl::dot(normal, light) / light.z;
    const float shade = glsl::mix(1.0f, glsl::clamp(diffuse, 0.0f, 2.0f), 0.5f);
    const vec3 half = glsl::normalize(light + vec3(0, 0, 1));
    const float highlight = std::pow(std::max(glsl::dot(normal, half), 0.0f), 32.0f) - std::pow(half.z, 32.0f);
    const float shine = glsl::clamp(in.uniform(10), 0.0f, 1.0f);
    c = vec4(c.rgb() * shade + vec3(std::max(highlight, 0.0f) * shine * 1.5f * c.w), c.w);
  }
  return c;
}

}  // namespace

void registerOilPaintKernel() {
  static const bool registered = registerFragmentKernel(
      {OilPaintProgram::kAsset, OilPaintProgram::kFloatCount, OilPaintProgram::kSamplerCount, &oilPaint});
  (void)registered;
}

}  // namespace toolkit
