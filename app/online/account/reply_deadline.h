#pragma once
// The time limit and the status of one HTTP exchange, shared by the clients of the
// backend, the stock photos and the HDRI library.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "app/online/account/backend_config.h"

namespace kestrune {

// The body bytes a reply has brought so far, kept on the reply by countReplyBody.
inline constexpr const char* kReplyBodyBytesProperty = "kestrune.replyBodyBytes";

// Keeps the count of body bytes that arrive on `reply` (of the last answer when redirects are
// followed), so replyCutOff can tell a body that ended short of its length. Connect it before
// the event loop runs again after the request was sent.
inline void countReplyBody(QNetworkReply* reply) {
  reply->setProperty(kReplyBodyBytesProperty, qint64{0});
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply](qint64 received, qint64) { reply->setProperty(kReplyBodyBytesProperty, received); });
  QObject::connect(reply, &QNetworkReply::redirected, reply,
                   [reply](const QUrl&) { reply->setProperty(kReplyBodyBytesProperty, qint64{0}); });
}

// Aborts `reply` once `timeout` has passed without it finishing; the flag then reads true.
// The timer belongs to the reply and stops when the reply finishes. It also counts the body
// (countReplyBody): every client that bounds an exchange by time learns of a cut-off one.
inline std::shared_ptr<bool> abortReplyAfter(QNetworkReply* reply, std::chrono::milliseconds timeout) {
  countReplyBody(reply);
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

// The Content-Length a finished reply announced and the body bytes that came (-1 each when
// unknown). Qt drops the length when it decodes a compressed body itself, so such a body
// has none here.
struct ReplyBodyLength {
  qint64 announced = -1;
  qint64 received = -1;
};

inline ReplyBodyLength replyBodyLength(const QNetworkReply* reply) {
  ReplyBodyLength length;
  const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
  bool ok = false;
  const qint64 value = announced.isValid() ? announced.toLongLong(&ok) : -1;
  if (ok && value >= 0) length.announced = value;
  const QVariant received = reply->property(kReplyBodyBytesProperty);
  if (received.isValid()) length.received = received.toLongLong();
  return length;
}

// Whether a finished reply's body ended short of the Content-Length its server announced:
// the connection closed part way. Qt may finish such a reply without an error; an answer
// that has no body by its kind (to HEAD, 1xx, 204, 304) is never cut off.
inline bool replyCutOff(const QNetworkReply* reply) {
  if (reply->operation() == QNetworkAccessManager::HeadOperation) return false;
  const int status = httpStatusOf(reply);
  if (status == 0 || status < 200 || status == 204 || status == 304) return false;
  const ReplyBodyLength length = replyBodyLength(reply);
  return length.announced >= 0 && length.received >= 0 && length.received < length.announced;
}

// Whether a finished reply brought a whole answer: a status, the whole announced body, and
// no failure but an HTTP error status (a connection, TLS or cut-off failure means the answer
// never arrived whole).
inline bool replyAnswered(const QNetworkReply* reply) {
  const QNetworkReply::NetworkError error = reply->error();
  const int code = static_cast<int>(error);
  const bool statusError = (code >= 200 && code < 300) || error == QNetworkReply::ProtocolInvalidOperationError ||
                           (code >= 400 && code < 500);
  return httpStatusOf(reply) != 0 && (error == QNetworkReply::NoError || statusError) && !replyCutOff(reply);
}

// Why a finished reply did not bring a whole answer, in words for an error message.
inline std::string replyFailureText(const QNetworkReply* reply) {
  if (replyCutOff(reply)) {
    const ReplyBodyLength length = replyBodyLength(reply);
    return "the connection closed after " + std::to_string(length.received) + " of " +
           std::to_string(length.announced) + " bytes";
  }
  return reply->errorString().toStdString();
}

}  // namespace kestrune
