// The two glass programs: a bezel that bends the backdrop along the body's edge, and the
// liquid lens whose surface is a rounded rectangle (or the body's own alpha for glyphs).
#include <cmath>

#include "toolkit/shaders/material_kernels.h"

namespace toolkit {

namespace {

using glsl::vec2;
using glsl::vec4;

// Light falls from the top left; an inward normal facing it brightens the rim.
constexpr vec2 kGlassLight{0.6f, 0.8f};

struct GlassFrame {
  vec2 origin, size, uvOrigin, uvScale;
};

// The backdrop seen through the glass at `local` moved by `offset` (drawing units), with the
// red and blue channels bent a little further and less far for dispersion.
vec4 glassBackdropAt(const FragmentInputs& in, const GlassFrame& f, vec2 local, vec2 offset, float dispersion) {
  const Sampler& backdrop = in.sampler(0);
  const vec4 centre = backdrop.texture(f.uvOrigin + (local + offset) * f.uvScale);
  if (!(dispersion > 0.001f)) return centre;
  const vec4 red = backdrop.texture(f.uvOrigin + (local + offset * (1.0f + 0.5f * dispersion)) * f.uvScale);
  const vec4 blue = backdrop.texture(f.uvOrigin + (local + offset * (1.0f - 0.5f * dispersion)) * f.uvScale);
  return vec4(red.x, centre.y, blue.z, centre.w);
}

// The frost shift of a grain cell: the noise's red and green around zero, times the frost.
vec2 glassFrostShift(const FragmentInputs& in, vec2 local, float frostPx, float grainPx) {
  if (!(frostPx > 0.001f)) return vec2(0.0f);
  const float grain = std::max(grainPx, 1.0f);
  const int cx = static_cast<int>(std::floor(local.x / grain));
  const int cy = static_cast<int>(std::floor(local.y / grain));
  const vec4 n = in.sampler(2).texelFetch(((cx % 256) + 256) % 256, ((cy % 256) + 256) % 256);
  return (vec2(n.x, n.y) - 0.5f) * (2.0f * frostPx);
}

// White laid over a premultiplied colour at strength h.
vec4 glassLit(vec4 c, float h) {
  h = glsl::clamp(h, 0.0f, 1.0f);
  return vec4(h) + c * (1.0f - h);
}

// The body's coverage at a point of the glass rectangle; nothing outside it.
float glassBodyAlpha(const FragmentInputs& in, const GlassFrame& f, vec2 local) {
  if (local.x < 0 || local.y < 0 || local.x >= f.size.x || local.y >= f.size.y) return 0;
  return in.sampler(1).texture(local / f.size).w;
}

// How far inside the bezel a point lies (0 a bezel or more from the edge, towards 1 on it) and
// the inward normal: the normal from the body's alpha `bezel` / 2 around the point, the
// distance by stepping outwards along it a quarter of the bezel at a time.
struct GlassEdge {
  float rim = 0;
  vec2 inward{0.0f, 0.0f};
};

GlassEdge glassEdgeOf(const FragmentInputs& in, const GlassFrame& f, vec2 local, float bezel) {
  const float reach = bezel * 0.5f;
  const float e = glassBodyAlpha(in, f, local + vec2(reach, 0.0f));
  const float w = glassBodyAlpha(in, f, local - vec2(reach, 0.0f));
  const float s = glassBodyAlpha(in, f, local + vec2(0.0f, reach));
  const float n = glassBodyAlpha(in, f, local - vec2(0.0f, reach));
  GlassEdge edge;
  edge.inward = glsl::normalize(vec2(e - w, s - n));  // towards more glass
  if (glsl::length(edge.inward) < 0.5f) return edge;  // no edge within reach
  const float step = bezel * 0.25f;
  for (int k = 1; k <= 4; ++k) {
    if (glassBodyAlpha(in, f, local - edge.inward * (step * k)) < 0.5f) {
      edge.rim = glsl::clamp(1.0f - (k - 0.5f) * step / bezel, 0.0f, 1.0f);
      break;
    }
  }
  return edge;
}

GlassFrame glassFrameOf(const FragmentInputs& in) { return {in.vec2At(0), in.vec2At(2), in.vec2At(4), in.vec2At(6)}; }

vec4 glassRefraction(const FragmentInputs& in, vec2 fragCoord) {
  const GlassFrame f = glassFrameOf(in);
  const vec2 local = fragCoord - f.origin;
  const float alpha = glassBodyAlpha(in, f, local);
  if (!(alpha > 0)) return vec4(0.0f);
  const float refraction = in.uniform(8), bezel = std::max(in.uniform(9), 1.0f), highlight = in.uniform(10);
  const GlassEdge edge = glassEdgeOf(in, f, local, bezel);
  const vec2 offset = edge.inward * (edge.rim * edge.rim * refraction * bezel * 0.5f) +
                      glassFrostShift(in, local, in.uniform(12), in.uniform(13));
  const vec4 seen = glassBackdropAt(in, f, local, offset, in.uniform(11));
  const float facing = 0.5f + 0.5f * glsl::dot(edge.inward, kGlassLight);
  return glassLit(seen, highlight * edge.rim * facing);
}

vec4 liquidGlass(const FragmentInputs& in, vec2 fragCoord) {
  const GlassFrame f = glassFrameOf(in);
  const vec2 local = fragCoord - f.origin;
  const float alpha = glassBodyAlpha(in, f, local);
  if (!(alpha > 0) || !(f.size.x > 0) || !(f.size.y > 0)) return vec4(0.0f);
  const float refraction = in.uniform(8);
  const float reach = glsl::clamp(in.uniform(9), 0.02f, 1.0f);
  const float highlight = in.uniform(10);
  const float shortest = std::min(f.size.x, f.size.y);
  float bend = 0;  // 0 on the flat middle, 1 on the rim
  vec2 inward(0.0f, 0.0f);
  if (in.uniform(12) > 0.5f) {
    const GlassEdge edge = glassEdgeOf(in, f, local, std::max(4.0f, reach * shortest * 0.5f));
    bend = edge.rim;
    inward = edge.inward;
  } else {
    // A superellipse: d = (|qx|^n + |qy|^n)^(1/n) is 1 on the outline and 0 in the middle.
    const float n = std::max(in.uniform(15), 1.0f);
    const vec2 q = local / f.size * 2.0f - 1.0f;
    const float ax = std::abs(q.x), ay = std::abs(q.y);
    const float sum = std::pow(ax, n) + std::pow(ay, n);
    const float d = std::pow(sum, 1.0f / n);
    if (d > 1e-6f) {
      const float k = std::pow(d, 1.0f - n);
      const vec2 grad(glsl::sign(q.x) * std::pow(ax, n - 1.0f) * k / f.size.x,
                      glsl::sign(q.y) * std::pow(ay, n - 1.0f) * k / f.size.y);
      inward = glsl::normalize(grad) * -1.0f;
    }
    const float t = glsl::clamp((1.0f - d) / reach, 0.0f, 1.0f);
    bend = (1.0f - t) * (1.0f - t);
  }
  const vec2 offset = inward * (bend * refraction * reach * shortest * 0.5f) +
                      glassFrostShift(in, local, in.uniform(13), in.uniform(14));
  const vec4 seen = glassBackdropAt(in, f, local, offset, in.uniform(11));
  const float facing = 0.55f + 0.45f * glsl::dot(inward, kGlassLight);
  return glassLit(seen, highlight * bend * bend * facing);
}

}  // namespace

void registerGlassRefractionKernel() {
  static const bool registered = registerFragmentKernel({"shaders/glass_refraction.frag", 14, 3, &glassRefraction});
  (void)registered;
}

void registerLiquidGlassKernel() {
  static const bool registered = registerFragmentKernel({"shaders/liquid_glass.frag", 16, 3, &liquidGlass});
  (void)registered;
}

}  // namespace toolkit
