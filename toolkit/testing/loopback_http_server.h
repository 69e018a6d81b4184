#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for tests of network clients. It listens on a
// free port on its own threads, records every request it receives, and answers each
// route with a scripted response: status, headers, body, a delay before the answer,
// a chunked body sent in pieces with pauses, or a body cut off part way (the connection
// closes before the announced length arrived). Unrouted requests get 404. Bodies are never
// compressed, so byte counts are as scripted.
//
//   toolkit::testing::LoopbackHttpServer server;
//   server.route("POST", "/api/functions/getMyRoles", {.status = 200, .body = R"({"result":{}})"});
//   ... client calls server.url("/api/functions/getMyRoles") ...
//   EXPECT_EQ(server.requestCount("/api/functions/getMyRoles"), 1);
//
// With a TlsIdentity it speaks HTTPS only; makeTestCertificates() makes a throw-away
// certificate authority and a certificate for 127.0.0.1 signed by it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolkit::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  HeaderList headers;  // names as sent; the order among different names is not kept
  std::string body;

  bool hasHeader(const std::string& name) const;  // case-insensitive
  std::string header(const std::string& name) const;  // empty when absent
};

struct ScriptedResponse {
  int status = 200;
  HeaderList headers{};
  std::string body{};
  std::string contentType = "application/json";
  // Waited before the answer is written (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Chunked transfer: the body in pieces of this many bytes, with `chunkPause` before each
  // piece after the first. Zero sends the body with a Content-Length.
  std::size_t chunkSize = 0;
  std::chrono::milliseconds chunkPause{0};
  // Announces the whole body's length but sends only this many bytes, then closes.
  std::optional<std::size_t> cutOffAfter{};
};

struct TlsIdentity {
  std::string certificatePem;  // the server's certificate (for 127.0.0.1 and localhost)
  std::string privateKeyPem;
};

struct TestCertificates {
  std::string caCertificatePem;  // add this to a client's trusted certificates
  TlsIdentity server;            // signed by that authority
};

// A fresh authority and server certificate (EC P-256, valid for a day) on every call.
TestCertificates makeTestCertificates();

class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  // Starts listening at once; throws std::runtime_error when it cannot.
  LoopbackHttpServer();
  explicit LoopbackHttpServer(const TlsIdentity& tls);
  // Stops listening, ends pending delays and waits for the server's threads.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" (or https), without a trailing slash.
  std::string baseUrl() const;
  std::string url(const std::string& path) const { return baseUrl() + path; }

  // Answers `method` requests for exactly `path` (no query) with the handler's response;
  // a later route for the same method and path replaces the earlier one. The handler runs
  // on a server thread.
  void route(const std::string& method, const std::string& path, Handler handler);
  void route(const std::string& method, const std::string& path, ScriptedResponse response);
  // Answers the next requests in turn with these responses, then repeats the last one.
  void routeSequence(const std::string& method, const std::string& path, std::vector<ScriptedResponse> responses);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  std::size_t requestCount(const std::string& path) const;
  // Waits (on the calling thread, without an event loop) until at least `count` requests
  // arrived; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  void clearRequests();
  // Answers written to the end (or cut off as scripted) since the server started: a test
  // waits for the answer to a slow request before it checks what the client made of it.
  // An answer counts once it is written, which may be just after the client has read it.
  std::size_t answerCount() const;
  // Waits as waitForRequests does until at least `count` answers have been written.
  bool waitForAnswers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit::testing
