// The Device tab: the model with its fold, keyboard light, fold view and finish, and the
// keyed device pose.
#include "app/core/localization.h"
#include "app/services/showcase/showcase_templates.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

namespace {

// The one model id that makes chooseModel rescale the orbit. It is compared with
// settings.deviceId, so it has to match the laptop's id in the catalog exactly.
constexpr const char* kMacbook = "macbook_pro";

// Runs when the dropdown is built and again on each refresh, so the choices follow the catalog of
// the current frame.
std::vector<KestruneDropdownOption<std::string>> modelOptions(const ShowcaseAssetCatalog& catalog) {
  std::vector<KestruneDropdownOption<std::string>> out;
  for (const ShowcaseCatalogEntry& e : catalog.devicesForEdition()) out.push_back({e.id, showcaseEntryLabel(e)});
  if (out.empty()) out.push_back({"", ""});  // a dropdown always has an option
  return out;
}

// The model chosen: the finish goes; orbit distances follow the device's size when the
// laptop comes or goes.
void chooseModel(ShowcaseInspector& inspector, const std::string& id) {
  // Read at the moment of the choice rather than captured when the row was built, so the edit
  // starts from the current timeline. With no timeline the choice is dropped.
  const std::optional<ShowcaseTimeline> showcase = inspector._timeline();
  if (!showcase) return;
  const std::string old = showcase->settings.deviceId;
  // Finish ids are looked up in the entry of one device, so the old choice can't carry over. With
  // none set, the Finish row shows the new device's first finish.
  ShowcaseTimeline next = showcase->withSettings(showcase->settings.copyWith({.deviceId = id, .clearFinish = true}));
  const auto& frame = inspector.frame();
  // A switch between two other models keeps its distances, as does choosing the same model again.
  // Without a frame or catalog the model still changes, but the orbit stays as it was.
  if (id != old && (id == kMacbook || old == kMacbook) && frame && frame->catalog) {
    // New scale over old: going from a scale of 1 to 2.5 gives 2.5, so an orbit key at 0.4 m moves
    // to 1.0 m. Switching back gives 0.4 and restores the distance.
    const double ratio = showcaseTemplateDeviceScale(*frame->catalog, id) /
                         showcaseTemplateDeviceScale(*frame->catalog, old);
    ShowcaseTrack<ShowcaseOrbitKey> orbit = next.orbit;
    for (auto& k : orbit) k.value = k.value.copyWith({.distanceM = k.value.distanceM * ratio});
    next = next.copyWith({.orbit = orbit});
  }
  // Model, finish and orbit go in as one change under one label, so no timeline with the new model
  // and the old distances is handed over.
  inspector.changeTimeline(next, localized("Device"));
}

}  // namespace

ShowcaseCardRows showcaseDeviceRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  // The callbacks run after this function has returned and hold this plain pointer, so the
  // inspector must outlive the rows.
  ShowcaseInspector* self = &inspector;

  auto* model = new KestruneDropdown<std::string>(frame.timeline.settings.deviceId, modelOptions(*frame.catalog),
                                                  [self](const std::string& id) { chooseModel(*self, id); });
  model->setObjectName("showcase-device-model");
  // Options are set before the value, so the id is applied to the list from the same frame.
  rows.add<PropertyRow>(new PropertyRow(localized("Model"), model), [model](PropertyRow&, const ShowcaseInspectorFrame& f) {
    model->setOptions(modelOptions(*f.catalog));
    model->setValue(f.timeline.settings.deviceId);
  });

  const std::optional<ShowcaseCatalogEntry>& device = frame.device;
  if (device && (device->hinge || device->lidRig)) inspector.addFoldRow(rows, frame);

  if (device && device->lidRig) {
    const std::string label = localized("Keyboard Backlight");
    PropertySliderRowOptions o;
    o.label = label;
    // Stored as a fraction and shown as a percentage: 0.35 appears as 35, and onChanged divides by
    // 100 on the way back.
    o.value = frame.timeline.settings.keyboardBacklight * 100;
    o.min = 0;
    o.max = 100;
    o.suffix = "%";
    o.decimals = 0;
    // beginEdit and endEdit bracket the writes made while the slider moves; all three callbacks
    // belong together.
    o.onChangeStart = [self](double) { self->beginEdit(); };
    o.onChanged = [self, label](double v) {
      showcaseWriteSettings(*self, [v](const ShowcaseSettings& s) { return s.copyWith({.keyboardBacklight = v / 100}); },
                            label);
    };
    o.onChangeEnd = [self, label](double) { self->endEdit(label); };
    auto* row = new PropertySliderRow(o);
    row->setObjectName("showcase-keyboard-backlight");
    rows.add<PropertySliderRow>(row, [o](PropertySliderRow& r, const ShowcaseInspectorFrame& f) {
      // Starts from a copy of the build-time options, so label, range and callbacks stay and only
      // the value differs. The row is left alone when the value already matches.
      PropertySliderRowOptions next = o;
      next.value = f.timeline.settings.keyboardBacklight * 100;
      if (r.slider()->options().value != next.value) r.setOptions(std::move(next));
    });
  }

  if (device && device->hinge) {
    PropertySegmentedOptions<bool> o;
    o.label = localized("Fold view");
    // The stored flag is the option itself: false reads "On screen", true reads "Through".
    o.options = {false, true};
    o.value = frame.timeline.settings.foldThroughGlass;
    o.labelOf = [](const bool& through) { return through ? localized("Through") : localized("On screen"); };
    o.tooltipOf = [](const bool& through) -> std::optional<std::string> {
      return through ? localized("A window behind the glass, seen from the camera")
                     : localized("The screens fold with the glass, as on the phone");
    };
    o.onChanged = [self](const bool& through) {
      showcaseWriteSettings(*self, [through](const ShowcaseSettings& s) { return s.copyWith({.foldThroughGlass = through}); },
                            localized("Fold view"));
    };
    auto* row = new PropertySegmented<bool>(o);
    row->setObjectName("showcase-fold-through-glass");
    rows.add<PropertySegmented<bool>>(row, [](PropertySegmented<bool>& r, const ShowcaseInspectorFrame& f) {
      if (r.control()->options().selected != f.timeline.settings.foldThroughGlass)
        r.setValue(f.timeline.settings.foldThroughGlass);
    });
  }

  if (device && !device->finishes.empty()) {
    // A copy, because the closures below outlive the frame that device refers to.
    const ShowcaseCatalogEntry entry = *device;
    auto shownFinish = [entry](const ShowcaseInspectorFrame& f) {
      // With no finish chosen, the first one is shown as selected without being written to the
      // settings. front() relies on the non-empty check above.
      return f.timeline.settings.finishId.value_or(entry.finishes.front().id);
    };
    PropertySegmentedOptions<std::string> o;
    o.label = localized("Finish");
    for (const ShowcaseFinish& finish : entry.finishes) o.options.push_back(finish.id);
    o.value = shownFinish(frame);
    o.labelOf = [entry](const std::string& id) { return showcaseFinishLabel(id, entry); };
    o.onChanged = [self](const std::string& id) {
      showcaseWriteSettings(*self, [id](const ShowcaseSettings& s) { return s.copyWith({.finishId = id}); },
                            localized("Finish"));
    };
    auto* row = new PropertySegmented<std::string>(o);
    row->setObjectName("showcase-device-finish");
    rows.add<PropertySegmented<std::string>>(row, [shownFinish](PropertySegmented<std::string>& r,
                                                                const ShowcaseInspectorFrame& f) {
      const std::string shown = shownFinish(f);
      if (r.control()->options().selected != shown) r.setValue(shown);
    });
  }
  return rows;
}

ShowcaseCardRows showcasePoseRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  // Describes one pose slider. min, max and step are in displayed units; scale turns the stored
  // value into the displayed one. For x, a stored 0.125 shows as 12.5 cm, and the limits of ±100
  // mean ±1 stored.
  struct Axis {
    const char* key;
    std::string label;
    double scale, min, max, step;
    int decimals;
    const char* unit;
    double ShowcasePoseKey::*field;
  };
  const Axis axes[] = {
      {"yaw", localized("Yaw"), 1, -180, 180, 1, 0, "°", &ShowcasePoseKey::yawDeg},
      {"pitch", localized("Pitch"), 1, -90, 90, 1, 0, "°", &ShowcasePoseKey::pitchDeg},
      {"roll", localized("Roll"), 1, -180, 180, 1, 0, "°", &ShowcasePoseKey::rollDeg},
      {"x", "X", 100, -100, 100, 0.5, 1, "cm", &ShowcasePoseKey::x},
      {"y", "Y", 100, -100, 100, 0.5, 1, "cm", &ShowcasePoseKey::y},
      {"z", "Z", 100, -100, 100, 0.5, 1, "cm", &ShowcasePoseKey::z},
  };
  for (const Axis& a : axes) {
    // Field and scale are copied out because axes is local and gone by the time the callbacks run.
    auto field = a.field;
    const double scale = a.scale;
    PropertyScrub* row = inspector.scrubRow(
        a.label, frame.pose.*field * scale,
        [self, field, scale](const ShowcaseTimeline& t, double v) {
          // Samples the whole pose at the current time, replaces one field and writes the full
          // key, so the other five values stay as they were at that moment. Entering 12.5 for x
          // stores 0.125.
          ShowcasePoseKey key = ShowcasePoseKey::sample(t.device, double(self->_at()));
          key.*field = v / scale;
          return self->writeTrack(t, ShowcaseTrackId::device, key);
        },
        localized("Device pose"), a.max, a.min, {.decimals = a.decimals, .step = a.step, .unit = a.unit});
    row->setObjectName(QString("showcase-pose-") + a.key);
    // Shows the pose of the new frame, so the sliders follow as the pose changes over time.
    rows.add<PropertyScrub>(row, [field, scale](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
      showcaseRefreshScrub(r, f.pose.*field * scale);
    });
  }
  return rows;
}

}  // namespace kestrune
