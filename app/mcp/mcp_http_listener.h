#pragma once
// The MCP server's HTTP/1.1 transport: a listener on 127.0.0.1 that reads request lines,
// header blocks and bodies, queues the requests in the order they became whole and hands
// them out one at a time. A body is read by its connection as it arrives, so a client that
// sends slowly holds no one back; the queue takes the request once the body is whole (or
// failed). A request the body screen turns down is queued at once, its body left unread,
// for the server to answer from its headers.
#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::mcp {

struct McpHttpLimits {
  // The request line and header block must arrive within this time (also the idle time
  // of a kept-alive connection between requests).
  std::chrono::milliseconds headerTimeout{10'000};
  // The body must arrive within this time once its headers are in; a body that does not is
  // answered 408 and its connection closed.
  std::chrono::milliseconds bodyTimeout{30'000};
  // A streamed answer that has nothing to say for this long sends a comment line, so that a
  // client's time-out between body bytes does not end it while a long tool works.
  std::chrono::milliseconds streamKeepAlive{15'000};
  std::size_t maxHeaderBytes = 64 * 1024;
  std::size_t maxBodyBytes = 8 * 1024 * 1024;
};

// The port could not be bound; `addressInUse` tells the commonest cause apart.
class McpBindError : public std::runtime_error {
 public:
  McpBindError(bool addressInUse, const std::string& what) : std::runtime_error(what), addressInUse_(addressInUse) {}
  bool addressInUse() const { return addressInUse_; }

 private:
  bool addressInUse_;
};

// A body longer than the limit.
class McpBodyTooLarge : public std::runtime_error {
 public:
  McpBodyTooLarge() : std::runtime_error("request too large") {}
};

class McpHttpConnection;

// One request: its header block, its body on demand and its one answer.
class McpHttpExchange {
 public:
  McpHttpExchange(std::shared_ptr<McpHttpConnection> connection, std::string method, std::string path,
                  std::vector<std::pair<std::string, std::string>> headers, bool headersTooLarge);

  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }  // the target without its query
  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view lowerName) const;
  bool headersTooLarge() const { return headersTooLarge_; }

  // The whole body (already read for a request the body screen let through). Throws
  // McpBodyTooLarge past the limit (declared or sent); throws std::runtime_error when it does
  // not arrive in time (after answering 408) or the client went away.
  QCoro::Task<std::string> readBody();

  bool connected() const;
  bool responseStarted() const { return responseStarted_; }
  // Sends the answer (content-length and connection headers are added). Throws when an
  // answer was already sent or the connection is gone.
  void respond(int status, const std::vector<std::pair<std::string, std::string>>& headers,
               const std::string& body);

  // An answer whose body follows in pieces as it is made: the status and headers go at once
  // (chunked for HTTP/1.1, up to the connection's close for HTTP/1.0). Throws as respond does.
  void beginStream(int status, const std::vector<std::pair<std::string, std::string>>& headers);
  // One piece of the streamed body; throws when no stream is open or the connection is gone.
  void sendChunk(const std::string& data);
  // Ends the streamed body; the connection then serves its next request or closes. Nothing
  // when no stream is open or the connection is gone.
  void endStream();
  bool streaming() const { return streaming_; }

 private:
  friend class McpHttpConnection;
  std::shared_ptr<McpHttpConnection> connection_;
  std::string method_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool headersTooLarge_;
  bool responseStarted_ = false;
  bool streaming_ = false;
  bool bodyTaken_ = false;
  std::string body_;
  std::exception_ptr bodyError_;  // how reading the body ended, when it failed
};

class McpHttpListener {
 public:
  // Binds 127.0.0.1 (not IPv6, not shared) on `port` (0: any free port). Throws McpBindError.
  static std::shared_ptr<McpHttpListener> listen(std::uint16_t port, McpHttpLimits limits = {});
  ~McpHttpListener();
  McpHttpListener(const McpHttpListener&) = delete;
  McpHttpListener& operator=(const McpHttpListener&) = delete;

  std::uint16_t port() const;
  bool isListening() const;

  // Decides from the headers alone whether a request's body is read before it is queued;
  // a request turned down is queued at once with its body unread (the server refuses it
  // without the body). Without a screen every body is read.
  void setBodyScreen(std::function<bool(const McpHttpExchange&)> screen);

  // The next whole request, in the order they became whole; none once the listener is closed.
  QCoro::Task<std::shared_ptr<McpHttpExchange>> next();

  // Stops listening and drops every open connection at once.
  void close();

  struct State;

 private:
  explicit McpHttpListener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace kestrune::mcp
