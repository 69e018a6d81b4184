#pragma once
// The MCP server: JSON-RPC 2.0 over HTTP POST to "/mcp" on 127.0.0.1, with a bearer token
// minted at every start, on the UI event loop. Every request is looked at as it comes: the
// Origin, token, size, protocol revision and parse checks, notifications, the handshake, ping
// and the lists are answered at once, even while a tool works. Tool calls and resource reads
// join one queue and run one at a time, in arrival order, each with English lookups. Answers
// are JSON, except a call of a long tool from a client whose Accept takes
// "text/event-stream": that one is answered as an event stream, so the client has its
// headers long before a render ends.
#include <QCoroTask>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/mcp/mcp_http_listener.h"
#include "app/mcp/mcp_protocol.h"
#include "app/mcp/mcp_resources.h"
#include "app/mcp/mcp_tools.h"

namespace kestrune::mcp {

// The usage text sent in the handshake.
extern const char* const kMcpInstructions;

// 32 random bytes in unpadded base64url: 43 characters.
std::string mintMcpToken();

// Lower-case hex SHA-256 of the bytes.
std::string sha256Hex(const std::string& bytes);

// The Accept header names "text/event-stream" (any case, parameters allowed, not with q=0).
bool mcpAcceptsEventStream(const std::optional<std::string>& accept);

// The bearer check: the exact "Bearer " prefix, the length, then every character compared
// without an early exit.
bool mcpBearerMatches(const std::optional<std::string>& token, const std::optional<std::string>& header);

// The revision the handshake announces.
inline constexpr const char* kMcpProtocolVersion = "2025-06-18";
// A request's MCP-Protocol-Version header names a revision this server speaks: the one it
// announces, or 2025-03-26, which a request without the header is taken to speak.
bool mcpSpeaksProtocolVersion(const std::string& header);

class McpServer : public std::enable_shared_from_this<McpServer> {
 public:
  McpServer(McpToolRegistry tools, McpResourceRegistry resources, int port, std::string name,
            std::string instructions = kMcpInstructions, std::string buildVersion = "development");
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  const McpToolRegistry& tools() const { return tools_; }
  const McpResourceRegistry& resources() const { return resources_; }
  // The port asked for; once listening on port 0, the port the system chose.
  int port() const { return port_; }
  const std::string& name() const { return name_; }
  const std::string& instructions() const { return instructions_; }
  const std::optional<std::string>& token() const { return token_; }
  const std::string& buildVersion() const { return buildVersion_; }
  bool listening() const { return listener_ != nullptr; }
  // "http://127.0.0.1:<port>/mcp".
  std::string url() const;

  // Transport limits; set before start.
  McpHttpLimits limits;

  // Completes when the server listens; nothing while it does. Throws McpBindError when the
  // port cannot be bound (the new token then stays until the next start or stop).
  QCoro::Task<void> start();
  // Closes the listener at once, dropping open connections; safe when not started.
  QCoro::Task<void> stop();
  void close();

  // The handshake object of "initialize".
  McpJson handshake() const;
  // The answer to a request read whole (not a notification), as a connection gets it once the
  // request's turn has come: dispatched with English lookups. For callers without a
  // connection (the fuzz target of the request handling).
  QCoro::Task<McpJson> answer(McpRequest request);
  // Tool calls and resource reads waiting for the one at work.
  std::size_t queuedCalls() const { return calls_.size(); }

 private:
  static QCoro::Task<void> serve(std::shared_ptr<McpServer> self, std::shared_ptr<McpHttpListener> listener);
  // The answer a request gets from its headers alone (checks 1 to 5, headers too large and the
  // protocol revision), in the order they are made; none when its body is to be read.
  struct Refusal {
    int status = 0;
    std::string text;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<McpJson> json;  // a JSON-RPC error in place of the text, once the token passed
  };
  std::optional<Refusal> refusal(const McpHttpExchange& exchange) const;
  // Answers a request at once, or queues it when it calls a tool or reads a resource.
  QCoro::Task<void> handle(std::shared_ptr<McpHttpExchange> exchange);
  // Runs the queued calls one after another, each until its answer is out.
  static QCoro::Task<void> runCalls(std::shared_ptr<McpServer> self);
  QCoro::Task<void> answerCall(std::shared_ptr<McpHttpExchange> exchange, McpRequest request);
  // A long tool's call answered as an event stream: the headers at once, a progress
  // notification per step when the request carries a progress token, keep-alive comments
  // while nothing else is said, and the response as the last event.
  QCoro::Task<void> streamToolCall(std::shared_ptr<McpHttpExchange> exchange, McpRequest request);
  QCoro::Task<McpJson> dispatch(McpRequest request, Localizer localizer, McpProgress progress = {});
  QCoro::Task<McpJson> callTool(McpJson params, Localizer localizer, McpProgress progress);
  McpJson readResource(const McpJson& params);
  bool authorized(const std::optional<std::string>& header) const;

  McpToolRegistry tools_;
  McpResourceRegistry resources_;
  int port_;
  std::string name_;
  std::string instructions_;
  std::shared_ptr<McpHttpListener> listener_;
  std::optional<std::string> token_;
  std::string buildVersion_;
  bool starting_ = false;
  struct QueuedCall {
    std::shared_ptr<McpHttpExchange> exchange;
    McpRequest request;
  };
  std::deque<QueuedCall> calls_;
  bool runningCalls_ = false;
};

}  // namespace kestrune::mcp
