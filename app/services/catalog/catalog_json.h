#pragma once
// The design catalog's file format ({"kind", "schemaVersion", "items"}), the decoder that
// validates one file and drops its malformed rows, and the lenient readers every catalog
// record decoder uses. Nothing here throws: bad values read as nothing, bad rows are dropped
// and logged ("Design catalog: ...").
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/shared_list.h"
#include "app/layers/base/ordered_read.h"

namespace kestrune {

using CatalogJson = nlohmann::ordered_json;

// The member `key` of a row object; null when the row has none (or is no object).
inline const CatalogJson& catalogField(const CatalogJson& row, const char* key) {
  static const CatalogJson kNull;
  const CatalogJson* value = ordered_read::present(row, key);
  return value ? *value : kNull;
}

// The names of a catalog enumeration, in declaration order, and its type name for text forms
// ("FontSet.shelf"). Members are matched by exact name.
template <typename E, std::size_t N>
struct CatalogEnumNames {
  std::string_view typeName;
  std::array<std::string_view, N> names;

  std::string_view name(E member) const { return names[static_cast<std::size_t>(member)]; }
  std::string text(E member) const { return std::string(typeName) + "." + std::string(name(member)); }
  std::optional<E> fromName(std::string_view name) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
  }
  // catalogString of the value, then a member by exact name.
  std::optional<E> read(const CatalogJson& value) const;
};

// A string whose trimmed form is not empty: that trimmed form.
std::optional<std::string> catalogString(const CatalogJson& value);
// An integer as it is; a finite real rounded to the nearest integer, halves away from zero.
// Nothing for anything else, infinities, NaN and values outside the 64-bit range.
std::optional<std::int64_t> catalogInt(const CatalogJson& value);
// Any finite number as a real.
std::optional<double> catalogDouble(const CatalogJson& value);
// The array's usable strings (as by catalogString), in order, duplicates kept.
std::vector<std::string> catalogStringList(const CatalogJson& value);
// The array's usable numbers (as by catalogInt), without duplicates, ascending.
std::vector<std::int64_t> catalogIntList(const CatalogJson& value);
// The array's objects, in order.
std::vector<CatalogJson> catalogMapList(const CatalogJson& value);
// "#RRGGBB" (opaque) or "#AARRGGBB", the "#" optional, digits of either case, as ARGB.
std::optional<std::uint32_t> catalogColor(const CatalogJson& value);
// "#rrggbb" for an opaque colour, else "#aarrggbb"; lower-case digits.
std::string catalogColorToHex(std::uint32_t argb);

template <typename E, std::size_t N>
std::optional<E> CatalogEnumNames<E, N>::read(const CatalogJson& value) const {
  const std::optional<std::string> text = catalogString(value);
  return text ? fromName(*text) : std::nullopt;
}

// The decoded rows of one catalog file, in file order, and how many entries were dropped.
template <typename Row>
struct CatalogFile {
  SharedList<Row> items;
  int dropped = 0;

  static CatalogFile empty() { return {}; }
};

// Maps one row object to a row, or to nothing when the row is unusable. May throw.
template <typename Row>
using CatalogRowDecoder = std::function<std::optional<Row>(const CatalogJson& row)>;

namespace catalog_detail {
// The member `key` of a row when it is an object.
inline std::optional<CatalogJson> objectField(const CatalogJson& row, const char* key) {
  const CatalogJson& value = catalogField(row, key);
  if (!value.is_object()) return std::nullopt;
  return value;
}
// The member `key` read by catalogDouble and clamped to 0 ... 1.
std::optional<double> unitField(const CatalogJson& row, const char* key);
// Writes `value` under `key` when it is present.
template <typename T>
void putIfPresent(CatalogJson& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}
// Writes `list` under `key` when it is not empty.
template <typename List>
void putIfNotEmpty(CatalogJson& json, const char* key, const List& list) {
  if (!list.empty()) json[key] = list;
}
// One line of the catalog's log ("Design catalog: ..." as given), written to standard error.
void logCatalogLine(const std::string& line);
// Validates a decoded file and walks its items: `takeRow` is called on each row object that
// survives the id checks and says whether it kept the row; what it throws drops the row with a
// log line. Gives the dropped count, or nothing when the file is unusable as a whole (logged).
std::optional<int> walkCatalogItems(const CatalogJson& value, std::string_view kind,
                                    const std::function<bool(const CatalogJson& row)>& takeRow);
// Parses a file's text; nothing (logged) when it is not JSON.
std::optional<CatalogJson> parseCatalogText(std::string_view text, std::string_view kind);
}  // namespace catalog_detail

// Validates one decoded catalog file of the given kind and decodes its rows.
template <typename Row>
CatalogFile<Row> decodeCatalogMap(const CatalogJson& value, std::string_view kind,
                                  const CatalogRowDecoder<Row>& decodeRow) {
  std::vector<Row> rows;
  const std::optional<int> dropped = catalog_detail::walkCatalogItems(value, kind, [&](const CatalogJson& row) {
    std::optional<Row> decoded = decodeRow(row);
    if (!decoded) return false;
    rows.push_back(std::move(*decoded));
    return true;
  });
  if (!dropped) return CatalogFile<Row>::empty();
  return CatalogFile<Row>{SharedList<Row>(std::move(rows)), *dropped};
}

// Parses a catalog file's text and decodes it as decodeCatalogMap does.
template <typename Row>
CatalogFile<Row> decodeCatalogFile(std::string_view text, std::string_view kind,
                                   const CatalogRowDecoder<Row>& decodeRow) {
  const std::optional<CatalogJson> parsed = catalog_detail::parseCatalogText(text, kind);
  if (!parsed) return CatalogFile<Row>::empty();
  return decodeCatalogMap<Row>(*parsed, kind, decodeRow);
}

}  // namespace kestrune
