#pragma once
// The one client for the backend's cloud functions: POST <REST base>/functions/<name> with
// the shared headers, the parameters as a JSON body, and the function's "result" as the
// answer. Failures are ParseException values; nothing is retried here.
#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/online/account/backend_config.h"

class QNetworkAccessManager;

namespace kestrune {

class ParseException : public std::runtime_error {
 public:
  ParseException(int status, int code, std::string error);
  // HTTP status of the answer; 0 when none arrived.
  int status() const { return status_; }
  // The backend's error code; -1 when the answer carried none or none arrived.
  int code() const { return code_; }
  const std::string& error() const { return error_; }
  // "ParseException(<status>/<code>): <error>" (also what()).
  std::string toString() const { return what(); }

 private:
  int status_;
  int code_;
  std::string error_;
};

class ParseClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{30000};

  // `http` is used for every request (a new one when null); `timeout` bounds each whole
  // exchange, from sending to the last byte of the answer.
  explicit ParseClient(std::shared_ptr<QNetworkAccessManager> http = nullptr,
                       std::chrono::milliseconds timeout = kTimeout);
  ~ParseClient();
  ParseClient(const ParseClient&) = delete;
  ParseClient& operator=(const ParseClient&) = delete;

  // The function's result object ({} when "result" is not an object). Throws
  // ParseException: (0, -1, "Request timed out"), (0, -1, "Network error: ...") for every
  // failure to send or receive (also parameters that cannot be encoded, a missing or
  // refused backend address, a closed client), and (status, code, error) for an answer
  // other than 200.
  QCoro::Task<nlohmann::json> callFunction(std::string name, nlohmann::json params = nlohmann::json::object(),
                                           std::optional<std::string> sessionToken = std::nullopt);

  // Ends the client: pending calls are aborted and later ones fail as network errors.
  void close();
  bool isClosed() const { return closed_; }

  std::chrono::milliseconds timeout() const { return timeout_; }
  // TLS settings of every request (the system's trusted certificates by default).
  void setSslConfiguration(QSslConfiguration configuration) { ssl_ = std::move(configuration); }

  // The headers of one call, in the order they are sent.
  static HeaderList functionHeaders(const std::string& name, const std::optional<std::string>& sessionToken);

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  QCoro::Task<Answer> postFunction(const std::string& name, const nlohmann::json& params,
                                   const std::optional<std::string>& sessionToken);

  std::shared_ptr<QNetworkAccessManager> http_;
  std::chrono::milliseconds timeout_;
  QSslConfiguration ssl_;
  bool closed_ = false;
  struct PendingReplies;
  std::shared_ptr<PendingReplies> pending_;
};

// Decodes an answer body: the JSON object, or {} for anything else.
nlohmann::json decodeParseBody(const std::string& body);
// The failure of an answer with `status` and decoded `body`.
ParseException parseErrorOf(int status, const nlohmann::json& body);

}  // namespace kestrune
