/*
 * Fetches an update feed and says in a short message what is wrong with it, or that it looks
 * usable. The coroutine does the fetch and turns its errors into text; the answer then goes
 * through checks that run from the HTTP status inwards to the version, and the first that fails
 * gives the message.
 */
#include "app/services/update/appcast_diagnosis.h"

#include <QRegularExpression>
#include <QString>

#include "app/services/update/feed_reader.h"

namespace kestrune {

namespace {

std::string diagnoseBody(const std::string& url, const FeedAnswer& answer) {
  if (answer.status != 200) {
    return "feed returned HTTP " + std::to_string(answer.status) + " for " + url +
           " - the appcast is probably not published yet (see scripts/release_windows.ps1)";
  }
  const std::string& body = answer.body;
  if (body.find("<rss") == std::string::npos) {
    return "not an RSS feed (content-type: " + answer.contentType.value_or("unknown") + ") at " + url;
  }
  if (body.find("<item") == std::string::npos) return "feed has no <item> at " + url;
  // The pattern contains )", which would end a plain raw string, hence the re delimiter; [^>]*
  // keeps the match inside one tag.
  static const QRegularExpression enclosurePattern(R"re(<enclosure[^>]*\surl="([^"]+)")re");
  const QString text = QString::fromStdString(body);
  const QRegularExpressionMatch enclosureMatch = enclosurePattern.match(text);
  if (!enclosureMatch.hasMatch()) return "feed has no <enclosure> url at " + url;
  const QString enclosure = enclosureMatch.captured(1);
  // Lower-casing lets Setup.EXE pass as well.
  if (!enclosure.toLower().endsWith(".exe")) {
    return "enclosure is " + enclosure.toStdString() +
           " - that is not a Windows installer. The Windows feed must ship the Inno Setup .exe";
  }
  if (body.find("sparkle:edSignature") == std::string::npos) {
    return "enclosure is unsigned (no sparkle:edSignature) - WinSparkle will refuse it";
  }
  static const QRegularExpression versionPattern(R"(<sparkle:version>([^<]+)</sparkle:version>)");
  static const QRegularExpression fullVersion(R"(^[0-9]+\.[0-9]+\.[0-9]+\+[0-9]+$)");
  std::optional<QString> version;
  if (const QRegularExpressionMatch m = versionPattern.match(text); m.hasMatch()) version = m.captured(1).trimmed();
  // 1.2.3+45 passes and 1.2.3 fails; a feed without the element skips this check and is reported
  // with "(no version)".
  if (version && !fullVersion.match(*version).hasMatch()) {
    return "sparkle:version is \"" + version->toStdString() +
           "\" - the Windows feed needs the full x.y.z+build, or the update is offered forever";
  }
  return "looks OK - " + url + " offers " + (version ? version->toStdString() : std::string("(no version)")) + " at " +
         enclosure.toStdString();
}

}  // namespace

// The url is taken by value so that the coroutine owns it while suspended.
QCoro::Task<std::string> diagnoseFeed(std::string url, std::chrono::milliseconds timeout) {
  FeedAnswer answer;
  try {
    auto reading = readFeed(url, timeout);
    answer = co_await std::move(reading);
  } catch (const std::exception& e) {
    co_return "could not reach " + url + ": " + e.what();
  }
  co_return diagnoseBody(url, answer);
}

}  // namespace kestrune
