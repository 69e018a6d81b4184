/*
 * Reads the catalog's loosely typed JSON values and walks the rows of a catalog file. The value
 * readers answer a bad value with nothing or an empty list, so a row decoder can decide for itself
 * what it requires. For a file, parseCatalogText turns the text into JSON, and walkCatalogItems
 * checks the envelope and hands each acceptable row to a callback. A bad envelope rejects the
 * file, while a bad row costs only that row; both are logged.
 */
#include "app/services/catalog/catalog_json.h"

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_set>

#include "app/core/color/json_numbers.h"
#include "app/core/hex_number.h"
#include "app/core/json_bounded.h"
#include "app/core/log.h"
#include "app/core/unicode_text.h"

namespace kestrune {

std::optional<std::string> catalogString(const CatalogJson& value) {
  if (!value.is_string()) return std::nullopt;
  // The trimmed text is a view into the JSON value's own string, so the result is copied out
  // before returning.
  const std::string_view trimmed = trimUnicodeWhitespace(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::int64_t> catalogInt(const CatalogJson& value) { return json_numbers::roundedInt64(value); }

std::optional<double> catalogDouble(const CatalogJson& value) { return json_numbers::finite(value); }

std::vector<std::string> catalogStringList(const CatalogJson& value) {
  std::vector<std::string> texts;
  if (!value.is_array()) return texts;
  for (const CatalogJson& item : value) {
    if (std::optional<std::string> text = catalogString(item)) texts.push_back(std::move(*text));
  }
  return texts;
}

std::vector<std::int64_t> catalogIntList(const CatalogJson& value) {
  // The set both removes duplicates and sorts: [3, 1.5, 3, "x"] gives 2, 3, because 1.5 rounds to
  // 2 and the string is skipped.
  std::set<std::int64_t> numbers;
  if (!value.is_array()) return {};
  for (const CatalogJson& item : value) {
    if (std::optional<std::int64_t> n = catalogInt(item)) numbers.insert(*n);
  }
  return {numbers.begin(), numbers.end()};
}

std::vector<CatalogJson> catalogMapList(const CatalogJson& value) {
  std::vector<CatalogJson> objects;
  if (!value.is_array()) return objects;
  for (const CatalogJson& item : value) {
    if (item.is_object()) objects.push_back(item);
  }
  return objects;
}

std::optional<std::uint32_t> catalogColor(const CatalogJson& value) {
  const std::optional<std::string> text = catalogString(value);
  if (!text) return std::nullopt;
  // A view into text, which therefore has to stay alive until the digits are parsed.
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  const std::optional<std::uint32_t> parsed = parseHex32(digits);
  if (!parsed) return std::nullopt;
  // Six digits carry no alpha and become opaque: "#112233" gives 0xFF112233. Eight digits are
  // taken as they stand, so "80112233" gives 0x80112233.
  return digits.size() == 6 ? (0xFF000000u | *parsed) : *parsed;
}

std::string catalogColorToHex(std::uint32_t argb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const bool opaque = (argb >> 24) == 0xFFu;
  const int digits = opaque ? 6 : 8;
  std::string text = "#";
  // Takes four bits at a time from the highest digit down. Starting at digit 5 for an opaque
  // colour leaves the alpha out: 0xFF112233 gives "#112233".
  for (int i = digits - 1; i >= 0; --i) text += kDigits[(argb >> (4 * i)) & 0xFu];
  return text;
}

namespace catalog_detail {

namespace {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The text of a found "kind" value: a string as it is, an absent key as null, anything else
// as its JSON text.
std::string foundText(const CatalogJson& object) {
  auto it = object.find("kind");
  if (it == object.end()) return "null";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace

// Out-of-range numbers are pulled to the nearest limit, so 1.7 reads as 1, but a missing or
// non-numeric value stays nothing rather than turning into 0.
std::optional<double> unitField(const CatalogJson& row, const char* key) {
  const std::optional<double> value = catalogDouble(catalogField(row, key));
  if (!value) return std::nullopt;
  return std::clamp(*value, 0.0, 1.0);
}

void logCatalogLine(const std::string& line) {
  static const Log log("catalog");
  log.warning(line);
}

// The kind only labels the log line here; whether the file really is of that kind is checked in
// walkCatalogItems.
std::optional<CatalogJson> parseCatalogText(std::string_view text, std::string_view kind) {
  try {
    // Bounded, and an object of many keys costs linear time.
    return parseBoundedJson<CatalogJson>(text);
  } catch (const std::exception& e) {
    logCatalogLine("Design catalog: " + std::string(kind) + " is not valid JSON: " + e.what());
    return std::nullopt;
  }
}

// Nothing means the file was unusable, while 0 means every row was kept; callers must not treat
// the two alike.
std::optional<int> walkCatalogItems(const CatalogJson& value, std::string_view kind,
                                    const std::function<bool(const CatalogJson& row)>& takeRow) {
  const std::string name(kind);
  if (!value.is_object()) {
    logCatalogLine("Design catalog: " + name + " is not a JSON object");
    return std::nullopt;
  }
  auto found = value.find("kind");
  // The order matters: the string type is confirmed before get_ref, which requires a string.
  if (found == value.end() || !found->is_string() || found->get_ref<const std::string&>() != kind) {
    logCatalogLine("Design catalog: expected kind " + inQuotes(kind) + ", found " + inQuotes(foundText(value)));
    return std::nullopt;
  }
  if (auto version = value.find("schemaVersion"); version != value.end()) (void)catalogInt(*version);
  auto items = value.find("items");
  if (items == value.end() || !items->is_array()) {
    logCatalogLine("Design catalog: " + name + " has no items list");
    return std::nullopt;
  }
  std::unordered_set<std::string> seen;
  int dropped = 0;
  for (const CatalogJson& entry : *items) {
    if (!entry.is_object()) {
      ++dropped;
      continue;
    }
    auto idValue = entry.find("id");
    // A missing or blank id is no reason to drop the row here. It skips the duplicate check and
    // leaves the decision to takeRow.
    const std::optional<std::string> id = idValue == entry.end() ? std::nullopt : catalogString(*idValue);
    // The id is recorded before the row is decoded, so a later row with the same id is dropped
    // even if the first one turns out unusable. Ids are compared trimmed: " a " and "a" collide.
    if (id && !seen.insert(*id).second) {
      logCatalogLine("Design catalog: " + name + " has a duplicate id " + inQuotes(*id));
      ++dropped;
      continue;
    }
    // Catching inside the loop confines a throwing decoder to its own row; the walk goes on with
    // the next.
    try {
      if (!takeRow(entry)) ++dropped;
    } catch (const std::exception& e) {
      logCatalogLine("Design catalog: " + name + " row threw while decoding: " + e.what());
      ++dropped;
    } catch (...) {
      logCatalogLine("Design catalog: " + name + " row threw while decoding: unknown error");
      ++dropped;
    }
  }
  // One summary line covers every cause: a bare number, a repeated id and a row refused by takeRow
  // make 3.
  if (dropped > 0) {
    logCatalogLine("Design catalog: " + name + " dropped " + std::to_string(dropped) + " malformed row(s)");
  }
  return dropped;
}

}  // namespace catalog_detail

}  // namespace kestrune
