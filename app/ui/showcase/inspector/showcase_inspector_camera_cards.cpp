// The Camera tab: the camera mode and the keyed camera values, the lens and the blur region.
#include <QPainter>

#include <algorithm>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_camera_mode.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/showcase/media/showcase_anchor_glyph.h"
#include "app/ui/showcase/showcase_source_tiles.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

namespace {

constexpr char32_t kClearFocusIcon = 0xE4F6;

// One line of 12 px text in the primary text colour, cut with an ellipsis.
class ElidedText : public QWidget {
 public:
  // The callback only schedules a repaint. The colour is read from the watcher's palette inside
  // paintEvent, so no copy of it is kept here that could go stale.
  ElidedText() : watcher_([this] { update(); }) {
    // The widget takes the spare width of its row and has no size hint of its own, so a longer
    // text never widens the panel; it is cut instead.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(32);
  }
  void setText(QString text) {
    // Refreshers call this on each pass, so an equal text returns early and causes no repaint.
    if (text == text_) return;
    text_ = std::move(text);
    update();
  }
  const QString& text() const { return text_; }
  // Cut against the width at call time, so a resize needs no bookkeeping. text() still returns the
  // whole string.
  QString shownText() const { return QFontMetricsF(font12()).elidedText(text_, Qt::ElideRight, width()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font12());
    p.setPen(toQColor(watcher_.palette().textPrimary));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
  }

 private:
  QFont font12() const {
    // Starts from the widget's own font, so family and weight are kept and only the pixel size is
    // replaced.
    QFont f = font();
    f.setPixelSize(12);
    return f;
  }
  QString text_;
  PaletteWatcher watcher_;
};

// Both the stage and the showcase must be there. If either is missing the function returns before
// it touches anything, so a pending camera edit is not lost for a switch that never happens.
void chooseCameraMode(ShowcaseInspector& inspector, ShowcaseCameraMode mode) {
  toolkit::ProviderContainer& c = inspector.container();
  const std::optional<ShowcaseStage> stage = c.read(showcaseStageProvider);
  if (!stage) return;
  const std::optional<ShowcaseTimeline> showcase = inspector._timeline();
  if (!showcase) return;
  // Dropped before the timeline changes, so that a refresh started by the change does not find a
  // pending camera from before the switch laid over the new mode.
  c.notifier(showcaseWorkspaceProvider).clearPendingCamera();
  inspector.changeTimeline(ShowcaseCameraModeSwitch::withCameraMode(*showcase, mode, *stage), localized("Camera mode"));
}

// One camera scrub: `field` of the orbit or free key, shown × scale.
template <typename Key>
void addCameraScrub(ShowcaseCardRows& rows, ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame,
                    const char* key, const std::string& label, double Key::*field, double scale, double min, double max,
                    const char* unit) {
  // The closures below keep the inspector as a plain pointer, so the rows must not outlive it.
  ShowcaseInspector* self = &inspector;
  // Used for the first value and for later refreshes alike, so both apply the same scale. When the
  // frame's camera holds the other key type the result is 0 instead of a bad variant access.
  auto shown = [field, scale](const ShowcaseInspectorFrame& f) {
    const Key* k = std::get_if<Key>(&f.camera);
    return k ? (*k).*field * scale : 0.0;
  };
  PropertyScrub* row = inspector.scrubRow(
      label, shown(frame),
      [self, field, scale](const ShowcaseTimeline& t, double v) {
        // The key passed in comes from writeCamera and not from the frame the row was made with,
        // so a step changes one field and leaves the others as they are at that moment.
        return self->writeCamera(t, [field, scale, v](const ShowcaseCameraKey& k) -> ShowcaseCameraKey {
          const Key* typed = std::get_if<Key>(&k);
          // A key of the other type goes back unchanged, because the member pointer fits only Key.
          if (!typed) return k;
          Key next = *typed;
          // Undoes the scale used for display. With scale 100, a stored distance of 0.45 shows as
          // 45, and a scrub to 60 writes 0.6.
          next.*field = v / scale;
          return next;
        });
      },
      localized("Camera"), max, min, {.decimals = 0, .step = 1, .unit = unit});
  row->setObjectName(QString("showcase-camera-") + key);
  rows.add<PropertyScrub>(row, [shown](PropertyScrub& r, const ShowcaseInspectorFrame& f) { showcaseRefreshScrub(r, shown(f)); });
}

// These are identifiers for the tiles, not shown text, so they are not localized. The switch has
// no default, which lets the compiler warn about an anchor added later; deviceScreen leaves
// through the break so that every path returns a string.
const char* anchorName(ShowcaseAnchor a) {
  switch (a) {
    case ShowcaseAnchor::iconDock: return "iconDock";
    case ShowcaseAnchor::iconGrid: return "iconGrid";
    case ShowcaseAnchor::deviceCenter: return "deviceCenter";
    case ShowcaseAnchor::deviceScreen: break;
  }
  return "deviceScreen";
}

// The four points the orbit camera can turn about, each drawn on a small phone.
QWidget* anchorTiles(ShowcaseInspector& inspector, ShowcaseAnchor selected) {
  ShowcaseInspector* self = &inspector;
  struct Anchor {
    ShowcaseAnchor anchor;
    const char* label;
    const char* tooltip;
  };
  // The order here is the order of the tiles. Labels and tooltips are plain keys that the loop
  // below passes through localized.
  const Anchor anchors[] = {
      {ShowcaseAnchor::iconDock, "Dock", "The camera turns about your icon in the dock"},
      {ShowcaseAnchor::iconGrid, "Home", "The camera turns about your icon on the home screen"},
      {ShowcaseAnchor::deviceCenter, "Device", "The camera turns about the middle of the device"},
      {ShowcaseAnchor::deviceScreen, "Screen", "The camera turns about the middle of the screen"},
  };
  std::vector<ShowcaseSourceTile<ShowcaseAnchor>> tiles;
  for (const Anchor& a : anchors) {
    // Copied into a local so that the glyph closure holds the value itself; the array it came from
    // is gone once this function returns.
    const ShowcaseAnchor anchor = a.anchor;
    ShowcaseSourceTile<ShowcaseAnchor> tile;
    tile.value = anchor;
    tile.label = localized(a.label);
    tile.tooltip = localized(a.tooltip);
    tile.glyph = [anchor](QPainter& p, const QRectF& box, const QColor& color) {
      QColor faint = color;
      // Multiplies the alpha already in the colour, so a half transparent colour of 0.5 gives
      // 0.175 and the two tones keep their ratio.
      faint.setAlphaF(color.alphaF() * 0.35);
      // The 28 x 46 drawing, scaled down to the tile's glyph box when that is smaller.
      const double scale = std::min({1.0, box.width() / 28, box.height() / 46});
      // The painter belongs to the caller, so the transform set up here has to be undone before
      // returning.
      p.save();
      p.translate(box.center());
      p.scale(scale, scale);
      // Moves the middle of the 28 x 46 drawing, the point (14, 23), to the origin, which the
      // first translate has put at the middle of the box. It must come after the scale so that the
      // offset shrinks with the drawing.
      p.translate(-14, -23);
      _AnchorPainter(anchor, color.rgba(), faint.rgba()).paint(p);
      p.restore();
    };
    tiles.push_back(std::move(tile));
  }
  auto* row = new ShowcaseSourceTiles<ShowcaseAnchor>(
      std::move(tiles), selected,
      [self](const ShowcaseAnchor& anchor) {
        // Read at the click, not when the tiles were made, so edits made in between are kept.
        const std::optional<ShowcaseTimeline> showcase = self->_timeline();
        if (!showcase) return;
        const ShowcaseTimeline next = self->writeCamera(*showcase, [anchor](const ShowcaseCameraKey& k) -> ShowcaseCameraKey {
          const ShowcaseOrbitKey* orbit = std::get_if<ShowcaseOrbitKey>(&k);
          return orbit ? ShowcaseCameraKey(orbit->copyWith({.anchor = anchor})) : k;
        });
        self->changeTimeline(next, localized("Camera"));
      },
      84, [](const ShowcaseAnchor& a) { return std::string(anchorName(a)); });
  row->setObjectName("showcase-anchor");
  return row;
}

}  // namespace

ShowcaseCardRows showcaseCameraRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  PropertySegmentedOptions<ShowcaseCameraMode> mode;
  mode.label = localized("Mode");
  mode.options = {ShowcaseCameraMode::orbit, ShowcaseCameraMode::free};
  mode.value = frame.timeline.settings.cameraMode;
  mode.labelOf = [](const ShowcaseCameraMode& m) {
    return m == ShowcaseCameraMode::orbit ? localized("Orbit") : localized("Free");
  };
  mode.onChanged = [self](const ShowcaseCameraMode& m) { chooseCameraMode(*self, m); };
  auto* modeRow = new PropertySegmented<ShowcaseCameraMode>(mode);
  modeRow->setObjectName("showcase-camera-mode");
  // Added without a refresher, so nothing here moves the selection later; a mode changed from
  // elsewhere shows once the rows are made again.
  rows.add<PropertySegmented<ShowcaseCameraMode>>(modeRow);

  const char* deg = "°";
  // The set of rows follows the type of key in the frame, not settings.cameraMode, and is fixed
  // when the rows are made. A change between orbit and free therefore needs new rows, not just a
  // refresh.
  if (const auto* orbit = std::get_if<ShowcaseOrbitKey>(&frame.camera)) {
    using K = ShowcaseOrbitKey;
    rows.add<PropertyGroupLabel>(new PropertyGroupLabel(localized("Anchor")));
    // The downcast holds because anchorTiles creates exactly this type behind its QWidget pointer.
    // Change both together.
    auto* tiles = static_cast<ShowcaseSourceTiles<ShowcaseAnchor>*>(anchorTiles(inspector, orbit->anchor));
    rows.add<QWidget>(tiles, [tiles](QWidget&, const ShowcaseInspectorFrame& f) {
      // Skips a frame with a free camera, and sets the selection only when it differs.
      if (const auto* k = std::get_if<ShowcaseOrbitKey>(&f.camera); k && tiles->selected() != k->anchor)
        tiles->setSelected(k->anchor);
    });
    addCameraScrub<K>(rows, inspector, frame, "yaw", localized("Yaw"), &K::yawDeg, 1, -180, 180, deg);
    // Pitch stops one degree short of straight up or down, where yaw and roll would turn about the
    // same axis.
    addCameraScrub<K>(rows, inspector, frame, "pitch", localized("Pitch"), &K::pitchDeg, 1, -89, 89, deg);
    addCameraScrub<K>(rows, inspector, frame, "roll", localized("Roll"), &K::rollDeg, 1, -180, 180, deg);
    // Stored in metres and shown in centimetres, so the range of 3 to 1000 writes 0.03 to 10 m.
    addCameraScrub<K>(rows, inspector, frame, "distance", localized("Distance"), &K::distanceM, 100, 3, 1000, "cm");
    // Pan is stored as a fraction: 200 % writes 2.0 and -200 % writes -2.0.
    addCameraScrub<K>(rows, inspector, frame, "pan-x", localized("Pan X"), &K::panX, 100, -200, 200, "%");
    addCameraScrub<K>(rows, inspector, frame, "pan-y", localized("Pan Y"), &K::panY, 100, -200, 200, "%");
    addCameraScrub<K>(rows, inspector, frame, "focal", localized("Focal"), &K::focalMm, 1, 10, 300, "mm");
  } else {
    using K = ShowcaseFreeKey;
    // A free camera offers only roll and focal length here. The other fields of its key are
    // carried over by the copy in addCameraScrub.
    addCameraScrub<K>(rows, inspector, frame, "roll", localized("Roll"), &K::rollDeg, 1, -180, 180, deg);
    addCameraScrub<K>(rows, inspector, frame, "focal", localized("Focal"), &K::focalMm, 1, 10, 300, "mm");
  }
  return rows;
}

ShowcaseCardRows showcaseLensRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const ShowcaseBlurMode blurMode = frame.timeline.settings.blurMode;

  PropertySegmentedOptions<ShowcaseBlurMode> blur;
  blur.label = localized("Blur");
  blur.options = {ShowcaseBlurMode::off, ShowcaseBlurMode::region, ShowcaseBlurMode::focus};
  blur.value = blurMode;
  blur.labelOf = [](const ShowcaseBlurMode& m) {
    switch (m) {
      case ShowcaseBlurMode::off: return localized("Off");
      case ShowcaseBlurMode::region: return localized("Region");
      case ShowcaseBlurMode::focus: break;
    }
    return localized("Focus");
  };
  blur.tooltipOf = [](const ShowcaseBlurMode& m) -> std::optional<std::string> {
    switch (m) {
      case ShowcaseBlurMode::off: return localized("Nothing is blurred");
      case ShowcaseBlurMode::region: return localized("A circle you draw on the frame stays sharp, the rest blurs");
      case ShowcaseBlurMode::focus: break;
    }
    return localized("The camera focus blurs what is nearer or farther");
  };
  // Only blurMode is replaced. Lens and blur keys stay in the timeline, so switching back finds
  // the earlier values.
  blur.onChanged = [self](const ShowcaseBlurMode& m) {
    showcaseWriteSettings(*self, [m](const ShowcaseSettings& s) { return s.copyWith({.blurMode = m}); },
                          localized("Blur mode"));
  };
  auto* blurRow = new PropertySegmented<ShowcaseBlurMode>(blur);
  blurRow->setObjectName("showcase-blur-mode");
  rows.add<PropertySegmented<ShowcaseBlurMode>>(blurRow);

  // Decides both the f-stop tooltip and whether the focus rows exist. It is read once, so a new
  // blur mode needs the rows to be made again.
  const bool focus = blurMode == ShowcaseBlurMode::focus;
  PropertyScrub* fStop = inspector.scrubRow(
      localized("f-stop"), frame.lens.fStop,
      [self](const ShowcaseTimeline& t, double v) {
        // Samples the lane at the playhead and replaces one field, so the focus offset and focus
        // point in force there go into the written key as well. The playhead is read at each step.
        const ShowcaseLensKey key = ShowcaseLensKey::sample(t.lens, double(self->_at())).copyWith({.fStop = v});
        return self->writeTrack(t, ShowcaseTrackId::lens, key);
      },
      localized("Depth of field"), 22, 1.4,
      {.decimals = 1,
       .step = 0.1,
       .tooltip = focus ? localized("Depth of field - a lower f-stop blurs more")
                        : localized("Exposure - a lower f-stop is brighter")});
  fStop->setObjectName("showcase-lens-fstop");
  rows.add<PropertyScrub>(fStop, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) { showcaseRefreshScrub(r, f.lens.fStop); });
  // With blur off or by region the f-stop still matters for exposure, but the focus distance and
  // focus point get no controls.
  if (!focus) return rows;

  // Stored in metres and shown in millimetres: 12.5 on the row writes 0.0125, and the limits of
  // 500 either way are half a metre.
  PropertyScrub* offset = inspector.scrubRow(
      localized("Focus"), frame.lens.focusOffsetM * 1000,
      [self](const ShowcaseTimeline& t, double v) {
        const ShowcaseLensKey key =
            ShowcaseLensKey::sample(t.lens, double(self->_at())).copyWith({.focusOffsetM = v / 1000});
        return self->writeTrack(t, ShowcaseTrackId::lens, key);
      },
      localized("Focus"), 500, -500,
      {.decimals = 1, .step = 0.1, .tooltip = localized("Focus distance past the subject"), .unit = "mm"});
  offset->setObjectName("showcase-lens-focus");
  rows.add<PropertyScrub>(offset, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
    showcaseRefreshScrub(r, f.lens.focusOffsetM * 1000);
  });

  // "Focus on": what the lens focuses on, with a button that goes back to the subject.
  auto* text = new ElidedText;
  text->setObjectName("showcase-focus-on");
  auto* clear = new KestruneToolbarIconButton(kClearFocusIcon, localized("Focus on the subject again"), [self] {
    const std::optional<ShowcaseTimeline> showcase = self->_timeline();
    if (!showcase) return;
    // Taken once, so that the key is sampled and written at the same time.
    const std::int64_t at = self->_at();
    // Clearing needs its own flag, since a focusPoint left out of copyWith means keeping it, as
    // the f-stop edit above relies on.
    const ShowcaseLensKey key = ShowcaseLensKey::sample(showcase->lens, double(at)).copyWith({.clearFocusPoint = true});
    self->changeTimeline(showcase->writeTrackValue(ShowcaseTrackId::lens, at, key), localized("Focus"));
  });
  clear->setObjectName("showcase-focus-point-clear");
  // The text starts empty and is set nowhere else, so this refresher must run once before the row
  // reads correctly. It also hides the button while the subject is in focus and there is no point
  // to clear.
  rows.add<PropertyRow>(new PropertyRow(localized("Focus on"), text, clear),
                        [text, clear](PropertyRow&, const ShowcaseInspectorFrame& f) {
                          const bool point = f.lens.focusPoint.has_value();
                          text->setText(QString::fromStdString(point ? localized("A point on the device")
                                                                     : localized("Subject")));
                          clear->setVisible(point);
                        });
  return rows;
}

ShowcaseCardRows showcaseBlurRegionRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  // One line of the table: shown turns a blur key into the percentage on the row, and write puts a
  // percentage back into a copy of the key. The two must stay inverses, or the value would jump
  // after an edit.
  struct Row {
    const char* key;
    std::string label;
    double max, min;
    std::string tooltip;
    std::function<double(const ShowcaseBlurKey&)> shown;
    std::function<ShowcaseBlurKey(const ShowcaseBlurKey&, double)> write;
  };
  // Strength is a share of 0.05, so 0.0125 shows as 25 and 25 writes 0.0125 again. Each shown
  // clamps to the row's own limits: a stored radius of 2.0 shows as 150, but the key keeps 2.0
  // until the row is edited.
  const Row table[] = {
      {"strength", localized("Strength"), 100, 0, localized("How much the area outside the circle blurs"),
       [](const ShowcaseBlurKey& k) { return std::clamp(k.strength(), 0.0, 0.05) / 0.05 * 100; },
       [](const ShowcaseBlurKey& k, double v) { return k.copyWith({.strength = v / 100 * 0.05}); }},
      {"size", localized("Size"), 150, 2, localized("The sharp circle, against the short side of the frame"),
       [](const ShowcaseBlurKey& k) { return std::clamp(k.radius(), 0.02, 1.5) * 100; },
       [](const ShowcaseBlurKey& k, double v) { return k.copyWith({.radius = v / 100}); }},
      {"feather", localized("Feather"), 100, 0, localized("How softly the sharp circle fades into the blur"),
       [](const ShowcaseBlurKey& k) { return std::clamp(k.feather(), 0.0, 1.0) * 100; },
       [](const ShowcaseBlurKey& k, double v) { return k.copyWith({.feather = v / 100}); }},
  };
  for (const Row& r : table) {
    // Copied out of the table, which is local to this call, because the closures below run long
    // after it has returned.
    auto write = r.write;
    auto shown = r.shown;
    PropertyScrub* row = inspector.scrubRow(
        r.label, shown(frame.blur),
        [self, write](const ShowcaseTimeline& t, double v) {
          // The key is sampled afresh at the playhead for each step, so strength, size and feather
          // can be edited one after another without undoing each other.
          return self->writeTrack(t, ShowcaseTrackId::blur, write(ShowcaseBlurKey::sample(t.blur, double(self->_at())), v));
        },
        localized("Blur region"), r.max, r.min, {.decimals = 0, .step = 1, .tooltip = r.tooltip, .unit = "%"});
    row->setObjectName(QString("showcase-blur-") + r.key);
    rows.add<PropertyScrub>(row, [shown](PropertyScrub& w, const ShowcaseInspectorFrame& f) { showcaseRefreshScrub(w, shown(f.blur)); });
  }
  return rows;
}

}  // namespace kestrune
