#pragma once
// Explains in one line what is wrong with a release feed, or that it looks right: used by
// the update service when the updater reports an error.
#include <QCoroTask>

#include <chrono>
#include <string>

namespace kestrune {

inline constexpr std::chrono::milliseconds kFeedDiagnosisTimeout{15000};

// The first failing check gives the answer, by the rules of the Linux updater (which takes
// the newest build from the feed and downloads nothing): reachable, HTTP 200, an RSS body, an
// <item>, a release parseLatestRelease reads; else "looks OK - ..." with the newest release.
// Never throws.
QCoro::Task<std::string> diagnoseFeed(std::string url, std::chrono::milliseconds timeout = kFeedDiagnosisTimeout);

}  // namespace kestrune
