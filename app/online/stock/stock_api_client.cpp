/*
 * Sends stock photo requests through the backend client and downloads pictures straight from their
 * own addresses. Searches, showcase lists and download reports all pass through call(), which adds
 * the session token; fetchBytes() bypasses it and uses an HTTP client of its own. Backend answers
 * are read leniently: an entry of the wrong shape is skipped, while a failed request reaches the
 * caller as an exception, except in trackDownload(). A download's failures become
 * StockDownloadException, with the reasons for an abort made here tested before the HTTP status.
 */
#include "app/online/stock/stock_api_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoronetworkreply.h>

#include <cmath>

#include "app/online/account/backend_config.h"
#include "app/online/account/reply_deadline.h"

namespace kestrune {

using nlohmann::json;

StockApiClient::StockApiClient(TokenGetter token, std::shared_ptr<ParseClient> client,
                               std::chrono::milliseconds downloadTimeout, std::int64_t maxDownloadBytes)
    : token_(std::move(token)),
      client_(client ? std::move(client) : std::make_shared<ParseClient>(nullptr, ParseClient::kTimeout)),
      downloadTimeout_(downloadTimeout),
      maxDownloadBytes_(maxDownloadBytes) {}

// The local copy of the shared pointer keeps the backend client alive in the coroutine until the
// answer comes, and no member is touched after the wait. An empty token getter means a call
// without a token.
QCoro::Task<json> StockApiClient::call(std::string name, json params) {
  auto client = client_;
  std::optional<std::string> token = token_ ? token_() : std::nullopt;
  auto calling = client->callFunction(std::move(name), std::move(params), std::move(token));
  json result = co_await std::move(calling);
  co_return result;
}

QCoro::Task<StockSearchResult> StockApiClient::search(StockProvider provider, std::string query, int page) {
  json params = json::object();
  params["provider"] = stockProviderWireName(provider);
  params["query"] = query;
  params["page"] = page;
  params["perPage"] = kPerPage;
  auto calling = call("stockSearch", std::move(params));
  const json result = co_await std::move(calling);
  StockSearchResult out;
  if (auto photos = result.find("photos"); photos != result.end() && photos->is_array()) {
    for (const json& entry : *photos) {
      if (entry.is_object()) out.photos.push_back(StockPhoto::fromJson(entry, provider));
    }
  }
  // The page asked for stands unless the answer gives a finite number.
  out.page = page;
  if (auto p = result.find("page"); p != result.end() && p->is_number()) {
    const double v = p->get<double>();
    // Clamping comes first because casting a double outside int's range is undefined: 3.7 gives 3,
    // and 1e12 gives 2147483647.
    if (std::isfinite(v)) out.page = static_cast<int>(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
  }
  if (auto more = result.find("hasMore"); more != result.end() && more->is_boolean()) {
    out.hasMore = more->get<bool>();
  } else {
    // Without a usable "hasMore", a page with at least one photo suggests another, and an empty
    // page ends the paging.
    out.hasMore = !out.photos.empty();
  }
  co_return out;
}

QCoro::Task<std::vector<std::uint8_t>> StockApiClient::fetchBytes(std::string url) {
  const QUrl address(QString::fromStdString(url));
  // Addresses come from outside: only https, or http to this machine, and no local schemes.
  if (!address.isValid() || !isPermittedServiceUrl(address)) {
    throw StockDownloadException("Network error: the address must be https (or http to this machine)");
  }
  // One HTTP client for this download alone, gone on every path.
  auto http = std::make_shared<QNetworkAccessManager>();
  QNetworkRequest request(address);
  // Every redirect must lead to an address that would be allowed in the first place.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = http->get(request);
  const std::shared_ptr<bool> refusedRedirect = followOnlyPermittedRedirects(reply);
  const std::shared_ptr<bool> timedOut = abortReplyAfter(reply, downloadTimeout_);
  auto tooLarge = std::make_shared<bool>(false);
  const std::int64_t limit = maxDownloadBytes_;
  // Qt reports a total of -1 while the length is unknown, so both numbers are tested. With a limit
  // of 100, an announced 101 bytes stops the download at the first report, an unannounced body
  // stops once more than 100 have arrived, and exactly 100 passes.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, limit](qint64 received, qint64 total) {
    if (received > limit || total > limit) {
      *tooLarge = true;
      reply->abort();
    }
  });
  auto finished = qCoro(reply).waitForFinished();
  co_await std::move(finished);
  // Deletion waits for the event loop and no co_await follows, so the reply can still be read
  // below.
  reply->deleteLater();
  // An abort made here also ends the reply with an error, perhaps after a status of 200, so these
  // flags must be tested first to name the real cause.
  if (*timedOut) throw StockDownloadException("Download timed out");
  if (*tooLarge) throw StockDownloadException("Network error: the picture is larger than allowed");
  if (*refusedRedirect) throw StockDownloadException("Network error: a redirect led to an address that is not allowed");
  const int status = httpStatusOf(reply);
  if (status == 0) {
    throw StockDownloadException("Network error: " + reply->errorString().toStdString());
  }
  if (status != 200) throw StockDownloadException("Download failed (" + std::to_string(status) + ")");
  // A body cut off after the status line is a failed download, not a shorter picture.
  if (!replyAnswered(reply)) throw StockDownloadException("Network error: " + replyFailureText(reply));
  const QByteArray data = reply->readAll();
  if (data.isEmpty()) throw StockDownloadException("Downloaded image was empty");
  co_return std::vector<std::uint8_t>(data.begin(), data.end());
}

QCoro::Task<void> StockApiClient::trackDownload(StockPhoto photo) {
  if (photo.provider != StockProvider::unsplash || !photo.downloadLocation || photo.downloadLocation->empty()) {
    co_return;
  }
  try {
    json params = json::object();
    params["provider"] = "unsplash";
    params["id"] = photo.id;
    params["downloadLocation"] = *photo.downloadLocation;
    auto calling = call("stockTrackDownload", std::move(params));
    co_await std::move(calling);
  } catch (...) {
    // A download report that does not arrive changes nothing for the user.
  }
}

// Unlike search(), the provider is not known beforehand: an entry has to name it, and one with a
// missing or unknown name is dropped rather than given a default.
QCoro::Task<std::vector<StockPhoto>> StockApiClient::showcaseBackdrops() {
  auto calling = call("showcaseBackdrops", json::object());
  const json result = co_await std::move(calling);
  std::vector<StockPhoto> out;
  if (auto photos = result.find("photos"); photos != result.end() && photos->is_array()) {
    for (const json& entry : *photos) {
      if (!entry.is_object()) continue;
      auto provider = entry.find("provider");
      if (provider == entry.end() || !provider->is_string()) continue;
      const auto known = stockProviderNamed(provider->get<std::string>());
      if (known) out.push_back(StockPhoto::fromJson(entry, *known));
    }
  }
  co_return out;
}

// Closes the backend client only, which may be shared with whoever passed it in. Downloads under
// way have their own HTTP client and go on.
void StockApiClient::close() { client_->close(); }

}  // namespace kestrune
