#pragma once
// One font face file of an installed system family, as the executable's fonts channel
// reports it (see app/services/font_service.h).
#include <cstdint>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace kestrune {

struct NativeFontFace {
  std::string path;
  // Index of the face inside its file (a collection); negative when unknown.
  std::int64_t faceIndex = 0;
  std::int64_t weight = 400;
  bool italic = false;
  std::string postScriptName;

  // One entry of the channel's face list: the keys "path", "faceIndex", "weight", "italic"
  // and "postScriptName", read in that order. Throws FontFormatError naming the first key
  // that is missing or of another kind; numbers are truncated to integers.
  static NativeFontFace fromMap(const toolkit::EncodableMap& map);

  // "NativeFontFace(Inter-Bold, 700, /path/Inter.ttc#2)", an "i" after the weight when italic.
  std::string toString() const;
  bool operator==(const NativeFontFace&) const = default;
};

}  // namespace kestrune
