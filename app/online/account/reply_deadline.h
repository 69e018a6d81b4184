#pragma once
// The time limit and the status of one HTTP exchange, shared by the clients of the
// backend, the stock photos and the HDRI library.
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

#include "app/online/account/backend_config.h"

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

// For a request sent with QNetworkRequest::UserVerifiedRedirectPolicy: follows a redirect
// only to an address isPermittedServiceUrl allows, else aborts the reply; the flag then
// reads true.
inline std::shared_ptr<bool> followOnlyPermittedRedirects(QNetworkReply* reply) {
  auto refused = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refused](const QUrl& target) {
    if (isPermittedServiceUrl(target)) {
      Q_EMIT reply->redirectAllowed();
    } else {
      *refused = true;
      reply->abort();
    }
  });
  return refused;
}

// The HTTP status of a finished reply; 0 when no answer arrived.
inline int httpStatusOf(const QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

// Whether a finished reply brought a whole answer: a status, and no failure but an HTTP
// error status (a connection, TLS or cut-off failure means the answer never arrived whole).
inline bool replyAnswered(const QNetworkReply* reply) {
  const QNetworkReply::NetworkError error = reply->error();
  const int code = static_cast<int>(error);
  const bool statusError = (code >= 200 && code < 300) || error == QNetworkReply::ProtocolInvalidOperationError ||
                           (code >= 400 && code < 500);
  return httpStatusOf(reply) != 0 && (error == QNetworkReply::NoError || statusError);
}

}  // namespace kestrune
