#pragma once
// Stock photo searches and download reports through the backend's cloud functions, and the
// download of the pictures whose addresses the backend gives.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/online/account/parse_client.h"
#include "app/online/stock/stock_photo.h"

namespace kestrune {

class StockDownloadException : public std::runtime_error {
 public:
  explicit StockDownloadException(const std::string& message) : std::runtime_error(message) {}
  std::string toString() const { return std::string("StockDownloadException: ") + what(); }
};

class StockApiClient {
 public:
  using TokenGetter = std::function<std::optional<std::string>()>;
  static constexpr int kPerPage = 30;
  static constexpr std::chrono::milliseconds kDownloadTimeout{60000};
  // A picture larger than this is refused while it arrives.
  static constexpr std::int64_t kMaxDownloadBytes = std::int64_t{256} << 20;

  // Makes its own backend client (30 s limit, a new HTTP client) unless one is given; the
  // token is asked afresh for every request.
  explicit StockApiClient(TokenGetter token, std::shared_ptr<ParseClient> client = nullptr,
                          std::chrono::milliseconds downloadTimeout = kDownloadTimeout,
                          std::int64_t maxDownloadBytes = kMaxDownloadBytes);

  // "stockSearch" with provider, query, page and perPage 30. Throws ParseException.
  QCoro::Task<StockSearchResult> search(StockProvider provider, std::string query, int page = 1);
  // The bytes at an absolute https (or loopback http) address, without backend headers,
  // through an HTTP client of its own. Throws StockDownloadException.
  QCoro::Task<std::vector<std::uint8_t>> fetchBytes(std::string url);
  // Reports the download of an Unsplash photo with a download location; never fails.
  QCoro::Task<void> trackDownload(StockPhoto photo);
  // "showcaseBackdrops": photos whose "provider" names a known provider. Throws ParseException.
  QCoro::Task<std::vector<StockPhoto>> showcaseBackdrops();
  void close();

 private:
  QCoro::Task<nlohmann::json> call(std::string name, nlohmann::json params);

  TokenGetter token_;
  std::shared_ptr<ParseClient> client_;
  std::chrono::milliseconds downloadTimeout_;
  std::int64_t maxDownloadBytes_;
};

}  // namespace kestrune
