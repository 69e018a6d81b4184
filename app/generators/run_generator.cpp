#include "app/generators/run_generator.h"

#include <stdexcept>
#include <typeindex>
#include <utility>

#include "app/generators/generators/gradient_generator.h"
#include "app/generators/generators/noise_generator.h"

namespace kestrune {

namespace {

const Generator* generatorFor(const GeneratorParams& params) {
  static const NoiseGenerator noise;
  static const GradientGenerator gradient;
  static const std::pair<std::type_index, const Generator*> table[] = {
      {typeid(NoiseParams), &noise},
      {typeid(GradientParams), &gradient},
  };
  const std::type_index type = typeid(params);
  for (const auto& [t, generator] : table) {
    if (t == type) return generator;
  }
  return nullptr;
}

}  // namespace

std::vector<std::uint8_t> runGenerator(const GenContext& ctx) {
  const Generator* generator = ctx.params ? generatorFor(*ctx.params) : nullptr;
  if (!generator) {
    throw std::invalid_argument("No generator registered for " +
                                (ctx.params ? ctx.params->typeName() : std::string("null")));
  }
  return generator->generate(ctx);
}

}  // namespace kestrune
