#pragma once
// A layer's advanced blending options: whether the mask also hides the effects, the blend-if
// condition on the tones of the layer and of what lies below, the colour channels it writes,
// knockout, group blending of clipped layers and the dissolve seed. Writers are sparse (the
// default writes {}); readers take missing keys as defaults and fail on mistyped ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

enum class BlendIfChannel { gray, red, green, blue };
enum class Knockout { none, shallow, deep };

const char* blendIfChannelName(BlendIfChannel channel);
const char* knockoutName(Knockout knockout);
// Exact names only.
std::optional<BlendIfChannel> blendIfChannelFromName(std::string_view name);
std::optional<Knockout> knockoutFromName(std::string_view name);

// A tonal range 0..255: the low end fades in from lowStart to lowEnd, the high end out from
// highStart to highEnd.
struct BlendIfRange {
  int lowStart = 0;
  int lowEnd = 0;
  int highStart = 255;
  int highEnd = 255;

  // (0, 0, 255, 255)
  bool isFull() const { return lowStart == 0 && lowEnd == 0 && highStart == 255 && highEnd == 255; }

  // [lowStart, lowEnd, highStart, highEnd]
  nlohmann::ordered_json toJson() const;
  // A list whose elements 0 to 3 are finite numbers, each with its fraction dropped (not
  // clamped; beyond the 32-bit range it saturates). Throws JsonFormatError otherwise.
  static BlendIfRange fromJson(const nlohmann::ordered_json& list);

  std::string toString() const;  // "BlendIfRange(0-0 .. 255-255)"
  bool operator==(const BlendIfRange&) const = default;
};

struct BlendIf {
  BlendIfChannel channel = BlendIfChannel::gray;
  BlendIfRange current;  // tested on the layer's own pixels
  BlendIfRange under;    // tested on the pixels below

  // A range that is not full; the painter ignores an inactive blend-if.
  bool isActive() const { return !current.isFull() || !under.isFull(); }

  // "channel" (not gray), "current" and "under" (not full).
  nlohmann::ordered_json toJson() const;
  // Unknown or missing channel names read as gray, missing ranges as full. Throws
  // JsonFormatError for a non-object or a range that is not a list of numbers.
  static BlendIf fromJson(const nlohmann::ordered_json& map);

  std::string toString() const;
  bool operator==(const BlendIf&) const = default;
};

// The colour channels a layer writes.
struct ChannelMask {
  bool r = true;
  bool g = true;
  bool b = true;

  // Only the channels that are off, as false.
  nlohmann::ordered_json toJson() const;
  // A missing channel is on. Throws JsonFormatError for a non-object or a non-boolean flag.
  static ChannelMask fromJson(const nlohmann::ordered_json& map);

  std::string toString() const;  // "ChannelMask(r: true, g: false, b: true)"
  bool operator==(const ChannelMask&) const = default;
};

struct LayerBlending {
  bool maskHidesEffects = false;
  BlendIf blendIf;
  ChannelMask channels;
  Knockout knockout = Knockout::none;
  bool blendClippedAsGroup = true;
  std::int64_t dissolveSeed = 0;

  // The blending every layer starts with.
  static const LayerBlending& defaults();

  // Keys in order, each only when it differs from the default: "maskHidesEffects",
  // "knockout", "blendClippedAsGroup", "blendIf", "channels", "dissolveSeed".
  nlohmann::ordered_json toJson() const;
  // Unknown knockout names read as none. Throws JsonFormatError for a non-object, a
  // non-boolean flag, a "blendIf" or "channels" that is not an object (or holds a bad value)
  // and a "dissolveSeed" that is not an integer.
  static LayerBlending fromJson(const nlohmann::ordered_json& map);

  // "LayerBlending(maskHidesEffects: false, blendIf: ..., channels: ..., knockout: none)"
  std::string toString() const;
  bool operator==(const LayerBlending&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::BlendIfRange> {
  std::size_t operator()(const kestrune::BlendIfRange& range) const noexcept;
};
template <>
struct std::hash<kestrune::BlendIf> {
  std::size_t operator()(const kestrune::BlendIf& blendIf) const noexcept;
};
template <>
struct std::hash<kestrune::ChannelMask> {
  std::size_t operator()(const kestrune::ChannelMask& mask) const noexcept;
};
template <>
struct std::hash<kestrune::LayerBlending> {
  std::size_t operator()(const kestrune::LayerBlending& blending) const noexcept;
};
