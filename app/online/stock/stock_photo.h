#pragma once
// One stock photo as the backend lists it, and the providers it comes from.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// In the order of the provider menu and of the lookup by name.
enum class StockProvider { pexels, unsplash, pixabay };

inline constexpr StockProvider kStockProviders[] = {StockProvider::pexels, StockProvider::unsplash,
                                                    StockProvider::pixabay};

// "pexels", "unsplash", "pixabay".
const char* stockProviderWireName(StockProvider provider);
std::optional<StockProvider> stockProviderNamed(const std::string& wireName);
// The localized label ("Pexels", "Unsplash", "Pixabay").
std::string stockProviderLabel(StockProvider provider);
// "assets/images/stock/" + wire name + ".png".
std::string stockProviderLogoAsset(StockProvider provider);

struct StockPhoto {
  std::string id;
  StockProvider provider = StockProvider::unsplash;
  std::string thumbUrl{};
  std::string insertUrl{};  // the full picture that is downloaded
  int width = 0;
  int height = 0;
  std::string authorName{};
  std::string authorUrl{};
  std::string providerUrl{};
  std::optional<std::string> downloadLocation{};  // only Unsplash photos use it

  // Absent or null texts give empty ones; URLs beginning with "/" get the backend origin
  // in front; sizes are any number, truncated.
  static StockPhoto fromJson(const nlohmann::json& json, StockProvider provider);
  // Wire name of the provider, "-", id, ".jpg".
  std::string suggestedFileName() const;

  bool operator==(const StockPhoto&) const = default;
};

struct StockSearchResult {
  std::vector<StockPhoto> photos;
  int page = 1;
  bool hasMore = false;
};

}  // namespace kestrune
