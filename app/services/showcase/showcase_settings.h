/*
 * Holds the fixed configuration of a showcase as plain value types: one settings struct that
 * contains the optional lights, grade and props. Members are public and their initialisers are the
 * defaults. Ranges are applied by fromJson and partly by copyWith, so writing a member directly
 * bypasses them. Edits are described by a nested Changes struct, in which an empty entry means
 * keep and a clear flag means remove. The hash at the end lets settings serve as keys in unordered
 * containers.
 */
#pragma once
// The parts of a showcase that do not change over time. Read leniently (every field
// falls back or is clamped on its own) and written sparingly (defaults are left out).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/services/showcase/showcase_values.h"

namespace kestrune {

// The order of enumerators in these enums is part of the contract: their values index the name
// tables in the source file. The names, and for the aspect the labels, are what gets stored, so
// reordering together with the table keeps saved settings readable.
enum class ShowcaseAspect { portrait9x16, portrait4x5, square, landscape16x9 };
enum class ShowcaseCameraMode { orbit, free };
enum class ShowcaseBlurMode { focus, off, region };
enum class ShowcaseBackdropMode { studio, environment };
enum class ShowcaseDecoyStyle { colourful, monochrome, dark, none };
enum class ShowcaseToneMapper { linear, filmic, aces, agx, pbrNeutral };
enum class ShowcasePropColour { mixed, single };

// Width divided by height, so portrait is below 1 and landscape above.
double showcaseAspectRatio(ShowcaseAspect a);
const char* showcaseAspectLabel(ShowcaseAspect a);
const char* showcaseEnumName(ShowcaseAspect v);
const char* showcaseEnumName(ShowcaseCameraMode v);
const char* showcaseEnumName(ShowcaseBlurMode v);
const char* showcaseEnumName(ShowcaseBackdropMode v);
const char* showcaseEnumName(ShowcaseDecoyStyle v);
const char* showcaseEnumName(ShowcaseToneMapper v);
const char* showcaseEnumName(ShowcasePropColour v);
std::string toString(ShowcaseAspect v);  // "ShowcaseAspect.square"
std::string toString(ShowcaseCameraMode v);
std::string toString(ShowcaseBlurMode v);
std::string toString(ShowcaseBackdropMode v);
std::string toString(ShowcaseDecoyStyle v);
std::string toString(ShowcaseToneMapper v);
std::string toString(ShowcasePropColour v);
std::string toString(ShowcasePropFamily v);
std::string toString(ShowcasePropRest v);

struct ShowcaseLightSetting {
  // These defaults are repeated as fallbacks in fromJson; change both together, or a default-built
  // light and one read from an empty object will differ.
  double yaw = 30;
  double elevation = 50;
  double intensity = 50000;
  double softness = 8;
  std::uint32_t color = 0xFFFFFFFF;
  // Compares member by member, so a light holding a NaN is not equal even to itself.
  bool operator==(const ShowcaseLightSetting&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseLightSetting> fromJson(const nlohmann::ordered_json& value);
};

struct ShowcaseSpotLight {
  // Member order matters: copyWith fills a new light by position.
  double yawDeg = 180;
  double elevationDeg = 20;
  double distanceM = 1.5;
  double intensity = 400000;
  double coneDeg = 30;
  std::uint32_t color = 0xFFFFFFFF;
  bool operator==(const ShowcaseSpotLight&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseSpotLight> fromJson(const nlohmann::ordered_json& value);
  // An empty entry keeps the current value, so a caller sets only the fields to change.
  struct Changes {
    std::optional<double> yawDeg{}, elevationDeg{}, distanceM{}, intensity{}, coneDeg{};
    std::optional<std::uint32_t> color{};
  };
  ShowcaseSpotLight copyWith(const Changes& c) const;
};

struct ShowcaseGrade {
  // The defaults together define the neutral grade that isNeutral compares with. A changed default
  // must also be changed in toJson, which leaves neutral values out, and in fromJson.
  ShowcaseToneMapper toneMapper = ShowcaseToneMapper::linear;
  double exposureEv = 0;
  double contrast = 1;
  double saturation = 1;
  double temperature = 0;
  double tint = 0;
  double shadows = 0;
  double highlights = 0;
  double vignette = 0;
  bool operator==(const ShowcaseGrade&) const = default;
  std::size_t hashCode() const;
  bool isNeutral() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseGrade> fromJson(const nlohmann::ordered_json& value);
  struct Changes {
    std::optional<ShowcaseToneMapper> toneMapper{};
    std::optional<double> exposureEv{}, contrast{}, saturation{}, temperature{}, tint{}, shadows{}, highlights{},
        vignette{};
  };
  ShowcaseGrade copyWith(const Changes& c) const;
};

struct ShowcaseProps {
  // A set, so each family occurs once and the order of choosing does not affect equality or the
  // hash.
  std::set<ShowcasePropFamily> families;
  // A list, so order and repeats count in equality.
  std::vector<std::string> assetIds;
  // Held between 0 and 12 by fromJson and copyWith. 0 is valid and stops the scattering while the
  // chosen families and assets are kept.
  std::int64_t count = 6;
  std::int64_t seed = 1;
  bool floating = false;  // JSON "float"
  ShowcasePropColour colour = ShowcasePropColour::mixed;
  std::optional<std::uint32_t> tint;
  std::optional<std::string> presetId;
  std::optional<std::string> podium;
  std::optional<std::string> podiumFinish;
  std::optional<std::uint32_t> podiumTint;

  bool operator==(const ShowcaseProps&) const = default;
  std::size_t hashCode() const;
  // Needs both a count and something to place: the default count of 6 with no families and no
  // assets scatters nothing.
  bool scatters() const { return count >= 1 && (!families.empty() || !assetIds.empty()); }
  // A podium alone is enough, even with a count of 0. Settings whose props are not on are saved
  // without them.
  bool isOn() const { return scatters() || podium.has_value(); }
  // True when the asset list is exactly ["prop_split_basalt"].
  bool hasSplitBasalt() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseProps> fromJson(const nlohmann::ordered_json& value);

  struct Changes {
    std::optional<std::set<ShowcasePropFamily>> families{};
    std::optional<std::vector<std::string>> assetIds{};
    std::optional<std::int64_t> count{}, seed{};
    std::optional<bool> floating{};
    std::optional<ShowcasePropColour> colour{};
    std::optional<std::uint32_t> tint{};
    std::optional<std::string> presetId{}, podium{}, podiumFinish{};
    std::optional<std::uint32_t> podiumTint{};
    // An empty optional already means "keep", so removing a value needs a flag of its own. A flag
    // wins over a new value given in the same changes.
    bool clearPreset = false, clearPodium = false, clearPodiumFinish = false, clearPodiumTint = false;
  };
  ShowcaseProps copyWith(const Changes& c) const;
};

// Decoy names in the order they were walked; compared as a map.
using ShowcaseDecoyNames = std::vector<std::pair<std::string, std::string>>;

// The names to keep for the given decoy pictures: trimmed, non-empty, for a shown
// picture, cut to 24 UTF-16 units.
ShowcaseDecoyNames showcaseDecoyNamesFor(const std::vector<std::string>& decoyIcons, const ShowcaseDecoyNames& names);

// The complete configuration, usable as it stands when default-built. Optionals and null pointers
// mean "not set", which differs from a value of 0 or an empty string. fromJson and copyWith keep
// at most 8 decoy icons, and names only for icons in that list.
struct ShowcaseSettings {
  // Milliseconds, held between 1000 and 30000 when loaded or changed through copyWith.
  std::int64_t durationMs = 6000;
  // Loading and copyWith let through only 30 or 60.
  int fps = 30;
  ShowcaseAspect aspect = ShowcaseAspect::portrait9x16;
  std::string deviceId = "phone_island";
  std::optional<std::string> finishId;
  std::string environmentId = "env_daylight";
  double environmentRotationDeg = 0;
  double environmentIntensity = 1;
  std::optional<ShowcaseLightSetting> light;
  ShowcaseCameraMode cameraMode = ShowcaseCameraMode::orbit;
  // Copies of the settings share this gradient. It is const, so an edit replaces the pointer and
  // cannot alter other copies.
  std::shared_ptr<const GradientFill> backdropGradient;
  std::optional<std::string> backdropImage;
  ShowcaseBackdropMode backdropMode = ShowcaseBackdropMode::studio;
  std::optional<std::string> templateId;
  ShowcaseScreenSource screen = AppIconScreen{};
  ShowcaseIconPlacement iconPlacement;
  ShowcaseDecoyStyle decoyStyle = ShowcaseDecoyStyle::colourful;
  FillStylePtr wallpaperFill;
  std::optional<std::string> wallpaperImage;
  std::vector<std::string> decoyIcons;
  // Pairs of icon reference and name; each key must occur in decoyIcons, so both members have to
  // be changed together.
  ShowcaseDecoyNames decoyNames;
  std::optional<std::string> iconImage;
  std::optional<ShowcaseSpotLight> rimLight;
  std::optional<ShowcaseSpotLight> fillLight;
  std::optional<ShowcaseGrade> grade;
  // Between 0 and 1 when set. Empty and 0 are different states and are saved differently.
  std::optional<double> envFill;
  std::optional<std::string> lookId;
  ShowcaseScreenSource outerScreen = AppIconScreen{};
  bool foldThroughGlass = false;
  double keyboardBacklight = 0;
  ShowcaseBlurMode blurMode = ShowcaseBlurMode::focus;
  std::optional<std::uint32_t> seedBackdrop;
  std::optional<ShowcaseProps> props;

  // Written by hand because a defaulted version would compare the gradient by pointer and the
  // decoy names in order.
  bool operator==(const ShowcaseSettings& other) const;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static ShowcaseSettings fromJson(const nlohmann::ordered_json& value);

  // A set of edits for copyWith. For the gradient and the wallpaper fill, a null pointer plays the
  // part of the empty optional and means keep.
  struct Changes {
    std::optional<std::int64_t> durationMs{};
    std::optional<int> fps{};
    std::optional<ShowcaseAspect> aspect{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> finishId{};
    std::optional<std::string> environmentId{};
    std::optional<double> environmentRotationDeg{};
    std::optional<double> environmentIntensity{};
    std::optional<ShowcaseLightSetting> light{};
    std::optional<ShowcaseCameraMode> cameraMode{};
    std::shared_ptr<const GradientFill> backdropGradient{};
    std::optional<std::string> backdropImage{};
    std::optional<ShowcaseBackdropMode> backdropMode{};
    std::optional<std::string> templateId{};
    std::optional<ShowcaseScreenSource> screen{};
    std::optional<ShowcaseIconPlacement> iconPlacement{};
    std::optional<ShowcaseDecoyStyle> decoyStyle{};
    FillStylePtr wallpaperFill{};
    std::optional<std::string> wallpaperImage{};
    std::optional<std::vector<std::string>> decoyIcons{};
    std::optional<ShowcaseDecoyNames> decoyNames{};
    std::optional<std::string> iconImage{};
    std::optional<ShowcaseSpotLight> rimLight{};
    std::optional<ShowcaseSpotLight> fillLight{};
    std::optional<ShowcaseGrade> grade{};
    std::optional<double> envFill{};
    std::optional<std::string> lookId{};
    std::optional<ShowcaseScreenSource> outerScreen{};
    std::optional<bool> foldThroughGlass{};
    std::optional<double> keyboardBacklight{};
    std::optional<ShowcaseBlurMode> blurMode{};
    std::optional<ShowcaseProps> props{};
    // The only way to unset a member through copyWith, since an empty entry leaves it alone. These
    // flags are applied after all the new values.
    bool clearFinish = false, clearLight = false, clearBackdropGradient = false, clearBackdropImage = false,
         clearIconImage = false, clearRimLight = false, clearFillLight = false, clearGrade = false,
         clearEnvFill = false, clearLookId = false, clearWallpaperFill = false, clearWallpaperImage = false,
         clearProps = false;
  };
  ShowcaseSettings copyWith(const Changes& c) const;

  // Both helpers return null when the value is not an object, is malformed or is a gradient with
  // fewer than two stops; _gradient also refuses other kinds of fill.
  static std::shared_ptr<const GradientFill> _gradient(const nlohmann::ordered_json& value);
  static FillStylePtr _fill(const nlohmann::ordered_json& value);
};

}  // namespace kestrune

// Works with the default std::equal_to, which uses operator==. The two must agree, so a member
// left out of equality must be left out of hashCode too.
template <>
struct std::hash<kestrune::ShowcaseSettings> {
  std::size_t operator()(const kestrune::ShowcaseSettings& s) const { return s.hashCode(); }
};
