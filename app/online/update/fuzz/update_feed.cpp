// Fuzz target: the body of a release feed (an RSS appcast, at most 1 MiB as the feed reader
// takes it) as Check for Updates and the title bar's offer read it: the newest release.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/online/update/appcast_latest.h"
#include "app/online/update/feed_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kestrune::kMaxFeedBytes) return -1;
  const std::optional<kestrune::LatestRelease> latest =
      kestrune::parseLatestRelease(std::string(reinterpret_cast<const char*>(data), size));
  if (latest && latest->version.empty()) __builtin_trap();
  return 0;
}
