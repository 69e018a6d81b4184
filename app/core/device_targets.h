#pragma once
// Named screenshot sizes, one per device class and orientation, each with its device-frame
// picture and where the screen sits in it.
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

enum class DevicePlatform { iosPhone, iosTablet, appleWatch, androidPhone, mac };

// Fractions of the frame picture's width and height.
struct FractionRect {
  double left, top, right, bottom;
  bool operator==(const FractionRect&) const = default;
};

struct DeviceTarget {
  std::string id;
  std::string label;
  DevicePlatform platform;
  int width;
  int height;
  std::string mockupAsset;
  FractionRect screenRect;
  std::string fileTag;
  bool operator==(const DeviceTarget&) const = default;
};

class DeviceTargets {
 public:
  static const std::vector<DeviceTarget>& all();
  static std::optional<DeviceTarget> byId(const std::string& id);
};

}  // namespace kestrune
