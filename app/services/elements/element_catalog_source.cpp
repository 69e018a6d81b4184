/*
 * Looks up element descriptions by id through a cloud function, one chunk after another, and
 * gathers the entries that parse.
 */
#include "app/services/elements/element_catalog_source.h"

#include <algorithm>

#include "app/online/account/parse_client.h"

namespace kestrune {

KestruneElementCatalogSource::KestruneElementCatalogSource(std::shared_ptr<ParseClient> client)
    : client_(client ? std::move(client) : std::make_shared<ParseClient>(nullptr, ParseClient::kTimeout)) {}

QCoro::Task<std::vector<ElementAssetInfo>> KestruneElementCatalogSource::get(std::vector<std::string> ids) {
  std::vector<ElementAssetInfo> out;
  const std::shared_ptr<ParseClient> client = client_;
  // For 2 * kChunk + 1 ids there are three calls, the last with one id; no ids means no call. A
  // call that throws ends the whole lookup, and what was gathered before is lost.
  for (std::size_t start = 0; start < ids.size(); start += kChunk) {
    const std::size_t end = std::min(ids.size(), start + kChunk);
    nlohmann::json params{{"ids", std::vector<std::string>(ids.begin() + start, ids.begin() + end)},
                          {"tree", true},
                          {"accept", nlohmann::json::array({"animated", "badge"})}};
    auto calling = client->callFunction("elementsGet", std::move(params));
    const nlohmann::json result = co_await std::move(calling);
    const auto items = result.find("items");
    if (items == result.end() || !items->is_array()) continue;
    for (const nlohmann::json& item : *items) {
      // Entries that do not parse are dropped, so the result can be shorter than `ids` and must
      // not be matched to it by position.
      if (std::optional<ElementAssetInfo> info = ElementAssetInfo::fromJson(item)) out.push_back(std::move(*info));
    }
  }
  co_return out;
}

}  // namespace kestrune
