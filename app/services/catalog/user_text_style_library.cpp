/*
 * Gives the process one shared library of text style presets, built over the known text style
 * store on first use.
 */
#include "app/services/catalog/user_text_style_library.h"

namespace kestrune {

UserTextStyleLibrary& UserTextStyleLibrary::instance() {
  static UserTextStyleLibrary library(known_stores::textStyles());
  return library;
}

UserTextStyleLibrary::UserTextStyleLibrary(JsonFileStore& store)
    : JsonItemLibrary<TextStylePreset>(store, "styles", &TextStylePreset::fromJson) {}

}  // namespace kestrune
