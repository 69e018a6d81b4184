/*
 * Chooses a generator from the runtime type of the context's parameters and runs it. The lookup
 * yields a pointer to a shared generator object, or null, which becomes an exception before
 * anything is drawn. What the chosen generator returns or throws goes straight to the caller.
 */
#include "app/generators/run_generator.h"

#include <stdexcept>
#include <typeindex>
#include <utility>

#include "app/generators/pixel/blobs_generator.h"
#include "app/generators/pixel/clouds_generator.h"
#include "app/generators/pixel/dot_field_generator.h"
#include "app/generators/pixel/fibers_generator.h"
#include "app/generators/pixel/gradient_generator.h"
#include "app/generators/pixel/lens_flare_generator.h"
#include "app/generators/pixel/light_rays_generator.h"
#include "app/generators/pixel/mesh_gradient_generator.h"
#include "app/generators/pixel/noise_generator.h"
#include "app/generators/pixel/palette_blocks_generator.h"
#include "app/generators/pixel/particles_generator.h"
#include "app/generators/pixel/pattern_generator.h"
#include "app/generators/pixel/pixel_dissolve_generator.h"
#include "app/generators/pixel/ripples_generator.h"

namespace kestrune {

namespace {

const Generator* generatorFor(const GeneratorParams& params) {
  // Function-local statics are built once, on the first call, even when threads race, and last
  // until the program ends, so the returned pointers stay valid. Calls share these objects, so a
  // generator must keep no state of a single run.
  static const RipplesGenerator ripples;
  static const PixelDissolveGenerator pixelDissolve;
  static const PatternGenerator pattern;
  static const ParticlesGenerator particles;
  static const PaletteBlocksGenerator paletteBlocks;
  static const NoiseGenerator noise;
  static const MeshGradientGenerator meshGradient;
  static const LightRaysGenerator lightRays;
  static const LensFlareGenerator lensFlare;
  static const GradientGenerator gradient;
  static const FibersGenerator fibers;
  static const DotFieldGenerator dotField;
  static const CloudsGenerator clouds;
  static const BlobsGenerator blobs;
  // A new generator needs both an object above and a row here; without the row its parameters are
  // rejected.
  static const std::pair<std::type_index, const Generator*> table[] = {
      {typeid(RipplesParams), &ripples},
      {typeid(PixelDissolveParams), &pixelDissolve},
      {typeid(PatternParams), &pattern},
      {typeid(ParticlesParams), &particles},
      {typeid(PaletteBlocksParams), &paletteBlocks},
      {typeid(NoiseParams), &noise},
      {typeid(MeshGradientParams), &meshGradient},
      {typeid(LightRaysParams), &lightRays},
      {typeid(LensFlareParams), &lensFlare},
      {typeid(GradientParams), &gradient},
      {typeid(FibersParams), &fibers},
      {typeid(DotFieldParams), &dotField},
      {typeid(CloudsParams), &clouds},
      {typeid(BlobsParams), &blobs},
  };
  // On a polymorphic reference typeid gives the dynamic type, and the match is exact: a type
  // derived from a listed one would not be found.
  const std::type_index type = typeid(params);
  for (const auto& [t, generator] : table) {
    if (t == type) return generator;
  }
  return nullptr;
}

}  // namespace

std::vector<std::uint8_t> runGenerator(const GenContext& ctx) {
  // Null parameters skip the lookup, which would dereference them, and share the error path with
  // unlisted types.
  const Generator* generator = ctx.params ? generatorFor(*ctx.params) : nullptr;
  if (!generator) {
    throw std::invalid_argument("No generator registered for " +
                                (ctx.params ? ctx.params->typeName() : std::string("null")));
  }
  return generator->generate(ctx);
}

}  // namespace kestrune
