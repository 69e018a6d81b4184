#pragma once
// The user's saved text styles, kept in "text_styles/library.json" as {"styles": [...]} of
// text style presets. Loaded once at start-up and then held; nothing in this edition changes
// the file.
#include "app/core/json_item_library.h"
#include "app/services/catalog/text_style_preset.h"

namespace kestrune {

class UserTextStyleLibrary : public JsonItemLibrary<TextStylePreset> {
 public:
  static UserTextStyleLibrary& instance();
  explicit UserTextStyleLibrary(JsonFileStore& store);
};

}  // namespace kestrune
