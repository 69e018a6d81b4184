/*
 * Writes a timeline as a small versioned JSON document, reads one back, and turns a preset's name
 * into a file name. Decoding reports each kind of refusal as its own result type, and builds the
 * timeline only after the wrapper and version have passed.
 */
#include "app/services/showcase/showcase_preset.h"

#include <nlohmann/json.hpp>

#include "app/core/json_bounded.h"

namespace kestrune {

namespace {
constexpr std::string_view kFormat = "kestrune.showcase";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isForbidden(char c) { return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos; }
}  // namespace

std::string encodeShowcasePreset(const ShowcaseTimeline& timeline) {
  // The ordered type keeps insertion order, so format and version come before the long timeline.
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  file["format"] = kFormat;
  file["version"] = 1;
  file["timeline"] = timeline.toJson();
  return file.dump(2);
}

ShowcasePresetResult decodeShowcasePreset(std::string_view text, const std::set<std::string>& knownDevices) {
  // A preset comes from anywhere: its depth is bounded and its keys cost linear time.
  const nlohmann::ordered_json value = tryParseBoundedJson<nlohmann::ordered_json>(text);
  if (value.is_discarded()) return ShowcasePresetUnreadable{};
  if (!value.is_object()) return ShowcasePresetNotAPreset{};
  const auto format = value.find("format");
  const auto timeline = value.find("timeline");
  const auto version = value.find("version");
  if (format == value.end() || !format->is_string() || format->get<std::string>() != kFormat ||
      timeline == value.end() || !timeline->is_object() || version == value.end() || !version->is_number_integer())
    return ShowcasePresetNotAPreset{};
  // The two integer kinds are read apart because 18446744073709551615 read as signed would become
  // -1 and pass for an old version. Zero and negative versions are accepted.
  const bool newer = version->is_number_unsigned() ? version->get<std::uint64_t>() > 1 : version->get<std::int64_t>() > 1;
  if (newer) return ShowcasePresetTooNew{};
  ShowcaseTimeline read = ShowcaseTimeline::fromJson(*timeline);
  // Checked on the built timeline, so a default device filled in by the reader must be known as
  // well.
  if (!knownDevices.contains(read.settings.deviceId)) return ShowcasePresetUnknownDevice{};
  return ShowcasePresetOk{std::move(read)};
}

std::string showcasePresetFileName(std::string_view name) {
  std::size_t begin = 0, end = name.size();
  while (begin < end && isBlank(name[begin])) ++begin;
  while (end > begin && isBlank(name[end - 1])) --end;
  std::string out;
  // Only the first forbidden character of a run adds a dash: "a:/b" gives "a-b". A dash already in
  // the name ends the run, so "a-:b" gives "a--b".
  bool inRun = false;
  for (char c : name.substr(begin, end - begin)) {
    if (isForbidden(c)) {
      if (!inRun) out += '-';
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  // Reached for blank names only; a name made up of forbidden characters has already become "-".
  if (out.empty()) out = "Preset";
  return out + "." + std::string(kShowcasePresetExtension);
}

}  // namespace kestrune
