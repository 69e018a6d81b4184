// A texture lit through its normal map: diffuse and specular light from one direction, the
// occlusion, roughness and metalness of an ARM image when there is one, and a tint.
#include <cmath>

#include "toolkit/shaders/material_kernels.h"

namespace toolkit {

namespace {

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

// The straight colour of a premultiplied texel.
vec3 litStraight(vec4 c) { return c.w > 0 ? c.rgb() / c.w : vec3(0.0f); }

vec4 textureLighting(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 d = fragCoord - in.vec2At(0);
  const vec2 texel(in.uniform(2) * d.x + in.uniform(3) * d.y, in.uniform(4) * d.x + in.uniform(5) * d.y);
  const vec2 size = in.vec2At(6);
  if (!(size.x > 0) || !(size.y > 0)) return vec4(0.0f);
  const vec2 uv = glsl::fract(texel / size);
  const vec4 albedo = in.sampler(0).texture(uv);
  const vec3 base = litStraight(albedo);

  // The normal map in the texture's frame, turned with the texture onto the canvas.
  const vec3 encoded = litStraight(in.sampler(1).texture(uv));
  const float strength = glsl::clamp(in.uniform(11), 0.0f, 1.0f);
  const vec2 tilt = (vec2(encoded.x, encoded.y) * 2.0f - 1.0f) * strength;
  // Rows 2..5 hold R(-a)/s; its first row is (cos a, sin a)/s, so the texture's x axis on the
  // canvas is that row's direction.
  const vec2 axis = glsl::normalize(vec2(in.uniform(2), in.uniform(3)));
  const vec2 turned(axis.x * tilt.x - axis.y * tilt.y, axis.y * tilt.x + axis.x * tilt.y);
  const vec3 normal = glsl::normalize(vec3(turned, std::max(encoded.z * 2.0f - 1.0f, 0.05f)));
  const vec3 light = glsl::normalize(in.vec3At(8));

  float occlusion = 1, roughness = glsl::clamp(in.uniform(12), 0.0f, 1.0f), metalness = 0;
  if (in.uniform(13) > 0.5f) {
    const vec3 arm = litStraight(in.sampler(2).texture(uv));
    occlusion = arm.x;
    roughness = arm.y;
    metalness = arm.z;
  }
  const float diffuse = std::max(glsl::dot(normal, light), 0.0f);
  const vec3 half = glsl::normalize(light + vec3(0.0f, 0.0f, 1.0f));
  const float shininess = 4.0f + (1.0f - roughness) * 60.0f;
  const float specular = std::pow(std::max(glsl::dot(normal, half), 0.0f), shininess) * (1.0f - roughness) * 0.4f;
  const vec3 specularColour = glsl::mix(vec3(1.0f), base, metalness);
  vec3 colour = base * (0.35f * occlusion + 0.8f * diffuse * (1.0f - 0.5f * metalness)) + specularColour * specular;
  const float tint = glsl::clamp(in.uniform(17), 0.0f, 1.0f);
  colour = glsl::mix(colour, in.vec3At(14), tint);
  colour = glsl::clamp(colour, 0.0f, 1.0f);
  return vec4(colour * albedo.w, albedo.w);
}

}  // namespace

void registerTextureLightingKernel() {
  static const bool registered = registerFragmentKernel({"shaders/texture_lighting.frag", 18, 3, &textureLighting});
  (void)registered;
}

}  // namespace toolkit
