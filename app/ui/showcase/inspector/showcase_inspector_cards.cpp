#include "app/ui/showcase/inspector/showcase_inspector_cards.h"

#include "app/ui/showcase/inspector/showcase_inspector.h"
#include "app/ui/showcase/showcase_screen_source_card.h"
#include "app/ui/widgets/property/property_rows.h"

namespace kestrune {

void showcaseRefreshScrub(PropertyScrub& row, double value) {
  ScrubInputOptions o = row.scrub()->options();
  if (o.value == value) return;
  o.value = value;
  row.scrub()->setOptions(std::move(o));
}

namespace {

// Device: the Fold row while the device folds (a hinge) or opens (a lid).
ShowcaseCardRows deviceRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame) {
  ShowcaseCardRows rows;
  if (frame.device && (frame.device->hinge || frame.device->lidRig)) inspector.addFoldRow(rows, frame);
  return rows;
}

// A screen card: it draws its own frame; on a dual-screen device the inspector names it.
ShowcaseCardRows screenRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame, ShowcaseScreenSlot slot) {
  ShowcaseCardRows rows;
  std::optional<std::string> title;
  if (frame.dualScreen()) title = showcaseInspectorCardTitle(slot == ShowcaseScreenSlot::outer ? ShowcaseInspectorCard::outerScreen : ShowcaseInspectorCard::screen, true);
  auto* card = new ShowcaseScreenSourceCard(slot, title, inspector.container());
  rows.ownFrame = card;
  rows.ownCard = card->frame();
  return rows;
}

}  // namespace

ShowcaseCardRows showcaseCardRows(ShowcaseInspectorCard card, ShowcaseInspector& inspector,
                                  const ShowcaseInspectorFrame& frame) {
  switch (card) {
    case ShowcaseInspectorCard::device: return deviceRows(inspector, frame);
    case ShowcaseInspectorCard::screen: return screenRows(inspector, frame, ShowcaseScreenSlot::main);
    case ShowcaseInspectorCard::outerScreen: return screenRows(inspector, frame, ShowcaseScreenSlot::outer);
    case ShowcaseInspectorCard::color: return inspector._gradeRows(frame);
    case ShowcaseInspectorCard::rimLight: return inspector._spotRows(frame, true);
    case ShowcaseInspectorCard::fillLight: return inspector._spotRows(frame, false);
    case ShowcaseInspectorCard::environment: return showcaseEnvironmentRows(inspector, frame);
    case ShowcaseInspectorCard::look: return showcaseLookRows(inspector, frame);
    case ShowcaseInspectorCard::templates: return showcaseTemplatesRows(inspector, frame);
    default: return {};
  }
}

}  // namespace kestrune
