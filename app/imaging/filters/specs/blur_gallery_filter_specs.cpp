/*
 * Puts together the blur gallery filter's spec: its params, the margin it asks for, the test of
 * whether it can start and the function that does the pixel work. The margin and the ready check
 * both take their pins from enabledGalleryPins, so a pin whose kind toggle is off neither widens
 * the margin nor makes the filter ready. The noise type decides through isGrainNoise whether the
 * two grain sliders show. The list and its one spec live in a function-local static, so later
 * calls hand out the same object.
 */
#include "app/imaging/filters/specs/blur_gallery_filter_specs.h"

#include <cmath>
#include <memory>

#include "app/core/localization.h"
#include "app/imaging/blur/blur_gallery/blur_gallery.h"
#include "app/imaging/filters/specs/pixelate_filter_specs.h"

namespace kestrune {

namespace {

// The kind toggles keep their English labels.
FilterParamPtr toggle(const char* id, const char* fixedLabel, bool initial) {
  return std::make_shared<ToggleParam>(ParamBase{.id = id, .label = fixedLabel}, initial);
}

// A 0..100 percent slider of whole numbers whose reference is its initial value.
FilterParamPtr percent(ParamBase base, double initial) {
  return std::make_shared<SliderParam>(std::move(base), SliderFields{.min = 0,
                                                                     .max = 100,
                                                                     .initial = initial,
                                                                     .reference = initial,
                                                                     .unit = ParamUnit::percent,
                                                                     .decimals = 0});
}

FilterSpecPtr buildBlurGallery() {
  // Group texts are fetched once here, so the params of one group carry the same string.
  const std::string noise = localized("Noise");
  const std::string effects = localized("Effects");
  auto spec = std::make_shared<FilterSpec>();
  spec->id = "blur_gallery";
  spec->title = "Blur Gallery";
  spec->adjustable = true;
  spec->listed = true;
  spec->preview = AutoPreview{};
  spec->outset = &blurGallerySupport;
  spec->run = &runBlurGallery;
  // Counts pins, not their strength: an enabled pin with blur 0 is enough, while a default iris
  // pin with the iris toggle off gives the message.
  spec->readyCheck = [](const FilterValues& values) -> std::optional<std::string> {
    if (enabledGalleryPins(values).empty()) return std::string(kAddABlurPinFirst);
    return std::nullopt;
  };
  // The order is part of the contract: the spec's test compares the whole id list and picks params
  // by position. The kind toggles carry the ids iris, tilt and spin.
  spec->params = {
      std::make_shared<BlurPinsParam>(ParamBase{.id = "pins", .label = localized("Pins")}, 8, BlurPinKind::iris),
      toggle("iris", "Iris Blur", true),
      toggle("tilt", "Tilt-Shift", true),
      toggle("spin", "Spin Blur", true),
      percent(ParamBase{.id = "bokeh",
                        .label = "Bokeh",
                        .group = effects,
                        .help = localized("Bright spots grow into discs of light")},
              0),
      percent(ParamBase{.id = "bokeh_color", .label = "Bokeh Color", .group = effects}, 0),
      std::make_shared<ChoiceParam>(ParamBase{.id = "noise_type", .label = localized("Type"), .group = noise},
                                    std::vector<ChoiceOption>{{"uniform", localized("Uniform")},
                                                              {"gaussian", localized("Gaussian")},
                                                              {"grain", localized("Grain")}},
                                    "grain"),
      percent(ParamBase{.id = "noise_amount", .label = localized("Amount"), .group = noise}, 0),
      percent(ParamBase{.id = "noise_size", .label = localized("Size"), .visibleWhen = &isGrainNoise, .group = noise}, 25),
      percent(ParamBase{.id = "noise_roughness", .label = localized("Roughness"), .visibleWhen = &isGrainNoise, .group = noise},
              50),
      percent(ParamBase{.id = "noise_color", .label = localized("Color"), .group = noise}, 0),
      percent(ParamBase{.id = "noise_highlights", .label = localized("Highlights"), .group = noise}, 100),
      seedParam(),
      std::make_shared<ToggleParam>(ParamBase{.id = "high_quality", .label = localized("High Quality")}, false),
  };
  return spec;
}

}  // namespace

bool isGrainNoise(const FilterValues& values) { return values.choice("noise_type") == "grain"; }

// Pins add up instead of the largest one winning: an iris pin of blur 15 and a tilt pin of blur 20
// with distortion -0.5 give 15 + 20 x 1.5 + 2 = 47. With no enabled pin the result is 2, not none.
std::optional<double> blurGallerySupport(const FilterValues& values) {
  double sum = 0;
  for (const auto& pin : enabledGalleryPins(values)) {
    switch (pin->kind()) {
      case BlurPinKind::iris: sum += pin->number("blur"); break;
      case BlurPinKind::tilt: sum += pin->number("blur") * (std::fabs(pin->number("distortion")) + 1); break;
      // Drops whatever was summed so far, so the place of the spin pin in the list does not
      // matter.
      case BlurPinKind::spin: return std::nullopt;
    }
  }
  return sum + 2;
}

const std::vector<FilterSpecPtr>& kBlurGalleryFilterSpecs() {
  static const std::vector<FilterSpecPtr> specs = {buildBlurGallery()};
  return specs;
}

}  // namespace kestrune
