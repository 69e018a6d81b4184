/*
 * Turns one JSON entry of the backend into a StockPhoto and maps the providers to their wire
 * names, labels and logo paths. fromJson() reads its fields through small helpers that give an
 * empty text or a zero instead of failing on missing or odd values. The wire name is the shared
 * key: the lookup by name, the logo path and the suggested file name are all built on it.
 */
#include "app/online/stock/stock_photo.h"

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/online/account/backend_config.h"

namespace kestrune {
namespace {

using nlohmann::json;

// A value that is neither text nor null is kept as its JSON text, so the number 42 reads as "42".
std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// Only JSON numbers count: the text "640" gives 0. The clamp before the cast keeps the value in
// int's range, and 640.9 becomes 640.
int sizeOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

std::string resolveUrl(const std::string& url) {
  // An empty address does not begin with "/", so a missing picture stays empty instead of becoming
  // the bare origin.
  if (url.starts_with("/")) return BackendConfig::origin() + url;
  return url;
}

}  // namespace

const char* stockProviderWireName(StockProvider provider) {
  switch (provider) {
    case StockProvider::pexels: return "pexels";
    case StockProvider::unsplash: return "unsplash";
    case StockProvider::pixabay: return "pixabay";
  }
  return "unsplash";
}

std::optional<StockProvider> stockProviderNamed(const std::string& wireName) {
  // The comparison is exact and case-sensitive, and a provider left out of kStockProviders cannot
  // be found.
  for (StockProvider p : kStockProviders) {
    if (wireName == stockProviderWireName(p)) return p;
  }
  return std::nullopt;
}

std::string stockProviderLabel(StockProvider provider) {
  switch (provider) {
    case StockProvider::pexels: return localized("Pexels");
    case StockProvider::unsplash: return localized("Unsplash");
    case StockProvider::pixabay: return localized("Pixabay");
  }
  return "";
}

std::string stockProviderLogoAsset(StockProvider provider) {
  return std::string("assets/images/stock/") + stockProviderWireName(provider) + ".png";
}

StockPhoto StockPhoto::fromJson(const json& j, StockProvider provider) {
  StockPhoto p;
  if (!j.is_object()) return p;
  if (auto it = j.find("id"); it != j.end() && !it->is_null()) {
    p.id = it->is_string() ? it->get<std::string>() : it->dump();
  }
  p.provider = provider;
  p.thumbUrl = resolveUrl(textOf(j, "thumbUrl"));
  p.insertUrl = resolveUrl(textOf(j, "insertUrl"));
  p.width = sizeOf(j, "width");
  p.height = sizeOf(j, "height");
  p.authorName = textOf(j, "authorName");
  p.authorUrl = textOf(j, "authorUrl");
  p.providerUrl = textOf(j, "providerUrl");
  // Absent or null stays without a value here, unlike the other texts, which become empty.
  if (auto it = j.find("downloadLocation"); it != j.end() && !it->is_null()) {
    p.downloadLocation = it->is_string() ? it->get<std::string>() : it->dump();
  }
  return p;
}

std::string StockPhoto::suggestedFileName() const {
  // The id comes from the backend and names a file: anything but letters, digits, "_" and
  // "-" becomes "_", so no id can reach another folder.
  std::string safeId = id;
  // Works byte by byte, so a letter outside ASCII becomes several "_". Different ids can share a
  // name: "a/b" and "a.b" both give "a_b".
  for (char& c : safeId) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return std::string(stockProviderWireName(provider)) + "-" + safeId + ".jpg";
}

}  // namespace kestrune
