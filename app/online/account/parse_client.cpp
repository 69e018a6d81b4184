/*
 * Posts a cloud function call as JSON and turns the outcome into a result object or a
 * ParseException. callFunction() waits for postFunction(), which checks the address, sends and
 * waits, then decodes the body and treats any status but 200 as an error. Waiting calls share a
 * small record with the client, through which close() ends them even if the client is destroyed
 * meanwhile. That record has no lock, so calls and close() belong on one thread.
 */
#include "app/online/account/parse_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cmath>
#include <limits>
#include <vector>

#include "app/core/json_bounded.h"
#include "app/core/localization.h"
#include "app/online/account/reply_deadline.h"

namespace kestrune {

using nlohmann::json;

namespace {

// Status 0 marks a failure without a usable HTTP answer; code -1 is also what parseErrorOf() gives
// when the body names none.
ParseException networkError(const std::string& what) { return ParseException(0, -1, "Network error: " + what); }

}  // namespace

ParseException::ParseException(int status, int code, std::string error)
    : std::runtime_error("ParseException(" + std::to_string(status) + "/" + std::to_string(code) + "): " + error),
      status_(status),
      code_(code),
      error_(std::move(error)) {}

// Held by shared pointer from the client and each waiting call, so a call can still see `closed`
// after the client is gone.
struct ParseClient::PendingReplies {
  std::vector<QPointer<QNetworkReply>> replies;
  bool closed = false;
};

ParseClient::ParseClient(std::shared_ptr<QNetworkAccessManager> http, std::chrono::milliseconds timeout)
    : http_(http ? std::move(http) : std::make_shared<QNetworkAccessManager>()),
      timeout_(timeout),
      ssl_(QSslConfiguration::defaultConfiguration()),
      pending_(std::make_shared<PendingReplies>()) {}

ParseClient::~ParseClient() { close(); }

// Runs its work once, so an explicit close followed by the destructor is harmless. Setting closed_
// refuses new calls; the shared flag tells the waiting ones why they were aborted.
void ParseClient::close() {
  if (closed_) return;
  closed_ = true;
  pending_->closed = true;
  // Aborted from the event loop: a caller resumed by the abort never runs inside close().
  for (const QPointer<QNetworkReply>& reply : pending_->replies) {
    if (reply) QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  }
  http_->clearConnectionCache();
}

HeaderList ParseClient::functionHeaders(const std::string& name, const std::optional<std::string>& sessionToken) {
  HeaderList headers;
  headers.emplace_back("X-Parse-Application-Id", backendSettings().applicationId);
  headers.emplace_back("Content-Type", "application/json");
  for (auto& [key, value] : backendRequestHeaders()) {
    // Replaces the UI language with the one chosen for this function, which differs only for
    // catalog functions.
    if (key == "Accept-Language") value = backendLanguageFor(name);
    headers.emplace_back(key, value);
  }
  if (sessionToken && !sessionToken->empty()) headers.emplace_back("X-Parse-Session-Token", *sessionToken);
  return headers;
}

QCoro::Task<ParseClient::Answer> ParseClient::postFunction(const std::string& name, const json& params,
                                                           const std::optional<std::string>& sessionToken) {
  if (closed_) throw networkError("the client is closed");
  const std::string base = backendSettings().restBase;
  if (base.empty()) throw networkError("no backend address is configured");
  const QUrl url(QString::fromStdString(base + "/functions/" + name));
  if (!isPermittedServiceUrl(url)) throw networkError("the backend address must be https (or http to this machine)");

  QByteArray body;
  // dump() throws on text that is not valid UTF-8; converting that keeps ParseException as the
  // type callers handle.
  try {
    body = QByteArray::fromStdString(params.dump());
  } catch (const json::exception& e) {
    throw networkError(std::string("the parameters cannot be encoded (") + e.what() + ")");
  }

  QNetworkRequest request(url);
  for (const auto& [key, value] : functionHeaders(name, sessionToken)) {
    request.setRawHeader(QByteArray::fromStdString(key), QByteArray::fromStdString(value));
  }
  // Redirects are not followed, so the session token and parameters go only to the address checked
  // above.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setSslConfiguration(ssl_);

  // Nothing below touches the client: it may be closed or gone when the answer arrives.
  auto http = http_;
  // These copies live in the coroutine's frame and keep the access manager, which owns the reply,
  // alive during the wait.
  auto pending = pending_;
  QNetworkReply* reply = http->post(request, body);
  pending->replies.emplace_back(reply);
  const std::shared_ptr<bool> timedOut = abortReplyAfter(reply, timeout_);

  auto finished = qCoro(reply).waitForFinished();
  co_await std::move(finished);
  // Removes this reply and any already deleted ones, so the list holds only calls in flight.
  std::erase_if(pending->replies, [reply](const QPointer<QNetworkReply>& p) { return !p || p == reply; });
  reply->deleteLater();

  // Checked first because a deadline abort also ends as a cancelled operation and would otherwise
  // be reported as a network failure.
  if (*timedOut) throw ParseException(0, -1, "Request timed out");
  if (reply->error() == QNetworkReply::OperationCanceledError && pending->closed) {
    throw networkError("the client is closed");
  }
  // A connection, TLS or broken stream failure (also a body short of its length) is no answer.
  if (!replyAnswered(reply)) throw networkError(replyFailureText(reply));
  const QByteArray data = reply->readAll();
  co_return Answer{httpStatusOf(reply), data.toStdString()};
}

// Takes its arguments by value: postFunction() holds references to them across its wait, and this
// frame keeps them alive.
QCoro::Task<json> ParseClient::callFunction(std::string name, json params, std::optional<std::string> sessionToken) {
  auto posting = postFunction(name, params, sessionToken);
  const Answer answer = co_await std::move(posting);
  const json body = decodeParseBody(answer.body);
  if (answer.status != 200) throw parseErrorOf(answer.status, body);
  auto it = body.find("result");
  // A missing or non-object result, such as {"result": [1]}, becomes an empty object, so callers
  // can look up keys without checking the type.
  if (it != body.end() && it->is_object()) co_return *it;
  co_return json::object();
}

// Invalid JSON and non-object values become an empty object, so an HTML error page leads to
// parseErrorOf()'s default code and text.
json decodeParseBody(const std::string& body) {
  json decoded = tryParseBoundedJson<json>(body);
  if (decoded.is_discarded() || !decoded.is_object()) return json::object();
  return decoded;
}

ParseException parseErrorOf(int status, const json& body) {
  int code = -1;
  if (auto it = body.find("code"); it != body.end() && it->is_number()) {
    const double value = std::trunc(it->get<double>());
    if (std::isfinite(value)) {
      // Clamped before the cast, since converting an out-of-range double to int is undefined:
      // 209.7 gives 209, and 1e12 gives 2147483647.
      code = static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                         static_cast<double>(std::numeric_limits<int>::max())));
    }
  }
  std::string error;
  if (auto it = body.find("error"); it != body.end() && it->is_string()) {
    error = it->get<std::string>();
  } else {
    error = localized("Request failed (%@)", {status});
  }
  return ParseException(status, code, std::move(error));
}

}  // namespace kestrune
