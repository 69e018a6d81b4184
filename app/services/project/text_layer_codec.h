#pragma once
// The text layer's record pieces that other records reuse: the styled run objects (offsets in
// UTF-16 code units of the content) and the line-height form.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/layers/text/text_style_run.h"

namespace kestrune::project {

// The run object of one run: "s", "e", then each property that is set, with "color" beside a
// fill that gives a colour.
nlohmann::ordered_json textRunToJson(const TextStyleRun& run);

// A stored "runs" value against `content` (UTF-8): not a list, or an empty one, gives no runs;
// items that are not objects or lack "s" or "e" are skipped; a present property of the wrong
// JSON type raises LayerTypeError. The runs are normalised for the content's UTF-16 length and
// an offset inside a surrogate pair is moved to the start of its code point, so no run splits
// a character or reaches past the text.
TextRunList textRunsForContent(const nlohmann::ordered_json& value, std::string_view content);

// Absent, null, exactly 1.0 or not finite: none (the text's default line height); any other
// number is the line height. A value that is not a number raises LayerTypeError.
std::optional<double> _lineHeightFromJson(const nlohmann::ordered_json& value);

}  // namespace kestrune::project
