#pragma once
// The text families that ship with the application: one entry per face, in the order of
// the family's faces, with the face's file below the bundled fonts folder and its glyph
// bearings packed (see GlyphBearings::unpack). The table is generated at build time by
// measuring the shipped files (assets/fonts/pack_bearings.cpp).
#include <span>

namespace kestrune {

struct BundledFontFace {
  const char* family;   // the name text layers use, e.g. "Inter Tight"
  const char* faceKey;  // fontFaceKey of the face, e.g. "700", "400i"
  const char* file;     // relative to the bundled fonts folder
  const char* packed;   // base64 of the packed bearings
};

std::span<const BundledFontFace> bundledFontFaces();

}  // namespace kestrune
