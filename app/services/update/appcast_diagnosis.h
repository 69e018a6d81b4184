#pragma once
// Explains in one line what is wrong with a release feed, or that it looks right: used by
// the update service when the updater reports an error.
#include <QCoroTask>

#include <chrono>
#include <string>

namespace kestrune {

inline constexpr std::chrono::milliseconds kFeedDiagnosisTimeout{15000};

// The first failing check gives the answer: reachable, HTTP 200, an RSS body, an <item>, an
// enclosure URL, a Windows installer (".exe", any case), a sparkle:edSignature, a full
// "x.y.z+build" sparkle:version; else "looks OK - ...". The checks read the whole body.
// Never throws.
QCoro::Task<std::string> diagnoseFeed(std::string url, std::chrono::milliseconds timeout = kFeedDiagnosisTimeout);

}  // namespace kestrune
