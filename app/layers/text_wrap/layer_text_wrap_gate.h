#pragma once
// Setting or removing a layer's wrap spec, for the kinds that can be obstacles.
#include <optional>

#include "app/layers/editor_layer.h"
#include "app/layers/text_wrap/text_wrap.h"

namespace kestrune {

// For a vector icon, smart object, shape, path, image or group layer: its copy with the spec
// (none removes it). Any other kind comes back as it is.
EditorLayerPtr withTextWrap(const EditorLayerPtr& layer, const std::optional<TextWrap>& wrap);

}  // namespace kestrune
