#pragma once
// Where the inspector's cards go: each card's tab, order and advanced flag, its title, header
// icon and header key lane; the "Advanced" heading that opens the advanced part of a tab; and
// the display name of a catalog entry.
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/state/showcase/showcase_inspector_tab_state.h"
#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

struct ShowcaseCardPlacement {
  bool advanced = false;
  int order = 0;  // ascending within the tab, unique there
  ShowcaseInspectorTab tab = ShowcaseInspectorTab::style;
  bool operator==(const ShowcaseCardPlacement&) const = default;
};
ShowcaseCardPlacement showcaseSimplePlacement(ShowcaseInspectorCard card);

// Whether a card of the id is made: never for app, the outer screen only on a dual-screen
// device, the blur region only in region blur mode.
bool showcaseInspectorCardShown(ShowcaseInspectorCard card, bool dualScreen, ShowcaseBlurMode blurMode);

// The localized title: the screen card is "Inner screen" on a dual-screen device and the
// screen card's own "Screen" otherwise.
std::string showcaseInspectorCardTitle(ShowcaseInspectorCard card, bool dualScreen);

struct ShowcaseCardIcon {
  const char* family;
  char32_t codePoint;
};
// The header icon; none for the screen cards and app.
std::optional<ShowcaseCardIcon> showcaseInspectorCardIcon(ShowcaseInspectorCard card);

// The lane whose key diamond sits in the card's header (camera, lens, blur region, pose,
// icon and backdrop cards).
std::optional<ShowcaseTrackId> showcaseInspectorCardTrack(ShowcaseInspectorCard card);

// One entry of a tab's list: a card, or the "Advanced" heading (no card).
struct ShowcaseTabEntry {
  std::optional<ShowcaseInspectorCard> card;
  bool operator==(const ShowcaseTabEntry&) const = default;
};
// The made cards of a tab sorted by order, with the heading just before the first advanced
// one when there is one.
std::vector<ShowcaseTabEntry> showcaseWithAdvancedHeading(std::vector<ShowcaseInspectorCard> cards);

// The entry's label for the current language when its labels hold one, else its English
// label localized.
std::string showcaseEntryLabel(const ShowcaseCatalogEntry& entry);

// "Advanced" (11.5 px, semi-bold, letter spacing 0.3) and a 1 px divider filling the rest.
class ShowcaseAdvancedHeading : public QWidget {
 public:
  explicit ShowcaseAdvancedHeading(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QString text() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font() const;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
