/*
 * Listens on a loopback port and plays one scripted answer to each connection whose request has
 * arrived whole. Incoming bytes gather in a per-connection buffer until head and announced body
 * are complete; then the request is counted, the answer written and a timer started that ends the
 * sending side. Everything runs through Qt signals and timers, so nothing moves unless the owning
 * thread's event loop runs.
 */
#include "toolkit/testing/cut_off_http_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <stdexcept>

namespace toolkit::testing {

namespace {

// The request's body length from its head; 0 when it announces none.
std::size_t requestBodyLength(const QByteArray& head) {
  // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes: "Content-Length: 12\r"
  // gives 12. An unparsable number counts as 0.
  for (const QByteArray& line : head.split('\n')) {
    const int colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).trimmed().toLower() != "content-length") continue;
    bool ok = false;
    const qulonglong n = line.mid(colon + 1).trimmed().toULongLong(&ok);
    return ok ? static_cast<std::size_t>(n) : 0;
  }
  return 0;
}

}  // namespace

// Each of `extraHeaders` must end with its own "\r\n", because the last "\r\n" added here is the
// blank line that closes the head.
std::string responseHead(int status, std::size_t contentLength, const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: " + std::to_string(contentLength) +
         "\r\n" + extraHeaders + "\r\n";
}

struct CutOffHttpServer::Impl {
  CutOffAnswer answer;
  QTcpServer server;
  std::size_t requests = 0;

  void serve(QTcpSocket* socket) {
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
      received->append(socket->readAll());
      const qsizetype end = received->indexOf("\r\n\r\n");
      if (end < 0) return;
      // With the blank line found at 50 and a body of 12 bytes, the request is whole at 50 + 4 +
      // 12 = 66 bytes.
      const std::size_t whole = static_cast<std::size_t>(end) + 4 + requestBodyLength(received->left(end));
      if (static_cast<std::size_t>(received->size()) < whole) return;
      // Read whole: closing over unread bytes would reset the connection instead.
      QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
      ++requests;
      socket->write(answer.bytes.data(), static_cast<qint64>(answer.bytes.size()));
      socket->flush();
      const QPointer<QTcpSocket> guard(socket);
      QTimer::singleShot(answer.closePause, socket, [guard] {
        if (!guard) return;
        guard->flush();
        // Ends the server's side (the client reads the end of the stream), then lets go.
        ::shutdown(static_cast<int>(guard->socketDescriptor()), SHUT_WR);
        // Gives the client half a second to close first; the guard covers a socket deleted
        // meanwhile.
        QTimer::singleShot(std::chrono::milliseconds(500), guard.data(), [guard] {
          if (guard) guard->disconnectFromHost();
        });
      });
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
};

CutOffHttpServer::CutOffHttpServer(CutOffAnswer answer) : impl_(std::make_unique<Impl>()) {
  impl_->answer = std::move(answer);
  // Port 0 lets the system pick a free port, which port() then reports.
  if (!impl_->server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("cut-off server: cannot listen on 127.0.0.1");
  }
  QObject::connect(&impl_->server, &QTcpServer::newConnection, &impl_->server, [this] {
    while (QTcpSocket* socket = impl_->server.nextPendingConnection()) impl_->serve(socket);
  });
}

CutOffHttpServer::~CutOffHttpServer() = default;

int CutOffHttpServer::port() const { return impl_->server.serverPort(); }

std::string CutOffHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::size_t CutOffHttpServer::requestCount() const { return impl_->requests; }

}  // namespace toolkit::testing
