// Fuzz target: a font file (a single face or a collection) as the fonts the program registers,
// the faces a family file embeds and the system fonts it embeds reach our own readers: ink
// extents, glyph bearings, face style, embedding permission, PostScript names and the faces
// taken out of a collection, which must read as fonts themselves.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/fonts/font_bytes.h"
#include "app/core/fonts/font_embedding.h"
#include "app/core/fonts/font_ink_extents.h"
#include "app/core/fonts/glyph_bearings.h"

namespace {

void readFace(kestrune::FontData bytes) {
  kestrune::parseFontInkTop(bytes);
  kestrune::parseGlyphBearings(bytes, kestrune::kBearingCodePoints);
  kestrune::parseFaceStyle(bytes);
  kestrune::readFsType(bytes);
  kestrune::GlyphBearings::keyOf(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kestrune::FontData bytes(data, size);
  readFace(bytes);
  if (!kestrune::isFontCollection(bytes)) return 0;
  try {
    kestrune::faceIndexForPostScriptName(bytes, "DejaVuSans-Bold");
  } catch (const kestrune::FontFormatError&) {
    // The embedder skips a malformed collection and logs why.
  }
  for (int face = 0; face < 4; ++face) {
    std::vector<std::uint8_t> single;
    try {
      single = kestrune::extractCollectionFace(bytes, face);
    } catch (const kestrune::FontFormatError&) {
      break;
    } catch (const kestrune::FontRangeError&) {
      break;
    }
    // What is embedded is a single face, read as any other.
    if (kestrune::isFontCollection(single)) __builtin_trap();
    readFace(single);
  }
  return 0;
}
