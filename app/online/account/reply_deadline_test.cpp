#include "app/online/account/reply_deadline.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include "toolkit/testing/cut_off_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::CutOffAnswer;
using toolkit::testing::CutOffHttpServer;
using toolkit::testing::responseHead;
using namespace std::chrono_literals;

struct Finished {
  bool answered = false;
  bool cutOff = false;
  std::string failure;
  std::string body;
};

// One GET through the shared helpers, as the download clients send it.
QCoro::Task<Finished> fetch(std::string url) {
  QNetworkAccessManager http;
  QNetworkReply* reply = http.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
  const std::shared_ptr<bool> timedOut = abortReplyAfter(reply, 10s);
  auto finished = qCoro(reply).waitForFinished();
  co_await std::move(finished);
  reply->deleteLater();
  Finished out;
  out.answered = replyAnswered(reply) && !*timedOut;
  out.cutOff = replyCutOff(reply);
  out.failure = replyFailureText(reply);
  out.body = reply->readAll().toStdString();
  co_return out;
}

// "hi", gzip'd: 22 bytes on the wire that decode to 2.
const std::string kGzipHi("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xc8\x04\x00\xac\x2a\x93\xd8\x02\x00\x00\x00", 22);

TEST(ReplyDeadline, ABodyShortOfItsContentLengthIsNeverAnAnswer) {
  const std::string forty(40, 'b');
  struct Case {
    const char* name;
    CutOffAnswer answer;
    std::string failure;
  };
  const Case cases[] = {
      {"closed right after the head", {responseHead(200, 100), 0ms}, "the connection closed after 0 of 100 bytes"},
      {"closed after the head, apart", {responseHead(200, 100), 50ms}, "the connection closed after 0 of 100 bytes"},
      {"closed part way", {responseHead(200, 100) + forty, 0ms}, "the connection closed after 40 of 100 bytes"},
      // The end of the stream arriving apart from the data: Qt then often finishes the reply
      // without an error.
      {"closed part way, apart", {responseHead(200, 100) + forty, 50ms}, "the connection closed after 40 of 100 bytes"},
      {"one byte short", {responseHead(200, 41) + forty, 50ms}, "the connection closed after 40 of 41 bytes"},
      {"an error status cut off", {responseHead(404, 100) + forty, 50ms}, "the connection closed after 40 of 100 bytes"},
  };
  for (const Case& c : cases) {
    CutOffHttpServer server(c.answer);
    // Qt's outcome depends on timing: a few rounds meet both of its ways.
    for (int round = 0; round < 8; ++round) {
      const Finished f = await(fetch(server.url("/file")));
      EXPECT_FALSE(f.answered) << c.name << " round " << round;
      EXPECT_TRUE(f.cutOff) << c.name << " round " << round;
      EXPECT_EQ(f.failure, c.failure) << c.name << " round " << round;
    }
  }
}

TEST(ReplyDeadline, WholeAnswersStayAnswers) {
  struct Case {
    const char* name;
    CutOffAnswer answer;
    std::string body;
  };
  const Case cases[] = {
      {"the whole body", {responseHead(200, 5) + "hello", 50ms}, "hello"},
      {"an empty body", {responseHead(200, 0), 50ms}, ""},
      {"an error status, whole", {responseHead(500, 4) + "oops", 50ms}, "oops"},
      // Without a length the end of the connection ends the body.
      {"no length", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", 50ms}, "hello"},
      // Qt decodes the body itself: the decoded bytes are fewer than the announced ones.
      {"gzip'd, whole", {responseHead(200, kGzipHi.size(), "Content-Encoding: gzip\r\n") + kGzipHi, 50ms}, "hi"},
      // No body by its kind, whatever the length says.
      {"204 with a length", {responseHead(204, 10), 50ms}, ""},
  };
  for (const Case& c : cases) {
    CutOffHttpServer server(c.answer);
    const Finished f = await(fetch(server.url("/file")));
    EXPECT_TRUE(f.answered) << c.name << ": " << f.failure;
    EXPECT_FALSE(f.cutOff) << c.name;
    EXPECT_EQ(f.body, c.body) << c.name;
  }
}

}  // namespace
}  // namespace kestrune
