/*
 * Works out which parts of a submitted showcase timeline were not taken over, as path texts a
 * client can act on, such as "settings.grade.exposure (not understood)". showcaseUnreadKeys
 * encodes the decoded timeline again and walks the submission beside it: what is absent from the
 * new encoding was lost, unless it is a default the writer leaves out. Settings and tracks each
 * have their own walk, and both append to one list. Props are judged separately by
 * showcasePropsUnread, which needs the asset catalog, so a caller has to run both for a full
 * answer.
 */
#include "app/mcp/mcp_showcase_unread.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/core/ascii_scan.h"
#include "app/mcp/mcp_showcase_vocabulary.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_values.h"

namespace kestrune::mcp {
namespace {

// A track not named here is reported as unknown and its keys are never compared.
const std::vector<std::string> kTrackNames = {"orbit", "free", "lens", "device", "icon", "backdrop", "fold", "blur"};

// Affects only the wording for a lost setting: a name listed here gets "(not understood)", meaning
// the value was at fault, while other names are reported bare as unknown keys.
const std::set<std::string> kKnownSettings = {
    "finish",      "light",      "rim",          "fill",          "grade",       "envFill",
    "look",        "backdropGradient", "backdropImage", "backdropMode", "template",    "screen",
    "iconPlacement", "decoyStyle", "decoyIcons",   "decoyNames",    "iconImage",   "outerScreen",
    "foldThroughGlass", "blurMode", "wallpaperFill", "wallpaperImage"};

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A default value that the settings writer leaves out.
bool omittedSettingsDefault(const std::string& key, const McpJson& value) {
  // Without these exceptions a client that sends "blurMode": "focus" would be told it was not
  // understood, since the new encoding has no such key. Other values of these keys still count as
  // lost when absent.
  if (key == "backdropMode") return value == "studio";
  if (key == "decoyStyle") return value == "colourful";
  if (key == "foldThroughGlass") return value == false;
  if (key == "blurMode") return value == "focus";
  return false;
}

// The type test comes first because get<double>() throws on a value that isn't a number.
bool isZero(const McpJson& value) { return value.is_number() && value.get<double>() == 0.0; }

// Appends `entry` unless the list already holds it.
void addOnce(std::vector<std::string>& list, const std::string& entry) {
  if (!contains(list, entry)) list.push_back(entry);
}

// Gives null both for a missing key and for a value that is no object, so lookups can be chained
// without checks. An explicit null looks the same as an absent key. The result is a copy and may
// outlive `object`.
McpJson member(const McpJson& object, const std::string& key) {
  if (!object.is_object()) return McpJson();
  const auto it = object.find(key);
  return it == object.end() ? McpJson() : *it;
}

std::string count(std::size_t n) { return std::to_string(n); }

// Settings with inner structure are handled before the plain presence test, because finding the
// whole key in the encoding says nothing about members lost inside it.
void settingsUnread(const McpJson& settings, const McpJson& encoded, std::vector<std::string>& out) {
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const std::string& key = it.key();
    const McpJson& value = it.value();
    if (key == "screen" || key == "outerScreen") {
      for (std::string& e : _screenUnread(value, member(encoded, key), key)) out.push_back(std::move(e));
    } else if (key == "iconPlacement") {
      if (!value.is_object()) {
        out.push_back("settings.iconPlacement (not understood)");
        continue;
      }
      const McpJson kept = member(encoded, "iconPlacement");
      for (auto f = value.begin(); f != value.end(); ++f) {
        // If the whole placement was lost, `kept` is null and each submitted member is reported.
        if (!kept.is_object() || !kept.contains(f.key())) out.push_back("settings.iconPlacement." + f.key());
      }
    } else if (key == "rim" || key == "fill" || key == "grade") {
      if (!value.is_object()) {
        out.push_back("settings." + key + " (not understood)");
        continue;
      }
      const std::vector<std::string>& fields = key == "grade" ? showcaseGradeFields() : showcaseSpotLightFields();
      for (auto f = value.begin(); f != value.end(); ++f) {
        // Judged by name and value instead of by the encoding. In a grade, {"glow": 1} gives
        // "settings.grade.glow", and {"exposure": "high"} gives "settings.grade.exposure (not
        // understood)".
        if (!contains(fields, f.key())) {
          out.push_back("settings." + key + "." + f.key());
        } else if (!lightingValueReadable(f.key(), f.value())) {
          out.push_back("settings." + key + "." + f.key() + " (not understood)");
        }
      }
    } else if (key == "look" || key == "props") {
      // The look resolution and the props check report these.
    } else if (key == "decoyNames" || key == "decoyIcons") {
      const bool names = key == "decoyNames";
      if (names ? !value.is_object() : !value.is_array()) {
        out.push_back("settings." + key + " (not understood)");
        continue;
      }
      const std::size_t n = value.size();
      const McpJson kept = member(encoded, key);
      // A key missing from the encoding counts as nothing kept. With ten icons sent and eight kept
      // the entry reads "2 of 10 dropped"; an empty list gives no entry.
      const std::size_t k = (names ? kept.is_object() : kept.is_array()) ? kept.size() : 0;
      if (k < n) {
        out.push_back("settings." + key + ": " + count(n - k) + " of " + count(n) +
                      (names ? " dropped (a path not in decoyIcons, or a blank name)"
                             : " dropped (not a path, or past the first 8)"));
      }
    } else if (encoded.contains(key) || omittedSettingsDefault(key, value)) {
      // Kept, or a default the writer leaves out.
    } else if (kKnownSettings.count(key)) {
      out.push_back("settings." + key + " (not understood)");
    } else {
      out.push_back("settings." + key);
    }
  }
}

void trackUnread(const std::string& name, const McpJson& submittedValue, const McpJson& keptValue,
                 std::vector<std::string>& out) {
  const McpJson submitted = submittedValue.is_array() ? submittedValue : McpJson::array();
  // A track absent from the encoding reads as empty, so three submitted keys are reported as "3 of
  // 3 keys dropped".
  const McpJson kept = keptValue.is_array() ? keptValue : McpJson::array();
  if (kept.size() < submitted.size()) {
    out.push_back("tracks." + name + ": " + count(submitted.size() - kept.size()) + " of " + count(submitted.size()) +
                  " keys dropped (time outside 0..duration, a repeated time, or an unreadable value)");
  }
  if (name == "lens") {
    // Points are counted on their own, because the key count doesn't change when a key is kept
    // without its `focusPoint`. The field check further down can't see that either, once another
    // kept key has a point.
    const auto points = [](const McpJson& list) {
      return std::size_t(std::count_if(list.begin(), list.end(), [](const McpJson& k) { return hasPoint(k); }));
    };
    const std::size_t sent = points(submitted);
    const std::size_t read = points(kept);
    if (read < sent) {
      out.push_back("tracks.lens[].v.focusPoint: " + count(sent - read) + " not understood (want [x, y, z] metres)");
    }
  }
  // The value fields found in the kept keys, joined over the whole track, since a single key need
  // not carry them all.
  std::set<std::string> known;
  for (const McpJson& k : kept) {
    const McpJson v = member(k, "v");
    if (!v.is_object()) continue;
    for (auto f = v.begin(); f != v.end(); ++f) known.insert(f.key());
  }
  std::vector<std::string> entries;
  for (const McpJson& k : submitted) {
    if (!k.is_object()) continue;
    for (auto f = k.begin(); f != k.end(); ++f) {
      // A keyframe has only the members t, e and v. The "[]" stands for the keys in general, so
      // the same stray member in twenty keys gives one entry.
      if (f.key() != "t" && f.key() != "e" && f.key() != "v") addOnce(entries, "tracks." + name + "[]." + f.key());
    }
    const McpJson v = member(k, "v");
    // With no kept fields there is nothing to compare against, and each field would wrongly look
    // unknown.
    if (!v.is_object() || known.empty()) continue;
    for (auto f = v.begin(); f != v.end(); ++f) {
      if (!known.count(f.key())) addOnce(entries, "tracks." + name + "[].v." + f.key());
    }
  }
  for (std::string& e : entries) out.push_back(std::move(e));
}

bool isFamilyName(const McpJson& item) {
  if (!item.is_string()) return false;
  // Walks the enum from 0 up to `nature`, so `nature` must stay the last family and the values
  // must have no gaps; a family added after it would be refused here.
  for (int i = 0; i <= int(ShowcasePropFamily::nature); ++i) {
    if (item == showcasePropFamilyName(ShowcasePropFamily(i))) return true;
  }
  return false;
}

}  // namespace

// Strings come without quotes and other values as JSON text. The result is used for catalog
// lookups as well as messages, so a number 3 is looked up as "3".
std::string mcpJsonText(const McpJson& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Tells whether a value has the right form, not whether it is in range: an exposure of 9 is
// readable. A field name it doesn't know falls through to the number test, so callers check the
// name first.
bool lightingValueReadable(const std::string& field, const McpJson& value) {
  if (field == "toneMapper") {
    if (!value.is_string()) return false;
    // Relies on `pbrNeutral` being the last tone mapper, with no gaps before it.
    for (int i = 0; i <= int(ShowcaseToneMapper::pbrNeutral); ++i) {
      if (value == showcaseEnumName(ShowcaseToneMapper(i))) return true;
    }
    return false;
  }
  if (field == "color") {
    if (!value.is_string()) return false;
    // Six hexadecimal digits, with or without a "#" before them.
    std::string_view digits = value.get_ref<const std::string&>();
    if (digits.starts_with('#')) digits.remove_prefix(1);
    // "#336699" and "336699" pass; the short form "#369" does not.
    return digits.size() == 6 && allOfNonEmpty(digits, isAsciiHexDigit);
  }
  return value.is_number() && std::isfinite(value.get<double>());
}

// Presence alone counts, whatever the value, so an unreadable point is counted in the submission
// and missed in the encoding.
bool hasPoint(const McpJson& keyframe) {
  const McpJson v = member(keyframe, "v");
  return v.is_object() && v.contains("focusPoint");
}

std::vector<std::string> _screenUnread(const McpJson& submitted, const McpJson& encoded, const std::string& key) {
  std::vector<std::string> out;
  // With both sides present, only members are reported. A start of 0, an end of "loop" and null
  // members are passed over when absent from the encoding. The null exception doesn't extend to
  // `startMs` and `end`, so a null there is reported.
  if (submitted.is_object() && encoded.is_object()) {
    for (auto it = submitted.begin(); it != submitted.end(); ++it) {
      const std::string& k = it.key();
      if (encoded.contains(k)) continue;
      if (k == "startMs") {
        if (isZero(it.value())) continue;
      } else if (k == "end") {
        if (it.value() == "loop") continue;
      } else if (it.value().is_null()) {
        continue;
      }
      out.push_back("settings." + key + "." + k);
    }
    return out;
  }
  // The plain app-icon screen is accepted without an encoded counterpart. The size test matters:
  // any further member beside `mode` would otherwise vanish without a word.
  if (submitted.is_object() && submitted.size() == 1 && member(submitted, "mode") == "appIcon") return out;
  out.push_back("settings." + key + " (not understood)");
  return out;
}

std::vector<std::string> showcaseUnreadKeys(const McpJson& submitted, const ShowcaseTimeline& decoded) {
  std::vector<std::string> out;
  if (!submitted.is_object()) return out;
  // `encoded` is const, and [] on a const object requires the key to exist, so toJson has to write
  // both "settings" and "tracks" even when they are empty.
  const McpJson encoded = decoded.toJson();
  for (auto it = submitted.begin(); it != submitted.end(); ++it) {
    if (it.key() != "v" && it.key() != "settings" && it.key() != "tracks") out.push_back(it.key());
  }
  const McpJson settings = member(submitted, "settings");
  if (settings.is_object()) settingsUnread(settings, encoded["settings"], out);
  const McpJson tracks = member(submitted, "tracks");
  if (tracks.is_object()) {
    const McpJson keptTracks = encoded["tracks"];
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
      if (!contains(kTrackNames, it.key())) {
        out.push_back("tracks." + it.key());
        continue;
      }
      trackUnread(it.key(), it.value(), member(keptTracks, it.key()), out);
    }
  }
  return out;
}

// Checks the submission directly rather than an encoding, because whether an id is a piece, a
// podium or a finish depends on the catalog.
std::vector<std::string> showcasePropsUnread(const McpJson& props, const ShowcaseAssetCatalog& catalog) {
  std::vector<std::string> out;
  if (!props.is_object()) {
    out.push_back("settings.props (not understood)");
    return out;
  }
  const std::vector<std::string>& fields = showcasePropFields();
  for (auto it = props.begin(); it != props.end(); ++it) {
    if (!contains(fields, it.key())) out.push_back("settings.props." + it.key());
  }
  if (props.contains("families")) {
    const McpJson& families = props["families"];
    if (families.is_array()) {
      for (const McpJson& item : families) {
        if (!isFamilyName(item)) {
          out.push_back("settings.props.families: \"" + mcpJsonText(item) + "\" is not a family");
        }
      }
    } else {
      out.push_back("settings.props.families (not understood)");
    }
  }
  const McpJson colour = member(props, "colour");
  if (!colour.is_null() && colour != "mixed" && colour != "single") {
    out.push_back("settings.props.colour: \"" + mcpJsonText(colour) + "\" is not a colour mode");
  }
  const McpJson assets = member(props, "assets");
  if (assets.is_array()) {
    for (const McpJson& item : assets) {
      // The lookup gives null for an unknown id, so that is tested first. Existing isn't enough: a
      // device id is in the catalog but is not a piece.
      const ShowcaseCatalogEntry* entry = catalog[mcpJsonText(item)];
      if (!entry || entry->kind != ShowcaseAssetKind::prop) {
        out.push_back("settings.props.assets: \"" + mcpJsonText(item) + "\" is not a piece");
      }
    }
  }
  const McpJson podium = member(props, "podium");
  if (!podium.is_null()) {
    const ShowcaseCatalogEntry* entry = catalog[mcpJsonText(podium)];
    if (!entry || entry->kind != ShowcaseAssetKind::prop || entry->family != ShowcasePropFamily::podiums) {
      out.push_back("settings.props.podium: \"" + mcpJsonText(podium) + "\" is not a podium");
    }
  }
  const McpJson podiumFinish = member(props, "podiumFinish");
  if (!podiumFinish.is_null()) {
    // A finish belongs to a podium, so one sent without a podium, or with an unknown one, is
    // reported.
    const ShowcaseCatalogEntry* entry = podium.is_null() ? nullptr : catalog[mcpJsonText(podium)];
    const std::string id = mcpJsonText(podiumFinish);
    const bool found = entry && std::any_of(entry->finishes.begin(), entry->finishes.end(),
                                            [&](const ShowcaseFinish& f) { return f.id == id; });
    if (!found) out.push_back("settings.props.podiumFinish: \"" + id + "\" is not a finish of the podium");
  }
  if (props.contains("podiumTint") && !props["podiumTint"].is_number_integer()) {
    out.push_back("settings.props.podiumTint (not understood)");
  }
  const McpJson n = member(props, "count");
  // Both ends are allowed: 0 and 12 pass, while 15 gives "settings.props.count: 15 held to 0..12".
  if (n.is_number() && (n.get<double>() < 0 || n.get<double>() > 12)) {
    out.push_back("settings.props.count: " + mcpJsonText(n) + " held to 0..12");
  }
  return out;
}

}  // namespace kestrune::mcp
