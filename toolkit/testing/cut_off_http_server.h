#pragma once
// A raw HTTP answerer on 127.0.0.1 for tests of what a client makes of an answer that ends
// early: every request (read whole, body included) gets the same scripted bytes, then the
// server closes the connection, at once or after a pause. It runs on the thread that made
// it, so that thread's event loop must run while a client waits (await() does).
//
//   toolkit::testing::CutOffHttpServer server({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
//                                              .closePause = 50ms});
//   ... client calls server.url("/any") ...
#include <QObject>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class QTcpServer;

namespace toolkit::testing {

struct CutOffAnswer {
  std::string bytes;  // status line, headers and the part of the body that is sent
  // Waited after the bytes were written before the server shuts its side of the connection,
  // so the end arrives apart from the data (the case a client is likeliest to mistake for
  // a complete answer).
  std::chrono::milliseconds closePause{0};
};

// A response head with this status and headers, announcing `contentLength` body bytes.
std::string responseHead(int status, std::size_t contentLength, const std::string& extraHeaders = "");

class CutOffHttpServer {
 public:
  // Starts listening at once; throws std::runtime_error when it cannot.
  explicit CutOffHttpServer(CutOffAnswer answer);
  ~CutOffHttpServer();
  CutOffHttpServer(const CutOffHttpServer&) = delete;
  CutOffHttpServer& operator=(const CutOffHttpServer&) = delete;

  int port() const;
  std::string url(const std::string& path) const;
  // Requests read whole so far.
  std::size_t requestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit::testing
