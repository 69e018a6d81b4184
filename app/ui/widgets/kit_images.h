#pragma once
// Pictures for previews and thumbnails, decoded at the width they are shown at: a file
// picture read at a requested width (height in proportion), and a network picture fetched
// over http(s) and decoded the same way. Neither allocates more than the reduced size.
#include <QImage>
#include <QObject>
#include <QNetworkReply>
#include <QPointer>

#include <functional>
#include <string>

class QNetworkAccessManager;


namespace kestrune {

// The picture of the file decoded at `width` pixels wide (never wider than the file's
// own width); a null image when it cannot be read or is not a regular file.
QImage loadFileImageAtWidth(const std::string& path, int width);
// The same for bytes that arrived over the network.
QImage decodeImageAtWidth(const QByteArray& bytes, int width);
// Whether `url` is an absolute http or https address (the only ones fetched or opened).
bool isWebAddress(const std::string& url);

// One network picture: fetches `url` once and reports the decoded image (null on failure,
// or at once for an address that is not http(s)). Nothing is reported after the owner is
// gone or after cancel().
class NetworkImageLoad : public QObject {
 public:
  using Done = std::function<void(QImage)>;
  NetworkImageLoad(const std::string& url, int width, Done done, QObject* owner);
  ~NetworkImageLoad() override;
  bool loading() const { return static_cast<bool>(done_); }
  void cancel();

  // The manager every load shares (one per thread that loads).
  static QNetworkAccessManager& manager();

 private:
  QPointer<QNetworkReply> reply_;
  Done done_;
};

}  // namespace kestrune
