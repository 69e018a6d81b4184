/*
 * Builds the JSON an AI client reads to learn which names, fields, limits and units a showcase
 * timeline may use. The names come from three sources: enumerations walked by index, the asset and
 * template catalogs passed in, and sample objects run through their own JSON writers, so that the
 * field lists follow the writers. showcaseVocabulary assembles the whole object and nests
 * showcasePropsVocabulary under "props". The three field lists are built on first use and then
 * kept, while the two vocabularies are rebuilt at each call from the catalogs they are given. Some
 * limits are literals here and have to be changed by hand.
 */
#include "app/mcp/mcp_showcase_vocabulary.h"

#include <algorithm>

#include "app/services/showcase/showcase_easing.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/services/showcase/showcase_props.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/core/json_text.h"

namespace kestrune::mcp {
namespace {

// The keys of a writer's object, in the order it wrote them.
std::vector<std::string> keysOf(const nlohmann::ordered_json& written) {
  std::vector<std::string> keys;
  if (!written.is_object()) return keys;
  // The order survives only because the argument is an ordered_json; a plain nlohmann::json would
  // hand the keys back sorted.
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The JSON names of an enumeration, walked from its first value to `last` in declaration order.
template <typename E, typename Name>
McpJson namesOf(E last, Name name) {
  // Casts 0, 1, 2 and so on up to `last`, so the enumeration has to start at 0 without gaps and
  // the caller has to pass its final value. An enumerator added after `last` stays out of the list
  // until the call is changed too.
  McpJson list = McpJson::array();
  for (int i = 0; i <= static_cast<int>(last); ++i) list.push_back(name(static_cast<E>(i)));
  return list;
}

// The keys a key kind's writer emits for a key read from `source`.
template <typename K>
McpJson trackFieldsOf(const nlohmann::ordered_json& source) {
  // A source the reader refuses falls back to a default key, and the list then shows what the
  // writer emits for the defaults. A field the writer leaves out when unset appears only if
  // `source` sets it.
  const K key = K::fromJson(source).value_or(K{});
  McpJson fields = McpJson::array();
  for (const std::string& k : keysOf(key.toJson())) fields.push_back(k);
  return fields;
}

McpJson listOf(const std::vector<std::string>& items) {
  McpJson list = McpJson::array();
  for (const std::string& s : items) list.push_back(s);
  return list;
}

McpJson finishIds(const ShowcaseCatalogEntry& entry) {
  McpJson ids = McpJson::array();
  for (const ShowcaseFinish& f : entry.finishes) ids.push_back(f.id);
  return ids;
}

std::vector<ShowcaseCatalogEntry> sortedProps(const ShowcaseAssetCatalog& catalog) {
  std::vector<ShowcaseCatalogEntry> props = catalog.ofKind(ShowcaseAssetKind::prop);
  // Sorting by id keeps the published order independent of the catalog's own; entries with equal
  // ids stay in catalog order.
  std::stable_sort(props.begin(), props.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return props;
}

}  // namespace

const std::vector<std::string>& showcaseSpotLightFields() {
  static const std::vector<std::string> fields = [] {
    // The sample is filled in so that the writer has no unset field to skip. A new optional field
    // needs a value here as well, or it stays out of the list; the numbers themselves are dropped
    // with the sample.
    ShowcaseSpotLight light;
    light.yawDeg = 180;
    light.elevationDeg = 20;
    light.distanceM = 1.5;
    light.intensity = 400000;
    light.coneDeg = 30;
    light.color = 0xFFFFFFFF;
    return keysOf(light.toJson());
  }();
  return fields;
}

const std::vector<std::string>& showcaseGradeFields() {
  static const std::vector<std::string> fields = [] {
    ShowcaseGrade grade;
    grade.toneMapper = ShowcaseToneMapper::filmic;
    grade.exposureEv = 1.0;
    grade.contrast = 1.1;
    grade.saturation = 1.1;
    // One value serves five fields, because only the keys are returned.
    grade.temperature = grade.tint = grade.shadows = grade.highlights = grade.vignette = 0.1;
    return keysOf(grade.toJson());
  }();
  return fields;
}

const std::vector<std::string>& showcasePropFields() {
  static const std::vector<std::string> fields = [] {
    ShowcaseProps props;
    props.families = {ShowcasePropFamily::shapes};
    props.assetIds = {"prop_cloud_a"};
    props.count = 6;
    props.seed = 1;
    props.floating = true;
    props.colour = ShowcasePropColour::single;
    props.tint = 0xFFD9DADF;
    props.presetId = "pastel_shapes";
    props.podium = "prop_podium";
    props.podiumFinish = "stone";
    props.podiumTint = 0xFF808080;
    return keysOf(props.toJson());
  }();
  return fields;
}

McpJson showcasePropsVocabulary(const ShowcaseAssetCatalog& catalog) {
  McpJson v = McpJson::object();
  v["fields"] = listOf(showcasePropFields());
  v["families"] = namesOf(ShowcasePropFamily::nature, showcasePropFamilyName);
  v["colours"] = namesOf(ShowcasePropColour::single, [](ShowcasePropColour c) { return showcaseEnumName(c); });
  // A literal that has to agree with the 0..12 range the props report names when it holds a count.
  v["maxCount"] = 12;
  McpJson presets = McpJson::array();
  for (const ShowcasePropPreset& preset : showcasePropPresets()) {
    McpJson props = preset.props.toJson();
    // A preset is shown without its seed; erasing an absent key does nothing.
    props.erase("seed");
    McpJson p = McpJson::object();
    p["id"] = preset.id;
    p["label"] = preset.label;
    p["props"] = std::move(props);
    presets.push_back(std::move(p));
  }
  v["presets"] = std::move(presets);
  const std::vector<ShowcaseCatalogEntry> props = sortedProps(catalog);
  McpJson pieces = McpJson::array();
  McpJson podiums = McpJson::array();
  for (const ShowcaseCatalogEntry& e : props) {
    McpJson piece = McpJson::object();
    piece["id"] = e.id;
    piece["label"] = e.label;
    // A missing family or resting place becomes null, so both keys are present for any piece.
    piece["family"] = e.family ? McpJson(showcasePropFamilyName(*e.family)) : McpJson();
    piece["restsOn"] = e.restsOn ? McpJson(showcasePropRestName(*e.restsOn)) : McpJson();
    piece["finishes"] = finishIds(e);
    pieces.push_back(std::move(piece));
    // An empty optional compares unequal to a value, so a piece without a family is not taken for
    // a podium. A podium is listed twice: in full among the pieces and here as a bare id.
    if (e.family == ShowcasePropFamily::podiums) podiums.push_back(e.id);
  }
  v["pieces"] = std::move(pieces);
  v["podiums"] = std::move(podiums);
  return v;
}

McpJson showcaseVocabulary(const ShowcaseAssetCatalog& catalog, const ShowcaseTemplateCatalog& templates) {
  McpJson v = McpJson::object();
  McpJson devices = McpJson::array();
  for (const ShowcaseCatalogEntry& e : catalog.devicesForEdition()) {
    McpJson d = McpJson::object();
    d["id"] = e.id;
    d["label"] = e.label;
    d["finishes"] = finishIds(e);
    devices.push_back(std::move(d));
  }
  v["devices"] = std::move(devices);
  McpJson environments = McpJson::array();
  for (const ShowcaseCatalogEntry& e : catalog.ofKind(ShowcaseAssetKind::environment)) {
    McpJson d = McpJson::object();
    d["id"] = e.id;
    d["label"] = e.label;
    environments.push_back(std::move(d));
  }
  v["environments"] = std::move(environments);
  v["polyHavenEnvironments"] =
      "any Poly Haven HDRI as \"ph:<assetId>\" (e.g. \"ph:studio_small_09\"), downloaded and baked on first render";
  v["aspects"] = namesOf(ShowcaseAspect::landscape16x9, showcaseAspectLabel);
  // showcaseEnumName serves several enumerations, so its bare name could not be deduced as a
  // template argument; the lambda's parameter type picks the right one.
  v["cameraModes"] = namesOf(ShowcaseCameraMode::free, [](ShowcaseCameraMode m) { return showcaseEnumName(m); });
  v["backdropModes"] =
      namesOf(ShowcaseBackdropMode::environment, [](ShowcaseBackdropMode m) { return showcaseEnumName(m); });
  v["blurModes"] = namesOf(ShowcaseBlurMode::region, [](ShowcaseBlurMode m) { return showcaseEnumName(m); });
  v["screenModes"] = namesOf(ShowcaseScreenKind::video, showcaseScreenKindName);
  v["clipEnds"] = namesOf(ShowcaseClipEnd::hold, showcaseClipEndName);
  v["sides"] = namesOf(ShowcaseSide::right, showcaseSideName);
  v["decoyStyles"] = namesOf(ShowcaseDecoyStyle::none, [](ShowcaseDecoyStyle s) { return showcaseEnumName(s); });
  v["maxDecoyIcons"] = 8;
  v["anchors"] = namesOf(ShowcaseAnchor::deviceScreen, showcaseAnchorId);
  McpJson easings = McpJson::array();
  for (const McpJson& name : namesOf(ShowcaseEasingKind::bezier, showcaseEasingKindName)) {
    // The bare bezier name is left out because that easing needs four numbers; the object form
    // added after the loop shows how to write it.
    if (name != showcaseEasingKindName(ShowcaseEasingKind::bezier)) easings.push_back(name);
  }
  easings.push_back("{\"bezier\": [x1, y1, x2, y2]}");
  v["easings"] = std::move(easings);
  v["iconSlots"] = namesOf(ShowcaseIconSlot::dock, showcaseIconSlotName);
  McpJson looks = McpJson::array();
  for (const ShowcaseLook& look : showcaseLooks()) looks.push_back(look.id);
  v["looks"] = std::move(looks);
  v["toneMappers"] = namesOf(ShowcaseToneMapper::pbrNeutral, [](ShowcaseToneMapper t) { return showcaseEnumName(t); });
  v["spotLightFields"] = listOf(showcaseSpotLightFields());
  v["gradeFields"] = listOf(showcaseGradeFields());
  // Temperature, tint, vignette and envFill have whole-number bounds.
  v["gradeRanges"] = toolkit::parseJsonText<McpJson>(
      R"({"exposure": [-1.5, 1.5], "contrast": [0.6, 1.4], "saturation": [0.3, 1.5], "temperature": [-1, 1],)"
      R"( "tint": [-1, 1], "shadows": [-0.5, 0.5], "highlights": [-0.5, 0.5], "vignette": [0, 1], "envFill": [0, 1]})");
  v["fps"] = McpJson::array({30, 60});
  v["durationMs"] = toolkit::parseJsonText<McpJson>(R"({"min": 1000, "max": 30000})");
  v["props"] = showcasePropsVocabulary(catalog);
  McpJson ids = McpJson::array();
  for (const ShowcaseTemplate& t : templates.templates) ids.push_back(t.id);
  v["templates"] = std::move(ids);
  // An empty object asks each key kind for the fields it writes without any input.
  const auto empty = nlohmann::ordered_json::object();
  McpJson tracks = McpJson::object();
  tracks["orbit"] = trackFieldsOf<ShowcaseOrbitKey>(empty);
  tracks["free"] = trackFieldsOf<ShowcaseFreeKey>(empty);
  // The focus point is optional, so the source has to carry one for the writer to emit the field.
  tracks["lens"] =
      trackFieldsOf<ShowcaseLensKey>(toolkit::parseJsonText<nlohmann::ordered_json>(R"({"focusPoint": [0, 0, 0]})"));
  tracks["device"] = trackFieldsOf<ShowcasePoseKey>(empty);
  tracks["icon"] = trackFieldsOf<ShowcaseIconKey>(empty);
  // Written by hand, unlike the other tracks, so a new backdrop field has to be added here.
  tracks["backdrop"] = McpJson::array({"color"});
  tracks["fold"] = trackFieldsOf<ShowcaseFoldKey>(empty);
  tracks["blur"] = trackFieldsOf<ShowcaseBlurKey>(empty);
  v["trackFields"] = std::move(tracks);
  v["units"] =
      "times in ms; distances and positions in metres; angles in degrees; focal in mm (24 mm sensor height); colours "
      "\"#RRGGBB\"; pan as a fraction of the half-frame; lens focusPoint [x, y, z] metres in the device's own space (it "
      "rides the device; leave it out to focus on the subject, focusOffset nudges either along the view)";
  return v;
}

}  // namespace kestrune::mcp
