#pragma once
// The key-legend image of the laptop keyboard, drawn with Qt: white glyphs on a
// transparent field, each in the place of its cap (keyboard_layout.h). Colour and
// alpha both carry the glyph coverage, so the image reads the same as a mask or as a
// colour. Needs a QGuiApplication.
#include <cstdint>
#include <vector>

namespace showcase_models {

// The PNG file of the image; empty when it could not be encoded.
std::vector<uint8_t> drawKeyLegends();

}  // namespace showcase_models
