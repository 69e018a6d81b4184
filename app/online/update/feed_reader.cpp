/*
 * Downloads a feed into memory under a size cap and a deadline. Signal handlers collect the body
 * while the coroutine waits, and the reasons for stopping early are kept in shared flags. Once the
 * reply has finished, those flags are turned into exceptions, and what remains is returned as an
 * answer whatever its HTTP status.
 */
#include "app/online/update/feed_reader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoronetworkreply.h>

#include <memory>

#include "app/online/account/backend_config.h"
#include "app/online/account/reply_deadline.h"

namespace kestrune {

QCoro::Task<FeedAnswer> readFeed(std::string url, std::chrono::milliseconds timeout) {
  const QUrl address(QString::fromStdString(url));
  if (!isPermittedServiceUrl(address)) {
    throw FeedReadError("the address must be https (or http to this machine)");
  }
  // The manager is the reply's parent, so this coroutine keeps it alive until the reply has been
  // read.
  auto http = std::make_shared<QNetworkAccessManager>();
  QNetworkRequest request(address);
  // Under this policy Qt holds each redirect until it is approved, which lets the target be
  // checked before it is requested.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = http->get(request);
  // Bounds what the reply itself buffers between reads; the download goes on only as drain empties
  // it.
  reply->setReadBufferSize(256 * 1024);
  const std::shared_ptr<bool> refusedRedirect = followOnlyPermittedRedirects(reply);
  const std::shared_ptr<bool> timedOut = abortReplyAfter(reply, timeout);
  // The body is taken as it arrives (after any decoding), so a feed that announces or sends
  // more than the cap is dropped without being held.
  auto body = std::make_shared<QByteArray>();
  auto tooLarge = std::make_shared<bool>(false);
  const auto drain = [reply, body, tooLarge] {
    if (*tooLarge || !reply->isOpen()) return;
    const QByteArray piece = reply->readAll();
    // Tested before appending, so the body never grows past the cap: exactly 1048576 bytes pass,
    // one more aborts.
    if (std::size_t(body->size()) + std::size_t(piece.size()) > kMaxFeedBytes) {
      *tooLarge = true;
      body->clear();
      reply->abort();
      return;
    }
    body->append(piece);
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  // A declared length over the cap ends the transfer as soon as the headers are in.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > qint64(kMaxFeedBytes)) {
      *tooLarge = true;
      reply->abort();
    }
  });
  auto finished = qCoro(reply).waitForFinished();
  co_await std::move(finished);
  // Picks up bytes that arrived after the last readyRead.
  drain();
  reply->deleteLater();
  // The flags come before the general failure test because an abort also looks like a network
  // error, and its text would hide the real reason.
  if (*tooLarge) throw FeedReadError("feed larger than 1 MiB");
  if (*timedOut) throw FeedReadError("the request timed out");
  if (*refusedRedirect) throw FeedReadError("a redirect led to an address that is not allowed");
  if (!replyAnswered(reply)) throw FeedReadError(replyFailureText(reply));
  FeedAnswer answer;
  answer.status = httpStatusOf(reply);
  if (reply->hasRawHeader("Content-Type")) answer.contentType = reply->rawHeader("Content-Type").toStdString();
  answer.body = body->toStdString();
  co_return answer;
}

}  // namespace kestrune
