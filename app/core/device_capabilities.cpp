/*
 * Finds out at start-up which optional features the machine offers and keeps the answers for the
 * rest of the run. The warm-up goes through the capabilities one at a time, sends "probe" over
 * each one's channel, races the call against a timer and turns the reply into a status. Results
 * land in one process-wide registry that the status queries read, and a capability without an
 * entry is answered with its fixed prediction. The foreground capability also keeps its result in
 * the preferences, so later runs can skip the channel. The messenger has to be set before the
 * warm-up, or the predictions are stored as results.
 */
#include "app/core/device_capabilities.h"
#include "app/core/exception_text.h"

#include <QSysInfo>

#include <map>
#include <memory>

#include "app/core/log.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/preferences.h"

#ifndef KESTRUNE_EDITION
// Used when the build does not define the edition itself. A value from the build has to be a
// string literal, since it initialises a std::string below.
#define KESTRUNE_EDITION "Vellicor"
#endif

namespace kestrune {

namespace {

const Log kLog("capabilities");

// The order here is the probing order. A capability left out would never be probed and would stay
// on its prediction.
constexpr DeviceCapability kAll[] = {DeviceCapability::visionForeground, DeviceCapability::rawDevelop,
                                     DeviceCapability::videoExport, DeviceCapability::videoDecode,
                                     DeviceCapability::extendedImageFormats};
// The reasons decode() recognises. One left out could still be written to the cache, but would
// read back as unknown text.
constexpr UnsupportedReason kReasons[] = {UnsupportedReason::platform, UnsupportedReason::hardware,
                                          UnsupportedReason::notPorted};

// State shared by the whole process, without a lock. The messenger is borrowed, not owned.
struct Registry {
  std::map<DeviceCapability, CapabilityStatus> resolved;
  toolkit::BinaryMessenger* messenger = nullptr;
  std::chrono::milliseconds timeout{15000};
};

Registry& registry() {
  static Registry r;
  return r;
}

CapabilityStatus predict(DeviceCapability c) { return CapabilityStatus::unsupported(capabilityPlatformReason(c)); }

// Such a status is neither taken from the cache nor written to it, so a run in which nobody
// answered does not decide later runs.
bool isPlatformUnsupported(const CapabilityStatus& s) {
  return s.kind == CapabilityStatus::Kind::unsupported && s.reason == UnsupportedReason::platform;
}

// What either side of the race delivers. The flag is needed because a null value alone is also a
// valid reply.
struct ProbeReply {
  bool timedOut = false;
  toolkit::EncodableValue value;
};

// Runs detached and can outlive invokeProbe() when the timer wins, so the channel and the
// completer are taken by value.
QCoro::Task<void> callProbe(toolkit::MethodChannel channel, toolkit::Completer<ProbeReply> done) {
  try {
    toolkit::EncodableValue v = co_await channel.invokeMethod("probe");
    done.complete(ProbeReply{false, std::move(v)});
  } catch (...) {
    // Hands the error to the coroutine waiting on the future, where a missing handler is told
    // apart from other failures.
    done.completeError(std::current_exception());
  }
}

// Not cancelled when the reply comes first: it still runs to its end and completes an already
// completed completer.
QCoro::Task<void> timeOut(std::chrono::milliseconds after, toolkit::Completer<ProbeReply> done) {
  co_await toolkit::delay(after);
  done.complete(ProbeReply{true, {}});
}

// Nothing on time-out; throws for error replies and replies that are not maps.
QCoro::Task<std::optional<CapabilityStatus>> invokeProbe(DeviceCapability c) {
  Registry& r = registry();
  if (!r.messenger) co_return predict(c);
  toolkit::Completer<ProbeReply> done;
  toolkit::MethodChannel channel(*r.messenger, capabilityChannel(c));
  toolkit::detach(callProbe(channel, done), "capability probe");
  toolkit::detach(timeOut(r.timeout, done), "capability probe time-out");
  ProbeReply reply;
  // Only a missing handler becomes the prediction here. Other errors pass through to warmUp(),
  // which logs them.
  try {
    reply = co_await done.future();
  } catch (const toolkit::MissingPluginException&) {
    co_return predict(c);
  }
  // Has to come before the null check, because a time-out carries a null value too and would
  // otherwise be stored as a prediction.
  if (reply.timedOut) co_return std::nullopt;
  if (reply.value.isNull()) co_return predict(c);
  if (!reply.value.isMap()) throw std::runtime_error("the probe reply is not a map");
  const toolkit::EncodableMap& map = reply.value.asMap();
  auto available = map.find(toolkit::EncodableValue(std::string("available")));
  // Only a real boolean true counts. The string "true" falls through and, without a reason, ends
  // as unsupported hardware.
  if (available != map.end() && available->second.isBool() && available->second.getIf<bool>() && *available->second.getIf<bool>()) {
    co_return CapabilityStatus::available();
  }
  auto reason = map.find(toolkit::EncodableValue(std::string("reason")));
  if (reason != map.end() && reason->second.isString() && *reason->second.getIf<std::string>() == "osVersion") {
    co_return CapabilityStatus::needsUpgrade(DeviceCapabilities::requirementFor(c));
  }
  co_return CapabilityStatus::unsupported(UnsupportedReason::hardware);
}

std::optional<CapabilityStatus> readVisionCache() {
  // Any failure to read counts as a cache miss, so the channel is asked instead.
  try {
    auto text = toolkit::preferences().getString(DeviceCapabilities::visionCacheKey());
    if (!text) return std::nullopt;
    return DeviceCapabilities::decode(*text);
  } catch (...) {
    return std::nullopt;
  }
}

void writeVisionCache(const CapabilityStatus& s) {
  try {
    (void)toolkit::preferences().setString(DeviceCapabilities::visionCacheKey(), DeviceCapabilities::encode(s));
  } catch (...) {
    // Used for this run only.
  }
}

// Only the foreground capability uses the cache, and a usable entry means its channel is not
// called at all. A time-out leaves the cache untouched.
QCoro::Task<std::optional<CapabilityStatus>> probe(DeviceCapability c) {
  if (c != DeviceCapability::visionForeground) co_return co_await invokeProbe(c);
  if (auto cached = readVisionCache(); cached && !isPlatformUnsupported(*cached)) co_return cached;
  std::optional<CapabilityStatus> s = co_await invokeProbe(c);
  if (s && !isPlatformUnsupported(*s)) writeVisionCache(*s);
  co_return s;
}

}  // namespace

const char* deviceCapabilityName(DeviceCapability c) {
  switch (c) {
    case DeviceCapability::visionForeground: return "visionForeground";
    case DeviceCapability::rawDevelop: return "rawDevelop";
    case DeviceCapability::videoExport: return "videoExport";
    case DeviceCapability::videoDecode: return "videoDecode";
    case DeviceCapability::extendedImageFormats: return "extendedImageFormats";
  }
  return "visionForeground";
}

// These names are part of the cached text, so renaming one makes stored entries unreadable and
// leads to a new probe.
const char* unsupportedReasonName(UnsupportedReason r) {
  switch (r) {
    case UnsupportedReason::platform: return "platform";
    case UnsupportedReason::hardware: return "hardware";
    case UnsupportedReason::notPorted: return "notPorted";
  }
  return "platform";
}

const char* capabilityChannel(DeviceCapability c) {
  switch (c) {
    case DeviceCapability::visionForeground: return "kestrune/ai-bg-removal";
    case DeviceCapability::rawDevelop: return "kestrune/raw-decoder";
    case DeviceCapability::videoExport: return "kestrune/video-encoder";
    case DeviceCapability::videoDecode: return "kestrune/video-decoder";
    case DeviceCapability::extendedImageFormats: return "kestrune/image-encoder";
  }
  return "";
}

UnsupportedReason capabilityPlatformReason(DeviceCapability c) {
  return c == DeviceCapability::visionForeground ? UnsupportedReason::platform : UnsupportedReason::notPorted;
}

void DeviceCapabilities::setMessenger(toolkit::BinaryMessenger* messenger) { registry().messenger = messenger; }

// The waits add up: with the default of 15 seconds, five silent channels take 75 seconds. An error
// stores the prediction, while a time-out leaves the entry open. As emplace() does not overwrite,
// a second warm-up only fills open entries.
QCoro::Task<void> DeviceCapabilities::warmUp() {
  for (DeviceCapability c : kAll) {
    std::optional<CapabilityStatus> s;
    try {
      s = co_await probe(c);
    } catch (...) {
      kLog.debug(std::string("Capability probe failed for ") + deviceCapabilityName(c) + ": " +
                 exceptionText(std::current_exception()));
      s = predict(c);
    }
    // A time-out stores nothing: the prediction stands for the run.
    if (s) registry().resolved.emplace(c, *s);
  }
}

CapabilityStatus DeviceCapabilities::statusOf(DeviceCapability c) {
  const auto& resolved = registry().resolved;
  auto it = resolved.find(c);
  return it == resolved.end() ? predict(c) : it->second;
}

bool DeviceCapabilities::isAvailable(DeviceCapability c) {
  return statusOf(c).kind == CapabilityStatus::Kind::available;
}

// The requirement text is dropped; decode() builds it again.
std::string DeviceCapabilities::encode(const CapabilityStatus& s) {
  switch (s.kind) {
    case CapabilityStatus::Kind::available: return "available";
    case CapabilityStatus::Kind::needsUpgrade: return "needsUpgrade";
    case CapabilityStatus::Kind::unsupported: break;
  }
  return std::string("unsupported:") + unsupportedReasonName(s.reason);
}

std::optional<CapabilityStatus> DeviceCapabilities::decode(const std::string& text) {
  if (text == "available") return CapabilityStatus::available();
  // The requirement can be fixed to this capability because no other status is cached.
  if (text == "needsUpgrade") return CapabilityStatus::needsUpgrade(requirementFor(DeviceCapability::visionForeground));
  const std::string prefix = "unsupported:";
  // True only when the text starts with the prefix. The rest must equal a reason name exactly, so
  // "unsupported:bogus" gives nothing.
  if (text.rfind(prefix, 0) == 0) {
    const std::string rest = text.substr(prefix.size());
    for (UnsupportedReason r : kReasons) {
      if (rest == unsupportedReasonName(r)) return CapabilityStatus::unsupported(r);
    }
  }
  return std::nullopt;
}

std::string DeviceCapabilities::requirementFor(DeviceCapability c) {
  return c == DeviceCapability::visionForeground ? "Requires macOS 14" : "Requires a newer OS";
}

// A change of product, version or kernel gives a new key, so the first run after a system update
// probes again.
std::string DeviceCapabilities::visionCacheKey() {
  const std::string os = (QSysInfo::productType() + " " + QSysInfo::productVersion() + " " + QSysInfo::kernelVersion()).toStdString();
  return "kestrune_capability_v1_visionForeground_" + os;
}

void DeviceCapabilities::setProbeTimeoutForTesting(std::chrono::milliseconds timeout) { registry().timeout = timeout; }

// Repeats the initial values of Registry, so the default time-out has to be changed in both
// places.
void DeviceCapabilities::resetForTesting() {
  Registry& r = registry();
  r.resolved.clear();
  r.messenger = nullptr;
  r.timeout = std::chrono::milliseconds(15000);
}

// The comparison is exact, including case: "vellicor" does not match "Vellicor".
std::optional<std::string> editionBundleMismatch(const std::string& applicationName) {
  const std::string edition = KESTRUNE_EDITION;
  if (applicationName == edition) return std::nullopt;
  return "This " + applicationName + " bundle was built for the " + edition + " edition - build it with " +
         "-DKESTRUNE_EDITION matching its flavor.";
}

}  // namespace kestrune
