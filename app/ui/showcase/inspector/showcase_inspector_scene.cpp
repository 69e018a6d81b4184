// The light, grade and environment rows of the inspector, and the Look and Templates cards'
// bodies.
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/state/polyhaven/poly_haven_providers.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/ui/panels/hdri/hdri_browser_panel.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_cards.h"
#include "app/ui/showcase/showcase_environment_tile.h"
#include "app/ui/showcase/showcase_look_row.h"
#include "app/ui/showcase/showcase_templates_grid.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/property/property_color.h"
#include "app/ui/widgets/property/property_rows.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

// Builds inspector rows from a frame of the showcase and turns edits in them into new timeline
// steps. A row that shows a setting is made with a refresh function, which copies later frames'
// values into the widget. An edit goes the other way: it reads the live timeline, works out
// changed settings through small helpers that copy rather than modify, and hands the result to
// changeTimeline under the card's label. Grade and spot light edits also drop the applied look.
// Picking an environment is the one asynchronous path, since the asset has to be prepared before
// the settings may name it.
const Log kLog("showcase");

// One slider of the Color card, described as data so that a single loop can build them all. The
// pointer to member picks the grade value that the slider reads and writes.
struct GradeScrub {
  const char* key;
  const char* label;
  double ShowcaseGrade::*field;
  // The shown number is the stored value times factor, and an edit divides by it again. min, max
  // and step are in shown units, so a stored contrast of 1.2 appears as 120, and the upper limit
  // of 140 stores 1.4.
  double factor, min, max, step;
  int decimals;
  const char* unit;
};

// Row order here is the order on the card. The keys end up in the widgets' object names, after
// "showcase-grade-".
const GradeScrub kGradeScrubs[] = {
    {"exposure", "Exposure", &ShowcaseGrade::exposureEv, 1, -1.5, 1.5, 0.1, 1, "EV"},
    {"contrast", "Contrast", &ShowcaseGrade::contrast, 100, 60, 140, 1, 0, "%"},
    {"saturation", "Saturation", &ShowcaseGrade::saturation, 100, 30, 150, 1, 0, "%"},
    {"temperature", "Temperature", &ShowcaseGrade::temperature, 100, -100, 100, 1, 0, ""},
    {"tint", "Tint", &ShowcaseGrade::tint, 100, -100, 100, 1, 0, ""},
    {"shadows", "Shadows", &ShowcaseGrade::shadows, 100, -50, 50, 1, 0, ""},
    {"highlights", "Highlights", &ShowcaseGrade::highlights, 100, -50, 50, 1, 0, ""},
    {"vignette", "Vignette", &ShowcaseGrade::vignette, 100, 0, 100, 1, 0, "%"},
};

// The same scheme as GradeScrub for the spot lights; the rim and the fill light share one table,
// so a changed range applies to both.
struct SpotScrub {
  const char* key;
  const char* label;
  double ShowcaseSpotLight::*field;
  double factor, min, max, step;
  int decimals;
  const char* unit;
};

// Strength is the one row whose factor shrinks the number: a stored 400000 shows as 400, a step of
// 5 changes the stored value by 5000, and the maximum of 2000 stores 2000000.
const SpotScrub kSpotScrubs[] = {
    {"angle", "Angle", &ShowcaseSpotLight::yawDeg, 1, -180, 180, 1, 0, "°"},
    {"elevation", "Elevation", &ShowcaseSpotLight::elevationDeg, 1, -80, 85, 1, 0, "°"},
    {"distance", "Distance", &ShowcaseSpotLight::distanceM, 1, 0.3, 5, 0.05, 2, "m"},
    {"strength", "Strength", &ShowcaseSpotLight::intensity, 0.001, 0, 2000, 5, 0, "k lm"},
    {"cone", "Cone", &ShowcaseSpotLight::coneDeg, 1, 5, 80, 1, 0, "°"},
};

const char* toneLabel(ShowcaseToneMapper t) {
  switch (t) {
    case ShowcaseToneMapper::linear: return "Linear";
    case ShowcaseToneMapper::filmic: return "Filmic";
    case ShowcaseToneMapper::aces: return "ACES";
    case ShowcaseToneMapper::agx: return "AgX";
    case ShowcaseToneMapper::pbrNeutral: return "Neutral";
  }
  // Reached only by a value outside the listed enumerators; a new tone mapper needs its own case
  // above and an entry in the list in _gradeRows.
  return "Linear";
}

// Settings without a grade read as a default-constructed one, so callers can change one field
// without first asking whether a grade exists.
ShowcaseGrade gradeOf(const ShowcaseSettings& s) { return s.grade.value_or(ShowcaseGrade{}); }

// Returns a reference into the settings passed in, so it must not be kept longer than they live;
// code that needs the light later copies the optional.
const std::optional<ShowcaseSpotLight>& spotOf(const ShowcaseSettings& s, bool rim) {
  return rim ? s.rimLight : s.fillLight;
}

const char* spotLabel(bool rim) { return rim ? "Rim light" : "Fill light"; }
std::string spotKey(bool rim, const char* row) { return std::string(rim ? "showcase-rim-" : "showcase-fill-") + row; }

// The pointer points into the given vector and is good only while that vector is unchanged. With
// duplicate ids the first record wins; null means that no record has the id.
const ShowcasePolyHavenEnvRecord* recordOf(const std::string& environmentId,
                                           const std::vector<ShowcasePolyHavenEnvRecord>& records) {
  for (const ShowcasePolyHavenEnvRecord& r : records)
    if (r.envId() == environmentId) return &r;
  return nullptr;
}

}  // namespace

// ---- settings helpers ---------------------------------------------------------------

ShowcaseSettings ShowcaseInspector::lit(const ShowcaseSettings& settings) {
  // A look id says that the settings are those of a look. Once a light or grade is edited by hand
  // that no longer holds, so the id goes while the values the look brought stay. _putSpot and
  // withGrade both end here.
  if (!settings.lookId) return settings;
  ShowcaseSettings s = settings;
  s.lookId.reset();
  return s;
}

// An empty spot switches the light off, as presence of the optional is the on state. The other
// spot light is left alone.
ShowcaseSettings ShowcaseInspector::_putSpot(const ShowcaseSettings& settings,
                                             const std::optional<ShowcaseSpotLight>& spot, bool rim) {
  ShowcaseSettings s = settings;
  (rim ? s.rimLight : s.fillLight) = spot;
  return lit(s);
}

// The light a switch turns on. The values lie inside the ranges of kSpotScrubs and should stay
// there, so that the sliders can show them; the intensity appears as 400.
ShowcaseSpotLight ShowcaseInspector::_defaultSpot(bool rim) {
  ShowcaseSpotLight spot;
  spot.yawDeg = rim ? 180 : -70;
  spot.elevationDeg = rim ? 20 : 10;
  spot.distanceM = 1.5;
  spot.intensity = 400000;
  spot.coneDeg = 30;
  spot.color = 0xFFFFFFFF;
  return spot;
}

ShowcaseSettings ShowcaseInspector::withGrade(const ShowcaseSettings& settings, const ShowcaseGrade& grade) {
  ShowcaseSettings s = settings;
  // A neutral grade is stored as no grade at all, so dragging every slider back to neutral gives
  // the same settings as never having touched them.
  if (grade.isNeutral()) {
    s.grade.reset();
  } else {
    s.grade = grade;
  }
  return lit(s);
}

// Only the changes that are present overwrite the light, and presence is what counts: a given yaw
// of 0 is written, a missing one keeps the old yaw. The look id is out of reach here, as only the
// light is passed in.
ShowcaseLightSetting ShowcaseInspector::withLightChanges(const ShowcaseLightSetting& light, const LightChanges& c) {
  ShowcaseLightSetting out = light;
  if (c.color) out.color = *c.color;
  if (c.elevation) out.elevation = *c.elevation;
  if (c.intensity) out.intensity = *c.intensity;
  if (c.softness) out.softness = *c.softness;
  if (c.yaw) out.yaw = *c.yaw;
  return out;
}

// ---- Color card -----------------------------------------------------------------------

ShowcaseCardRows ShowcaseInspector::_gradeRows(const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  const std::string label = localized("Color");
  std::vector<KestruneDropdownOption<ShowcaseToneMapper>> options;
  for (ShowcaseToneMapper t : {ShowcaseToneMapper::linear, ShowcaseToneMapper::filmic, ShowcaseToneMapper::aces,
                               ShowcaseToneMapper::agx, ShowcaseToneMapper::pbrNeutral})
    options.push_back({t, localized(toneLabel(t))});
  auto* tone = new KestruneDropdown<ShowcaseToneMapper>(gradeOf(frame.timeline.settings).toneMapper, options,
                                                        [this, label](const ShowcaseToneMapper& t) {
                                                          // The frame the rows were built from may be old by
                                                          // now, so the grade is taken from the live timeline;
                                                          // otherwise picking a tone would undo slider edits
                                                          // made since.
                                                          const auto live = _timeline();
                                                          if (!live) return;
                                                          ShowcaseGrade g = gradeOf(live->settings);
                                                          g.toneMapper = t;
                                                          changeTimeline(live->withSettings(withGrade(live->settings, g)), label);
                                                        });
  auto* toneRow = new PropertyRow(localized("Tone"), tone);
  toneRow->setObjectName("showcase-grade-tone");
  rows.add(toneRow, std::function<void(PropertyRow&, const ShowcaseInspectorFrame&)>(
                        [tone](PropertyRow&, const ShowcaseInspectorFrame& f) {
                          tone->setValue(gradeOf(f.timeline.settings).toneMapper);
                        }));
  // The lambdas below capture g by value, so each row keeps its own copy of the table entry after
  // the loop has moved on.
  for (const GradeScrub& g : kGradeScrubs) {
    ScrubExtras extras;
    extras.decimals = g.decimals;
    extras.step = g.step;
    // Entries with an empty unit, such as temperature and tint, leave the option unset instead of
    // passing an empty string.
    if (*g.unit) extras.unit = std::string(g.unit);
    // The member pointer binds tighter than the multiplication, so the field is read first and
    // then scaled. scrubRow takes the maximum before the minimum.
    PropertyScrub* row = scrubRow(
        localized(g.label), gradeOf(frame.timeline.settings).*g.field * g.factor,
        [g](const ShowcaseTimeline& live, double shown) {
          ShowcaseGrade grade = gradeOf(live.settings);
          grade.*g.field = shown / g.factor;
          return live.withSettings(withGrade(live.settings, grade));
        },
        label, g.max, g.min, extras);
    row->setObjectName(QString("showcase-grade-") + g.key);
    rows.add(row, std::function<void(PropertyScrub&, const ShowcaseInspectorFrame&)>(
                      [g](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
                        showcaseRefreshScrub(r, gradeOf(f.timeline.settings).*g.field * g.factor);
                      }));
  }
  return rows;
}

// ---- Rim light and Fill light cards ---------------------------------------------------

KestruneSwitch* ShowcaseInspector::_spotSwitch(const ShowcaseInspectorFrame& frame, bool rim) {
  auto* toggle = new KestruneSwitch(spotOf(frame.timeline.settings, rim).has_value(), [this, rim](bool on) {
    const auto live = _timeline();
    if (!live) return;
    // Switching off discards the light's values, so switching on again starts from the defaults
    // and not from where the light was.
    const std::optional<ShowcaseSpotLight> spot = on ? std::optional(_defaultSpot(rim)) : std::nullopt;
    changeTimeline(live->withSettings(_putSpot(live->settings, spot, rim)), localized(spotLabel(rim)));
  });
  toggle->setObjectName(QString::fromStdString(spotKey(rim, "switch")));
  return toggle;
}

ShowcaseCardRows ShowcaseInspector::_spotRows(const ShowcaseInspectorFrame& frame, bool rim) {
  ShowcaseCardRows rows;
  KestruneSwitch* toggle = _spotSwitch(frame, rim);
  rows.trailing = toggle;
  // Registered before the early return below, so the switch keeps following the settings even
  // while the light is off and the card has no rows.
  rows.onRefresh([toggle, rim](const ShowcaseInspectorFrame& f) { toggle->setValue(spotOf(f.timeline.settings, rim).has_value()); });
  // A copy, because the callbacks below use it long after the frame is gone. Refreshing only
  // updates rows that exist, so the card has to be built again when the light goes on.
  const std::optional<ShowcaseSpotLight> atBuild = spotOf(frame.timeline.settings, rim);
  if (!atBuild) return rows;  // the light is off: no rows
  const std::string label = localized(spotLabel(rim));
  for (const SpotScrub& s : kSpotScrubs) {
    ScrubExtras extras;
    extras.decimals = s.decimals;
    extras.step = s.step;
    extras.unit = std::string(s.unit);
    PropertyScrub* row = scrubRow(
        localized(s.label), (*atBuild).*s.field * s.factor,
        [s, rim, atBuild](const ShowcaseTimeline& live, double shown) {
          // If the light has gone since the rows were built, the edit brings it back with the
          // values it had at build time, changed in this one field.
          ShowcaseSpotLight spot = spotOf(live.settings, rim).value_or(*atBuild);
          spot.*s.field = shown / s.factor;
          return live.withSettings(_putSpot(live.settings, spot, rim));
        },
        label, s.max, s.min, extras);
    row->setObjectName(QString::fromStdString(spotKey(rim, s.key)));
    rows.add(row, std::function<void(PropertyScrub&, const ShowcaseInspectorFrame&)>(
                      [s, rim](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
                        // With the light off there is nothing to show, so the row keeps its last
                        // number until the card is rebuilt.
                        if (const auto& spot = spotOf(f.timeline.settings, rim)) showcaseRefreshScrub(r, (*spot).*s.field * s.factor);
                      }));
  }
  PropertyColor::Options colour;
  colour.label = localized("Color");
  colour.fill = std::make_shared<SolidFill>(Color::fromArgb(atBuild->color));
  colour.onChanged = [this, rim, atBuild, label](FillStylePtr fill) {
    const auto* solid = dynamic_cast<const SolidFill*>(fill.get());
    if (!solid) return;  // only solid colours light a spot
    // The edit is opened before the write and closed in onChangeEnd under the same label, which
    // lets the colours passed through during a drag belong to one edit.
    beginEdit();
    const auto live = _timeline();
    if (!live) return;
    ShowcaseSpotLight spot = spotOf(live->settings, rim).value_or(*atBuild);
    spot.color = solid->color.toArgb();
    changeTimeline(live->withSettings(_putSpot(live->settings, spot, rim)), label);
  };
  colour.onChangeEnd = [this, label](FillStylePtr) { endEdit(label); };
  auto* colourRow = new PropertyColor(std::move(colour));
  colourRow->setObjectName(QString::fromStdString(spotKey(rim, "color")));
  rows.add(colourRow, std::function<void(PropertyColor&, const ShowcaseInspectorFrame&)>(
                          [rim](PropertyColor& r, const ShowcaseInspectorFrame& f) {
                            if (const auto& spot = spotOf(f.timeline.settings, rim))
                              r.setFill(std::make_shared<SolidFill>(Color::fromArgb(spot->color)));
                          }));
  return rows;
}

// ---- Environment card -------------------------------------------------------------------

std::string ShowcaseInspector::environmentName(const ShowcaseCatalogEntry* entry, const std::string& environmentId,
                                                const std::vector<ShowcasePolyHavenEnvRecord>& records) {
  // A downloaded environment's record has the proper name and so comes first, then the catalog's
  // label. While neither is known, a Poly Haven id is shown without its prefix form, as the bare
  // asset id.
  if (const ShowcasePolyHavenEnvRecord* record = recordOf(environmentId, records)) return record->name;
  if (entry) return showcaseEntryLabel(*entry);
  return isShowcasePolyHavenEnv(environmentId) ? showcasePolyHavenAssetIdOf(environmentId) : environmentId;
}

std::uint32_t ShowcaseInspector::environmentKeyColor(const ShowcaseCatalogEntry* entry, const std::string& environmentId,
                                                      const std::vector<ShowcasePolyHavenEnvRecord>& records) {
  if (const ShowcasePolyHavenEnvRecord* record = recordOf(environmentId, records)) {
    // The record's channels are doubles that may lie outside 0 to 1, so they are clamped before
    // packing: 1.8, 0.9, -0.1 becomes 1, 0.9, 0. The leading 1 is the alpha.
    Color c{1, std::clamp(record->keyColor[0], 0.0, 1.0), std::clamp(record->keyColor[1], 0.0, 1.0),
            std::clamp(record->keyColor[2], 0.0, 1.0)};
    return c.toArgb();
  }
  if (entry && entry->keyLight) return entry->keyLight->color;
  // The neutral swatch for an environment without a record or key light; showcaseEnvironmentRows
  // starts its tile with the same colour.
  return 0xFFE8E2D6u;
}

std::optional<std::string> ShowcaseInspector::_environmentThumbnail(const ShowcaseCatalogEntry* entry,
                                                                    const std::string& environmentId) const {
  std::optional<std::string> source;
  if (isShowcasePolyHavenEnv(environmentId)) {
    // Either way source ends up as an asset id to look for in the listing: taken from the
    // environment id itself, or from the catalog entry's source.
    source = showcasePolyHavenAssetIdOf(environmentId);
  } else if (entry) {
    source = entry->source;
  }
  // The listing is read only if its provider already exists, so showing a tile does not by itself
  // bring the listing into being.
  if (!source || !container_.exists(polyHavenHdrisProvider)) return std::nullopt;
  const auto listing = container_.read(polyHavenHdrisProvider);
  // No value yet, for instance while the listing is loading, means no thumbnail for now;
  // watchPolyHavenListing refreshes the inspector when it changes.
  if (!listing.value()) return std::nullopt;
  for (const PolyHavenAsset& asset : *listing.value())
    if (asset.id == *source && !asset.thumbnail.empty()) return asset.thumbnail;
  return std::nullopt;
}

void ShowcaseInspector::watchPolyHavenListing() {
  // Can be called as often as wanted: an active watch is kept, and without a provider nothing
  // happens. The tile's refresh relies on this and tries again with every frame.
  if (listingWatch_.active() || !container_.exists(polyHavenHdrisProvider)) return;
  listingWatch_ = container_.listen(polyHavenHdrisProvider, [this](const auto&) { refresh(); });
}

void ShowcaseInspector::_browseEnvironments() {
  // The panel's callback may come after the inspector is destroyed; the guarded pointer is then
  // null and the pick is dropped.
  QPointer<ShowcaseInspector> self(this);
  HdriBrowserPanel::show(
      this,
      [self](InstalledHdri installed) {
        if (self) toolkit::detach(self->useEnvironment(installed.asset), "showcase environment");
      },
      container_);
  // Comes after show, because the listing's provider may exist only once the browser is open.
  watchPolyHavenListing();
}

// The asset is taken by value so that the coroutine owns it across the wait; a reference could
// dangle by the time the notice reads its name.
QCoro::Task<void> ShowcaseInspector::useEnvironment(PolyHavenAsset asset) {
  QPointer<ShowcaseInspector> self(this);
  setPreparingEnvironment(true);
  const std::string id = showcasePolyHavenEnvId(asset.id);
  // The shared pointer held here keeps the store alive while its task runs, even if the inspector
  // goes away.
  std::shared_ptr<ShowcasePolyHavenEnvStore> store = container_.read(showcasePolyHavenEnvStoreProvider);
  // Starting from a failure result means that an exception, which is only logged, ends in the same
  // notice as a failed download.
  ShowcaseAssetResult result = ShowcaseAssetUnreachable{};
  try {
    auto task = store->ensure(id, asset);
    result = co_await std::move(task);
  } catch (const std::exception& e) {
    kLog.warning("[showcase] poly haven env " + asset.id + " failed: " + e.what());
  }
  // The inspector may have been destroyed during the wait, so no member may be touched before this
  // check. After it the preparing state is cleared for success and failure alike.
  if (!self) co_return;
  setPreparingEnvironment(false);
  if (std::holds_alternative<ShowcaseAssetReady>(result)) {
    // Records are reloaded before the settings name the new id, since the tile's name and key
    // colour are looked up in them.
    container_.notifier(showcasePolyHavenEnvsProvider).reload();
    // Read only now, so that edits made during the wait are kept. If the showcase is gone, the
    // environment stays prepared but is not applied.
    if (const std::optional<ShowcaseTimeline> live = _timeline()) {
      ShowcaseSettings s = live->settings;
      s.environmentId = id;
      changeTimeline(live->withSettings(s), localized("Environment"));
    }
    co_return;
  }
  NoticeOptions notice;
  notice.kind = NoticeKind::error;
  showKestruneNotice(localized("Could not prepare %@.", {asset.name}), notice);
}

ShowcaseCardRows showcaseEnvironmentRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  QPointer<ShowcaseInspector> self(&inspector);
  // Name, colour and thumbnail are placeholders here; the refresh function below fills in the real
  // ones from a frame.
  auto* tile = new ShowcaseEnvironmentTile("", 0xFFE8E2D6u, std::nullopt, frame.preparingEnvironment, [self] {
    if (self) self->_browseEnvironments();
  });
  tile->setObjectName("showcase-environment-browse");
  rows.add(tile, std::function<void(ShowcaseEnvironmentTile&, const ShowcaseInspectorFrame&)>(
                     [self](ShowcaseEnvironmentTile& t, const ShowcaseInspectorFrame& f) {
                       if (!self) return;
                       self->watchPolyHavenListing();
                       const std::string& id = f.timeline.settings.environmentId;
                       // Points into the frame, which is fine because it is used only within this
                       // call.
                       const ShowcaseCatalogEntry* entry = f.environment ? &*f.environment : nullptr;
                       t.setName(f.environment ? ShowcaseInspector::environmentName(entry, id, f.polyHavenEnvs)
                                               : (isShowcasePolyHavenEnv(id) ? showcasePolyHavenAssetIdOf(id) : id));
                       t.setKeyColor(ShowcaseInspector::environmentKeyColor(entry, id, f.polyHavenEnvs));
                       t.setThumbnailUrl(self->_environmentThumbnail(entry, id));
                       t.setPreparing(f.preparingEnvironment);
                     }));
  return rows;
}

// ---- Look and Templates cards ---------------------------------------------------------

ShowcaseCardRows showcaseLookRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  // A plain pointer, unlike the guarded one in showcaseEnvironmentRows, so the row must not
  // outlive the inspector.
  ShowcaseInspector* self = &inspector;
  auto* row = new ShowcaseLookRow(frame.timeline.settings.lookId, [self](const ShowcaseLook& look) {
    const auto live = self->_timeline();
    if (!live) return;
    self->changeTimeline(live->withSettings(showcaseApplyLook(live->settings, look)), localized("Look"));
  });
  // The id is empty after a manual light or grade edit, so the row then has no applied look to
  // mark.
  rows.add(row, std::function<void(ShowcaseLookRow&, const ShowcaseInspectorFrame&)>(
                    [](ShowcaseLookRow& r, const ShowcaseInspectorFrame& f) { r.setAppliedId(f.timeline.settings.lookId); }));
  return rows;
}

ShowcaseCardRows showcaseTemplatesRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame&) {
  ShowcaseCardRows rows;
  // Added without a refresh function: the grid gets the container and takes nothing from the
  // frame.
  rows.add(new ShowcaseTemplatesGrid(inspector.container()));
  return rows;
}

}  // namespace kestrune
