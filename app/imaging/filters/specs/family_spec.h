#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// A fresh spec of one of the filter families, previewed at full resolution; the family fills in
// its params, margin and run.
inline std::shared_ptr<FilterSpec> familySpec(const char* id, const char* title, bool adjustable, bool listed = true) {
  auto spec = std::make_shared<FilterSpec>();
  spec->id = id;
  spec->title = title;
  spec->adjustable = adjustable;
  spec->listed = listed;
  spec->preview = FullResPreview{};
  return spec;
}

inline std::shared_ptr<const SliderParam> sliderParam(ParamBase base, SliderFields fields) {
  return std::make_shared<SliderParam>(std::move(base), std::move(fields));
}

// An outset of `margin` source units whatever the values.
inline FilterOutsetRule fixedOutset(double margin) {
  return [margin](const FilterValues&) -> std::optional<double> { return margin; };
}

// The position of the option `id` among `options`; 0, the first, for an id they lack.
inline std::size_t optionPosition(const std::vector<ChoiceOption>& options, const std::string& id) {
  const auto at = std::find_if(options.begin(), options.end(), [&](const ChoiceOption& o) { return o.id == id; });
  return at == options.end() ? 0 : static_cast<std::size_t>(at - options.begin());
}

// The kernel's enumeration value at the chosen option's position: the options are declared in
// the order of the enumeration they select from.
template <typename Enum>
Enum enumAtOption(const std::vector<ChoiceOption>& options, const std::string& id) {
  return static_cast<Enum>(optionPosition(options, id));
}

}  // namespace kestrune
