#pragma once
// The showcase preset file (".ksshowcase"): one timeline saved on its own, as UTF-8 JSON
// indented by two spaces: {"format": "kestrune.showcase", "version": 1, "timeline": {...}}.
// Media paths inside stay absolute; no media travel with it.
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

struct ShowcasePresetOk {
  ShowcaseTimeline timeline;
  bool operator==(const ShowcasePresetOk&) const = default;
};
// The text is not valid JSON.
struct ShowcasePresetUnreadable {
  bool operator==(const ShowcasePresetUnreadable&) const = default;
};
// Valid JSON that is not a preset.
struct ShowcasePresetNotAPreset {
  bool operator==(const ShowcasePresetNotAPreset&) const = default;
};
// A preset of a version above 1.
struct ShowcasePresetTooNew {
  bool operator==(const ShowcasePresetTooNew&) const = default;
};
// A preset whose device is not among the known ones.
struct ShowcasePresetUnknownDevice {
  bool operator==(const ShowcasePresetUnknownDevice&) const = default;
};

using ShowcasePresetResult = std::variant<ShowcasePresetOk, ShowcasePresetUnreadable, ShowcasePresetNotAPreset,
                                          ShowcasePresetTooNew, ShowcasePresetUnknownDevice>;

inline constexpr std::string_view kShowcasePresetExtension = "ksshowcase";

std::string encodeShowcasePreset(const ShowcaseTimeline& timeline);
// The checks in order, the first failing one deciding: JSON, the preset's shape ("format",
// a map "timeline", an integer "version"), the version, then the device of the timeline as
// its lenient reader builds it. Errors other than a JSON syntax error pass on.
ShowcasePresetResult decodeShowcasePreset(std::string_view text, const std::set<std::string>& knownDevices);
// The name trimmed, every run of \ / : * ? " < > | made one "-", "Preset" when nothing is
// left, then ".ksshowcase".
std::string showcasePresetFileName(std::string_view name);

}  // namespace kestrune
