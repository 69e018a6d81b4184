/*
 * Reduces a JSON list to the known region codes, ignoring other entries instead of failing on
 * them.
 */
#include "app/services/templates/template_regions.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/core/unicode_text.h"

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 1> kKnownRegions{"vn"};

}  // namespace

std::vector<std::string> readTemplateRegions(const nlohmann::ordered_json& value) {
  std::vector<std::string> codes;
  if (!value.is_array()) return codes;
  for (const auto& item : value) {
    if (!item.is_string()) continue;
    std::string code(trimUnicodeWhitespace(item.get_ref<const std::string&>()));
    // ASCII letters alone change, by hand and so independent of the locale; bytes of longer UTF-8
    // characters stay as they are.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (std::find(kKnownRegions.begin(), kKnownRegions.end(), code) != kKnownRegions.end()) codes.push_back(code);
  }
  // unique drops equal neighbours only, so the sort has to come first.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

}  // namespace kestrune
