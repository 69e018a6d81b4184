// The Scene tab's Environment and Key light cards.
#include "app/core/localization.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/property/property_color.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

namespace {

// Builds the widget rows of the two cards and ties each row to the timeline in both directions. An
// edit runs a closure that takes the current settings or timeline and returns a changed copy. A
// refresher registered beside the row copies the values of a later frame back into the same
// widget. Two optional settings steer what is shown: without a stored light the scene's own key
// light stands in, and without a stored ambient share a default percentage does. Edits of the key
// light or the ambient share also pass through lit, which ends the mark of an applied look.
constexpr const char* kPolyHavenPrefix = "ph:";

// Searching backwards from position 0 can only match at the very start, so this is a prefix test:
// "ph:dusk" passes and "studio_ph:" does not.
bool isPolyHaven(const std::string& id) { return id.rfind(kPolyHavenPrefix, 0) == 0; }

// The catalog's environments, the prepared library ones, and a library one that is set but
// not prepared.
std::vector<KestruneDropdownOption<std::string>> sceneOptions(const ShowcaseInspectorFrame& f) {
  std::vector<KestruneDropdownOption<std::string>> out;
  for (const ShowcaseCatalogEntry& e : f.catalog->entries())
    if (e.kind == ShowcaseAssetKind::environment) out.push_back({e.id, showcaseEntryLabel(e)});
  bool found = false;
  const std::string& set = f.timeline.settings.environmentId;
  for (const ShowcasePolyHavenEnvRecord& r : f.polyHavenEnvs) {
    out.push_back({r.envId(), r.name});
    found = found || r.envId() == set;
  }
  // A selected library environment without a record still gets an option, so the dropdown can show
  // the current value. Its label is the id after the prefix, "ph:dusk" giving "dusk"; the 3 has to
  // stay equal to the prefix length.
  if (isPolyHaven(set) && !found) out.push_back({set, set.substr(3)});
  // The dropdown is handed at least one option, even with no catalog environment and no record.
  if (out.empty()) out.push_back({"", ""});
  return out;
}

// The percentage for the Ambient row. A stored share wins, 0.25 showing as 25. Without one the
// figure depends on the key light, 40 beside a custom light and 100 without, so it can move when
// Source is switched although no share was stored.
double ambientShown(const ShowcaseSettings& s) {
  if (s.envFill) return *s.envFill * 100;
  return s.light ? 40 : 100;
}

// The light that Custom starts from: the environment's own key light, else the fallback.
ShowcaseLightSetting sceneLight(const ShowcaseInspectorFrame& f) {
  // Both the environment and its key light may be absent, so both are tested before the light is
  // read.
  if (f.environment && f.environment->keyLight) return showcaseLightSettingFrom(*f.environment->keyLight);
  return showcaseLightSettingFrom(ShowcaseKeyLight::fallback());
}

}  // namespace

ShowcaseCardRows showcaseEnvironmentCardRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string label = localized("Environment");

  auto* scene = new KestruneDropdown<std::string>(frame.timeline.settings.environmentId, sceneOptions(frame),
                                                  [self, label](const std::string& id) {
                                                    // The closure keeps its own copy of the id and
                                                    // changes the settings it is handed, not those of
                                                    // the frame the row was built from, so a later
                                                    // change to another setting is not written back.
                                                    showcaseWriteSettings(
                                                        *self,
                                                        [id](const ShowcaseSettings& s) {
                                                          return s.copyWith({.environmentId = id});
                                                        },
                                                        label);
                                                  });
  scene->setObjectName("showcase-environment-scene");
  rows.add<PropertyRow>(new PropertyRow(localized("Scene"), scene), [scene](PropertyRow&, const ShowcaseInspectorFrame& f) {
    // Options go in before the value, because the new id may belong to an environment that only
    // the new list contains.
    scene->setOptions(sceneOptions(f));
    scene->setValue(f.timeline.settings.environmentId);
  });

  // The tile that shows the environment and opens the library.
  ShowcaseCardRows tile = showcaseEnvironmentRows(inspector, frame);
  // Rows and refreshers are taken over together; a row without its refresher would keep showing
  // what it was built with.
  rows.rows.insert(rows.rows.end(), tile.rows.begin(), tile.rows.end());
  rows.refreshers.insert(rows.refreshers.end(), tile.refreshers.begin(), tile.refreshers.end());

  // Shown in percent and stored as a factor: 150 is written as 1.5. The two numbers after the
  // label are the maximum and then the minimum, here 400 and 0.
  PropertyScrub* intensity = inspector.scrubRow(
      localized("Intensity"), frame.timeline.settings.environmentIntensity * 100,
      [](const ShowcaseTimeline& t, double v) {
        return t.withSettings(t.settings.copyWith({.environmentIntensity = v / 100}));
      },
      label, 400, 0, {.decimals = 0, .step = 1, .unit = "%"});
  intensity->setObjectName("showcase-environment-intensity");
  rows.add<PropertyScrub>(intensity, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
    showcaseRefreshScrub(r, f.timeline.settings.environmentIntensity * 100);
  });

  PropertyScrub* rotation = inspector.scrubRow(
      localized("Rotation"), frame.timeline.settings.environmentRotationDeg,
      [](const ShowcaseTimeline& t, double v) {
        return t.withSettings(t.settings.copyWith({.environmentRotationDeg = v}));
      },
      label, 180, -180, {.decimals = 0, .step = 1, .unit = "°"});
  rotation->setObjectName("showcase-environment-rotation");
  rows.add<PropertyScrub>(rotation, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
    showcaseRefreshScrub(r, f.timeline.settings.environmentRotationDeg);
  });

  // Unlike intensity and rotation, this write goes through lit: the ambient share is one of the
  // values a look sets, so changing it by hand ends the look's mark.
  PropertyScrub* ambient = inspector.scrubRow(
      localized("Ambient"), ambientShown(frame.timeline.settings),
      [](const ShowcaseTimeline& t, double v) {
        return t.withSettings(ShowcaseInspector::lit(t.settings.copyWith({.envFill = v / 100})));
      },
      label, 100, 0, {.decimals = 0, .step = 1, .tooltip = localized("The environment's share of the light"), .unit = "%"});
  ambient->setObjectName("showcase-environment-ambient");
  rows.add<PropertyScrub>(ambient, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
    showcaseRefreshScrub(r, ambientShown(f.timeline.settings));
  });
  return rows;
}

namespace {

ShowcaseCardRows customLightRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string label = localized("Light");
  // The light as it stood when the rows were built. The closures below copy it and use it only
  // when the settings they read hold no light.
  const ShowcaseLightSetting built = frame.timeline.settings.light.value_or(sceneLight(frame));
  // Each step replaces one field of the settings' light (or of the light shown here).
  auto lightWrite = [built](std::function<void(ShowcaseLightSetting&, double)> set) {
    // The setter is moved into the returned closure and the light is copied, so the writer does
    // not depend on locals of this function.
    return [built, set = std::move(set)](const ShowcaseTimeline& t, double v) {
      // Starts from the light in the timeline at the time of the edit, so a change made through
      // another of these rows survives.
      ShowcaseLightSetting light = t.settings.light.value_or(built);
      set(light, v);
      return t.withSettings(ShowcaseInspector::lit(t.settings.copyWith({.light = light})));
    };
  };
  // Minimum, maximum and step are in shown units. Scale turns a stored value into a shown one, and
  // the member pointer picks the field that is read and written.
  struct Row {
    const char* key;
    std::string label;
    double min, max, step;
    int decimals;
    std::optional<std::string> unit;
    double scale;
    double ShowcaseLightSetting::*field;
  };
  // Strength is the one scaled row: a stored 50000 shows as 50 k lx, and a typed 60 is stored as
  // 60 / 0.001 = 60000.
  const Row table[] = {
      {"angle", localized("Angle"), -180, 180, 1, 0, "°", 1, &ShowcaseLightSetting::yaw},
      {"elevation", localized("Elevation"), 5, 90, 1, 0, "°", 1, &ShowcaseLightSetting::elevation},
      {"strength", localized("Strength"), 0, 200, 0.5, 1, "k lx", 0.001, &ShowcaseLightSetting::intensity},
      {"softness", localized("Softness"), 0.25, 20, 0.25, 2, std::nullopt, 1, &ShowcaseLightSetting::softness},
  };
  for (const Row& r : table) {
    // Copied out of the table entry because the closures outlive the table, which is local to this
    // function.
    auto field = r.field;
    const double scale = r.scale;
    auto shown = [field, scale, built](const ShowcaseInspectorFrame& f) {
      return f.timeline.settings.light.value_or(built).*field * scale;
    };
    PropertyScrub* row = inspector.scrubRow(
        r.label, shown(frame), lightWrite([field, scale](ShowcaseLightSetting& l, double v) { l.*field = v / scale; }),
        label, r.max, r.min, {.decimals = r.decimals, .step = r.step, .unit = r.unit});
    row->setObjectName(QString("showcase-key-light-") + r.key);
    rows.add<PropertyScrub>(row, [shown](PropertyScrub& w, const ShowcaseInspectorFrame& f) { showcaseRefreshScrub(w, shown(f)); });
  }

  PropertyColor::Options color;
  color.label = localized("Color");
  color.fill = std::make_shared<SolidFill>(Color::fromArgb(built.color));
  color.onChanged = [self, built, label](FillStylePtr fill) {
    // A fill that is not solid gives a null cast and leaves the timeline as it is.
    auto solid = std::dynamic_pointer_cast<const SolidFill>(fill);
    if (!solid) return;
    self->beginEdit();
    const std::optional<ShowcaseTimeline> t = self->_timeline();
    if (!t) return;
    ShowcaseLightSetting light = t->settings.light.value_or(built);
    light.color = solid->color.toArgb();
    self->changeTimeline(t->withSettings(ShowcaseInspector::lit(t->settings.copyWith({.light = light}))), label);
  };
  // Closes the edit that onChanged opened, under the same label.
  color.onChangeEnd = [self, label](FillStylePtr) { self->endEdit(label); };
  auto* colorRow = new PropertyColor(color);
  colorRow->setObjectName("showcase-key-light-color");
  rows.add<PropertyColor>(colorRow, [built](PropertyColor& r, const ShowcaseInspectorFrame& f) {
    const std::uint32_t argb = f.timeline.settings.light.value_or(built).color;
    r.setFill(std::make_shared<SolidFill>(Color::fromArgb(argb)));
  });
  return rows;
}

}  // namespace

ShowcaseCardRows showcaseKeyLightRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  PropertySegmentedOptions<bool> source;
  source.label = localized("Source");
  source.options = {false, true};
  // The choice is not stored as a flag of its own: Custom means that the settings hold a light,
  // Scene that they hold none.
  source.value = frame.timeline.settings.light.has_value();
  source.labelOf = [](const bool& custom) { return custom ? localized("Custom") : localized("Scene"); };
  source.onChanged = [self](const bool& custom) {
    // The frame is read at the click, so Custom starts from the environment selected then, not
    // from the one present when the row was built.
    const auto& f = self->frame();
    const ShowcaseLightSetting start = f ? sceneLight(*f) : showcaseLightSettingFrom(ShowcaseKeyLight::fallback());
    showcaseWriteSettings(
        *self,
        [custom, start](const ShowcaseSettings& s) {
          // An omitted field keeps its value in copyWith, so removing the light takes a separate
          // flag.
          if (!custom) return ShowcaseInspector::lit(s.copyWith({.clearLight = true}));
          // Choosing Custom while a light is already stored keeps that light; the starting light
          // only fills a gap.
          return ShowcaseInspector::lit(s.copyWith({.light = s.light.value_or(start)}));
        },
        localized("Light"));
  };
  auto* sourceRow = new PropertySegmented<bool>(source);
  sourceRow->setObjectName("showcase-key-light-source");
  rows.add<PropertySegmented<bool>>(sourceRow, [](PropertySegmented<bool>& r, const ShowcaseInspectorFrame& f) {
    if (r.control()->options().selected != f.timeline.settings.light.has_value())
      r.setValue(f.timeline.settings.light.has_value());
  });
  // The returned word names the set of rows to show. It changes when a light is added or removed,
  // not when one of the light's values changes.
  showcaseAddSwitchedRows(
      rows, [](const ShowcaseInspectorFrame& f) { return f.timeline.settings.light ? "custom" : "scene"; },
      [self](const ShowcaseInspectorFrame& f) {
        // With the scene's light there is nothing to adjust, so the set is empty.
        return f.timeline.settings.light ? customLightRows(*self, f) : ShowcaseCardRows{};
      });
  return rows;
}

}  // namespace kestrune
