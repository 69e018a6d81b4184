#pragma once
// "kestrune/fonts": the installed font families and the files of one family's faces, read
// from fontconfig afresh on every call. The executable lists; it never opens a font file.
#include <cstdint>
#include <string>
#include <vector>

#include "runner/native_channel.h"

namespace vellicor {

struct FontFaceFile {
  std::string path;
  std::int32_t faceIndex = 0;
  std::int32_t weight = 400;  // OpenType scale, 1 to 999
  bool italic = false;
  std::string postScriptName;

  toolkit::EncodableValue toEncodable() const;
  friend bool operator==(const FontFaceFile&, const FontFaceFile&) = default;
};

// Sorted by the bytes of their UTF-8 text, equal names once, empty names dropped.
std::vector<std::string> sortedUniqueFamilies(std::vector<std::string> names);

std::vector<std::string> listSystemFontFamilies();
// The faces of `family` found by fontconfig's own family matching, in its order; empty for
// an empty or unknown family.
std::vector<FontFaceFile> listFontFaceFiles(const std::string& family);

void handleFontsCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

}  // namespace vellicor
