/*
 * Turns one channel map into a typed face record and prints such a record as short text. The typed
 * readers share one lookup and one error path, so a missing key and a value of the wrong kind
 * raise the same exception. A failed read leaves fromMap at once, so a half-filled face is never
 * returned.
 */
#include "app/core/fonts/native_font_face.h"

#include <cmath>

#include "app/core/fonts/font_bytes.h"

namespace kestrune {

namespace native_font_face_detail {

// The value as the error text shows it: strings as they are, other values in their short form.
std::string shown(const toolkit::EncodableValue* value) {
  if (!value) return "null";
  if (const auto* s = value->getIf<std::string>()) return *s;
  return value->toString();
}

[[noreturn]] void fail(const char* key, const char* kind, const toolkit::EncodableValue* value) {
  throw FontFormatError(std::string("NativeFontFace: \"") + key + "\" is missing or not a " + kind + " (got " +
                        shown(value) + ")");
}

// The pointer aims into the map, so it holds only while that entry lives; null means the key is
// absent.
const toolkit::EncodableValue* lookup(const toolkit::EncodableMap& map, const char* key) {
  const auto it = map.find(toolkit::EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

std::string stringAt(const toolkit::EncodableMap& map, const char* key) {
  const auto* value = lookup(map, key);
  if (!value || !value->isString()) fail(key, "String", value);
  return value->asString();
}

std::int64_t integerAt(const toolkit::EncodableMap& map, const char* key) {
  const auto* value = lookup(map, key);
  if (!value || !value->isNumber()) fail(key, "num", value);
  // Integers return here because the double path would round values beyond 2^53.
  if (value->isInteger()) return value->asInteger();
  const double d = value->asDouble();
  // A number with no integer value is as unusable as a missing one.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) fail(key, "num", value);
  // Cuts toward zero: 1.9 gives 1 and -0.5 gives 0. The bound above lies just under 2^63, which
  // keeps the cast defined.
  return static_cast<std::int64_t>(std::trunc(d));
}

bool boolAt(const toolkit::EncodableMap& map, const char* key) {
  const auto* value = lookup(map, key);
  if (!value || !value->isBool()) fail(key, "bool", value);
  return value->asBool();
}

}  // namespace native_font_face_detail

NativeFontFace NativeFontFace::fromMap(const toolkit::EncodableMap& map) {
  namespace d = native_font_face_detail;
  NativeFontFace face;
  face.path = d::stringAt(map, "path");
  face.faceIndex = d::integerAt(map, "faceIndex");
  face.weight = d::integerAt(map, "weight");
  face.italic = d::boolAt(map, "italic");
  face.postScriptName = d::stringAt(map, "postScriptName");
  return face;
}

std::string NativeFontFace::toString() const {
  return "NativeFontFace(" + postScriptName + ", " + std::to_string(weight) + (italic ? "i" : "") + ", " + path + "#" +
         std::to_string(faceIndex) + ")";
}

}  // namespace kestrune
