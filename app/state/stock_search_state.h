#pragma once
// One stock photo search: the query, the pages loaded so far and what is in flight. Each
// search context (the backdrop and wallpaper panels) declares its own provider of a fresh
// StockSearchNotifier; the client is read from stockApiClientProvider at every request.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/online/stock/stock_photo.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct StockSearchState {
  StockProvider provider = StockProvider::unsplash;
  std::string query;  // trimmed; empty: no search
  std::vector<StockPhoto> photos;
  int page = 0;
  bool hasMore = false;
  bool isLoading = false;
  bool isLoadingMore = false;
  std::optional<std::string> error;

  struct Changes {
    std::optional<std::string> query{};
    std::optional<std::vector<StockPhoto>> photos{};
    std::optional<int> page{};
    std::optional<bool> hasMore{};
    std::optional<bool> isLoading{};
    std::optional<bool> isLoadingMore{};
    std::optional<std::string> error{};
    bool clearError = false;  // wins over a given error
  };
  // The provider never changes here.
  StockSearchState copyWith(const Changes& changes) const;

  bool operator==(const StockSearchState&) const = default;
};

// The text shown for a failed first page.
std::string stockSearchMessageFor(const std::exception_ptr& error);

class StockSearchNotifier : public toolkit::StateNotifier<StockSearchState> {
 public:
  explicit StockSearchNotifier(toolkit::Ref& ref);
  ~StockSearchNotifier() override;

  void submit(const std::string& query);
  void loadMore();
  void setProvider(StockProvider provider);
  void clear();
  // Runs the query once, while nothing has been searched yet.
  void seedQuery(const std::string& query);

 private:
  StockSearchState initialWith(StockProvider provider, std::string query = {}) const;

  toolkit::ProviderContainer* container_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool seeded_ = false;
};

}  // namespace kestrune
