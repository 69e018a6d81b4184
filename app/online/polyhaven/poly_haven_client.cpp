/*
 * Talks to the Poly Haven HTTP API with coroutines and turns its JSON into checked records.
 * Listings, file lists and downloads go through getUrl, which gives an Answer for a reply with an
 * HTTP status and throws Unanswered when none came. The callers turn both into PolyHavenException,
 * marking only the second kind unreachable. Requests hold the Shared state by shared_ptr, and the
 * public coroutines read no member after their await, so a suspended call does not depend on the
 * client object. Disposing sets a flag in that state and aborts the replies listed there.
 */
#include "app/online/polyhaven/poly_haven_client.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "app/core/json_bounded.h"
#include "app/online/account/backend_config.h"
#include "app/online/account/reply_deadline.h"

namespace kestrune {

using nlohmann::json;

namespace {

const char* const kUnreadable = "Poly Haven sent something unreadable";

// No answer arrived: the request could not be made, the connection failed or timed out.
struct Unanswered {
  // The reason alone; the callers put it between parentheses in their own message.
  std::string what;
};

struct Answer {
  // Error statuses arrive here too, so each caller has to compare it with 200 itself.
  int status = 0;
  QByteArray body;  // empty when the body went to a sink
};

// Takes a body as it arrives; false stops the transfer.
using BodySink = std::function<bool(const QByteArray&)>;

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::int64_t integerOf(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  }
  // Fractions are cut toward zero, so 500.7 becomes 500. The clamp stays just inside the 64-bit
  // range (about 9.22e18), because casting a double beyond that range is undefined.
  const double d = std::trunc(v.get<double>());
  if (!std::isfinite(d)) return 0;
  return static_cast<std::int64_t>(std::clamp(d, -9.2e18, 9.2e18));
}

// A number field: absent (or null) is nothing, another type fails the listing.
std::optional<std::int64_t> numberField(const json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return std::nullopt;
  // A boolean is not a number to the JSON library, so true or false fails here like a text does.
  if (!it->is_number()) throw PolyHavenException(kUnreadable);
  return integerOf(*it);
}

// Lenient where numberField is strict: a missing or non-list field gives an empty list, and
// elements that are not text are dropped without failing the listing.
std::vector<std::string> textElements(const json& row, const char* key) {
  std::vector<std::string> out;
  auto it = row.find(key);
  if (it == row.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

int polyHavenTypeNumber(PolyHavenAssetType type) { return static_cast<int>(type); }

std::string polyHavenListingKey(PolyHavenAssetType type) {
  switch (type) {
    case PolyHavenAssetType::hdri: return "hdris";
    case PolyHavenAssetType::texture: return "textures";
    case PolyHavenAssetType::model: return "models";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "hdris";
}

std::string polyHavenResolutionText(PolyHavenResolution resolution) {
  switch (resolution) {
    case PolyHavenResolution::r1k: return "1k";
    case PolyHavenResolution::r2k: return "2k";
    case PolyHavenResolution::r4k: return "4k";
  }
  return "2k";
}

// The match is exact: "4K" or a text with blanks around it gives nothing.
std::optional<PolyHavenResolution> polyHavenResolutionFromText(const std::string& text) {
  if (text == "1k") return PolyHavenResolution::r1k;
  if (text == "2k") return PolyHavenResolution::r2k;
  if (text == "4k") return PolyHavenResolution::r4k;
  return std::nullopt;
}

bool isSafePolyHavenId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  // Tests bytes against ASCII ranges, so the locale has no say and the bytes of an accented UTF-8
  // letter fail. Dots, slashes and percent signs fail as well, which rules out "../x" and
  // ready-made escapes.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

const std::string& PolyHavenAsset::searchText() const {
  // Built on the first call and kept. A field changed afterwards does not alter the kept text, so
  // the fields must be filled in before the first search.
  if (!searchText_) searchText_ = lower(id + " " + name + " " + joined(tags) + " " + joined(categories));
  return *searchText_;
}

PolyHavenAttribution PolyHavenAsset::attribution() const { return PolyHavenAttribution{id, name, authors}; }

json PolyHavenAsset::toRowJson() const {
  json authorsObject = json::object();
  // Names become object keys because fromJson reads only the keys. The JSON object sorts its keys
  // and holds each once, so authors come back in name order without duplicates.
  for (const auto& a : authors) authorsObject[a] = "All";
  // One number is stored for the resolution, so it is written twice to keep the pair shape;
  // fromJson takes the larger element and gets the same number back.
  json row = {{"type", polyHavenTypeNumber(type)},
              {"name", name},
              {"tags", tags},
              {"categories", categories},
              {"authors", authorsObject},
              {"max_resolution", json::array({largestResolution, largestResolution})},
              {"download_count", downloadCount},
              {"thumbnail_url", thumbnail}};
  // Left out when zero, which fromJson restores from the missing field.
  if (polycount > 0) row["polycount"] = polycount;
  return row;
}

// A bad row ends in one of two ways: nothing, which skips that row, or an exception, which ends
// the listing. The typed fields are read first, so a nameless row whose download count is a text
// still throws.
std::optional<PolyHavenAsset> PolyHavenAsset::fromJson(const std::string& id, const json& row) {
  if (!row.is_object()) return std::nullopt;
  // Checked before anything is kept: a wrong type anywhere fails the whole listing.
  const auto type = numberField(row, "type");
  const auto downloads = numberField(row, "download_count");
  const auto polycount = numberField(row, "polycount");
  std::string thumbnail;
  if (auto it = row.find("thumbnail_url"); it != row.end() && !it->is_null()) {
    if (!it->is_string()) throw PolyHavenException(kUnreadable);
    thumbnail = it->get<std::string>();
  }
  auto name = row.find("name");
  if (name == row.end() || !name->is_string() || name->get<std::string>().empty()) return std::nullopt;
  // numberField has already cut the fraction, so 0.5 would pass as type 0; comparing with the raw
  // number (0.5 against 0.0) refuses it. The test of `type` comes first because row.at needs the
  // key to exist.
  if (!type || *type < 0 || *type > 2 || row.at("type").get<double>() != static_cast<double>(*type)) return std::nullopt;
  if (!isSafePolyHavenId(id)) return std::nullopt;
  PolyHavenAsset a;
  a.id = id;
  a.name = name->get<std::string>();
  // The range check above makes this cast land on one of the three enum values.
  a.type = static_cast<PolyHavenAssetType>(*type);
  a.categories = textElements(row, "categories");
  a.tags = textElements(row, "tags");
  if (auto it = row.find("authors"); it != row.end() && it->is_object()) {
    for (const auto& [author, ignored] : it->items()) a.authors.push_back(author);
  }
  a.thumbnail = thumbnail;
  // The largest number in the list wins, whatever its position: [8192, 4096] gives 8192. The start
  // value 0 stays for an empty list or one of negative numbers.
  if (auto it = row.find("max_resolution"); it != row.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_number()) a.largestResolution = std::max(a.largestResolution, integerOf(e));
    }
  }
  a.downloadCount = downloads.value_or(0);
  a.polycount = polycount.value_or(0);
  return a;
}

std::vector<PolyHavenAsset> polyHavenAssetsOf(const json& listing) {
  std::vector<PolyHavenAsset> assets;
  if (!listing.is_object()) return assets;
  for (const auto& [id, row] : listing.items()) {
    if (auto a = PolyHavenAsset::fromJson(id, row)) assets.push_back(std::move(*a));
  }
  // The rows arrive in id order, and the stable sort keeps that order among equal download counts,
  // so the same listing gives the same sequence each time.
  std::stable_sort(assets.begin(), assets.end(),
                   [](const PolyHavenAsset& a, const PolyHavenAsset& b) { return a.downloadCount > b.downloadCount; });
  return assets;
}

// Owned jointly by the client and every request under way, so a request that resumes after the
// client is gone still finds its flag and its network manager.
struct PolyHavenClient::Shared {
  std::shared_ptr<QNetworkAccessManager> http;
  // A QPointer turns null when its reply is deleted, so dispose can test each entry before using
  // it.
  std::vector<QPointer<QNetworkReply>> replies;
  // Set once and not cleared. getUrl reads it before sending and again after waiting.
  bool closed = false;
};

namespace {

// Parameters are taken by value so that the coroutine frame owns them across the wait; references
// could outlive what they refer to.
QCoro::Task<Answer> getUrl(std::shared_ptr<PolyHavenClient::Shared> s, QUrl url, std::string userAgent,
                           std::chrono::milliseconds timeout, BodySink sink = {}) {
  if (s->closed) throw Unanswered{"the client is closed"};
  if (!isPermittedServiceUrl(url)) throw Unanswered{"the address must be https (or http to this machine)"};
  QNetworkRequest request(url);
  request.setRawHeader("User-Agent", QByteArray::fromStdString(userAgent));
  // Redirects are followed, except from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = s->http->get(request);
  s->replies.emplace_back(reply);
  const std::shared_ptr<bool> timedOut = abortReplyAfter(reply, timeout);
  const auto stopped = std::make_shared<bool>(false);
  QMetaObject::Connection streaming;
  // Runs on each arrival and once more at the end. The flag is set before abort, since abort
  // signals the end of the reply and may resume the waiting coroutine, which calls this again; the
  // early return then keeps the sink from being fed after it refused.
  const auto drain = [reply, sink, stopped] {
    if (*stopped) return;
    const QByteArray piece = reply->readAll();
    if (!piece.isEmpty() && !sink(piece)) {
      *stopped = true;
      reply->abort();
    }
  };
  if (sink) streaming = QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  auto finished = qCoro(reply).waitForFinished();
  co_await std::move(finished);
  if (sink) {
    // Bytes may remain that no readyRead signal announced, so one last drain collects them after
    // the signal is disconnected.
    QObject::disconnect(streaming);
    drain();
  }
  std::erase_if(s->replies, [reply](const QPointer<QNetworkReply>& p) { return !p || p == reply; });
  // Deletion waits for the event loop, so the reply can still be read below. No further suspension
  // may be added between here and the return.
  reply->deleteLater();
  // The order of these checks matters. A refusing sink, a time-out and dispose all end in an
  // aborted reply, so the specific causes are tested before the general failure text. A refusal is
  // returned as an answer, because the sink's owner knows why it stopped.
  if (*stopped) co_return Answer{httpStatusOf(reply), {}};
  if (*timedOut) throw Unanswered{"the request timed out"};
  if (s->closed) throw Unanswered{"the client is closed"};
  const int status = httpStatusOf(reply);
  if (!replyAnswered(reply)) throw Unanswered{replyFailureText(reply)};
  co_return Answer{status, sink ? QByteArray() : reply->readAll()};
}

}  // namespace

PolyHavenClient::PolyHavenClient(std::string appVersion) : PolyHavenClient(std::move(appVersion), Options{}) {}

PolyHavenClient::PolyHavenClient(std::string appVersion, Options options)
    : shared_(std::make_shared<Shared>()),
      requestTimeout_(options.requestTimeout),
      downloadTimeout_(options.downloadTimeout),
      maxDownloadBytes_(options.maxDownloadBytes) {
  shared_->http = options.http ? std::move(options.http) : std::make_shared<QNetworkAccessManager>();
  // Trailing slashes are cut because the paths appended later begin with one.
  apiBase_ = options.apiBase.empty() ? backendSettings().polyHavenApiBase : options.apiBase;
  while (!apiBase_.empty() && apiBase_.back() == '/') apiBase_.pop_back();
  // An unset site falls back to the settings, while one set to an empty text means no site and
  // drops the parentheses.
  const std::string site = options.siteUrl ? *options.siteUrl : backendSettings().productSiteUrl;
  userAgent_ = "Kestrune/" + appVersion + (site.empty() ? std::string() : " (" + site + ")");
}

PolyHavenClient::~PolyHavenClient() { dispose(); }

void PolyHavenClient::dispose() {
  if (shared_->closed) return;
  shared_->closed = true;
  for (const QPointer<QNetworkReply>& reply : shared_->replies) {
    // Queued, not called directly: an abort ends the wait in getUrl, which erases from this same
    // list and would disturb the loop.
    if (reply) QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  }
}

QCoro::Task<std::vector<PolyHavenAsset>> PolyHavenClient::listHdris() {
  const QUrl url(QString::fromStdString(apiBase_ + "/assets?t=" + polyHavenListingKey(PolyHavenAssetType::hdri)));
  Answer answer;
  try {
    auto getting = getUrl(shared_, url, userAgent_, requestTimeout_);
    answer = co_await std::move(getting);
  } catch (const Unanswered& e) {
    throw PolyHavenException("Could not reach Poly Haven (" + e.what + ")", true);
  }
  if (answer.status != 200) throw PolyHavenException("Poly Haven answered " + std::to_string(answer.status));
  const json body = tryParseBoundedJson<json>(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
  // Any JSON that is not an object is an error here, whereas hdriFile treats it as having no file.
  if (body.is_discarded() || !body.is_object()) throw PolyHavenException(kUnreadable);
  co_return polyHavenAssetsOf(body);
}

QCoro::Task<std::optional<PolyHavenFileRef>> PolyHavenClient::hdriFile(std::string assetId,
                                                                       PolyHavenResolution resolution) {
  if (!isSafePolyHavenId(assetId)) co_return std::nullopt;
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(assetId)));
  const QUrl url(QString::fromStdString(apiBase_ + "/files/") + encoded);
  Answer answer;
  try {
    auto getting = getUrl(shared_, url, userAgent_, requestTimeout_);
    answer = co_await std::move(getting);
  } catch (const Unanswered& e) {
    throw PolyHavenException("Could not reach Poly Haven (" + e.what + ")", true);
  }
  if (answer.status != 200) throw PolyHavenException("Poly Haven answered " + std::to_string(answer.status));
  const json body = tryParseBoundedJson<json>(std::string_view(answer.body.constData(), std::size_t(answer.body.size())));
  if (body.is_discarded()) throw PolyHavenException(kUnreadable);
  if (!body.is_object()) co_return std::nullopt;
  auto hdri = body.find("hdri");
  if (hdri == body.end() || !hdri->is_object()) co_return std::nullopt;
  // The wanted resolution goes first and the rest follow from the largest: asking for 2k tries 2k,
  // 4k, 1k.
  std::vector<PolyHavenResolution> order{resolution};
  for (auto r : {PolyHavenResolution::r4k, PolyHavenResolution::r2k, PolyHavenResolution::r1k}) {
    if (r != resolution) order.push_back(r);
  }
  for (PolyHavenResolution r : order) {
    auto at = hdri->find(polyHavenResolutionText(r));
    if (at == hdri->end() || !at->is_object()) continue;
    auto hdr = at->find("hdr");
    if (hdr == at->end() || !hdr->is_object()) continue;
    auto u = hdr->find("url");
    if (u == hdr->end() || !u->is_string() || u->get<std::string>().empty()) continue;
    // "size" and "md5" are not used, but a reference that carries them with another type
    // is not one the API makes.
    if (auto size = hdr->find("size"); size != hdr->end() && !size->is_number()) continue;
    if (auto md5 = hdr->find("md5"); md5 != hdr->end() && !md5->is_string()) continue;
    const auto size = hdr->find("size");
    // A missing or negative size becomes 0, which download takes as "not listed".
    co_return PolyHavenFileRef{u->get<std::string>(), size == hdr->end() ? 0 : std::max<std::int64_t>(0, integerOf(*size))};
  }
  co_return std::nullopt;
}

QCoro::Task<std::vector<std::uint8_t>> PolyHavenClient::download(std::string url, std::int64_t listedBytes) {
  std::int64_t cap = maxDownloadBytes_;
  // A listed 1000 bytes gives 1000 + 1048576 = 1049576, as an eighth is less than the margin; a
  // listed 16 MiB gives 18 MiB. A size at or above the maximum leaves the cap at the maximum.
  if (listedBytes > 0 && listedBytes < cap) {
    cap = std::min(cap, listedBytes + std::max(kDownloadMarginBytes, listedBytes / 8));
  }
  // The body goes to a file of its own as it comes; the file goes with this call.
  auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + "/kestrune-download-XXXXXX");
  if (!file->open()) throw PolyHavenException("Download failed (no temporary file)", false);
  // The sink is copied into the request, so its results live behind shared pointers that this
  // function can read afterwards.
  auto received = std::make_shared<std::int64_t>(0);
  auto tooLarge = std::make_shared<bool>(false);
  auto writeFailed = std::make_shared<bool>(false);
  const BodySink sink = [file, received, tooLarge, writeFailed, cap](const QByteArray& piece) {
    *received += piece.size();
    // Checked before writing, so the file does not grow past the cap. A body of exactly the cap
    // passes.
    if (*received > cap) {
      *tooLarge = true;
      return false;
    }
    if (file->write(piece) != piece.size()) {
      *writeFailed = true;
      return false;
    }
    return true;
  };
  Answer answer;
  try {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    auto getting = getUrl(shared_, address, userAgent_, downloadTimeout_, sink);
    answer = co_await std::move(getting);
  } catch (const Unanswered& e) {
    throw PolyHavenException("Download failed (" + e.what + ")", true);
  }
  // Both flags come before the status, because a transfer the sink stopped can still carry status
  // 200.
  if (*tooLarge) throw PolyHavenException("Download refused: more than " + std::to_string(cap) + " bytes");
  if (*writeFailed) throw PolyHavenException("Download failed (the temporary file cannot be written)");
  if (answer.status != 200) throw PolyHavenException("Download answered " + std::to_string(answer.status));
  // Writing left the position at the end and possibly some bytes in the buffer, so both are
  // settled before reading back.
  if (!file->flush() || !file->seek(0)) throw PolyHavenException("Download failed (the temporary file cannot be read)");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*received));
  // A short read fails here; otherwise the tail of the vector would stay zeros and look like data.
  if (file->read(reinterpret_cast<char*>(bytes.data()), *received) != *received) {
    throw PolyHavenException("Download failed (the temporary file cannot be read)");
  }
  co_return bytes;
}

}  // namespace kestrune
