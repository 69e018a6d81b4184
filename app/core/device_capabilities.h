#pragma once
// Which optional native features this machine offers, asked of the executable once per run
// over one method channel each, and the check that the build matches its edition.
#include <QCoroTask>

#include <chrono>
#include <optional>
#include <string>

namespace toolkit {
class BinaryMessenger;
}

namespace kestrune {

enum class DeviceCapability { visionForeground, rawDevelop, videoExport, videoDecode, extendedImageFormats };
enum class UnsupportedReason { platform, hardware, notPorted };

const char* deviceCapabilityName(DeviceCapability capability);
const char* unsupportedReasonName(UnsupportedReason reason);
// The channel that answers the capability's probe.
const char* capabilityChannel(DeviceCapability capability);
// The reason given when the capability cannot be probed, and before its probe finished.
UnsupportedReason capabilityPlatformReason(DeviceCapability capability);

struct CapabilityStatus {
  enum class Kind { available, needsUpgrade, unsupported };
  Kind kind = Kind::unsupported;
  std::string requirement;                               // needsUpgrade only
  UnsupportedReason reason = UnsupportedReason::platform;  // unsupported only

  static CapabilityStatus available() { return {Kind::available, {}, UnsupportedReason::platform}; }
  static CapabilityStatus needsUpgrade(std::string requirement) {
    return {Kind::needsUpgrade, std::move(requirement), UnsupportedReason::platform};
  }
  static CapabilityStatus unsupported(UnsupportedReason reason) { return {Kind::unsupported, {}, reason}; }
  bool operator==(const CapabilityStatus&) const = default;
};

class DeviceCapabilities {
 public:
  // The messenger the probes go over (the executable's); must outlive the warm-up.
  static void setMessenger(toolkit::BinaryMessenger* messenger);
  // Probes every capability in order, one after the other; never fails.
  static QCoro::Task<void> warmUp();
  // The resolved status, or the prediction (unsupported, platform reason) until then.
  static CapabilityStatus statusOf(DeviceCapability capability);
  static bool isAvailable(DeviceCapability capability);

  // The text of a status in the vision cache, and back (nothing for unknown text).
  static std::string encode(const CapabilityStatus& status);
  static std::optional<CapabilityStatus> decode(const std::string& text);
  static std::string requirementFor(DeviceCapability capability);
  // "kestrune_capability_v1_visionForeground_" and the OS version.
  static std::string visionCacheKey();

  static void setProbeTimeoutForTesting(std::chrono::milliseconds timeout);
  static void resetForTesting();
};

// Nothing when the application name is this edition's; otherwise the text start-up stops with.
std::optional<std::string> editionBundleMismatch(const std::string& applicationName);

}  // namespace kestrune
