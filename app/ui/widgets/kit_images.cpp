#include "app/ui/widgets/kit_images.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/online/account/reply_deadline.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {
namespace {

// Largest side a preview is decoded at, whatever the caller asks.
constexpr int kMaxDecodedSide = 8192;
// Pictures whose bytes exceed this are not decoded.
constexpr qint64 kMaxNetworkBytes = 32 * 1024 * 1024;

QImage readAtWidth(QImageReader& reader, int width) {
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1 || width < 1) return {};
  const int w = std::min({width, size.width(), kMaxDecodedSide});
  const int h = std::max(1, int(std::lround(double(size.height()) * w / size.width())));
  if (h > kMaxDecodedSide) return {};
  reader.setScaledSize(QSize(w, h));
  QImage image = reader.read();
  return image;
}

}  // namespace

QImage loadFileImageAtWidth(const std::string& path, int width) {
  // Opened without waiting and read only when it is a regular file: a FIFO, a device or a
  // socket at the path would otherwise hold the caller (the UI thread) in open() or read().
  const int fd = toolkit::openRegularFile(path);
  if (fd < 0) return {};
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {};
  }
  QImageReader reader(&file);  // the format is told by the content
  reader.setAutoTransform(true);
  return readAtWidth(reader, width);
}

QImage decodeImageAtWidth(const QByteArray& bytes, int width) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return readAtWidth(reader, width);
}

bool isWebAddress(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == "http" || scheme == "https";
}

QNetworkAccessManager& NetworkImageLoad::manager() {
  static thread_local QNetworkAccessManager* shared = new QNetworkAccessManager();
  return *shared;
}

NetworkImageLoad::NetworkImageLoad(const std::string& url, int width, Done done, QObject* owner)
    : QObject(owner), done_(std::move(done)) {
  if (!isWebAddress(url)) {
    QTimer::singleShot(0, this, [this] {
      if (auto done = std::exchange(done_, {})) done(QImage());
    });
    return;
  }
  QNetworkRequest request{QUrl(QString::fromStdString(url))};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(30000);
  reply_ = manager().get(request);
  QNetworkReply* reply = reply_;
  countReplyBody(reply);
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
    if (received > kMaxNetworkBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, width] {
    reply->deleteLater();
    QImage image;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A picture cut off part way would decode with a grey remainder: no picture instead.
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !replyCutOff(reply))
      image = decodeImageAtWidth(reply->readAll(), width);
    reply_ = nullptr;
    if (auto done = std::exchange(done_, {})) done(std::move(image));
  });
}

NetworkImageLoad::~NetworkImageLoad() { cancel(); }

void NetworkImageLoad::cancel() {
  done_ = {};
  if (reply_) {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
}

}  // namespace kestrune
