/*
 * Builds the seed slider that filters share and reads its value back as an integer.
 */
#include "app/services/filters/specs/pixelate_filter_specs.h"

#include <cmath>

#include "app/core/localization.h"

namespace kestrune {

std::shared_ptr<const SliderParam> seedParam() {
  return std::make_shared<SliderParam>(ParamBase{.id = "seed", .label = localized("Seed")},
                                       SliderFields{.min = 0,
                                                    .max = 999999,
                                                    .initial = 1,
                                                    .reference = 1,
                                                    .unit = ParamUnit::plain,
                                                    .decimals = 0});
}

// The slider value is a floating-point number, hence the rounding. llround ignores the current
// rounding mode, so 41.5 gives 42 under each of them.
std::int64_t _seed(const FilterValues& values) { return static_cast<std::int64_t>(std::llround(values.number("seed"))); }

}  // namespace kestrune
