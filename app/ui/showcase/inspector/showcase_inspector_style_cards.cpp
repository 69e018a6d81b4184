// The Style tab's Backdrop and Icon cards.
#include <tuple>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_backdrop_edits.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/showcase/media/showcase_media_well.h"
#include "app/ui/showcase/showcase_backdrop_panel.h"
#include "app/ui/showcase/showcase_library_grid.h"
#include "app/ui/showcase/showcase_screen_source_card.h"
#include "app/ui/widgets/property/property_color.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

namespace {

// What the Color row shows: the gradient when one is set, else the backdrop colour at the
// playhead.
FillStylePtr backdropFill(const ShowcaseInspectorFrame& f) {
  if (f.timeline.settings.backdropGradient) return f.timeline.settings.backdropGradient;
  // A new fill object is made on each call, so two results for the same colour differ as pointers.
  // The library's check below compares the colour value for that reason.
  return std::make_shared<SolidFill>(Color::fromArgb(f.backdrop.color));
}

// Builds the rows for the studio backdrop: colour, library and photo. The frame passed in only
// supplies the first values. The callbacks keep the inspector pointer and read the showcase when
// they run, and the function given to rows.add brings each widget up to date from a later frame.
ShowcaseCardRows studioRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string label = localized("Backdrop");
  PropertyColor::Options color;
  color.label = localized("Color");
  color.fill = backdropFill(frame);
  color.onChanged = [self, label](FillStylePtr fill) {
    if (!fill) return;
    // Comes before _gestureStart() is read below, and runs on each change of a drag, not only on
    // the first.
    self->beginEdit();
    const std::optional<ShowcaseTimeline> showcase = self->_timeline();
    if (!showcase) return;
    // Whether the colour stays the track's one plain value is decided by the showcase the
    // gesture began with, so a drag on an empty track never adds keys.
    const ShowcaseTimeline& reference = self->_gestureStart() ? *self->_gestureStart() : *showcase;
    const bool unkeyed = reference.backdrop.empty();
    self->changeTimeline(showcaseWithBackdropFill(*showcase, *fill, self->_at(), unkeyed), label);
  };
  // The last onChanged has already written the fill, so this only closes the edit under the same
  // label.
  color.onChangeEnd = [self, label](FillStylePtr) { self->endEdit(label); };
  auto* colorRow = new PropertyColor(color);
  colorRow->setObjectName("showcase-backdrop-color");
  rows.add<PropertyColor>(colorRow, [](PropertyColor& r, const ShowcaseInspectorFrame& f) { r.setFill(backdropFill(f)); });

  // Library: fills and curated photos, and the panel with more.
  auto commit = [self, label](const std::function<ShowcaseTimeline(const ShowcaseTimeline&)>& edit) {
    const std::optional<ShowcaseTimeline> showcase = self->_timeline();
    if (showcase) self->changeTimeline(edit(*showcase), label);
  };
  // A function and not a fixed value, because the first build and each later refresh need the same
  // options made from different frames.
  auto libraryOptions = [self, commit](const ShowcaseInspectorFrame& f) {
    ShowcaseLibraryGridOptions o;
    o.title = localized("Library");
    o.idPrefix = "showcase-backdrop-library";
    o.currentFill = backdropFill(f);
    o.currentImage = f.timeline.settings.backdropImage;
    o.onFill = [self, commit](FillStylePtr fill) {
      if (!fill) return;
      // Unlike the Color row, this call leaves out the unkeyed argument and takes its default, as
      // there is no drag whose start has to be remembered.
      commit([self, fill](const ShowcaseTimeline& t) { return showcaseWithBackdropFill(t, *fill, self->_at()); });
    };
    o.onImage = [commit](std::string path) {
      commit([path](const ShowcaseTimeline& t) { return showcaseWithBackdropImage(t, path); });
    };
    o.onMore = [self] { ShowcaseBackdropPanel::show(self, &self->container()); };
    return o;
  };
  auto* library = new ShowcaseLibraryGrid(libraryOptions(frame), &inspector.container());
  library->setObjectName("showcase-backdrop-library");
  // The grid is made again only when what it marks as chosen changes (not on every playhead step).
  auto shownKey = [](const ShowcaseInspectorFrame& f) {
    // The gradient counts by pointer identity. While one is set, the colour is entered as 0,
    // because the grid then marks the gradient; a playhead moving over colour keys leaves the key
    // unchanged.
    return std::make_tuple(f.timeline.settings.backdropGradient.get(),
                           f.timeline.settings.backdropGradient ? 0u : f.backdrop.color, f.timeline.settings.backdropImage);
  };
  // Kept behind a shared pointer because the refresh function has to store the new key between
  // calls, and a lambda that is not mutable cannot change its own captures.
  auto shown = std::make_shared<decltype(shownKey(frame))>(shownKey(frame));
  rows.add<ShowcaseLibraryGrid>(library, [libraryOptions, shownKey, shown](ShowcaseLibraryGrid& g,
                                                                           const ShowcaseInspectorFrame& f) {
    auto key = shownKey(f);
    if (key == *shown) return;
    *shown = std::move(key);
    g.setOptions(libraryOptions(f));
  });

  // Photo: a dropped picture sets it, a click opens the panel, Remove clears it.
  rows.add<PropertyGroupLabel>(new PropertyGroupLabel(localized("Photo")));
  ShowcaseMediaWellOptions photo;
  photo.kind = ShowcaseMediaKind::picture;
  photo.path = frame.timeline.settings.backdropImage;
  // Shares the extension list and the rejection notice with the screen card, so both wells accept
  // the same picture files.
  photo.extensions = ShowcaseScreenSourceCard::_pictureExtensions();
  photo.aspectRatio = 16.0 / 9.0;
  photo.onPick = [self] { ShowcaseBackdropPanel::show(self, &self->container()); };
  photo.onFile = [commit](std::string path) {
    commit([path](const ShowcaseTimeline& t) { return showcaseWithBackdropImage(t, path); });
  };
  photo.onRejected = &ShowcaseScreenSourceCard::_notAPicture;
  photo.onClear = [self, label] {
    // Clearing has a flag of its own in copyWith, and the write goes through the settings, so the
    // colour track is not touched.
    showcaseWriteSettings(*self, [](const ShowcaseSettings& s) { return s.copyWith({.clearBackdropImage = true}); }, label);
  };
  auto* well = new ShowcaseMediaWell(std::move(photo));
  well->setObjectName("showcase-backdrop-photo");
  rows.add<ShowcaseMediaWell>(well, [](ShowcaseMediaWell& w, const ShowcaseInspectorFrame& f) {
    // The path is set only when it differs, so a playhead step does not hand the well the same
    // picture again.
    if (w.options().path != f.timeline.settings.backdropImage) w.setPath(f.timeline.settings.backdropImage);
  });
  return rows;
}

}  // namespace

// The Source row is always there, and the rows below it depend on its value. A change of mode is
// written to the settings first; the rows then follow from the next frame.
ShowcaseCardRows showcaseBackdropRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  PropertySegmentedOptions<ShowcaseBackdropMode> source;
  source.label = localized("Source");
  source.options = {ShowcaseBackdropMode::studio, ShowcaseBackdropMode::environment};
  source.value = frame.timeline.settings.backdropMode;
  source.labelOf = [](const ShowcaseBackdropMode& m) {
    return m == ShowcaseBackdropMode::studio ? localized("Studio") : localized("Environment");
  };
  source.onChanged = [self](const ShowcaseBackdropMode& m) {
    showcaseWriteSettings(*self, [m](const ShowcaseSettings& s) { return s.copyWith({.backdropMode = m}); },
                          localized("Backdrop"));
  };
  auto* sourceRow = new PropertySegmented<ShowcaseBackdropMode>(source);
  sourceRow->setObjectName("showcase-backdrop-source");
  rows.add<PropertySegmented<ShowcaseBackdropMode>>(sourceRow, [](PropertySegmented<ShowcaseBackdropMode>& r,
                                                                  const ShowcaseInspectorFrame& f) {
    // Skips the write when the control already shows the mode, which is the case right after the
    // user's own click.
    if (r.control()->options().selected != f.timeline.settings.backdropMode) r.setValue(f.timeline.settings.backdropMode);
  });
  // The studio's rows; the values stay stored while the environment is the backdrop.
  showcaseAddSwitchedRows(
      rows,
      [](const ShowcaseInspectorFrame& f) {
        // This name tells which set of rows is wanted. It stays the same while only values change,
        // so the rows need replacing only when the mode does.
        return f.timeline.settings.backdropMode == ShowcaseBackdropMode::studio ? "studio" : "environment";
      },
      [self](const ShowcaseInspectorFrame& f) {
        // The environment has no rows here, so it gets an empty set.
        return f.timeline.settings.backdropMode == ShowcaseBackdropMode::studio ? studioRows(*self, f)
                                                                                 : ShowcaseCardRows{};
      });
  return rows;
}

// Builds the Icon card over the icon track. All four rows write a full key at the playhead, made
// from the sampled one with a single field changed.
ShowcaseCardRows showcaseIconRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string label = localized("Icon");
  PropertySegmentedOptions<ShowcaseIconSlot> slot;
  slot.label = localized("Slot");
  slot.options = {ShowcaseIconSlot::grid, ShowcaseIconSlot::dock};
  slot.value = frame.icon.slot;
  slot.labelOf = [](const ShowcaseIconSlot& s) { return s == ShowcaseIconSlot::grid ? localized("Home") : localized("Dock"); };
  slot.onChanged = [self, label](const ShowcaseIconSlot& s) {
    const std::optional<ShowcaseTimeline> showcase = self->_timeline();
    if (!showcase) return;
    // Sampling first keeps the scale, glow and opacity seen at the playhead. A key made from
    // scratch would make them jump to their defaults.
    const ShowcaseIconKey key = ShowcaseIconKey::sample(showcase->icon, double(self->_at())).copyWith({.slot = s});
    self->changeTimeline(self->writeTrack(*showcase, ShowcaseTrackId::icon, key), label);
  };
  auto* slotRow = new PropertySegmented<ShowcaseIconSlot>(slot);
  slotRow->setObjectName("showcase-icon-slot");
  rows.add<PropertySegmented<ShowcaseIconSlot>>(slotRow, [](PropertySegmented<ShowcaseIconSlot>& r,
                                                            const ShowcaseInspectorFrame& f) {
    if (r.control()->options().selected != f.icon.slot) r.setValue(f.icon.slot);
  });
  // One entry for each scrub row. The member pointer lets a single loop read and write three
  // different fields, and max is in percent, as shown.
  struct Row {
    const char* key;
    std::string label;
    double max;
    double ShowcaseIconKey::*field;
  };
  const Row table[] = {{"scale", localized("Scale"), 300, &ShowcaseIconKey::scale},
                       {"glow", localized("Glow"), 100, &ShowcaseIconKey::glow},
                       {"opacity", localized("Opacity"), 100, &ShowcaseIconKey::opacity}};
  for (const Row& r : table) {
    // Copied out of the table because the callbacks below outlive it; a captured reference to r
    // would dangle once this function returns.
    auto field = r.field;
    // The key stores fractions and the row shows percent: a scale of 0.8 appears as 80, and an
    // entry of 150 is written back as 1.5. The top of the scale row, 300, is a stored 3.0.
    PropertyScrub* row = inspector.scrubRow(
        r.label, frame.icon.*field * 100,
        [self, field](const ShowcaseTimeline& t, double v) {
          // Works on the showcase it is handed, not on _timeline(), and returns the edited copy
          // for the scrub row to apply.
          ShowcaseIconKey key = ShowcaseIconKey::sample(t.icon, double(self->_at()));
          key.*field = v / 100;
          return self->writeTrack(t, ShowcaseTrackId::icon, key);
        },
        label, r.max, 0, {.decimals = 0, .step = 1, .unit = "%"});
    row->setObjectName(QString("showcase-icon-") + r.key);
    rows.add<PropertyScrub>(row, [field](PropertyScrub& w, const ShowcaseInspectorFrame& f) {
      showcaseRefreshScrub(w, f.icon.*field * 100);
    });
  }
  return rows;
}

}  // namespace kestrune
