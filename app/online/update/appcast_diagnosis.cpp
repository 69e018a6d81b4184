#include "app/online/update/appcast_diagnosis.h"

#include <optional>
#include <string>

#include "app/online/update/appcast_latest.h"
#include "app/online/update/feed_reader.h"

namespace kestrune {

namespace {

std::string diagnoseBody(const std::string& url, const FeedAnswer& answer) {
  if (answer.status != 200) {
    return "feed returned HTTP " + std::to_string(answer.status) + " for " + url +
           " - the appcast is probably not published yet";
  }
  const std::string& body = answer.body;
  if (body.find("<rss") == std::string::npos) {
    return "not an RSS feed (content-type: " + answer.contentType.value_or("unknown") + ") at " + url;
  }
  if (body.find("<item") == std::string::npos) return "feed has no <item> at " + url;
  // The Linux updater downloads and installs nothing: it takes the newest build from the
  // items' versions, so an enclosure, its file type and its signature do not matter here.
  const std::optional<LatestRelease> newest = parseLatestRelease(body);
  if (!newest) {
    return "feed has no release the Linux updater can read (an <item> with a sparkle:version ending in its build, "
           "such as 1.3.0+42) at " + url;
  }
  return "looks OK - " + url + " offers " + newest->version + " (build " + std::to_string(newest->build) + ")";
}

}  // namespace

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
