#pragma once
// The document watermark: a text and/or logo stamped onto exported images.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

enum class WatermarkLayoutMode { anchor, tiled, free };
enum class WatermarkAnchor {
  topLeft, topCenter, topRight, centerLeft, center, centerRight, bottomLeft, bottomCenter, bottomRight
};
enum class WatermarkFontStyle { normal, italic };

std::string watermarkLayoutModeName(WatermarkLayoutMode mode);
std::string watermarkAnchorName(WatermarkAnchor anchor);

struct WatermarkSettings {
  bool enabled = false;
  std::string text;
  std::optional<std::string> logoAssetId;
  WatermarkLayoutMode mode = WatermarkLayoutMode::anchor;
  WatermarkAnchor anchor = WatermarkAnchor::bottomRight;
  double marginFraction = 0.03;
  Point customPosition{0.5, 0.5};
  double tileSpacingFraction = 0.25;
  double tileAngleDegrees = -30;
  double sizeFraction = 0.06;
  double opacity = 0.7;
  uint32_t textColor = 0xFFFFFFFFu;
  std::optional<std::string> fontFamily;
  int fontWeight = 500;  // 100 to 900 in steps of 100
  WatermarkFontStyle fontStyle = WatermarkFontStyle::normal;

  static const WatermarkSettings& defaults();

  // Disabled, no text, no logo (the layout fields are not looked at).
  bool isDefault() const;
  // Enabled with a logo or a text that is not blank (Unicode white space does not count).
  bool hasContent() const;

  nlohmann::ordered_json toJson() const;
  // Missing keys give defaults; a present key of the wrong type throws JsonFormatError.
  static WatermarkSettings fromJson(const nlohmann::json& json);

  // Outer nullopt keeps the logo id; an inner nullopt removes it.
  WatermarkSettings copyWith(
      std::optional<std::optional<std::string>> logoAssetId = std::nullopt) const;

  // The same object always equals itself; otherwise all fifteen fields compare, the doubles
  // numerically (so a NaN field never equals another value).
  bool operator==(const WatermarkSettings& other) const;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::WatermarkSettings> {
  size_t operator()(const kestrune::WatermarkSettings& s) const noexcept;
};
