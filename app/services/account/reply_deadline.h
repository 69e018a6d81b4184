#pragma once
// The time limit and the status of one HTTP exchange, shared by the clients of the
// backend, the stock photos and the HDRI library.
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace kestrune {

// Aborts `reply` once `timeout` has passed without it finishing; the flag then reads true.
// The timer belongs to the reply and stops when the reply finishes.
inline std::shared_ptr<bool> abortReplyAfter(QNetworkReply* reply, std::chrono::milliseconds timeout) {
  auto timedOut = std::make_shared<bool>(false);
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
  timer->start(timeout);
  return timedOut;
}

// The HTTP status of a finished reply; 0 when no answer arrived.
inline int httpStatusOf(const QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

}  // namespace kestrune
