/*
 * Serves HTTP/1.1 and 1.0 on the loopback address and hands the requests one by one to whoever
 * awaits next(). A connection collects bytes in pull(), parses the headers, reads the body if the
 * screen allows it, and passes an exchange to State::enqueue(), which feeds a waiting next() or
 * the queue. The answer goes back through the exchange to its connection, which then waits for
 * another request or closes. A streamed answer needs beginStream() first, then sendChunk(), then
 * endStream(). The work is driven by Qt signals and timers on one event loop, so the shared State
 * has no locks.
 */
#include "app/mcp/mcp_http_listener.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <set>
#include <sys/socket.h>

#include "toolkit/async/completer.h"

namespace kestrune::mcp {

namespace {

// How long a closing connection keeps reading (and dropping) what the client still sends,
// so that the answer is not lost to a reset.
constexpr std::chrono::milliseconds kLinger{2000};
// Qt's own buffer of bytes not yet taken: bounded, so a client that sends while its request
// waits is slowed down by TCP instead of filling memory.
constexpr qint64 kSocketBuffer = 256 * 1024;

// The unsigned char parameter matters: std::tolower() is undefined for the negative values a plain
// char can have.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Held by the listener and a running next(), while the connections and the accept handler have
// weak pointers to it. Shared pointers there would form a circle, as State owns both, and keep
// them all alive.
struct McpHttpListener::State {
  McpHttpLimits limits;
  QTcpServer server;
  std::deque<std::shared_ptr<McpHttpExchange>> queue;
  // Holds one waiter: a second next() started while one waits would overwrite it.
  std::optional<toolkit::Completer<std::shared_ptr<McpHttpExchange>>> waiter;
  std::set<std::shared_ptr<McpHttpConnection>> connections;
  std::function<bool(const McpHttpExchange&)> screen;
  bool closed = false;

  void enqueue(std::shared_ptr<McpHttpExchange> exchange) {
    if (closed) return;
    if (waiter) {
      // Taken out before complete(), so a new waiter set while that call runs is not wiped by the
      // reset.
      auto w = std::move(*waiter);
      waiter.reset();
      w.complete(std::move(exchange));
      return;
    }
    queue.push_back(std::move(exchange));
  }
};

// One client socket, used for one request after another. The listener's set and the exchanges own
// it, and gone() removes it from the set.
class McpHttpConnection : public std::enable_shared_from_this<McpHttpConnection> {
 public:
  // From headers a request goes to waiting, and through body back to waiting when a body is read.
  // After the answer the connection returns to headers or goes on to lingering; closed is final.
  // In waiting nothing is read from the socket, so an early next request stays there until this
  // one is answered.
  enum class Phase { headers, waiting, body, lingering, closed };

  McpHttpConnection(QTcpSocket* socket, std::weak_ptr<McpHttpListener::State> listener, McpHttpLimits limits)
      : socket_(socket), listener_(std::move(listener)), limits_(limits) {}

  // Must run after the object is owned by a shared_ptr, since weak_from_this() is empty before
  // that. The handlers lock the weak pointer, which also keeps the object alive when gone() drops
  // the listener's reference inside a call.
  void begin() {
    socket_->setReadBufferSize(kSocketBuffer);
    timer_ = new QTimer(socket_);
    timer_->setSingleShot(true);
    std::weak_ptr<McpHttpConnection> weak = weak_from_this();
    QObject::connect(timer_, &QTimer::timeout, socket_, [weak] {
      if (auto self = weak.lock()) self->timedOut();
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [weak] {
      if (auto self = weak.lock()) self->pull();
    });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [weak] {
      if (auto self = weak.lock()) self->written();
    });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [weak] {
      if (auto self = weak.lock()) self->gone();
    });
    awaitHeaders();
  }

  bool connected() const { return phase_ != Phase::closed && socket_; }

  // Drops the connection at once (stop, time-outs).
  void drop() {
    if (phase_ == Phase::closed) return;
    // abort() can emit disconnected and so run gone() by itself; the call below then returns at
    // its phase check.
    if (socket_) socket_->abort();
    gone();
  }

  // The body of a request whose body was not read before it was queued (one the body screen
  // turned down, or one declared too large).
  QCoro::Task<std::string> readBody(McpHttpExchange& exchange) {
    if (!connected()) throw std::runtime_error("the connection is closed");
    if (!chunked_ && declaredLength_.value_or(0) == 0) co_return std::string();
    // Refused before beginBody(), so no "100 Continue" invites a body that will not be read.
    if (!chunked_ && *declaredLength_ > limits_.maxBodyBytes) throw McpBodyTooLarge();
    toolkit::Completer<std::string> done("mcp request body");
    QCoro::Task<std::string> future = done.future();
    // Set before beginBody(): that call pulls at once, and consumeBody() ignores the bytes when
    // nobody waits for them. The body may be complete before it returns, which is why the future
    // is taken first.
    bodyDone_ = done;
    // A plain pointer, so the exchange has to live until the body is delivered or the connection
    // is gone.
    reading_ = &exchange;
    beginBody(exchange);
    std::string body = co_await std::move(future);
    co_return body;
  }

  void respond(McpHttpExchange& exchange, int status, const std::vector<std::pair<std::string, std::string>>& headers,
               const std::string& body) {
    std::string out = head(exchange, status, headers, body.size());
    out += body;
    socket_->write(out.data(), static_cast<qint64>(out.size()));
    answered();
  }

  void beginStream(McpHttpExchange& exchange, int status,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string out = head(exchange, status, headers, std::nullopt);
    exchange.streaming_ = true;
    socket_->write(out.data(), static_cast<qint64>(out.size()));
    socket_->flush();
  }

  void sendChunk(McpHttpExchange& exchange, const std::string& data) {
    if (!exchange.streaming_) throw std::logic_error("no streamed answer is open");
    if (!connected()) throw std::runtime_error("the connection is closed");
    if (data.empty()) return;  // an empty chunk would end the body
    std::string out;
    if (chunkedAnswer_) {
      // Room for the 16 hex digits of a 64-bit size, the line break and the closing zero: 19
      // bytes. A chunk of 26 bytes starts with "1a".
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      out = size + data + "\r\n";
    } else {
      out = data;
    }
    socket_->write(out.data(), static_cast<qint64>(out.size()));
    socket_->flush();
  }

  void endStream(McpHttpExchange& exchange) {
    if (!exchange.streaming_) return;
    exchange.streaming_ = false;
    if (!connected()) return;
    if (chunkedAnswer_) socket_->write("0\r\n\r\n");
    answered();
  }

 private:
  // For "5\r\nhello\r\n0\r\n\r\n" the states run size, data, dataEnd, size, trailer, done.
  enum class ChunkState { size, data, dataEnd, trailer, done };

  // The status line and headers of an answer: with its length, or streamed when none is
  // given. Decides whether the connection closes after it.
  std::string head(McpHttpExchange& exchange, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                   std::optional<std::size_t> length) {
    if (exchange.responseStarted_) throw std::logic_error("the response was already sent");
    if (!connected()) throw std::runtime_error("the connection is closed");
    // With body bytes still unread, the next request could not be told apart from them, so the
    // connection has to close. A request of length 10 whose body the screen turned down and the
    // server did not read is such a case.
    const bool bodyPending = (chunked_ || declaredLength_.value_or(0) > 0) && !bodyConsumed_;
    auto listener = listener_.lock();
    chunkedAnswer_ = !length && http11_;
    // An answer to HEAD carries a body here, which a kept-alive client would misread; a
    // streamed answer to HTTP/1.0 ends with the connection.
    closeAfter_ = !keepAlive_ || bodyPending || !listener || listener->closed || exchange.method() == "HEAD" ||
                  (!length && !chunkedAnswer_);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    if (length) {
      out += "content-length: " + std::to_string(*length) + "\r\n";
    } else if (chunkedAnswer_) {
      out += "transfer-encoding: chunked\r\n";
    }
    out += closeAfter_ ? "connection: close\r\n" : "connection: keep-alive\r\nkeep-alive: timeout=5\r\n";
    out += "\r\n";
    exchange.responseStarted_ = true;
    return out;
  }

  // The answer is out: the connection closes or waits for the next request.
  void answered() {
    if (closeAfter_) {
      phase_ = Phase::lingering;
      in_.clear();
      if (timer_) timer_->start(kLinger);
      // Called by hand, because a write that is already out brings no further bytesWritten.
      written();
    } else {
      awaitHeaders();
    }
  }

  // Clears what belongs to the last request, but not in_, which may hold the start of the next
  // one. The timer covers both the idle wait and the arrival of the headers, and incoming bytes do
  // not restart it.
  void awaitHeaders() {
    phase_ = Phase::headers;
    declaredLength_.reset();
    chunked_ = false;
    bodyConsumed_ = false;
    keepAlive_ = true;
    timer_->start(limits_.headerTimeout);
    // Bytes that arrived with an earlier request wait in the buffer; they get no readyRead.
    std::weak_ptr<McpHttpConnection> weak = weak_from_this();
    // Posted to the event loop, so the next request is parsed after respond() or endStream() has
    // returned to its caller.
    QTimer::singleShot(0, socket_, [weak] {
      if (auto self = weak.lock()) self->pull();
    });
  }

  void pull() {
    if (!socket_) return;
    switch (phase_) {
      case Phase::headers:
        in_.append(socket_->readAll());
        parseHeaders();
        break;
      case Phase::body:
        in_.append(socket_->readAll());
        consumeBody();
        break;
      case Phase::lingering:
        socket_->readAll();
        break;
      case Phase::waiting:
      case Phase::closed:
        break;
    }
  }

  // Once the answer has left, closes the sending side alone: the client sees the end, while its
  // late bytes are still read until it disconnects or the timer fires. shutDown_ keeps this to one
  // time.
  void written() {
    if (phase_ != Phase::lingering || !socket_ || socket_->bytesToWrite() > 0) return;
    if (!shutDown_) {
      shutDown_ = true;
      socket_->flush();
      ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    }
  }

  void timedOut() {
    if (phase_ == Phase::body) {
      // The body did not arrive in time: the client is told so, and the connection closes.
      const std::shared_ptr<McpHttpExchange> pending = std::move(pending_);
      pending_.reset();
      McpHttpExchange* exchange = pending ? pending.get() : reading_;
      if (!exchange || exchange->responseStarted_) {
        drop();
        return;
      }
      timer_->stop();
      phase_ = Phase::waiting;
      respond(*exchange, 408, {{"content-type", "text/plain; charset=utf-8"}}, "request body timed out");
      deliverBody({}, std::make_exception_ptr(std::runtime_error("the request body did not arrive in time")));
      return;
    }
    // Headers too slow, or the end of lingering: the connection goes.
    drop();
  }

  // The single way to closed, from a disconnect or from drop(). The phase is set first, so code
  // resumed by completeError() sees connected() as false and a nested call returns at once.
  void gone() {
    if (phase_ == Phase::closed) return;
    const Phase was = phase_;
    phase_ = Phase::closed;
    if (timer_) timer_->stop();
    pending_.reset();  // a body that never came whole: its request is never queued
    if (was == Phase::body && bodyDone_) {
      reading_ = nullptr;
      auto done = std::move(*bodyDone_);
      bodyDone_.reset();
      done.completeError(std::make_exception_ptr(std::runtime_error("the request body did not arrive")));
    }
    if (socket_) {
      // deleteLater(), because this can run inside a signal of the same socket. The timer is its
      // child and goes with it.
      socket_->deleteLater();
      socket_ = nullptr;
    }
    if (auto listener = listener_.lock()) listener->connections.erase(shared_from_this());
  }

  // Answers without the server: the exchange made here carries no request and is not queued.
  // keepAlive_ is false, as the start of a next request is not known after broken text.
  void badRequest(int status, const std::string& text) {
    phase_ = Phase::waiting;
    auto exchange = std::make_shared<McpHttpExchange>(shared_from_this(), "", "", std::vector<std::pair<std::string, std::string>>{}, false);
    keepAlive_ = false;
    respond(*exchange, status, {{"content-type", "text/plain; charset=utf-8"}}, text);
  }

  // Waits until the blank line is in, then takes the block out of in_ and leaves what follows for
  // the body or the next request. With a limit of 100 bytes, a block whose blank line ends at byte
  // 100 passes and one ending at 101 is too large.
  void parseHeaders() {
    while (in_.startsWith("\r\n")) in_.remove(0, 2);
    const qsizetype end = in_.indexOf("\r\n\r\n");
    bool tooLarge = false;
    QByteArray block;
    if (end < 0) {
      if (static_cast<size_t>(in_.size()) <= limits_.maxHeaderBytes) return;  // wait for more
      tooLarge = true;
    } else if (static_cast<size_t>(end + 4) > limits_.maxHeaderBytes) {
      tooLarge = true;
    }
    if (tooLarge) {
      // Only the complete lines inside the limit are read; the rest is never looked at.
      block = in_.left(static_cast<qsizetype>(limits_.maxHeaderBytes));
      const qsizetype lastLine = block.lastIndexOf("\r\n");
      block = lastLine < 0 ? QByteArray() : block.left(lastLine);
      in_.clear();
    } else {
      block = in_.left(end);
      in_.remove(0, end + 4);
    }
    timer_->stop();

    const std::string text = block.toStdString();
    size_t lineEnd = text.find("\r\n");
    const std::string requestLine = text.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : requestLine.find(' ', sp1 + 1);
    // "POST /mcp HTTP/1.1" has exactly two spaces, at 4 and 9. A cut block without one header line
    // after the request line gets the 431 here; a longer one that parses goes on with what is
    // left, and the exchange carries the flag to the server.
    if (sp1 == std::string::npos || sp2 == std::string::npos || requestLine.find(' ', sp2 + 1) != std::string::npos ||
        (lineEnd == std::string::npos && tooLarge)) {
      if (tooLarge) {
        badRequest(431, "request header fields too large");
      } else {
        badRequest(400, "bad request");
      }
      return;
    }
    std::string method = requestLine.substr(0, sp1);
    const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = requestLine.substr(sp2 + 1);
    if (method.empty() || target.empty() || !std::all_of(method.begin(), method.end(), [](unsigned char c) { return isTokenChar(c); }) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
      badRequest(400, "bad request");
      return;
    }

    std::vector<std::pair<std::string, std::string>> headers;
    size_t pos = lineEnd == std::string::npos ? text.size() : lineEnd + 2;
    while (pos < text.size()) {
      size_t next = text.find("\r\n", pos);
      if (next == std::string::npos) next = text.size();
      const std::string_view line(text.data() + pos, next - pos);
      pos = next + 2;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0 ||
          !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) { return isTokenChar(c); })) {
        badRequest(400, "bad request");
        return;
      }
      headers.emplace_back(lower(std::string(line.substr(0, colon))), trimmed(line.substr(colon + 1)));
    }

    std::optional<std::string> contentLength, transferEncoding, connection;
    for (const auto& [name, value] : headers) {
      if (name == "content-length") {
        // Fifteen digits at most, so stoull() below cannot overflow. A repeated header has to
        // match as text: 5 and 5 pass, 5 and 05 do not.
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            value.size() > 15 || (contentLength && *contentLength != value)) {
          badRequest(400, "bad request");
          return;
        }
        contentLength = value;
      } else if (name == "transfer-encoding") {
        transferEncoding = transferEncoding ? *transferEncoding + "," + value : value;
      } else if (name == "connection" && !connection) {
        connection = lower(value);
      }
    }
    if (transferEncoding) {
      std::string te = lower(*transferEncoding);
      const size_t lastComma = te.rfind(',');
      if (trimmed(lastComma == std::string::npos ? te : te.substr(lastComma + 1)) != "chunked") {
        badRequest(400, "bad request");
        return;
      }
      // Chunks win over a content-length, which then stays out of declaredLength_.
      chunked_ = true;
    } else if (contentLength) {
      declaredLength_ = std::stoull(*contentLength);
    }
    http11_ = version == "HTTP/1.1";
    keepAlive_ = http11_ ? !(connection && connection->find("close") != std::string::npos)
                         : (connection && connection->find("keep-alive") != std::string::npos);
    if (tooLarge) keepAlive_ = false;

    const size_t query = target.find('?');
    std::string path = target.substr(0, query);
    phase_ = Phase::waiting;
    auto exchange = std::make_shared<McpHttpExchange>(shared_from_this(), std::move(method), std::move(path),
                                                      std::move(headers), tooLarge);
    auto listener = listener_.lock();
    if (!listener) return;
    // The body is read now, while other requests are served; the request is queued once it is
    // whole. Without a body, declared too large or turned down by the screen it is queued at
    // once.
    const bool hasBody = chunked_ || declaredLength_.value_or(0) > 0;
    const bool declaredTooLarge = !chunked_ && declaredLength_.value_or(0) > limits_.maxBodyBytes;
    // The screen sees the method, path and headers. When it answers false, the server gets the
    // request with the body unread and may still fetch it with readBody().
    if (!hasBody || declaredTooLarge || (listener->screen && !listener->screen(*exchange))) {
      listener->enqueue(std::move(exchange));
      return;
    }
    // Has to be set before beginBody(), which may finish the body at once. The local pointer keeps
    // the exchange alive while deliverBody() moves pending_ into the queue.
    pending_ = exchange;
    beginBody(*exchange);
  }

  // Shared by both ways of reading: ahead of the queue and on demand. The timer is set once for
  // the whole body, so slow but steady bytes do not extend it.
  void beginBody(const McpHttpExchange& exchange) {
    bodyLeft_ = declaredLength_.value_or(0);
    body_.clear();
    if (auto expect = exchange.header("expect"); expect && lower(*expect) == "100-continue") {
      socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    chunkState_ = ChunkState::size;
    // pull() acts by the phase, so it has to be set before the call below.
    phase_ = Phase::body;
    timer_->start(limits_.bodyTimeout);
    pull();  // what arrived with the headers has had its readyRead already
  }

  // Hands the body (or how reading it failed) to whoever waits for it: the server reading
  // it on demand, or the queue, which takes the request now.
  void deliverBody(std::string body, std::exception_ptr error) {
    reading_ = nullptr;
    if (bodyDone_) {
      auto done = std::move(*bodyDone_);
      bodyDone_.reset();
      if (error) done.completeError(error);
      else done.complete(std::move(body));
      return;
    }
    std::shared_ptr<McpHttpExchange> exchange = std::move(pending_);
    pending_.reset();
    if (!exchange) return;
    if (error) {
      exchange->bodyError_ = error;  // too large or badly framed: still the server's to answer
    } else {
      exchange->body_ = std::move(body);
      exchange->bodyTaken_ = true;
    }
    if (auto listener = listener_.lock()) listener->enqueue(std::move(exchange));
  }

  // Takes body bytes from `in_` until the body is whole.
  void consumeBody() {
    if (phase_ != Phase::body || (!bodyDone_ && !pending_)) return;
    try {
      if (!chunked_) {
        // With 5 bytes left and 8 in the buffer, 5 are taken and 3 stay as the start of the next
        // request.
        const size_t take = std::min<size_t>(bodyLeft_, static_cast<size_t>(in_.size()));
        body_.append(in_.constData(), take);
        in_.remove(0, static_cast<qsizetype>(take));
        bodyLeft_ -= take;
        if (bodyLeft_ == 0) finishBody();
        return;
      }
      while (chunkState_ != ChunkState::done) {
        if (chunkState_ == ChunkState::size || chunkState_ == ChunkState::trailer || chunkState_ == ChunkState::dataEnd) {
          const qsizetype eol = in_.indexOf("\r\n");
          if (eol < 0) {
            // Bounds a line that has no end yet: 4096 bytes still wait, one more fails.
            if (in_.size() > 4096) throw std::runtime_error("bad chunk");
            return;
          }
          const std::string line = in_.left(eol).toStdString();
          in_.remove(0, eol + 2);
          if (chunkState_ == ChunkState::dataEnd) {
            if (!line.empty()) throw std::runtime_error("bad chunk");
            chunkState_ = ChunkState::size;
          } else if (chunkState_ == ChunkState::trailer) {
            if (line.empty()) chunkState_ = ChunkState::done;
          } else {
            // An extension after ";" is dropped: "1A;x=y" is read as 1A, 26 bytes.
            const std::string hex = trimmed(line.substr(0, line.find(';')));
            if (hex.empty() || hex.size() > 8 ||
                !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
              throw std::runtime_error("bad chunk");
            }
            bodyLeft_ = std::stoull(hex, nullptr, 16);
            // Checked on the announced size, before its bytes are stored. With a limit of 10 and 6
            // bytes held, a chunk of 5 gives 11 and is refused. Eight hex digits at most keep the
            // number below 2^32.
            if (body_.size() + bodyLeft_ > limits_.maxBodyBytes) throw McpBodyTooLarge();
            chunkState_ = bodyLeft_ == 0 ? ChunkState::trailer : ChunkState::data;
          }
        } else {  // data
          const size_t take = std::min<size_t>(bodyLeft_, static_cast<size_t>(in_.size()));
          body_.append(in_.constData(), take);
          in_.remove(0, static_cast<qsizetype>(take));
          bodyLeft_ -= take;
          if (bodyLeft_ > 0) return;
          chunkState_ = ChunkState::dataEnd;
        }
      }
      finishBody();
    } catch (...) {
      // The rest of the stream cannot be framed any more: answer, then close.
      timer_->stop();
      // bodyConsumed_ stays false, which makes head() announce the close.
      phase_ = Phase::waiting;
      body_.clear();
      deliverBody({}, std::current_exception());
    }
  }

  void finishBody() {
    timer_->stop();
    phase_ = Phase::waiting;
    // Set before the delivery, since head() reads it to decide whether the connection can be kept.
    bodyConsumed_ = true;
    std::string body = std::move(body_);
    body_.clear();
    deliverBody(std::move(body), nullptr);
  }

  QPointer<QTcpSocket> socket_;
  std::weak_ptr<McpHttpListener::State> listener_;
  McpHttpLimits limits_;
  QPointer<QTimer> timer_;
  Phase phase_ = Phase::headers;
  QByteArray in_;
  std::optional<size_t> declaredLength_;
  bool chunked_ = false;
  bool bodyConsumed_ = false;
  bool keepAlive_ = true;
  bool http11_ = true;
  bool chunkedAnswer_ = false;
  bool closeAfter_ = false;
  bool shutDown_ = false;
  size_t bodyLeft_ = 0;
  ChunkState chunkState_ = ChunkState::size;
  std::string body_;
  std::optional<toolkit::Completer<std::string>> bodyDone_;  // the server reads the body on demand
  McpHttpExchange* reading_ = nullptr;                       // whose body it reads so
  // The exchange owns this connection and this pointer owns the exchange; deliverBody(),
  // timedOut() and gone() break that circle.
  std::shared_ptr<McpHttpExchange> pending_;                 // a request queued once its body is whole
};

McpHttpExchange::McpHttpExchange(std::shared_ptr<McpHttpConnection> connection, std::string method, std::string path,
                                 std::vector<std::pair<std::string, std::string>> headers, bool headersTooLarge)
    : connection_(std::move(connection)),
      method_(std::move(method)),
      path_(std::move(path)),
      headers_(std::move(headers)),
      headersTooLarge_(headersTooLarge) {}

// Names are stored in lower case, so the caller has to pass one. The first of several equal names
// wins.
std::optional<std::string> McpHttpExchange::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers_) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

// A body read ahead of the queue comes from body_, and a failed one throws its stored error on
// every call. Otherwise the connection reads it now, and the copy kept here serves later calls, as
// the bytes cannot be read twice.
QCoro::Task<std::string> McpHttpExchange::readBody() {
  if (bodyError_) std::rethrow_exception(bodyError_);
  // A copy: QCoro moves whatever co_return is given, which would empty body_.
  if (bodyTaken_) co_return std::string(body_);
  std::shared_ptr<McpHttpConnection> connection = connection_;
  QCoro::Task<std::string> reading = connection->readBody(*this);
  std::string body = co_await std::move(reading);
  bodyTaken_ = true;
  body_ = body;
  co_return body;
}

bool McpHttpExchange::connected() const { return connection_ && connection_->connected(); }

void McpHttpExchange::beginStream(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  if (!connection_) throw std::runtime_error("the connection is closed");
  connection_->beginStream(*this, status, headers);
}

void McpHttpExchange::sendChunk(const std::string& data) {
  if (!connection_) throw std::runtime_error("the connection is closed");
  connection_->sendChunk(*this, data);
}

void McpHttpExchange::endStream() {
  if (connection_) connection_->endStream(*this);
}

void McpHttpExchange::respond(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body) {
  if (!connection_) throw std::runtime_error("the connection is closed");
  connection_->respond(*this, status, headers, body);
}

// The bind happens here and a failure throws, so a listener that is returned is already accepting.
// Port 0 lets the system choose; port() then tells which.
std::shared_ptr<McpHttpListener> McpHttpListener::listen(std::uint16_t port, McpHttpLimits limits) {
  auto state = std::make_shared<State>();
  state->limits = limits;
  if (!state->server.listen(QHostAddress(QHostAddress::LocalHost), port)) {
    const bool inUse = state->server.serverError() == QAbstractSocket::AddressInUseError;
    throw McpBindError(inUse, state->server.errorString().toStdString());
  }
  std::weak_ptr<State> weak = state;
  QObject::connect(&state->server, &QTcpServer::newConnection, &state->server, [weak] {
    auto s = weak.lock();
    if (!s) return;
    while (QTcpSocket* socket = s->server.nextPendingConnection()) {
      if (s->closed) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto connection = std::make_shared<McpHttpConnection>(socket, weak, s->limits);
      s->connections.insert(connection);
      connection->begin();
    }
  });
  return std::shared_ptr<McpHttpListener>(new McpHttpListener(std::move(state)));
}

McpHttpListener::~McpHttpListener() { close(); }

std::uint16_t McpHttpListener::port() const { return state_->server.serverPort(); }

void McpHttpListener::setBodyScreen(std::function<bool(const McpHttpExchange&)> screen) {
  state_->screen = std::move(screen);
}

bool McpHttpListener::isListening() const { return state_->server.isListening(); }

QCoro::Task<std::shared_ptr<McpHttpExchange>> McpHttpListener::next() {
  // Keeps State alive while this coroutine waits, even if the listener is destroyed meanwhile.
  std::shared_ptr<State> state = state_;
  while (true) {
    while (!state->queue.empty()) {
      std::shared_ptr<McpHttpExchange> exchange = std::move(state->queue.front());
      state->queue.pop_front();
      if (exchange->connected()) co_return exchange;  // a client that went away is skipped
    }
    if (state->closed) co_return std::shared_ptr<McpHttpExchange>();
    toolkit::Completer<std::shared_ptr<McpHttpExchange>> waiter("mcp next request");
    QCoro::Task<std::shared_ptr<McpHttpExchange>> future = waiter.future();
    state->waiter = waiter;
    std::shared_ptr<McpHttpExchange> exchange = co_await std::move(future);
    if (!exchange) co_return std::shared_ptr<McpHttpExchange>();
    if (exchange->connected()) co_return exchange;
  }
}

// A second call returns at once, so the destructor may follow an earlier close(). closed is set
// first, so requests finished during the drops are not queued. The waiter comes last and gets a
// null exchange, which tells the server that no more will come.
void McpHttpListener::close() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  s.server.close();
  s.queue.clear();
  // The copy also keeps each connection alive until its drop() has returned.
  const auto connections = s.connections;  // dropping one removes it from the set
  for (const auto& c : connections) c->drop();
  s.connections.clear();
  if (s.waiter) {
    auto w = std::move(*s.waiter);
    s.waiter.reset();
    w.complete(std::shared_ptr<McpHttpExchange>());
  }
}

}  // namespace kestrune::mcp
