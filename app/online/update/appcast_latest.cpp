/*
 * Reads a release feed as text and picks the newest release by build number, whatever the order of
 * the items or their display versions. The parser cuts the feed into item blocks with regular
 * expressions and skips a block without a usable build or display version. The fetch overloads put
 * a bounded download in front of it and turn a failed read into an empty optional, so callers need
 * not handle read errors.
 */
#include "app/online/update/appcast_latest.h"

#include <QRegularExpression>
#include <QString>

#include <charconv>

#include "app/core/log.h"
#include "app/online/update/feed_reader.h"
#include "app/online/update/update_service.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("update");
  return l;
}

std::optional<QString> firstGroup(const QRegularExpression& pattern, const QString& text) {
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  // Trimming can leave an empty string when the element held only blanks, so a present result may
  // still be empty.
  return match.captured(1).trimmed();
}

// An optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> integerOf(const QString& text) {
  std::string digits = text.toStdString();
  if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing stops at the first character that doesn't fit, so the end is compared too: "42" gives
  // 42, while "42b" and a number beyond 64 bits give none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string LatestRelease::toString() const { return "LatestRelease(" + version + "+" + std::to_string(build) + ")"; }

std::ostream& operator<<(std::ostream& out, const LatestRelease& release) { return out << release.toString(); }

std::optional<LatestRelease> parseLatestRelease(const std::string& feed) {
  // The lazy [\s\S]*? crosses line breaks and stops at the first closing tag, so neighbouring
  // items aren't merged into one.
  static const QRegularExpression item(R"(<item\b[^>]*>([\s\S]*?)</item>)");
  static const QRegularExpression version(R"(<sparkle:version>([^<]+)</sparkle:version>)");
  static const QRegularExpression shortVersion(R"(<sparkle:shortVersionString>([^<]+)</sparkle:shortVersionString>)");
  const QString text = QString::fromStdString(feed);
  std::optional<LatestRelease> best;
  auto items = item.globalMatch(text);
  while (items.hasNext()) {
    const QString inner = items.next().captured(1);
    const std::optional<QString> v = firstGroup(version, inner);
    if (!v) continue;
    const qsizetype lastPlus = v->lastIndexOf('+');
    // "2.1.0+rc+45" gives build 45 here and, without a short version, display "2.1.0" below; a
    // bare "45" is a build with no display version, so it needs the short one.
    const std::optional<std::int64_t> build = integerOf((lastPlus < 0 ? *v : v->mid(lastPlus + 1)).trimmed());
    if (!build) continue;
    std::optional<QString> display = firstGroup(shortVersion, inner);
    if (!display) {
      const qsizetype firstPlus = v->indexOf('+');
      if (firstPlus >= 0) display = v->left(firstPlus).trimmed();
    }
    if (!display || display->isEmpty()) continue;
    // Strictly greater, so a later item with an equal build doesn't replace the earlier one.
    if (!best || *build > best->build) best = LatestRelease{display->toStdString(), *build};
  }
  return best;
}

QCoro::Task<std::optional<LatestRelease>> fetchLatestRelease() {
  const std::string url = appFeedUrl();
  if (url.empty()) co_return std::nullopt;
  auto fetching = fetchLatestRelease(url, kLatestReleaseTimeout);
  co_return co_await std::move(fetching);
}

QCoro::Task<std::optional<LatestRelease>> fetchLatestRelease(std::string url, std::chrono::milliseconds timeout) {
  try {
    auto reading = readFeed(std::move(url), timeout);
    const FeedAnswer answer = co_await std::move(reading);
    if (answer.status != 200) co_return std::nullopt;
    co_return parseLatestRelease(answer.body);
  } catch (const std::exception& e) {
    log().debug(std::string("latest release unavailable: ") + e.what());
    co_return std::nullopt;
  }
}

}  // namespace kestrune
