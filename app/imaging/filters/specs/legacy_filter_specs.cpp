/*
 * Declares three unlisted filters, Pixelate, Distort and Stylize, and forwards their runs to
 * FilterEngine. Each build function starts from familySpec, adds parameters and sets a run
 * coroutine, which reads the values back by parameter id, so the ids in both places must match.
 * Lengths are multiplied by the input's scale to become image pixels, and percentages are divided
 * by 100. The list is built once, on first use.
 */
#include "app/imaging/filters/specs/legacy_filter_specs.h"

#include <memory>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/filter_engine.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/shader_wrappers.h"

namespace kestrune {

namespace {

using toolkit::Image;

// Fixes the decimals at 0 for the sliders here. The initial and reference values are separate:
// amplitude starts at 12 with a reference of 0.
FilterParamPtr slider(ParamBase base, double min, double max, double initial, double reference, ParamUnit unit) {
  return std::make_shared<SliderParam>(std::move(base), SliderFields{.min = min,
                                                                     .max = max,
                                                                     .initial = initial,
                                                                     .reference = reference,
                                                                     .unit = unit,
                                                                     .decimals = 0});
}

QCoro::Task<Image> runPixelate(FilterInput input, FilterValues values, FilterRunContext) {
  // The default cell of 16 at scale 2 is passed as 32 image pixels, which keeps its size relative
  // to the picture at any scale.
  QCoro::Task<Image> running = FilterEngine::pixelate(input.image, values.number("cell") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runDistort(FilterInput input, FilterValues values, FilterRunContext) {
  // Any type other than "pinch" runs the wave. An amount of 50 is passed as 0.5; an amplitude of
  // 12 at scale 0.5 is passed as 6.
  QCoro::Task<Image> running =
      values.choice("type") == "pinch"
          ? FilterEngine::pinch(input.image, values.number("amount") / 100)
          : FilterEngine::wave(input.image, values.number("amplitude") * input.scale,
                               values.number("wavelength") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runStylize(FilterInput input, FilterValues values, FilterRunContext) {
  QCoro::Task<void> readiness = ensureShaderReady([] { return StylizeShader::instance().isLoaded(); },
                                                  [] { return StylizeShader::instance().preload(); });
  // Awaited before the engine is called, so the shader's loading comes first.
  co_await std::move(readiness);
  const bool emboss = values.choice("type") == "emboss";
  // The two types have sliders of their own but share one engine argument; 100 % is passed as 1.
  QCoro::Task<Image> running =
      FilterEngine::stylize(input.image, emboss, (emboss ? values.number("amount") : values.number("strength")) / 100);
  Image out = co_await std::move(running);
  co_return out;
}

FilterSpecPtr buildPixelate() {
  auto spec = familySpec("pixelate", "Pixelate", /*adjustable=*/true, /*listed=*/false);
  spec->params = {slider(ParamBase{.id = "cell", .label = localized("Cell size")}, 2, 200, 16, 16, ParamUnit::pixels)};
  spec->run = &runPixelate;
  return spec;
}

FilterSpecPtr buildDistort() {
  auto spec = familySpec("distort", "Distort", /*adjustable=*/true, /*listed=*/false);
  // The type decides which sliders show: amplitude and wavelength for the wave, amount for the
  // pinch, the same split that runDistort makes.
  spec->params = {
      std::make_shared<ChoiceParam>(ParamBase{.id = "type", .label = localized("Type")},
                                    std::vector<ChoiceOption>{{"wave", "Wave"}, {"pinch", "Pinch / Spherize"}},
                                    "wave"),
      slider(ParamBase{.id = "amplitude", .label = localized("Amplitude"), .visibleWhen = whenChoice("type", "wave")}, 0,
             100, 12, 0, ParamUnit::pixels),
      slider(ParamBase{.id = "wavelength", .label = localized("Wavelength"), .visibleWhen = whenChoice("type", "wave")},
             10, 400, 80, 80, ParamUnit::pixels),
      slider(ParamBase{.id = "amount", .label = localized("Amount"), .visibleWhen = whenChoice("type", "pinch")}, -100,
             100, 50, 0, ParamUnit::percent),
  };
  spec->run = &runDistort;
  return spec;
}

FilterSpecPtr buildStylize() {
  auto spec = familySpec("stylize", "Stylize", /*adjustable=*/true, /*listed=*/false);
  spec->params = {
      std::make_shared<ChoiceParam>(ParamBase{.id = "type", .label = localized("Type")},
                                    std::vector<ChoiceOption>{{"find_edges", "Find Edges"}, {"emboss", "Emboss"}},
                                    "find_edges"),
      slider(ParamBase{.id = "strength", .label = localized("Strength"), .visibleWhen = whenChoice("type", "find_edges")},
             0, 200, 100, 100, ParamUnit::percent),
      slider(ParamBase{.id = "amount", .label = localized("Amount"), .visibleWhen = whenChoice("type", "emboss")}, 0, 200,
             100, 100, ParamUnit::percent),
  };
  // A constant margin of 2 for both types, whatever the strength or amount.
  spec->outset = [](const FilterValues&) -> std::optional<double> { return 2.0; };
  spec->run = &runStylize;
  return spec;
}

}  // namespace

const std::vector<FilterSpecPtr>& kLegacyFilterSpecs() {
  static const std::vector<FilterSpecPtr> specs = {buildPixelate(), buildDistort(), buildStylize()};
  return specs;
}

}  // namespace kestrune
