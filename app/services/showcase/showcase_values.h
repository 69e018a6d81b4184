#pragma once
// Small showcase values shared by the timeline, the settings and the scene: the
// 3-vector, screen sources, icon placement, key light, environment, and the lenient
// JSON field readers of the showcase document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"

namespace kestrune {

struct AppIconDeviceScene;

struct ShowcaseVector3 {
  double x = 0, y = 0, z = 0;
  bool operator==(const ShowcaseVector3&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const { return nlohmann::ordered_json::array({x, y, z}); }
  // A list of exactly three finite numbers.
  static std::optional<ShowcaseVector3> fromJson(const nlohmann::ordered_json& value);
};

// Lenient field readers: `_d` takes a finite JSON number, else the fallback; `_col`
// reads "#RRGGBB" (the "#" optional) as an opaque ARGB colour; `_hex` writes one.
double _d(const nlohmann::ordered_json& value, double fallback);
double _d(const nlohmann::ordered_json& object, const char* key, double fallback);
std::optional<std::uint32_t> _col(const nlohmann::ordered_json& value);
std::string _hex(std::uint32_t argb);
// The entry of an object, or null when absent (or when the value is no object).
const nlohmann::ordered_json& showcaseField(const nlohmann::ordered_json& object, const char* key);
// Cuts a UTF-8 text to at most `units` UTF-16 code units, never inside a code point.
std::string showcaseCutUtf16(const std::string& text, std::size_t units);

// "laptop" is shown as "macbook_pro" in this edition; every other id is unchanged.
std::string showcaseDeviceIdForEdition(const std::string& deviceId);

enum class ShowcaseSide { left, right };
const char* showcaseSideName(ShowcaseSide s);

struct ShowcaseIconPlacement {
  std::optional<ShowcaseSide> grid;
  std::optional<ShowcaseSide> dock;
  bool operator==(const ShowcaseIconPlacement&) const = default;
  std::size_t hashCode() const;
  // None when both sides are unset.
  std::optional<nlohmann::ordered_json> toJson() const;
  static ShowcaseIconPlacement fromJson(const nlohmann::ordered_json& value);
  // The scene with the icon moved to the chosen grid and dock sides; the scene itself when
  // nothing changes.
  AppIconDeviceScene applyTo(const AppIconDeviceScene& scene) const;
};

enum class ShowcasePropFamily { shapes, rocks, podiums, nature };
enum class ShowcasePropRest { floor, any };
const char* showcasePropFamilyName(ShowcasePropFamily f);
std::optional<ShowcasePropFamily> showcasePropFamilyFromName(const std::string& name);
const char* showcasePropRestName(ShowcasePropRest r);
std::optional<ShowcasePropRest> showcasePropRestFromName(const std::string& name);

struct ShowcaseKeyLight {
  ShowcaseVector3 direction;  // the direction the light travels
  double intensity = 60000;
  double softness = 6;
  std::uint32_t color = 0xFFFFFFFF;
  bool operator==(const ShowcaseKeyLight&) const = default;
  std::size_t hashCode() const;
  // The key light of an environment that has none.
  static const ShowcaseKeyLight& fallback();
};

// What a device screen shows.
enum class ShowcaseScreenKind { appIcon, picture, video };
enum class ShowcaseClipEnd { loop, hold };
enum class ShowcaseScreenSlot { main, outer };
const char* showcaseClipEndName(ShowcaseClipEnd e);
// The screen's "mode" in the timeline JSON: "appIcon", "picture" or "video".
const char* showcaseScreenKindName(ShowcaseScreenKind k);

struct AppIconScreen {
  bool operator==(const AppIconScreen&) const = default;
};
struct PictureScreen {
  std::string path;
  bool operator==(const PictureScreen&) const = default;
};
struct VideoScreen {
  std::string path;
  std::int64_t startMs = 0;
  ShowcaseClipEnd end = ShowcaseClipEnd::loop;
  bool operator==(const VideoScreen&) const = default;
};
using ShowcaseScreenSource = std::variant<AppIconScreen, PictureScreen, VideoScreen>;

ShowcaseScreenKind showcaseScreenKindOf(const ShowcaseScreenSource& s);
std::size_t showcaseScreenHash(const ShowcaseScreenSource& s);
// None for the app-icon screen.
std::optional<nlohmann::ordered_json> showcaseScreenToJson(const ShowcaseScreenSource& source);
ShowcaseScreenSource showcaseScreenFromJson(const nlohmann::ordered_json& value);

// A resolved environment for the renderer.
struct ShowcaseEnvironment {
  std::string id;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // image-based-lighting data
  double intensity = 30000;
  double rotation = 0;  // radians
  double backdropGain = 1;
  std::optional<ShowcaseKeyLight> keyLight;
};

}  // namespace kestrune
