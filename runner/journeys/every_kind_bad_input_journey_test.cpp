// A person with a damaged icon, in the real program under the suite's X server: the icon of every
// layer kind with one record of each kind spoilt by another program (a value of the wrong type, a
// number out of its range, a NaN as JSON writes it) is opened from the File menu. It opens without
// a notice; a record with a value of the wrong type or out of range is kept as it was read, drawn
// as nothing and saved again unchanged; a NaN reads as the key's default (the layer is drawn with
// it) and is saved again as it was read; every other layer is drawn as in the icon with the kept
// ones hidden.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/group/group_layer.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "runner/journeys/every_kind_icon.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;
using Json = nlohmann::ordered_json;

// One spoilt record of each kind: the layer (by name), the key path in its record and the value
// put there. JSON has no NaN: a program that writes one writes null, which reads as the key's
// default and is written back as null while unchanged; every other damage keeps the record as
// read.
struct Damage {
  std::string layer;
  std::vector<std::string> path;
  Json value;
  bool kept() const { return !value.is_null(); }
};
const std::vector<Damage>& damages() {
  static const std::vector<Damage> all = {
      {"ek-frame-outline", {"strokeWidth"}, "2"},          // shape: a width that is text
      {"ek-gradient", {"scale"}, nullptr},                 // gradient fill: NaN
      {"ek-image", {"cropRect"}, Json::array({1, 2, 3})},  // image: a rectangle of three numbers
      {"ek-corner-art", {"recipe", "token"}, 7},           // generator: a token that is no text
      {"ek-collage", {"columns"}, "two"},                  // collage: a count that is text
      {"ek-lut", {"kind"}, 3},                             // adjustment: a kind that is a number
      {"ek-clip-group", {"isFrame"}, "yes"},               // group: a flag that is text
      {"ek-smart", {"contentW"}, nullptr},                 // smart object: NaN
      {"ek-icon", {"strokeStyle"}, 3},                     // vector icon: a fill that is a number
      {"ek-line", {"endCap"}, 3},                          // line: a cap that is a number
      {"ek-path", {"strokeWidth"}, nullptr},               // path: NaN
      {"ek-drawing", {"strokes", "0", "blendMode"}, 29},   // drawing: a blend mode past the last
      {"ek-text-line", {"textAlign"}, 6},                  // text: an alignment past the last
      {"ek-device", {"yaw"}, nullptr},                     // 3D device: NaN
      {"ek-magnifier", {"zoom"}, "2x"},                    // magnifier: a zoom that is text
      {"ek-spotlight", {"overlayColor"}, 0.5},             // spotlight: a colour that is no integer
  };
  return all;
}

// Rewrites the family document of a project: every layer record whose "name" is a key of the
// damages (a JSON object of name to [path, value]) gets the value at the path. argv: the
// project, the damaged copy to write, the damages.
constexpr const char* kSpoil = R"(
import io, json, sys, zipfile
damages = json.loads(sys.argv[3])
with zipfile.ZipFile(sys.argv[1]) as outer:
    entries = [(i, outer.read(i.filename)) for i in outer.infolist()]
def spoil(value):
    if isinstance(value, dict):
        if isinstance(value.get('name'), str) and value['name'] in damages and 'type' in value:
            path, bad = damages.pop(value['name'])
            target = value
            for key in path[:-1]:
                target = target[int(key)] if isinstance(target, list) else target[key]
            target[int(path[-1]) if isinstance(target, list) else path[-1]] = bad
        for v in value.values():
            spoil(v)
    elif isinstance(value, list):
        for v in value:
            spoil(v)
def family(data):
    inner = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
        for i in inner.infolist():
            data = inner.read(i.filename)
            if i.filename == 'manifest.json':
                manifest = json.loads(data)
                spoil(manifest)
                data = json.dumps(manifest).encode()
            z.writestr(i, data)
    return out.getvalue()
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as outer:
    for i, data in entries:
        outer.writestr(i, family(data) if i.filename == 'project.kestrune' else data)
if damages:
    sys.exit('not found: ' + ', '.join(damages))
)";

// Every layer record of a project's family document by its "name", as one JSON object.
constexpr const char* kRecords = R"(
import io, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as outer:
    family = zipfile.ZipFile(io.BytesIO(outer.read('project.kestrune')))
found = {}
def walk(value):
    if isinstance(value, dict):
        if isinstance(value.get('name'), str) and 'type' in value and 'transform' in value:
            found[value['name']] = value
        for v in value.values():
            walk(v)
    elif isinstance(value, list):
        for v in value:
            walk(v)
walk(json.loads(family.read('manifest.json')))
print(json.dumps(found))
)";

std::optional<Json> recordsOf(const fs::path& project) {
  const Ran read = runTool("python3", {"-c", kRecords, QString::fromStdString(project.string())});
  if (read.code != 0) return std::nullopt;
  return Json::parse(read.out.toStdString(), nullptr, false);
}

// The record without the ids of its nodes (objects with a "type" and a string "id"), which every
// load mints anew; a kept record carries its entries under the names it was read with.
Json withoutNodeIds(Json record) {
  if (record.is_object()) {
    if (record.contains("type") && record.contains("id") && record["id"].is_string()) record.erase("id");
    for (auto& v : record) v = withoutNodeIds(v);
  } else if (record.is_array()) {
    for (auto& v : record) v = withoutNodeIds(v);
  }
  return record;
}

// The layers with those named in the damages hidden.
kestrune::LayerList withoutDamaged(const kestrune::LayerList& layers, const std::set<std::string>& names) {
  std::vector<kestrune::EditorLayerPtr> kept;
  for (const kestrune::EditorLayerPtr& layer : layers) {
    if (names.count(layer->name))
      kept.push_back(layer->withVisibility(false));
    else if (const kestrune::LayerList* children = layer->groupChildren())
      kept.push_back(layer->withGroupChildren(withoutDamaged(*children, names)));
    else
      kept.push_back(layer);
  }
  return kestrune::LayerList(std::move(kept));
}

TEST(Journeys, APersonOpensAnIconWithADamagedRecordOfEveryKindAndKeepsThem) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with an icon of damaged records");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("make the icon of every kind and the same icon with the layers to be kept hidden, and spoil a record of each kind");
  std::set<std::string> names, keptNames;
  Json spoilt = Json::object();
  for (const Damage& d : damages()) {
    names.insert(d.layer);
    if (d.kept()) keptNames.insert(d.layer);
    spoilt[d.layer] = Json::array({d.path, d.value});
  }
  const kestrune::EditorDocumentState made = everyKindIconDocument();
  std::set<std::string> kinds;
  for (const auto& [id, kind] : layerKinds(made.layers))
    if (names.count(id)) kinds.insert(kind);
  std::set<std::string> every = everyKindIconKinds();
  ASSERT_TRUE(step.holds(kinds == every, "a record of every kind is damaged"));
  kestrune::EditorDocumentState rest = made;
  rest.name = "Undamaged Rest";
  rest.layers = withoutDamaged(made.layers, keptNames);
  const kestrune::ShowcaseTimeline showcase = *showcaseOf(app);
  const fs::path sound = app.workFolder() / "Every Kind Icon.vellicor";
  const fs::path damaged = app.workFolder() / "Damaged Icon.vellicor";
  const fs::path others = app.workFolder() / "Undamaged Rest.vellicor";
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(sound, made, showcase, app.workFolder() / "media-sound"), "the icon is saved"));
  ASSERT_TRUE(step.holds(saveIconProjectOnGrey(others, rest, showcase, app.workFolder() / "media-rest"),
                         "the icon without them is saved"));
  const Ran spoil = runTool("python3", {"-c", kSpoil, QString::fromStdString(sound.string()),
                                        QString::fromStdString(damaged.string()), QString::fromStdString(spoilt.dump())});
  ASSERT_TRUE(step.holds(spoil.code == 0, "Python spoils the records: " + spoil.out.toStdString()));
  const std::optional<Json> read = recordsOf(damaged);
  ASSERT_TRUE(step.holds(read.has_value(), "Python reads the spoilt records back"));

  step("open the icon with those layers hidden: its icon is what the other layers draw");
  app.dialogs().enqueuePath(others);
  ASSERT_TRUE(app.chooseMenu({"File", "Open…"}));
  ASSERT_TRUE(step.waitFor([&] { return app.state().read(kestrune::projectProvider).filePath == others.string(); }, 60s,
                           "the icon without the damaged layers is open"));
  ASSERT_TRUE(step.waitFor([&] { return app.state().read(kestrune::editorDocumentProvider).name == rest.name; }, 30s,
                           "its document is the open one"));
  const std::optional<QImage> expected = iconForThePhone(app, 512);
  ASSERT_TRUE(step.holds(expected.has_value(), "the icon renderer gives its icon"));
  expected->save(QString::fromStdString((picturesFolder() / "every_kind_rest_icon.png").string()));

  step("open the damaged icon from the File menu: it opens without a notice, the damaged records kept as read");
  app.dialogs().enqueuePath(damaged);
  ASSERT_TRUE(app.chooseMenu({"File", "Open…"}));
  ASSERT_TRUE(step.waitFor(
      [&] { return app.state().read(kestrune::projectProvider).filePath == damaged.string() && liveViewReady(app); }, 60s,
      "the damaged icon is open and the live view is ready",
      [&] { return "the notices say " + listed(noticesOnScreen(app)); }));
  EXPECT_TRUE(step.holds(noticesOnScreen(app).empty(), "no notice shows: " + listed(noticesOnScreen(app))));
  std::string wrong;
  // Ids are minted anew on every load: the layers are known by their names here.
  std::vector<std::pair<std::string, std::string>> namedKinds;
  std::function<void(const kestrune::LayerList&)> walk = [&](const kestrune::LayerList& list) {
    for (const kestrune::EditorLayerPtr& layer : list) {
      namedKinds.emplace_back(layer->name, std::string(layer->kindName()));
      if (const kestrune::LayerList* children = layer->groupChildren()) walk(*children);
    }
  };
  walk(app.state().read(kestrune::editorDocumentProvider).layers);
  for (const auto& [name, kind] : namedKinds) {
    const bool kept = kind.rfind("kept:", 0) == 0;
    if (kept != (keptNames.count(name) > 0)) wrong += " " + name + " (" + kind + ")";
  }
  EXPECT_TRUE(step.holds(wrong.empty(), "only the records of a wrong type or out of range are kept as read; not so for" +
                                            wrong));

  step("the icon shows every other layer as the icon with the kept ones hidden");
  const std::optional<QImage> shown = iconForThePhone(app, 512);
  ASSERT_TRUE(step.holds(shown.has_value(), "the icon renderer gives the damaged icon"));
  shown->save(QString::fromStdString((picturesFolder() / "every_kind_damaged_icon.png").string()));
  const double apart = meanDifference(shown->convertToFormat(QImage::Format_RGB32), expected->convertToFormat(QImage::Format_RGB32));
  std::cout << "  the damaged icon differs from the icon with the kept layers hidden by " << apart << "\n";
  EXPECT_TRUE(step.holds(apart >= 0 && apart < 3, "the other layers draw as with the kept ones hidden: " + std::to_string(apart)));

  step("save it under a new name: the kept records and the NaNs are written back as they were read");
  const fs::path again = app.workFolder() / "Damaged Icon Again.vellicor";
  app.dialogs().enqueuePath(again);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  ASSERT_TRUE(step.waitFor([&] { return fs::exists(again) && !app.state().read(kestrune::projectProvider).isDirty; }, 30s,
                           "the project is saved again"));
  EXPECT_TRUE(step.holds(noticesOnScreen(app).empty(), "no notice shows: " + listed(noticesOnScreen(app))));
  const std::optional<Json> written = recordsOf(again);
  ASSERT_TRUE(step.holds(written.has_value(), "Python reads the saved records"));
  for (const Damage& d : damages()) {
    const Json before = read->value(d.layer, Json());
    const Json after = written->value(d.layer, Json());
    if (d.kept()) {
      const std::string difference = firstRecordDifference({withoutNodeIds(before)}, {withoutNodeIds(after)});
      EXPECT_TRUE(step.holds(!before.is_null() && difference.empty(),
                             d.layer + " is written back as read; it differs at " + difference));
    } else {
      Json value = after;
      // Null as read (or left out, which reads back the same), not the default it read as.
      for (const std::string& key : d.path) value = value.is_array() ? value.at(std::stoul(key)) : value.value(key, Json());
      EXPECT_TRUE(step.holds(after.is_object() && value.is_null(), d.layer + " is written back with its NaN: " + value.dump()));
    }
  }
}

}  // namespace
