#pragma once
// The structured members of an adjustment set: levels, colour mixer, selective colour, split
// tone, channel mixer, black-and-white mix, camera calibration, colour overlay and gradient map
// (the tone curves live in app/layers/tone_curve.h). Each is an immutable value with a nested
// JSON form whose writer yields nothing when the member changes nothing.
//
// Readers take a JSON object or null (null gives none); a value of the wrong type throws
// JsonFormatError; a number that is not finite reads as the field's default. Most readers
// give none for input that changes nothing, so a set holds only members that do something.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/layers/tone_curve.h"

namespace kestrune {

// The levels of one channel. The output is outBlack + (outWhite - outBlack) * t^(1/gamma),
// t being the input mapped from [inBlack, inWhite] to [0, 1].
struct LevelsParams {
  double inBlack = 0;
  double inWhite = 1;
  double gamma = 1;
  double outBlack = 0;
  double outWhite = 1;

  static const LevelsParams& neutral();
  // Null gives the neutral levels.
  static LevelsParams fromJson(const nlohmann::ordered_json& json);
  // All five keys, always.
  nlohmann::ordered_json toJson() const;

  // Every field within 1e-4 of its neutral value.
  bool isIdentity() const;
  // In and out points in 0..1 with at least 2/255 between the in points, gamma in 0.1..9.99.
  LevelsParams clamped() const;
  double transfer(double x) const;
  // 35 samples of the transfer over the input range, normalised; the identity for neutral levels.
  ToneCurve toCurve() const;

  bool operator==(const LevelsParams&) const = default;
};

// The levels of a set: master and per channel.
struct ToneLevels {
  LevelsParams rgb{};
  LevelsParams r{};
  LevelsParams g{};
  LevelsParams b{};

  // None for null or when all four channels are identities.
  static std::optional<ToneLevels> fromJson(const nlohmann::ordered_json& json);
  // The channels that are not identities, in the order rgb, r, g, b; nothing when none is.
  std::optional<nlohmann::ordered_json> toJson() const;

  bool isIdentity() const;
  ToneCurves toCurves() const;

  bool operator==(const ToneLevels&) const = default;
};

// Hue, saturation and luminance changes per hue band (index i is the same band in all three).
struct ColorMixer {
  std::array<double, 8> h{};
  std::array<double, 8> s{};
  std::array<double, 8> l{};

  static std::optional<ColorMixer> fromJson(const nlohmann::ordered_json& json);
  std::optional<nlohmann::ordered_json> toJson() const;
  bool isIdentity() const;
  // The kernel's uniforms: the 8 hue shifts, the 8 saturation and the 8 luminance changes.
  std::array<float, 24> toUniforms() const;
  bool operator==(const ColorMixer&) const = default;
};

enum class SelectiveColorMode { relative, absolute };

// Cyan, magenta, yellow and black changes per colour range; the mode is stored as "abs".
struct SelectiveColor {
  std::array<double, 9> c{};
  std::array<double, 9> m{};
  std::array<double, 9> y{};
  std::array<double, 9> k{};
  SelectiveColorMode mode = SelectiveColorMode::relative;

  // A list key that is not a list reads as nine zeros; "abs" is absolute only when it is
  // the boolean true.
  static std::optional<SelectiveColor> fromJson(const nlohmann::ordered_json& json);
  std::optional<nlohmann::ordered_json> toJson() const;
  // The 36 values only; the mode is not consulted.
  bool isIdentity() const;
  // The kernel's uniforms: 9 cyan, 9 magenta, 9 yellow, 9 black, then 1 for absolute.
  std::array<float, 37> toUniforms() const;
  bool operator==(const SelectiveColor&) const = default;
};

// Split toning and colour balance: shadow, midtone, highlight and global colours (mid-grey is
// neutral) with luminance changes, a strength, a balance and the blending between the ranges.
struct SplitTone {
  Color s = Color::fromArgb(0xFF808080u);
  Color m = Color::fromArgb(0xFF808080u);
  Color h = Color::fromArgb(0xFF808080u);
  double strength = 0.5;
  double balance = 0;
  double sLum = 0;
  double mLum = 0;
  double hLum = 0;
  Color g = Color::fromArgb(0xFF808080u);
  double gLum = 0;
  double blending = 0.5;

  // Strength above 1e-6; an inactive split tone changes nothing.
  bool isActive() const;
  static std::optional<SplitTone> fromJson(const nlohmann::ordered_json& json);
  std::optional<nlohmann::ordered_json> toJson() const;
  // The kernel's uniforms: shadow, midtone and highlight colours (0..1), strength, balance.
  std::array<double, 11> toUniforms() const;
  // sLum, mLum, hLum, the global colour less mid grey (128/255) per channel, gLum, blending.
  std::array<double, 8> toExtraUniforms() const;
  bool operator==(const SplitTone&) const = default;
};

// A 3 x 3 matrix in row order: row i gives output red, green or blue from input red, green, blue.
struct ChannelMixer {
  std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

  // Every output channel the same grey of the weights; anything but three weights gives
  // 0.3, 0.59, 0.11.
  static ChannelMixer monochrome(std::span<const double> weights);
  // The first row.
  std::array<double, 3> monochromeWeights() const;

  // None unless "m" is a list of exactly nine numbers that is not the identity.
  static std::optional<ChannelMixer> fromJson(const nlohmann::ordered_json& json);
  std::optional<nlohmann::ordered_json> toJson() const;
  bool isIdentity() const;
  bool operator==(const ChannelMixer&) const = default;
};

// A black-and-white conversion: grey weight per hue band and the strength of the conversion.
struct BlackWhiteMix {
  std::array<double, 8> w{};
  double amount = 1;

  // Amount above 1e-6.
  bool isActive() const;
  // None unless "w" is a list of exactly eight numbers and the amount is active.
  static std::optional<BlackWhiteMix> fromJson(const nlohmann::ordered_json& json);
  std::optional<nlohmann::ordered_json> toJson() const;
  // The kernel's uniforms: the amount in 0..1, then the 8 weights each in -1..1.
  std::array<double, 9> toUniforms() const;
  bool operator==(const BlackWhiteMix&) const = default;
};

// Hue and saturation shifts of the red, green and blue primaries, and a shadow tint.
struct CameraCalibration {
  double rH = 0;
  double rS = 0;
  double gH = 0;
  double gS = 0;
  double bH = 0;
  double bS = 0;
  double shadowTint = 0;

  // rH, rS, gH, gS, bH, bS.
  std::array<double, 6> primaries() const { return {rH, rS, gH, gS, bH, bS}; }

  static std::optional<CameraCalibration> fromJson(const nlohmann::ordered_json& json);
  // The keys whose value is at least 1e-6 away from 0; nothing when an identity.
  std::optional<nlohmann::ordered_json> toJson() const;
  bool isIdentity() const;
  // The 3 x 3 matrix (row order) that moves the red, green and blue primaries by their hue
  // (30 degrees a unit) and saturation shifts; none when all six primaries are neutral. The
  // shadow tint plays no part.
  std::optional<std::array<double, 9>> matrix() const;
  bool operator==(const CameraCalibration&) const = default;
};

// Stored by index ("blend" 0..3).
enum class OverlayBlend { overlay, screen, softLight, multiply };

// A two-colour overlay laid from start to end along `angle` degrees (the photo filter).
struct ColorOverlay {
  Color start = Color::fromArgb(0xFFFFFFFFu);
  Color end = Color::fromArgb(0xFF000000u);
  double angle = 90;
  double opacity = 0.5;
  OverlayBlend blend = OverlayBlend::overlay;

  // Opacity above 1e-6.
  bool isActive() const;
  // "blend" is clamped to 0..3.
  static std::optional<ColorOverlay> fromJson(const nlohmann::ordered_json& json);
  std::optional<nlohmann::ordered_json> toJson() const;
  // The kernel's uniforms: start and end colours (0..1), the angle in radians, the opacity as
  // stored and the blend's index.
  std::array<double, 9> toUniforms() const;
  bool operator==(const ColorOverlay&) const = default;
};

// One stop of a gradient map (its own pair, not the fill gradient's stop).
struct GradientMapStop {
  double position = 0;  // 0..1
  Color color{};
  bool operator==(const GradientMapStop&) const = default;
};

// Maps luminance onto a gradient. The stops are kept and written in stored order; drawing uses
// the sorted, capped list.
struct GradientMap {
  static constexpr std::size_t kMaxStops = 5;

  std::vector<GradientMapStop> stops{};
  double amount = 1;

  // None for null, a missing or an empty stop list; otherwise the map, even when it changes
  // nothing. Every stop needs numbers "p" and "c".
  static std::optional<GradientMap> fromJson(const nlohmann::ordered_json& json);
  // Nothing when there are no stops.
  std::optional<nlohmann::ordered_json> toJson() const;
  // Amount at most 1e-6, or fewer than two stops.
  bool isIdentity() const;
  // The stops sorted by position (equal positions in stored order), at most the first five.
  std::vector<GradientMapStop> sortedStops() const;
  std::size_t count() const;
  // The kernel's uniforms: positions, reds, greens and blues of the sorted stops, five each;
  // the last stop repeats into the slots beyond count(). All zeros without stops.
  struct Uniforms {
    std::array<float, kMaxStops> positions{};
    std::array<float, kMaxStops> reds{};
    std::array<float, kMaxStops> greens{};
    std::array<float, kMaxStops> blues{};
  };
  Uniforms toUniforms() const;

  bool operator==(const GradientMap&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::LevelsParams> {
  std::size_t operator()(const kestrune::LevelsParams& p) const noexcept;
};
