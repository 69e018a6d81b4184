// The Objects and Podium cards of the Scene tab: props scattered round the device and the
// plinth it stands on, both one settings value; and the finish labels of catalog entries.
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <random>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_props.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/inspector/showcase_inspector_rows.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/ui/widgets/property/property_color.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

// Held in an assignable function, so seeds can be made predictable by replacing it. The engine is
// seeded once and then continues one sequence from call to call; the result lies between 1 and
// 2147483647 and is never 0.
std::function<std::int64_t()> ShowcaseInspector::debugNextPropSeed = [] {
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(1, 2147483647)(engine);
};

// ---- finish labels ----------------------------------------------------------------------

namespace {

// Looks up the finish, then the language, and gives nullopt when either is absent. It has no
// fallback of its own, because its two callers fall back differently.
std::optional<std::string> finishLabelIn(const ShowcaseCatalogEntry& entry, const std::string& finishId,
                                         const std::string& language) {
  auto f = entry.finishLabels.find(finishId);
  if (f == entry.finishLabels.end()) return std::nullopt;
  auto l = f->second.find(language);
  if (l == f->second.end()) return std::nullopt;
  return l->second;
}

// An id outside the table is returned unchanged and without localization.
std::string _builtInFinishLabel(const std::string& id) {
  static const std::pair<const char*, const char*> names[] = {
      {"copper", "Copper"}, {"graphite", "Graphite"}, {"navy", "Navy"}, {"sand", "Sand"}, {"silver", "Silver"}};
  for (const auto& [key, name] : names)
    if (id == key) return localized(name);
  return id;
}

}  // namespace

// Tries the current language, then the entry's English label, then the built-in names. Without
// labels, "navy" becomes the localized "Navy", while an id such as "light_oak" comes back as it
// is.
std::string showcaseFinishLabel(const std::string& finishId, const ShowcaseCatalogEntry& entry) {
  if (auto l = finishLabelIn(entry, finishId, LocalizationService::languageCode())) return *l;
  if (auto l = finishLabelIn(entry, finishId, "en")) return *l;
  return _builtInFinishLabel(finishId);
}

// Unlike showcaseFinishLabel, this skips the entry's English label and makes a name from the id:
// "light_oak" becomes "Light oak", which is then localized.
std::string finishLabel(const ShowcaseCatalogEntry& entry, const std::string& finishId) {
  if (auto l = finishLabelIn(entry, finishId, LocalizationService::languageCode())) return *l;
  std::string text = finishId;
  std::replace(text.begin(), text.end(), '_', ' ');
  // The check keeps an empty id from being indexed. The cast is needed because std::toupper is
  // undefined for negative char values other than EOF.
  if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  return localized(text);
}

// The objects' tint counts for the podium only when all objects share one colour and the podium
// has no finish of its own; otherwise the colour of the finish's "Body" surface is used.
// podiumTint is not looked at here, so a caller that wants it must test it first, as shownColour
// in podiumRows does.
std::uint32_t podiumShownColour(const ShowcaseCatalogEntry& entry, const ShowcaseProps& props) {
  if (props.colour == ShowcasePropColour::single && !props.podiumFinish && props.tint) return *props.tint;
  constexpr std::uint32_t kPlain = 0xFFEFEAE2;
  const std::optional<ShowcaseFinish> finish = showcasePodiumFinishOf(entry, props);
  // Both a podium without a finish and a finish without a "Body" surface end at the plain colour.
  if (!finish) return kPlain;
  for (const auto& [node, surface] : finish->surfaces)
    if (node == "Body") return surface.color.toArgb();
  return kPlain;
}

// ---- the cards ----------------------------------------------------------------------------

namespace {

constexpr char32_t kShuffleIcon = 0xE422;
constexpr std::uint32_t kDefaultTint = 0xFFEDE6DA;

const ShowcasePropPreset& pastelShapes() {
  for (const ShowcasePropPreset& p : showcasePropPresets())
    if (p.id == "pastel_shapes") return p;
  // Falls back to the first preset if the id is gone, so the preset list must not be empty.
  return showcasePropPresets().front();
}

// The catalog's podiums by id.
std::vector<ShowcaseCatalogEntry> _podiums(const ShowcaseInspectorFrame& f) {
  std::vector<ShowcaseCatalogEntry> out;
  // Before there is a catalog the list is empty, which the podium card treats like a podium that
  // is not known.
  if (!f.catalog) return out;
  for (const ShowcaseCatalogEntry& e : f.catalog->entries())
    if (e.kind == ShowcaseAssetKind::prop && e.family == ShowcasePropFamily::podiums) out.push_back(e);
  // Sorted so that the dropdown's order, and the podium chosen when the card is switched on, do
  // not depend on the order in the catalog.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

// An empty optional removes the props from the settings. That needs the separate clearProps flag,
// because leaving props out of copyWith means keeping them.
void writeProps(ShowcaseInspector& inspector, const std::optional<ShowcaseProps>& props, const std::string& label) {
  // The lambda holds props by reference, so it has to be run before this function returns.
  showcaseWriteSettings(
      inspector,
      [&props](const ShowcaseSettings& s) {
        return props ? s.copyWith({.props = *props}) : s.copyWith({.clearProps = true});
      },
      label);
}

// The props of the studio's showcase now, else those the card was made with.
ShowcaseProps liveProps(ShowcaseInspector& inspector, const ShowcaseProps& built) {
  // Callbacks start from these props and not from the copy they captured, which grows old while
  // the rows stay in place. If a card was made with a count of 6 and the count is now 9, switching
  // Float must write 9 back, not 6.
  const std::optional<ShowcaseTimeline> t = inspector._timeline();
  return t && t->settings.props ? *t->settings.props : built;
}

// How many props the shot placed (the podium not counted); none without a shot.
std::optional<std::size_t> placedProps(ShowcaseInspector& inspector) {
  const std::optional<ShowcaseShot> shot = inspector.container().read(showcaseShotProvider);
  if (!shot) return std::nullopt;
  std::size_t n = shot->props.size();
  const std::optional<ShowcaseTimeline> props = inspector._timeline();
  // The podium is looked for only at the front of the shot's props and recognised by its asset id.
  // Seven props with the podium first give 6; if the first is something else, nothing is taken
  // off. The test of n also protects front() on an empty list.
  if (n > 0 && props && props->settings.props && props->settings.props->podium &&
      shot->props.front().assetId == *props->settings.props->podium)
    --n;
  return n;
}

// A card's hint: 12 px in the muted text colour, wrapped over as many lines as the card's width
// needs.
class PropsCardHintText final : public QWidget {
 public:
  explicit PropsCardHintText(std::string text) : text_(QString::fromStdString(text)), watcher_([this] { update(); }) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Measures with the font, wrapping and alignment that paintEvent uses; if they differed, the
    // text could be cut or leave a gap. The large height leaves the text free to take as many
    // lines as it needs, and a width of 0 or less is measured as 1.
    const QRect bounds = QFontMetrics(uiFont(12)).boundingRect(QRect(0, 0, std::max(width, 1), 100000),
                                                                 Qt::TextWordWrap | Qt::AlignLeft, text_);
    return bounds.height();
  }
  // 200 px is only a nominal width for the hint; the real height comes from heightForWidth().
  QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
  // A minimum width of 0 lets the card become narrower than the text, which then wraps over more
  // lines.
  QSize minimumSizeHint() const override { return QSize(0, QFontMetrics(uiFont(12)).height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(uiFont(12));
    painter.setPen(toQColor(watcher_.palette().textMuted));
    painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  }

 private:
  QString text_;
  PaletteWatcher watcher_;
};

QWidget* hint(const std::string& text, const char* key) {
  auto* hintText = new PropsCardHintText(text);
  hintText->setObjectName(key);
  return hintText;
}

// The key names the switch itself, not the row around it, so a lookup by key finds the control.
// The row gets no refresh of its own: the switch is returned so that the caller can register one.
KestruneSwitch* switchRow(ShowcaseCardRows& rows, const std::string& label, const QString& key, bool value,
                          std::function<void(bool)> onChanged, std::optional<std::string> tooltip = std::nullopt) {
  auto* control = new KestruneSwitch(value, std::move(onChanged));
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  layout->addWidget(control);
  control->setObjectName(key);
  rows.add<PropertyRow>(new PropertyRow(label, box, nullptr, std::move(tooltip)));
  return control;
}

std::string presetLabel(const ShowcasePropPreset& p) { return localized(p.label); }

// Makes the rows for one state of the props, the one propsShape describes. Values that change
// within that state are updated by the refresh callbacks; a change of state needs a new set of
// rows.
ShowcaseCardRows propsRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string label = localized("Objects");
  const std::optional<ShowcaseProps>& current = frame.timeline.settings.props;
  if (!current || !current->scatters()) {
    rows.add<QWidget>(hint(localized("Stones, shapes, plinths and leaves round the device, placed at random."), "showcase-props-hint"));
    return rows;
  }
  // Copied because the callbacks outlive the frame that current refers to.
  const ShowcaseProps built = *current;

  // Preset.
  auto presetOptions = [](const ShowcaseProps& p) {
    std::vector<KestruneDropdownOption<std::string>> out;
    // "Custom" is offered only while no preset is set. Changing families, count, colour mode or
    // tint clears the preset and leads here; Float, Shuffle and the podium's settings keep it.
    if (!p.presetId) out.push_back({"", localized("Custom")});
    for (const ShowcasePropPreset& preset : showcasePropPresets()) out.push_back({preset.id, presetLabel(preset)});
    return out;
  };
  auto* preset = new KestruneDropdown<std::string>(built.presetId.value_or(""), presetOptions(built),
                                                   [self, built, label](const std::string& id) {
                                                     // The empty id is the "Custom" entry, which
                                                     // describes a state and has nothing to apply.
                                                     if (id.empty()) return;
                                                     const ShowcaseProps p = liveProps(*self, built);
                                                     for (const ShowcasePropPreset& pr : showcasePropPresets()) {
                                                       if (pr.id != id) continue;
                                                       // Seed and podium are carried over: the podium
                                                       // belongs to the other card, though both cards share
                                                       // this one settings value, and the preset would
                                                       // otherwise replace it.
                                                       writeProps(*self,
                                                                  pr.applyTo(p.seed, {.podium = p.podium,
                                                                                      .podiumFinish = p.podiumFinish,
                                                                                      .podiumTint = p.podiumTint}),
                                                                  label);
                                                     }
                                                   });
  preset->setObjectName("showcase-props-preset");
  rows.add<PropertyRow>(new PropertyRow(localized("Preset"), preset),
                        [preset, presetOptions](PropertyRow&, const ShowcaseInspectorFrame& f) {
                          if (!f.timeline.settings.props) return;
                          // The options come before the value, since the value "" has an entry to
                          // select only once "Custom" is in the list.
                          preset->setOptions(presetOptions(*f.timeline.settings.props));
                          preset->setValue(f.timeline.settings.props->presetId.value_or(""));
                        });

  // Families: one always stays on.
  const std::pair<ShowcasePropFamily, const char*> families[] = {{ShowcasePropFamily::shapes, "Shapes"},
                                                                 {ShowcasePropFamily::rocks, "Stones"},
                                                                 {ShowcasePropFamily::podiums, "Plinths"},
                                                                 {ShowcasePropFamily::nature, "Nature"}};
  for (const auto& [family, name] : families) {
    const ShowcasePropFamily fam = family;
    KestruneSwitch* control = switchRow(
        rows, localized(name), QString("showcase-props-family-") + showcasePropFamilyName(fam), built.families.count(fam) > 0,
        [self, built, fam, label](bool on) {
          const ShowcaseProps p = liveProps(*self, built);
          std::set<ShowcasePropFamily> next = p.families;
          if (on) {
            next.insert(fam);
          } else {
            next.erase(fam);
          }
          // With only stones on, switching stones off would leave an empty set, so nothing is
          // written and the stored families stay.
          if (next.empty()) return;
          // The stored asset ids are emptied together with the change, so that a list kept for the
          // old families is not combined with the new ones.
          writeProps(*self, p.copyWith({.families = next, .assetIds = std::vector<std::string>{}, .clearPreset = true}),
                     label);
        });
    rows.onRefresh([control, fam](const ShowcaseInspectorFrame& f) {
      if (f.timeline.settings.props) control->setValue(f.timeline.settings.props->families.count(fam) > 0);
    });
  }

  // Split basalt gets no count, fit note or Float row. propsShape carries the same condition as
  // "/basalt", so the two must change together.
  if (!built.hasSplitBasalt()) {
    PropertyScrub* count = inspector.scrubRow(
        localized("Count"), double(built.count),
        [built](const ShowcaseTimeline& t, double v) {
          // Starts from the props of the timeline it is handed; the captured copy serves only when
          // that timeline has none.
          const ShowcaseProps p = t.settings.props.value_or(built);
          // The scrub delivers a double, which llround turns into a whole count: 6.4 gives 6 and
          // 6.5 gives 7.
          return t.withSettings(t.settings.copyWith({.props = p.copyWith({.assetIds = std::vector<std::string>{},
                                                                          .count = std::llround(v),
                                                                          .clearPreset = true})}));
        },
        label, 12, 1);
    count->setObjectName("showcase-props-count");
    rows.add<PropertyScrub>(count, [](PropertyScrub& r, const ShowcaseInspectorFrame& f) {
      if (f.timeline.settings.props) showcaseRefreshScrub(r, double(f.timeline.settings.props->count));
    });

    // Made empty; the refresh callback alone sets its text and decides whether it shows.
    auto* fit = new PropertyValue("", "");
    fit->setObjectName("showcase-props-fit");
    rows.add<PropertyValue>(fit, [self](PropertyValue& r, const ShowcaseInspectorFrame& f) {
      const std::optional<std::size_t> placed = placedProps(*self);
      const std::int64_t asked = f.timeline.settings.props ? f.timeline.settings.props->count : 0;
      // Shown only when fewer were placed than asked for: 7 placed of 9 reads "7 of 9 fit round
      // this device". Without a shot the number is unknown and the row stays hidden.
      const bool show = placed && std::int64_t(*placed) < asked;
      if (show) r.setValue(localized("%@ of %@ fit round this device", {int(*placed), int(asked)}));
      r.setVisible(show);
    });

    // Changes only the motion flag, so the preset and the asset ids stay as they are.
    KestruneSwitch* floatSwitch = switchRow(
        rows, localized("Float"), "showcase-props-float", built.floating,
        [self, built, label](bool on) { writeProps(*self, liveProps(*self, built).copyWith({.floating = on}), label); },
        localized("Hanging objects bob and sway; ones on the floor stay put"));
    rows.onRefresh([floatSwitch](const ShowcaseInspectorFrame& f) {
      if (f.timeline.settings.props) floatSwitch->setValue(f.timeline.settings.props->floating);
    });
  }

  PropertySegmentedOptions<ShowcasePropColour> colour;
  colour.label = localized("Colour");
  colour.options = {ShowcasePropColour::mixed, ShowcasePropColour::single};
  colour.value = built.colour;
  colour.labelOf = [](const ShowcasePropColour& c) {
    return c == ShowcasePropColour::mixed ? localized("Mixed") : localized("One");
  };
  colour.tooltipOf = [](const ShowcasePropColour& c) -> std::optional<std::string> {
    return c == ShowcasePropColour::mixed ? localized("Each object in one of its own finishes")
                                          : localized("Every object in one colour");
  };
  // The row has no refresh callback: switching between mixed and one colour changes propsShape,
  // and with it the set of rows.
  colour.onChanged = [self, built, label](const ShowcasePropColour& c) {
    writeProps(*self, liveProps(*self, built).copyWith({.colour = c, .clearPreset = true}), label);
  };
  auto* colourRow = new PropertySegmented<ShowcasePropColour>(colour);
  colourRow->setObjectName("showcase-props-colour");
  rows.add<PropertySegmented<ShowcasePropColour>>(colourRow);

  // Present only in one-colour mode. While no tint is stored the row shows the default, and that
  // default is not written until a colour is picked.
  if (built.colour == ShowcasePropColour::single) {
    PropertyColor::Options tint;
    tint.label = localized("Tint");
    tint.fill = std::make_shared<SolidFill>(Color::fromArgb(built.tint.value_or(kDefaultTint)));
    tint.onChanged = [self, built, label](FillStylePtr fill) {
      auto solid = std::dynamic_pointer_cast<const SolidFill>(fill);
      // The props can hold only a plain colour, so other kinds of fill are ignored.
      if (!solid) return;
      // Each change calls beginEdit and writes, and onChangeEnd closes the edit, so a drag through
      // many colours ends up under one label.
      self->beginEdit();
      writeProps(*self, liveProps(*self, built).copyWith({.tint = solid->color.toArgb(), .clearPreset = true}), label);
    };
    tint.onChangeEnd = [self, label](FillStylePtr) { self->endEdit(label); };
    auto* tintRow = new PropertyColor(tint);
    tintRow->setObjectName("showcase-props-tint");
    rows.add<PropertyColor>(tintRow, [](PropertyColor& r, const ShowcaseInspectorFrame& f) {
      if (f.timeline.settings.props)
        r.setFill(std::make_shared<SolidFill>(Color::fromArgb(f.timeline.settings.props->tint.value_or(kDefaultTint))));
    });
  }

  auto* shuffle = new KestruneSecondaryButton({.label = localized("Shuffle"), .icon = kShuffleIcon});
  shuffle->setObjectName("showcase-props-shuffle");
  // Only the seed is replaced. Count, families, colours and preset stay, so the same kind of
  // objects is placed anew, under a label of its own.
  shuffle->setOnPressed([self, built] {
    writeProps(*self, liveProps(*self, built).copyWith({.seed = ShowcaseInspector::debugNextPropSeed()}),
               localized("Shuffle objects"));
  });
  rows.add<QWidget>(shuffle);
  return rows;
}

// Works like propsRows for the plinth: it makes the rows for the state that podiumShape describes
// and copies what its callbacks need.
ShowcaseCardRows podiumRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  const std::string label = localized("Podium");
  const std::optional<ShowcaseProps>& current = frame.timeline.settings.props;
  const std::vector<ShowcaseCatalogEntry> podiums = _podiums(frame);
  const ShowcaseCatalogEntry* entry = nullptr;
  if (current && current->podium)
    for (const auto& e : podiums)
      if (e.id == *current->podium) entry = &e;
  // A podium id that the catalog does not hold is treated as no podium, and the hint is shown.
  // podiumShape answers "off" in the same case, so both tests must stay alike.
  if (!current || !entry) {
    rows.add<QWidget>(hint(localized("A plinth under the device; the device stands on it"), "showcase-podium-hint"));
    return rows;
  }
  const ShowcaseProps built = *current;
  // entry points into the local podiums list, which ends with this function, so the callbacks get
  // a copy.
  const ShowcaseCatalogEntry podium = *entry;

  std::vector<KestruneDropdownOption<std::string>> shapes;
  for (const auto& e : podiums) shapes.push_back({e.id, showcaseEntryLabel(e)});
  auto* shape = new KestruneDropdown<std::string>(*built.podium, shapes, [self, built, label](const std::string& id) {
    // Finishes belong to one podium's entry, so the old finish id is dropped with the old shape. A
    // podium tint is a plain colour and stays.
    writeProps(*self, liveProps(*self, built).copyWith({.podium = id, .clearPodiumFinish = true}), label);
  });
  shape->setObjectName("showcase-props-podium");
  rows.add<PropertyRow>(new PropertyRow(localized("Shape"), shape));

  // The empty id stands for "Auto" and is stored as no finish at all.
  std::vector<KestruneDropdownOption<std::string>> surfaces{{"", localized("Auto")}};
  for (const ShowcaseFinish& f : podium.finishes) surfaces.push_back({f.id, finishLabel(podium, f.id)});
  auto* surface = new KestruneDropdown<std::string>(
      built.podiumFinish.value_or(""), surfaces, [self, built, label](const std::string& id) {
        const ShowcaseProps p = liveProps(*self, built);
        // Both branches clear the podium tint; left in place, it would go on hiding the colour of
        // the surface just chosen.
        writeProps(*self,
                   id.empty() ? p.copyWith({.clearPodiumFinish = true, .clearPodiumTint = true})
                              : p.copyWith({.podiumFinish = id, .clearPodiumTint = true}),
                   label);
      });
  surface->setObjectName("showcase-props-podium-finish");
  rows.add<PropertyRow>(new PropertyRow(localized("Surface"), surface), [surface](PropertyRow&, const ShowcaseInspectorFrame& f) {
    if (f.timeline.settings.props) surface->setValue(f.timeline.settings.props->podiumFinish.value_or(""));
  });

  // A tint of the podium's own wins; without one the row shows the colour the surface gives it.
  auto shownColour = [podium](const ShowcaseProps& p) { return p.podiumTint.value_or(podiumShownColour(podium, p)); };
  PropertyColor::Options colour;
  colour.label = localized("Colour");
  colour.fill = std::make_shared<SolidFill>(Color::fromArgb(shownColour(built)));
  colour.onChanged = [self, built, label](FillStylePtr fill) {
    auto solid = std::dynamic_pointer_cast<const SolidFill>(fill);
    if (!solid) return;
    self->beginEdit();
    // Writes the tint only and leaves the finish, so clearing the tint later brings the surface's
    // own colour back.
    writeProps(*self, liveProps(*self, built).copyWith({.podiumTint = solid->color.toArgb()}), label);
  };
  colour.onChangeEnd = [self, label](FillStylePtr) { self->endEdit(label); };
  auto* colourRow = new PropertyColor(colour);
  colourRow->setObjectName("showcase-props-podium-colour");
  rows.add<PropertyColor>(colourRow, [shownColour](PropertyColor& r, const ShowcaseInspectorFrame& f) {
    if (f.timeline.settings.props)
      r.setFill(std::make_shared<SolidFill>(Color::fromArgb(shownColour(*f.timeline.settings.props))));
  });

  // The button makes sense only while a tint is set. podiumShape adds "/tint" for this, so the row
  // comes and goes with the tint.
  if (built.podiumTint) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* reset = new KestruneSecondaryButton({.label = localized("Use the surface colour")});
    reset->setObjectName("showcase-props-podium-surface-colour");
    reset->setOnPressed([self, built, label] {
      writeProps(*self, liveProps(*self, built).copyWith({.clearPodiumTint = true}), label);
    });
    layout->addWidget(reset);
    rows.add<QWidget>(box);
  }
  return rows;
}

// What the props rows are made for: the rows shown change with these.
std::string propsShape(const ShowcaseInspectorFrame& f) {
  // Gives "off", or "on" with its additions, such as "on/basalt/single". A new condition in
  // propsRows that adds or removes a row has to be added here too, or the rows stay as they were
  // when it changes.
  const auto& p = f.timeline.settings.props;
  if (!p || !p->scatters()) return "off";
  return std::string("on") + (p->hasSplitBasalt() ? "/basalt" : "") +
         (p->colour == ShowcasePropColour::single ? "/single" : "");
}

std::string podiumShape(const ShowcaseInspectorFrame& f) {
  const auto& p = f.timeline.settings.props;
  if (!p || !p->podium) return "off";
  bool known = false;
  // Looks the id up in the frame's catalog, so the result also changes when the catalog arrives or
  // loses the podium.
  for (const auto& e : _podiums(f)) known = known || e.id == *p->podium;
  if (!known) return "off";
  // The podium's id is part of the shape, so choosing another one makes new rows with that
  // podium's own surfaces. This is why the Shape dropdown has no refresh callback.
  return *p->podium + (p->podiumTint ? "/tint" : "");
}

}  // namespace

// Puts the on/off switch in the card's trailing place and the rows below it. The switch reads the
// studio's timeline when it is used, not the frame the card was made from.
ShowcaseCardRows showcasePropsCardRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  auto on = [](const ShowcaseInspectorFrame& f) {
    return f.timeline.settings.props && f.timeline.settings.props->scatters();
  };
  // _propsSwitch
  auto* toggle = new KestruneSwitch(on(frame), [self](bool value) {
    const std::optional<ShowcaseTimeline> t = self->_timeline();
    if (!t) return;
    const std::optional<ShowcaseProps>& props = t->settings.props;
    const std::string label = localized("Objects");
    if (value) {
      if (!props) {
        // With no props stored, switching on starts from the pastel preset with a new seed.
        writeProps(*self, pastelShapes().applyTo(ShowcaseInspector::debugNextPropSeed()), label);
      } else {
        ShowcaseProps p = *props;
        // Props that exist only for a podium have a count of 0, which would place nothing, so 6 is
        // filled in; likewise an empty family set becomes shapes. The stored seed is kept.
        if (p.count == 0) p.count = 6;
        if (p.families.empty()) p.families = {ShowcasePropFamily::shapes};
        writeProps(*self, p, label);
      }
    } else if (props) {
      // With a podium the props must stay, so only the count goes to 0; without one they are
      // removed altogether. Nine objects switched off and on again therefore come back as 6 beside
      // a podium, and as the pastel preset without one.
      writeProps(*self, props->podium ? std::optional(props->copyWith({.count = 0})) : std::nullopt, label);
    }
  });
  toggle->setObjectName("showcase-props-switch");
  rows.trailing = toggle;
  rows.onRefresh([toggle, on](const ShowcaseInspectorFrame& f) { toggle->setValue(on(f)); });
  showcaseAddSwitchedRows(rows, propsShape, [self](const ShowcaseInspectorFrame& f) { return propsRows(*self, f); });

  // The fit note follows the shot: a change of the number it placed refreshes the panel.
  auto placed = std::make_shared<std::optional<std::size_t>>(placedProps(inspector));
  auto subscription = std::make_shared<toolkit::Subscription>(inspector.container().listen(
      showcaseShotProvider, [self, placed](const std::optional<ShowcaseShot>&) {
        const std::optional<std::size_t> now = placedProps(*self);
        // A shot can change without changing the number of objects placed, and such a change needs
        // no refresh. The last number is held in a shared pointer so that it lasts from one call
        // to the next.
        if (now == *placed) return;
        *placed = now;
        self->refresh();
      }));
  // The listener captures the inspector as a raw pointer, so it is closed along with the card's
  // switch.
  QObject::connect(toggle, &QObject::destroyed, [subscription] { subscription->close(); });
  return rows;
}

// The counterpart of showcasePropsCardRows for the plinth. Both switches edit the same props
// value, so each must leave the other card's part alone.
ShowcaseCardRows showcasePodiumCardRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  ShowcaseInspector* self = &inspector;
  auto on = [](const ShowcaseInspectorFrame& f) {
    return f.timeline.settings.props && f.timeline.settings.props->podium.has_value();
  };
  // _podiumSwitch
  auto* toggle = new KestruneSwitch(on(frame), [self](bool value) {
    const std::optional<ShowcaseTimeline> t = self->_timeline();
    const auto& f = self->frame();
    if (!t || !f) return;
    const std::optional<ShowcaseProps>& props = t->settings.props;
    const std::string label = localized("Podium");
    if (value) {
      const std::vector<ShowcaseCatalogEntry> podiums = _podiums(*f);
      // Without a podium in the catalog there is nothing to choose, and nothing is written.
      if (podiums.empty()) return;
      // When there are no props yet, a preset supplies the other fields and the count is set to 0,
      // so that switching on the podium does not scatter objects as well.
      const ShowcaseProps base =
          props ? *props : pastelShapes().applyTo(ShowcaseInspector::debugNextPropSeed()).copyWith({.count = 0});
      // The list is sorted by id, so the first choice is the podium with the lowest id.
      writeProps(*self, base.copyWith({.podium = podiums.front().id}), label);
    } else if (props) {
      // While objects are scattered only the podium, its finish and its tint are cleared.
      // Otherwise nothing would be left to describe, and the whole props value is removed.
      writeProps(*self,
                 props->scatters()
                     ? std::optional(props->copyWith({.clearPodium = true, .clearPodiumFinish = true, .clearPodiumTint = true}))
                     : std::nullopt,
                 label);
    }
  });
  toggle->setObjectName("showcase-podium-switch");
  rows.trailing = toggle;
  rows.onRefresh([toggle, on](const ShowcaseInspectorFrame& f) { toggle->setValue(on(f)); });
  showcaseAddSwitchedRows(rows, podiumShape, [self](const ShowcaseInspectorFrame& f) { return podiumRows(*self, f); });
  return rows;
}

}  // namespace kestrune
