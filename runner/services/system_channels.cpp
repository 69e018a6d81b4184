/*
 * Answers two method channels by exact method name. The cursor handler only acknowledges its three
 * requests, while the system handler checks its argument, asks the file system through stat and
 * statvfs, and replies with a 64-bit byte count, or with null when the query gives none. Each path
 * through a handler answers the result once and then returns.
 */
#include "runner/services/system_channels.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>

namespace vellicor {

void handleCursorCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method == "setZoomIn" || call.method == "setZoomOut" || call.method == "reset") {
    result.success();
    return;
  }
  result.notImplemented();
}

std::optional<std::int64_t> freeDiskSpaceBytes(const std::string& path) {
  struct stat info {};
  // statvfs accepts a plain file too, so this directory check is what turns a file path into
  // nullopt.
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  const auto blocks = static_cast<unsigned long long>(volume.f_bavail);
  const auto size = static_cast<unsigned long long>(volume.f_frsize);
  // Dividing the limit avoids overflow in the product: with 4096-byte units, more than
  // 2251799813685247 blocks is reported as the int64 maximum.
  if (size != 0 && blocks > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) / size) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(blocks * size);
}

void handleSystemCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method != "freeDiskSpaceBytes") {
    result.notImplemented();
    return;
  }
  const std::string* path = argumentOf<std::string>(call.arguments, "path");
  if (!path || path->empty()) {
    result.error("INVALID_ARGS", std::string("freeDiskSpaceBytes requires { path }"));
    return;
  }
  const std::optional<std::int64_t> bytes = freeDiskSpaceBytes(*path);
  if (!bytes) {
    result.success();
    return;
  }
  result.success(toolkit::EncodableValue(*bytes));
}

}  // namespace vellicor
