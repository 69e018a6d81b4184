#pragma once

#include <memory>
#include <utility>

#include "app/services/filters/filter_spec.h"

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

}  // namespace kestrune
