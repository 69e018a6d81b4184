/*
 * Holds the fixed table of device targets and looks entries up by id. The table is built on first
 * use and not changed afterwards, and both the full list and the lookup read that same copy. Each
 * row ties a pixel size to a mockup picture and to the part of that picture the screen covers,
 * which is what the frame drawing works from.
 */
#include "app/core/device_targets.h"

namespace kestrune {

// The reference stays valid until the program ends, so callers may keep it. The static is
// initialised once, even when several threads make the first call together.
const std::vector<DeviceTarget>& DeviceTargets::all() {
  // The four fractions are the left, top, right and bottom edges of the screen within the frame.
  // Each right or bottom edge must exceed its opposite, because the frame size is found by
  // dividing by the difference. A landscape row is its portrait row with width and height
  // exchanged and the fractions swapped in pairs: 1320 by 2868 with {0.035, 0.02, 0.965, 0.98}
  // becomes 2868 by 1320 with {0.02, 0.035, 0.98, 0.965}. A change to one belongs in the other
  // too. The Mac rows share one picture and one rectangle, which works because all four sizes have
  // the ratio 1.6.
  static const std::vector<DeviceTarget> targets = {
      {"iphone_6_9", "iPhone 6.9\"", DevicePlatform::iosPhone, 1320, 2868, "assets/mockups/iphone_6_9.png", {0.035, 0.02, 0.965, 0.98}, "iPhone-6.9"},
      {"iphone_6_9_landscape", "iPhone 6.9\" Landscape", DevicePlatform::iosPhone, 2868, 1320, "assets/mockups/iphone_6_9_landscape.png", {0.02, 0.035, 0.98, 0.965}, "iPhone-6.9-Landscape"},
      {"iphone_6_5", "iPhone 6.5\"", DevicePlatform::iosPhone, 1242, 2688, "assets/mockups/iphone_6_5.png", {0.04, 0.045, 0.96, 0.955}, "iPhone-6.5"},
      {"iphone_6_5_landscape", "iPhone 6.5\" Landscape", DevicePlatform::iosPhone, 2688, 1242, "assets/mockups/iphone_6_5_landscape.png", {0.045, 0.04, 0.955, 0.96}, "iPhone-6.5-Landscape"},
      {"iphone_6_3", "iPhone 6.3\"", DevicePlatform::iosPhone, 1206, 2622, "assets/mockups/iphone_6_3.png", {0.035, 0.02, 0.965, 0.98}, "iPhone-6.3"},
      {"iphone_6_3_landscape", "iPhone 6.3\" Landscape", DevicePlatform::iosPhone, 2622, 1206, "assets/mockups/iphone_6_3_landscape.png", {0.02, 0.035, 0.98, 0.965}, "iPhone-6.3-Landscape"},
      {"iphone_6_1", "iPhone 6.1\"", DevicePlatform::iosPhone, 1170, 2532, "assets/mockups/iphone_6_1.png", {0.035, 0.02, 0.965, 0.98}, "iPhone-6.1"},
      {"iphone_6_1_landscape", "iPhone 6.1\" Landscape", DevicePlatform::iosPhone, 2532, 1170, "assets/mockups/iphone_6_1_landscape.png", {0.02, 0.035, 0.98, 0.965}, "iPhone-6.1-Landscape"},
      {"iphone_duo_outer", "iPhone Duo Outer", DevicePlatform::iosPhone, 1398, 2034, "assets/mockups/iphone_duo_outer.png", {0.03, 0.011, 0.985, 0.989}, "iPhone-Duo-Outer"},
      {"iphone_duo_outer_landscape", "iPhone Duo Outer Landscape", DevicePlatform::iosPhone, 2034, 1398, "assets/mockups/iphone_duo_outer_landscape.png", {0.011, 0.03, 0.989, 0.985}, "iPhone-Duo-Outer-Landscape"},
      {"iphone_duo_inner", "iPhone Duo Inner", DevicePlatform::iosPhone, 2007, 2853, "assets/mockups/iphone_duo_inner.png", {0.023, 0.016, 0.977, 0.984}, "iPhone-Duo-Inner"},
      {"iphone_duo_inner_landscape", "iPhone Duo Inner Landscape", DevicePlatform::iosPhone, 2853, 2007, "assets/mockups/iphone_duo_inner_landscape.png", {0.016, 0.023, 0.984, 0.977}, "iPhone-Duo-Inner-Landscape"},
      {"ipad_13", "iPad 13\" Portrait", DevicePlatform::iosTablet, 2064, 2752, "assets/mockups/ipad_13.png", {0.05, 0.055, 0.95, 0.945}, "iPad-13"},
      {"ipad_13_landscape", "iPad 13\" Landscape", DevicePlatform::iosTablet, 2752, 2064, "assets/mockups/ipad_13_landscape.png", {0.055, 0.05, 0.945, 0.95}, "iPad-13-Landscape"},
      {"ipad_11", "iPad 11\" Portrait", DevicePlatform::iosTablet, 1668, 2420, "assets/mockups/ipad_11.png", {0.05, 0.055, 0.95, 0.945}, "iPad-11"},
      {"ipad_11_landscape", "iPad 11\" Landscape", DevicePlatform::iosTablet, 2420, 1668, "assets/mockups/ipad_11_landscape.png", {0.055, 0.05, 0.945, 0.95}, "iPad-11-Landscape"},
      {"ipad_12_9", "iPad Pro 12.9\" Portrait", DevicePlatform::iosTablet, 2048, 2732, "assets/mockups/ipad_12_9.png", {0.05, 0.055, 0.95, 0.945}, "iPad-12.9"},
      {"ipad_12_9_landscape", "iPad Pro 12.9\" Landscape", DevicePlatform::iosTablet, 2732, 2048, "assets/mockups/ipad_12_9_landscape.png", {0.055, 0.05, 0.945, 0.95}, "iPad-12.9-Landscape"},
      {"ipad_10_5", "iPad 10.5\" Portrait", DevicePlatform::iosTablet, 1668, 2224, "assets/mockups/ipad_10_5.png", {0.05, 0.055, 0.95, 0.945}, "iPad-10.5"},
      {"ipad_10_5_landscape", "iPad 10.5\" Landscape", DevicePlatform::iosTablet, 2224, 1668, "assets/mockups/ipad_10_5_landscape.png", {0.055, 0.05, 0.945, 0.95}, "iPad-10.5-Landscape"},
      {"ipad_9_7", "iPad 9.7\" Portrait", DevicePlatform::iosTablet, 1536, 2048, "assets/mockups/ipad_9_7.png", {0.05, 0.055, 0.95, 0.945}, "iPad-9.7"},
      {"ipad_9_7_landscape", "iPad 9.7\" Landscape", DevicePlatform::iosTablet, 2048, 1536, "assets/mockups/ipad_9_7_landscape.png", {0.055, 0.05, 0.945, 0.95}, "iPad-9.7-Landscape"},
      {"apple_watch", "Apple Watch Portrait", DevicePlatform::appleWatch, 422, 514, "assets/mockups/apple_watch.png", {0.055, 0.045, 0.945, 0.955}, "Apple-Watch"},
      {"apple_watch_landscape", "Apple Watch Landscape", DevicePlatform::appleWatch, 514, 422, "assets/mockups/apple_watch_landscape.png", {0.045, 0.055, 0.955, 0.945}, "Apple-Watch-Landscape"},
      {"android_phone", "Android Phone", DevicePlatform::androidPhone, 1080, 2400, "assets/mockups/android_phone.png", {0.04, 0.025, 0.96, 0.975}, "Android-Phone"},
      {"mac_1280x800", "Mac 1280 \u00D7 800", DevicePlatform::mac, 1280, 800, "assets/mockups/macbook_pro.png", {0.116, 0.057, 0.884, 0.891}, "Mac-1280x800"},
      {"mac_1440x900", "Mac 1440 \u00D7 900", DevicePlatform::mac, 1440, 900, "assets/mockups/macbook_pro.png", {0.116, 0.057, 0.884, 0.891}, "Mac-1440x900"},
      {"mac_2560x1600", "Mac 2560 \u00D7 1600", DevicePlatform::mac, 2560, 1600, "assets/mockups/macbook_pro.png", {0.116, 0.057, 0.884, 0.891}, "Mac-2560x1600"},
      {"mac_2880x1800", "Mac 2880 \u00D7 1800", DevicePlatform::mac, 2880, 1800, "assets/mockups/macbook_pro.png", {0.116, 0.057, 0.884, 0.891}, "Mac-2880x1800"},
  };
  return targets;
}

// Returns a copy, so changing the result does not touch the table. The id must match exactly:
// "ipad_13" finds the portrait row, and its landscape form needs "ipad_13_landscape".
std::optional<DeviceTarget> DeviceTargets::byId(const std::string& id) {
  for (const auto& t : all()) {
    // The first match wins, so a new row that reused an id would never be found here. The ids in
    // the table are all different.
    if (t.id == id) return t;
  }
  // An unknown or empty id is an ordinary outcome, not an error, and callers have to check for it.
  return std::nullopt;
}

}  // namespace kestrune
