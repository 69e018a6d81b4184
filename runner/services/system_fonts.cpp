/*
 * Lists fonts through fontconfig and turns the results into channel replies. Each listing loads a
 * configuration, builds a pattern and a set of wanted properties, and copies what it needs out of
 * the returned font set before the owners release everything. A fontconfig object that cannot be
 * created gives an empty list, not an error. The channel handler reports an error only for a
 * missing or mistyped family argument.
 */
#include "runner/services/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vellicor {

namespace {

// These deleters let unique_ptr own fontconfig's C objects, so that the early returns below
// release whatever was already created.
struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// A fresh configuration per call: fonts installed since the last call are seen.
std::unique_ptr<FcConfig, ConfigDeleter> loadConfig() {
  return std::unique_ptr<FcConfig, ConfigDeleter>(FcInitLoadConfigAndFonts());
}

std::unique_ptr<FcFontSet, FontSetDeleter> listFonts(FcConfig* config, FcPattern* pattern, FcObjectSet* objects) {
  return std::unique_ptr<FcFontSet, FontSetDeleter>(FcFontList(config, pattern, objects));
}

// The text returned by fontconfig belongs to the pattern, so it is copied into a string that can
// outlive the font set. A missing property or one of another type gives an empty string.
std::string stringAt(FcPattern* font, const char* object, int index) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(font, object, index, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// The family name whose language is English, else the first one.
std::string englishFamilyName(FcPattern* font) {
  std::string first;
  for (int i = 0;; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, i, &name) != FcResultMatch) break;
    if (i == 0 && name) first = reinterpret_cast<const char*>(name);
    // Names and languages are parallel lists joined by index. With languages "ja" and "en", the
    // name at index 1 is returned; without any "en" the loop runs out of names and the name at
    // index 0 is used.
    if (stringAt(font, FC_FAMILYLANG, i) == "en") return name ? reinterpret_cast<const char*>(name) : std::string();
  }
  return first;
}

}  // namespace

toolkit::EncodableValue FontFaceFile::toEncodable() const {
  return toolkit::EncodableMap{{"path", path},
                               {"faceIndex", faceIndex},
                               {"weight", weight},
                               {"italic", italic},
                               {"postScriptName", postScriptName}};
}

std::vector<std::string> sortedUniqueFamilies(std::vector<std::string> names) {
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  // std::string compares char_traits<char>, which orders as unsigned bytes.
  std::sort(names.begin(), names.end());
  // unique removes only neighbouring repeats, so it has to come after the sort.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> listSystemFontFamilies() {
  auto config = loadConfig();
  if (!config) return {};
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  // Listed fonts carry only the properties named here. Without FC_FAMILYLANG no name would be
  // recognised as English. The closing nullptr ends the variable argument list.
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr));
  if (!pattern || !objects) return {};
  // The pattern is empty and therefore matches every font in the configuration.
  auto fonts = listFonts(config.get(), pattern.get(), objects.get());
  if (!fonts) return {};
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(fonts->nfont));
  for (int i = 0; i < fonts->nfont; ++i) names.push_back(englishFamilyName(fonts->fonts[i]));
  return sortedUniqueFamilies(std::move(names));
}

std::vector<FontFaceFile> listFontFaceFiles(const std::string& family) {
  if (family.empty()) return {};
  auto config = loadConfig();
  if (!config) return {};
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(
      FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_POSTSCRIPT_NAME, nullptr));
  if (!objects) return {};
  auto fonts = listFonts(config.get(), pattern.get(), objects.get());
  if (!fonts) return {};
  std::vector<FontFaceFile> faces;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    int index = 0;
    // The index stays 0 when the font has none, which makes it the first face of its file.
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The high 16 bits number the named instances of a variable font: only real faces count.
    if ((index >> 16) != 0) continue;
    FontFaceFile face;
    face.path = stringAt(font, FC_FILE, 0);
    if (face.path.empty()) continue;
    face.faceIndex = index & 0xFFFF;
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) == FcResultMatch) {
      // Adding 0.5 before the cast rounds to the nearest whole number. Fontconfig's bold, 200 on
      // its own scale, becomes 700; a failed conversion gives -1, which the clamp raises to 1. A
      // font without a weight skips this and keeps the struct's default of 400.
      face.weight = std::clamp(static_cast<std::int32_t>(FcWeightToOpenTypeDouble(weight) + 0.5), 1, 999);
    }
    int slant = FC_SLANT_ROMAN;
    // Oblique counts as italic too, since every slant other than roman sets the flag.
    if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch) face.italic = slant != FC_SLANT_ROMAN;
    face.postScriptName = stringAt(font, FC_POSTSCRIPT_NAME, 0);
    faces.push_back(std::move(face));
  }
  return faces;
}

void handleFontsCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method == "getAvailableFontFamilies") {
    toolkit::EncodableList families;
    for (std::string& name : listSystemFontFamilies()) families.emplace_back(std::move(name));
    result.success(toolkit::EncodableValue(std::move(families)));
    return;
  }
  if (call.method == "getFontFaceFiles") {
    const std::string* family = argumentOf<std::string>(call.arguments, "family");
    // Only a missing or non-string family is refused. An empty string passes and is answered with
    // an empty list, as an unknown family is.
    if (!family) {
      result.error("INVALID_ARGS", std::string("getFontFaceFiles requires a family"));
      return;
    }
    toolkit::EncodableList faces;
    for (const FontFaceFile& face : listFontFaceFiles(*family)) faces.push_back(face.toEncodable());
    result.success(toolkit::EncodableValue(std::move(faces)));
    return;
  }
  result.notImplemented();
}

}  // namespace vellicor
