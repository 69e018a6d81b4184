#pragma once
// The font families a document depends on, and where each comes from: shipped with the
// application ("bundled"), a catalog font the user installed or a provider offers ("catalog"),
// or expected from the operating system ("system"). Written into the family document's
// manifest as "fontDeps" on save and read back on open; the faces in use also choose what the
// font embedder may embed.
//
// A document names families in its text layers and their styled runs, in chart generator
// layers and in its watermark. Layers are walked in order through groups (not into the
// contents of smart objects). The design catalog's rows are read only once it has loaded;
// before that no family is bundled and none is a catalog font by the shelf.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/editor_layer.h"

namespace kestrune {

// Family -> face keys (fontFaceKey), both in first-use order, each once.
class FontFaceUsage {
 public:
  struct Entry {
    std::string family;
    std::vector<std::string> faces;
    bool operator==(const Entry&) const = default;
  };

  // Adds the face key under the family (nothing for an empty family name).
  void add(const std::string& family, const std::string& faceKey);
  // Adds the family with no face yet, when absent.
  Entry& entryFor(const std::string& family);

  const std::vector<Entry>& entries() const { return entries_; }
  // The face keys of the family (exact name); none when absent.
  const std::vector<std::string>* facesOf(const std::string& family) const;
  bool empty() const { return entries_.empty(); }
  bool operator==(const FontFaceUsage&) const = default;

 private:
  std::vector<Entry> entries_;
};

struct FontDependency {
  std::string family;             // never empty
  std::optional<std::string> id;  // the installed font's id, or the catalog row's provider id
  std::string source = "system";  // "bundled", "catalog" or "system"
  std::vector<std::string> faces; // face keys of an installed font; empty otherwise

  // "family"; "id" when set; "source"; "faces" when not empty.
  nlohmann::ordered_json toJson() const;
  // None unless "family" is a non-empty string; "faces" keeps the string elements of a list;
  // "source" defaults to "system". A "family", "id" or "source" of another kind than string
  // throws FontDependencyTypeError.
  static std::optional<FontDependency> fromJson(const nlohmann::ordered_json& json);

  bool operator==(const FontDependency&) const = default;
};

// A manifest value of the wrong JSON type in a font dependency; the message names the key.
class FontDependencyTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The manifest's "fontDeps": the rows that read as dependencies, in order (a value that is not
// a list gives none; a row with a key of the wrong type is dropped and logged). A "system" row
// of a family the application now ships reads as "bundled".
std::vector<FontDependency> parseFontDependencies(const nlohmann::ordered_json& value);

// True once the design catalog has loaded when one of the family's rows is the application's own.
bool isBundledFamily(const std::string& family);
// The provider id of the family's first catalog row (catalog order) that is not the
// application's own and belongs to the shelf; none before the catalog has loaded, when no row
// qualifies or when that row has no id.
std::optional<std::string> shelfCatalogIdOf(const std::string& family);

// The families and faces the layers (and the watermark) draw with: text layers with their
// weight and style and then each styled run's (inheriting the layer's where unset), chart
// generator layers at 500 and 700 upright, then the watermark's family.
FontFaceUsage collectFontFaceUsage(const LayerList& layers, const std::optional<std::string>& watermarkFamily,
                                   bool watermarkItalic, int watermarkWeight);

// What the installed-font registry knows of a family: the installed font's id and face keys.
struct InstalledFontFacts {
  std::string id;
  std::vector<std::string> faceKeys;
};
using InstalledFontLookup = std::function<std::optional<InstalledFontFacts>(const std::string& family)>;
// The lookup over the process-wide installed-font registry (byFamily and faceKeys).
InstalledFontLookup installedFontLookup();

// One dependency per family the layers and the watermark name, sorted by family (code units).
std::vector<FontDependency> collectFontDependencies(const LayerList& layers, const InstalledFontLookup& installed,
                                                    const std::optional<std::string>& watermarkFamily);

}  // namespace kestrune
