#pragma once
// The enumerations of the home-screen mocks: the device family, the layout of a mock and
// the layers a painting holds. Header-only and free of other project headers: the device-scene
// record names them, and so do the painters and panels above.
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Declared in this order; the home-screen top bar chooses by the index.
enum class AppIconDeviceKind { iphone, mac, android };

// `standard` first; the other two are the foldable's inner and cover screens.
enum class AppIconSceneLayout { standard, foldInner, foldOuter };

// What a home-screen painting holds: everything, the wallpaper alone, or everything but the
// wallpaper (on a transparent ground).
enum class AppIconHomeScreenLayer { all, wallpaper, content };

inline const char* appIconDeviceKindName(AppIconDeviceKind v) {
  switch (v) {
    case AppIconDeviceKind::iphone: return "iphone";
    case AppIconDeviceKind::mac: return "mac";
    case AppIconDeviceKind::android: return "android";
  }
  return "iphone";
}

inline std::optional<AppIconDeviceKind> appIconDeviceKindFromName(std::string_view name) {
  if (name == "iphone") return AppIconDeviceKind::iphone;
  if (name == "mac") return AppIconDeviceKind::mac;
  if (name == "android") return AppIconDeviceKind::android;
  return std::nullopt;
}

inline const char* appIconSceneLayoutName(AppIconSceneLayout v) {
  switch (v) {
    case AppIconSceneLayout::standard: return "standard";
    case AppIconSceneLayout::foldInner: return "foldInner";
    case AppIconSceneLayout::foldOuter: return "foldOuter";
  }
  return "standard";
}

inline std::optional<AppIconSceneLayout> appIconSceneLayoutFromName(std::string_view name) {
  if (name == "standard") return AppIconSceneLayout::standard;
  if (name == "foldInner") return AppIconSceneLayout::foldInner;
  if (name == "foldOuter") return AppIconSceneLayout::foldOuter;
  return std::nullopt;
}

// "AppIconDeviceKind.iphone", "AppIconSceneLayout.foldInner".
inline std::string toString(AppIconDeviceKind v) {
  return std::string("AppIconDeviceKind.") + appIconDeviceKindName(v);
}
inline std::string toString(AppIconSceneLayout v) {
  return std::string("AppIconSceneLayout.") + appIconSceneLayoutName(v);
}

}  // namespace kestrune
