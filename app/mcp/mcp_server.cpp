/*
 * Runs the MCP server over one HTTP path: start binds the listener and leaves serve looping over
 * its requests. Each goes to handle, which refuses it, answers it at once or, for tools/call and
 * resources/read, appends it to calls_. runCalls drains that queue one call at a time while serve
 * goes on taking requests. Methods are carried out in dispatch, which wraps result or failure in a
 * JSON-RPC envelope. The coroutines share listener_, token_, calls_ and runningCalls_ without
 * locks, so code touching these must run on the same thread.
 */
#include "app/mcp/mcp_server.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <execinfo.h>
#include <openssl/rand.h>

#include <cstdio>
#include <exception>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/json_bounded.h"
#include "app/core/log.h"
#include "app/core/sha256.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/worker.h"
#include "toolkit/plugins/package_info.h"

namespace kestrune::mcp {

const char* const kMcpInstructions =
    "Vellicor makes 3D device videos (an App Showcase): a phone, tablet or laptop\n"
    "on a set, the user's app icon or screen on it, and a camera move. One project\n"
    "is open at a time; you are driving it.\n"
    "\n"
    "Call get_project, then get_showcase: it returns the timeline (null until one\n"
    "exists) and the vocabulary every field may take - devices, environments,\n"
    "anchors, easings, track fields. A value outside it is reported in `unread`\n"
    "rather than refused, so read what each write returns.\n"
    "\n"
    "The loop: apply_showcase_template or set_showcase_timeline -> render_appicon_showcase\n"
    "(png at a moment) -> LOOK AT IT -> nudge. render_appicon_showcase with format mp4\n"
    "writes the video. Every write is one step on the Showcase history (undo / redo).\n"
    "\n"
    "save_project keeps the project; new_project and open_project refuse while it has\n"
    "unsaved changes - save first, never discard the user's work.\n"
    "\n";

namespace {

const Log& mcpServerLog() {
  static const Log instance("mcp");
  return instance;
}

const char* const kPlainText = "text/plain; charset=utf-8";
const char* const kJsonText = "application/json; charset=utf-8";

// Lists at most 64 frames, one per line. backtrace_symbols returns a single allocated block, so
// freeing the array frees its strings too; when it returns null, each frame is written as "?" and
// the free does nothing.
std::string stackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "#" + std::to_string(i) + " " + (symbols ? symbols[i] : "?") + "\n";
  }
  std::free(symbols);
  return out;
}

void plain(McpHttpExchange& exchange, int status, const std::string& text,
           std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.insert(extra.begin(), {"content-type", kPlainText});
  exchange.respond(status, extra, text);
}

void json(McpHttpExchange& exchange, int status, const McpJson& value) {
  exchange.respond(status, {{"content-type", kJsonText}}, value.dump());
}

// A request whose handling failed: 500 without a body when nothing was sent yet.
void answerFailure(McpHttpExchange& exchange) {
  try {
    // Once an answer has begun, its status can no longer become 500, so a later failure sends
    // nothing more here.
    if (!exchange.responseStarted()) exchange.respond(500, {}, "");
  } catch (...) {
    // The connection is gone; the next request is served as usual.
  }
}

const char* const kUnsupportedRevision =
    "MCP-Protocol-Version names a revision this server does not speak: it speaks 2025-06-18";

}  // namespace

std::string mintMcpToken() {
  // 32 bytes are 256 bits, which at 6 bits a character make 43 characters once the padding is
  // dropped. The URL-safe alphabet needs no quoting in a header.
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random bytes for the access token");
  const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string sha256Hex(const std::string& bytes) { return Sha256::hexOf(bytes); }

bool mcpAcceptsEventStream(const std::optional<std::string>& accept) {
  if (!accept) return false;
  const QList<QByteArray> ranges = QByteArray::fromStdString(*accept).split(',');
  for (const QByteArray& range : ranges) {
    const QList<QByteArray> parts = range.split(';');
    if (parts.front().trimmed().toLower() != "text/event-stream") continue;
    bool refused = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const QByteArray param = parts[i].trimmed().toLower();
      if (param.startsWith("q=")) refused = param.mid(2).toDouble() <= 0.0;
    }
    if (!refused) return true;
  }
  return false;
}

bool mcpBearerMatches(const std::optional<std::string>& token, const std::optional<std::string>& header) {
  if (!token || !header) return false;
  static const std::string prefix = "Bearer ";
  // The scheme must match in case and with its one space. A header shorter than the prefix fails
  // here too, which keeps the substr below in range.
  if (header->compare(0, prefix.size(), prefix) != 0) return false;
  const std::string_view given = std::string_view(*header).substr(prefix.size());
  if (given.size() != token->size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    // Differences are gathered over the whole length instead of stopping at the first, so the time
    // taken does not tell how many leading characters were right.
    diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>((*token)[i]);
  }
  return diff == 0;
}

bool mcpSpeaksProtocolVersion(const std::string& header) {
  return header == kMcpProtocolVersion || header == "2025-03-26";
}

McpServer::McpServer(McpToolRegistry tools, McpResourceRegistry resources, int port, std::string name,
                     std::string instructions, std::string buildVersion)
    : tools_(std::move(tools)),
      resources_(std::move(resources)),
      port_(port),
      name_(std::move(name)),
      instructions_(std::move(instructions)),
      buildVersion_(std::move(buildVersion)) {}

McpServer::~McpServer() {
  if (listener_) listener_->close();
}

// For a server made with port 0, this gives the real port only after start has bound one.
std::string McpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

// Does nothing while a listener is open. The server must be owned by a shared_ptr, since
// shared_from_this is what keeps it alive across the wait below.
QCoro::Task<void> McpServer::start() {
  if (listener_) co_return;
  std::shared_ptr<McpServer> self = shared_from_this();
  try {
    // Operands of co_await are named: GCC 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<toolkit::PackageInfo> reading =
        toolkit::runOnWorker(std::string("mcp package info"), [] { return toolkit::packageInfo(); });
    toolkit::PackageInfo info = co_await std::move(reading);
    if (!info.version.empty()) {
      // Version 1.4 with build number 27 becomes "1.4+27".
      buildVersion_ = info.buildNumber.empty() ? info.version : info.version + "+" + info.buildNumber;
    }
  } catch (...) {
    // Without package information the version stays as it was.
  }
  if (listener_) co_return;  // another start of this server finished meanwhile
  // Each start mints a new token, so clients holding one from an earlier start are refused with
  // 401.
  token_ = mintMcpToken();
  listener_ = McpHttpListener::listen(static_cast<std::uint16_t>(port_), limits);
  // Bodies are read only for requests that pass the checks of their headers.
  std::weak_ptr<McpServer> weak = self;
  // The listener keeps this function and the server keeps the listener, so a shared pointer here
  // would make a cycle. If the server is gone, the body is left unread.
  listener_->setBodyScreen([weak](const McpHttpExchange& exchange) {
    const std::shared_ptr<McpServer> server = weak.lock();
    return server && !server->refusal(exchange);
  });
  // Keeping the port the system chose makes url() right and makes a later start ask for the same
  // one.
  if (port_ == 0) port_ = listener_->port();
  // serve holds the server until the listener closes, so letting go of outside pointers does not
  // end it; close or stop does.
  toolkit::detach(serve(self, listener_), "mcp serve");
}

QCoro::Task<void> McpServer::stop() {
  close();
  co_return;
}

void McpServer::close() {
  // Both members are cleared before the listener is closed, so anything that runs during the close
  // already sees a stopped server: a second close finds nothing to do and authorized returns
  // false.
  std::shared_ptr<McpHttpListener> listener = std::move(listener_);
  listener_.reset();
  token_.reset();
  if (listener) listener->close();
}

QCoro::Task<void> McpServer::serve(std::shared_ptr<McpServer> self, std::shared_ptr<McpHttpListener> listener) {
  while (true) {
    QCoro::Task<std::shared_ptr<McpHttpExchange>> nextRequest = listener->next();
    std::shared_ptr<McpHttpExchange> exchange = co_await std::move(nextRequest);
    if (!exchange) break;
    // Answered, or queued behind the tool at work: never waits for a tool itself.
    bool failed = false;
    try {
      QCoro::Task<void> handling = self->handle(exchange);
      co_await std::move(handling);
    } catch (...) {
      failed = true;
    }
    // A failed request costs only its own answer; the loop goes on to the next one.
    if (failed) answerFailure(*exchange);
  }
}

QCoro::Task<void> McpServer::runCalls(std::shared_ptr<McpServer> self) {
  while (!self->calls_.empty()) {
    QueuedCall call = std::move(self->calls_.front());
    self->calls_.pop_front();
    if (!call.exchange->connected()) continue;  // a client that went away is skipped
    bool failed = false;
    try {
      QCoro::Task<void> answering = self->answerCall(call.exchange, std::move(call.request));
      co_await std::move(answering);
    } catch (...) {
      failed = true;
    }
    if (failed) answerFailure(*call.exchange);
  }
  // No co_await lies between the last empty check and this line, so no call can be queued in
  // between and left without a runner.
  self->runningCalls_ = false;
}

bool McpServer::authorized(const std::optional<std::string>& header) const {
  return mcpBearerMatches(token_, header);
}

// Runs twice for a request: in the body screen, then in handle to produce the answer. It must
// therefore depend on the headers alone, since the body may be unread. The order decides which
// refusal a client sees: a wrong path gives 404 even without a token.
std::optional<McpServer::Refusal> McpServer::refusal(const McpHttpExchange& ex) const {
  // Browsers add Origin to POST requests, so a web page's call ends here whatever else it carries.
  if (ex.header("origin")) return Refusal{403, "origin not accepted", {}, {}};
  if (ex.path() != "/mcp") return Refusal{404, "not found", {}, {}};
  if (ex.method() == "GET") return Refusal{405, "sse not supported", {}, {}};
  if (ex.method() != "POST") return Refusal{405, "use POST", {}, {}};
  if (!authorized(ex.header("authorization"))) return Refusal{401, "unauthorized", {{"www-authenticate", "Bearer"}}, {}};
  // Checked after the token, so a client without a valid one gets 401 even when its headers are
  // too large.
  if (ex.headersTooLarge()) return Refusal{431, "request header fields too large", {}, {}};
  // A request without this header is let through; only a revision that is named and not spoken is
  // refused.
  if (const std::optional<std::string> version = ex.header("mcp-protocol-version");
      version && !mcpSpeaksProtocolVersion(*version)) {
    return Refusal{400, "", {}, mcpErrorResponse(std::nullopt, -32600, kUnsupportedRevision)};
  }
  return std::nullopt;
}

QCoro::Task<void> McpServer::handle(std::shared_ptr<McpHttpExchange> exchange) {
  McpHttpExchange& ex = *exchange;
  if (std::optional<Refusal> refused = refusal(ex)) {
    if (refused->json) {
      json(ex, refused->status, *refused->json);
    } else {
      plain(ex, refused->status, refused->text, std::move(refused->headers));
    }
    co_return;
  }
  std::string body;
  bool tooLarge = false;
  try {
    // Failures other than an oversized body leave handle and reach serve, which answers 500 unless
    // an answer has already begun.
    QCoro::Task<std::string> reading = ex.readBody();
    body = co_await std::move(reading);
  } catch (const McpBodyTooLarge&) {
    tooLarge = true;
  }
  if (tooLarge) {
    plain(ex, 413, "request too large");
    co_return;
  }
  // Caught in serve, so the client gets 500 with an empty body and not a JSON-RPC error.
  if (!isStrictUtf8(body)) throw std::runtime_error("the request body is not UTF-8");

  // Bounded: a request nested thousands of levels deep would end the program in the
  // recursive copies of its id or arguments; it is not JSON this server reads.
  const McpJson value = tryParseBoundedJson<McpJson>(body);
  if (value.is_discarded()) {
    json(ex, 400, mcpErrorResponse(std::nullopt, -32700, "invalid JSON"));
    co_return;
  }
  // parseMcpRequest would turn an array down as well; the separate check gives batches a message
  // of their own.
  if (value.is_array()) {
    json(ex, 400, mcpErrorResponse(std::nullopt, -32600, "batched requests are not accepted"));
    co_return;
  }
  std::optional<McpRequest> request = parseMcpRequest(value);
  if (!request) {
    json(ex, 400, mcpErrorResponse(std::nullopt, -32600, "not a request"));
    co_return;
  }
  // Without an id there is nothing to answer to, so the request is acknowledged and not carried
  // out. This holds for every method: a tools/call without an id runs no tool.
  if (!request->id) {
    ex.respond(202, {}, "");
    co_return;
  }
  std::shared_ptr<McpServer> self = shared_from_this();
  // A tool's work, and what it changes, is seen by one call at a time.
  if (request->method == "tools/call" || request->method == "resources/read") {
    // handle returns once the call is queued, which frees serve to answer a ping, say, while a
    // tool is still working.
    calls_.push_back(QueuedCall{exchange, std::move(*request)});
    if (!runningCalls_) {
      // Set before runCalls is started because a QCoro task runs at once up to its first
      // suspension. If it finished without suspending, setting the flag afterwards would leave it
      // true with no runner, and later calls would wait forever.
      runningCalls_ = true;
      toolkit::detach(runCalls(self), "mcp calls");
    }
    co_return;
  }
  auto work = [self, request = std::move(*request)](Localizer localizer) { return self->dispatch(request, localizer); };
  QCoro::Task<McpJson> dispatching = LocalizationService::runInEnglish(std::move(work));
  McpJson response = co_await std::move(dispatching);
  json(ex, 200, response);
}

QCoro::Task<void> McpServer::answerCall(std::shared_ptr<McpHttpExchange> exchange, McpRequest request) {
  std::shared_ptr<McpServer> self = shared_from_this();
  // Three things must hold for a streamed answer: the request is a tool call, the client accepts
  // event streams, and the registry marks the tool as long. Otherwise one JSON body is sent when
  // the work is done, and progress is not reported.
  if (request.method == "tools/call" && mcpAcceptsEventStream(exchange->header("accept"))) {
    const auto name = request.params.find("name");
    if (name != request.params.end() && name->is_string() && tools_.isLong(name->get<std::string>())) {
      QCoro::Task<void> streaming = streamToolCall(exchange, std::move(request));
      co_await std::move(streaming);
      co_return;
    }
  }
  auto work = [self, request = std::move(request)](Localizer localizer) { return self->dispatch(request, localizer); };
  QCoro::Task<McpJson> dispatching = LocalizationService::runInEnglish(std::move(work));
  McpJson response = co_await std::move(dispatching);
  json(*exchange, 200, response);
}

QCoro::Task<void> McpServer::streamToolCall(std::shared_ptr<McpHttpExchange> exchange, McpRequest request) {
  // The 200 goes out before the tool runs, so a tool's failure can no longer change the status; it
  // arrives as a JSON-RPC error in the last event.
  exchange->beginStream(200, {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}});
  // A client that went away misses the rest; the tool still finishes its work.
  const auto send = [exchange](const std::string& text) {
    // Errors are swallowed because progress reports come from inside the tool's work, where a
    // throw from a lost connection would cut that work short.
    try {
      if (exchange->connected()) exchange->sendChunk(text);
    } catch (const std::exception&) {
    }
  };
  // dump without an indent escapes line breaks inside strings, so a message fits on one data line;
  // the blank line ends the event.
  const auto event = [send](const McpJson& message) { send("event: message\ndata: " + message.dump() + "\n\n"); };

  const auto keepAlive = std::make_shared<QTimer>();
  keepAlive->setInterval(limits.streamKeepAlive);
  QObject::connect(keepAlive.get(), &QTimer::timeout, [send] { send(": keep-alive\n\n"); });
  keepAlive->start();

  McpProgress progress;
  const auto meta = request.params.find("_meta");
  if (meta != request.params.end() && meta->is_object()) {
    const auto token = meta->find("progressToken");
    // The token is echoed in the type it was sent in. With any other type, or with none, progress
    // stays empty and the stream carries just comments and the answer.
    if (token != meta->end() && (token->is_string() || token->is_number_integer())) {
      // The timer is held weakly so that it marks the life of the stream: a tool that reports
      // after this coroutine has ended finds no timer and sends nothing.
      progress = [event, token = *token, timer = std::weak_ptr<QTimer>(keepAlive)](double done, double total) {
        McpJson params = McpJson::object();
        params["progressToken"] = token;
        params["progress"] = done;
        params["total"] = total;
        McpJson notification = McpJson::object();
        notification["jsonrpc"] = "2.0";
        notification["method"] = "notifications/progress";
        notification["params"] = std::move(params);
        if (const std::shared_ptr<QTimer> quiet = timer.lock()) {
          event(notification);
          // With the default 15 seconds, progress at second 10 moves the next comment from second
          // 15 to second 25.
          quiet->start();  // the next comment only after a quiet interval
        }
      };
    }
  }

  std::shared_ptr<McpServer> self = shared_from_this();
  auto work = [self, request = std::move(request), progress](Localizer localizer) {
    return self->dispatch(request, localizer, progress);
  };
  QCoro::Task<McpJson> dispatching = LocalizationService::runInEnglish(std::move(work));
  McpJson response = co_await std::move(dispatching);
  // Stopped first so that no comment can follow the answer.
  keepAlive->stop();
  event(response);
  exchange->endStream();
}

McpJson McpServer::handshake() const {
  McpJson capabilities = McpJson::object();
  capabilities["tools"] = McpJson::object({{"listChanged", false}});
  McpJson resources = McpJson::object();
  resources["subscribe"] = false;
  resources["listChanged"] = false;
  capabilities["resources"] = std::move(resources);
  McpJson serverInfo = McpJson::object();
  serverInfo["name"] = name_;
  serverInfo["version"] = buildVersion_;

  McpJson h = McpJson::object();
  h["protocolVersion"] = kMcpProtocolVersion;
  h["capabilities"] = std::move(capabilities);
  h["serverInfo"] = std::move(serverInfo);
  h["buildVersion"] = buildVersion_;
  h["capabilityVersion"] = "7";
  // The hash covers the compact dump, so reordering tools or their members changes it just as a
  // new tool does.
  h["toolCatalogHash"] = sha256Hex(tools_.describe().dump());
  h["instructions"] = instructions_;
  return h;
}

// Gives the envelope for a request without HTTP. It does not pass through calls_, so a tools/call
// made here does not wait for one already at work.
QCoro::Task<McpJson> McpServer::answer(McpRequest request) {
  std::shared_ptr<McpServer> self = shared_from_this();
  auto work = [self, request = std::move(request)](Localizer localizer) { return self->dispatch(request, localizer); };
  QCoro::Task<McpJson> dispatching = LocalizationService::runInEnglish(std::move(work));
  McpJson response = co_await std::move(dispatching);
  co_return response;
}

// Turns failures of a method into error envelopes, so callers get a value to send and need no
// handling of their own for a failed tool. The request is taken by value because the coroutine
// still needs its id and method after a suspension.
QCoro::Task<McpJson> McpServer::dispatch(McpRequest request, Localizer localizer, McpProgress progress) {
  std::optional<McpJson> failure;
  try {
    McpJson result;
    const std::string& method = request.method;
    if (method == "initialize") {
      result = handshake();
    } else if (method == "ping") {
      result = McpJson::object();
    } else if (method == "tools/list") {
      result = McpJson::object({{"tools", tools_.describe()}});
    } else if (method == "tools/call") {
      QCoro::Task<McpJson> calling = callTool(request.params, localizer, std::move(progress));
      result = co_await std::move(calling);
    } else if (method == "resources/list") {
      result = McpJson::object({{"resources", resources_.describe()}});
    } else if (method == "resources/read") {
      result = readResource(request.params);
    } else if (method == "resources/templates/list") {
      // Announced with the resources: this edition has no resource templates.
      result = McpJson::object({{"resourceTemplates", McpJson::array()}});
    } else {
      co_return mcpErrorResponse(request.id, -32601, "unknown method: " + method);
    }
    co_return mcpResult(request.id, std::move(result));
  } catch (const McpError& e) {
    // A handler's own code and message go to the client unchanged; other exceptions become -32603
    // below and are logged too.
    failure = mcpErrorResponse(request.id, e.code(), e.message());
  } catch (...) {
    const std::string text = exceptionText(std::current_exception());
    // The stack has been unwound by now, so the trace shows how dispatch was reached rather than
    // where the exception was thrown.
    mcpServerLog().debug(request.method + " failed: " + text + "\n" + stackTrace());
    failure = mcpErrorResponse(request.id, -32603, text);
  }
  co_return std::move(*failure);
}

QCoro::Task<McpJson> McpServer::callTool(McpJson params, Localizer localizer, McpProgress progress) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) throw McpError(-32602, "name is required");
  McpJson arguments = McpJson::object();
  // Missing arguments, or ones that are not an object, become an empty object; it is then for the
  // tool to miss what it needs.
  if (auto a = params.find("arguments"); a != params.end() && a->is_object()) arguments = *a;
  std::shared_ptr<McpServer> self = shared_from_this();  // the registry lives while the tool works
  std::string toolName = name->get<std::string>();
  McpArgs args = makeMcpArgs(std::move(arguments));
  QCoro::Task<McpJson> calling = tools_.call(std::move(toolName), std::move(args), localizer, std::move(progress));
  McpJson result = co_await std::move(calling);
  co_return result;
}

McpJson McpServer::readResource(const McpJson& params) {
  auto uri = params.find("uri");
  if (uri == params.end() || !uri->is_string()) throw McpError(-32602, "uri is required");
  // An unknown uri throws McpError from the registry, which dispatch turns into the error answer.
  return resources_.read(uri->get<std::string>());
}

}  // namespace kestrune::mcp
