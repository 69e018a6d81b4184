#pragma once
// The newest release a feed offers: read from the feed's items (the highest build wins),
// and fetched from the configured feed for the title bar's offer.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kestrune {

struct LatestRelease {
  std::string version;  // the display version ("1.3.0")
  std::int64_t build = 0;
  bool operator==(const LatestRelease&) const = default;
  // "LatestRelease(1.3.0+42)"
  std::string toString() const;
};
std::ostream& operator<<(std::ostream& out, const LatestRelease& release);

// Every "<item ...>...</item>" with a sparkle:version whose text after the last "+" is an
// integer build and with a display version (its sparkle:shortVersionString, else the
// version's text before the first "+"); the one with the highest build, the first on ties.
std::optional<LatestRelease> parseLatestRelease(const std::string& feed);

inline constexpr std::chrono::milliseconds kLatestReleaseTimeout{10000};

// GETs the configured feed (appFeedUrl()); null without a feed, on any status but 200 and
// on any failure.
QCoro::Task<std::optional<LatestRelease>> fetchLatestRelease();
QCoro::Task<std::optional<LatestRelease>> fetchLatestRelease(std::string url,
                                                             std::chrono::milliseconds timeout = kLatestReleaseTimeout);

}  // namespace kestrune
