#pragma once
// What the inspector's cards read at one moment, and the rows of each card. A card's rows are
// made once per shape of the inspector (see ShowcaseInspectorShape) and brought up to date in
// place on every later frame, so a playhead step during playback remakes nothing.
//
// A card body is filled in showcaseCardRows: each row is added with the function that sets
// it to the values of a frame; the inspector calls every such function once right after the
// row is made and again on each new frame.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/polyhaven/showcase_poly_haven_env_store.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/state/showcase/showcase_inspector_tab_state.h"
#include "app/state/showcase/showcase_workspace.h"

namespace kestrune {

class KestruneCard;
class ShowcaseInspector;

// The values the cards show: the timeline and the keys at the playhead, a pending viewport
// camera, lens or blur key shown in place of the keyed one.
struct ShowcaseInspectorFrame {
  ShowcaseTimeline timeline;
  std::int64_t playheadMs = 0;
  ShowcaseCameraKey camera;
  ShowcaseLensKey lens;
  ShowcaseBlurKey blur;
  ShowcasePoseKey pose;
  ShowcaseIconKey icon;
  ShowcaseBackdropKey backdrop;
  std::shared_ptr<const ShowcaseAssetCatalog> catalog;  // always set while cards exist
  std::optional<ShowcaseCatalogEntry> device;           // the settings' device in the catalog
  std::optional<ShowcaseCatalogEntry> environment;      // catalog entry, else a prepared library one
  std::vector<ShowcasePolyHavenEnvRecord> polyHavenEnvs;
  std::optional<ShowcaseStage> stage;
  bool preparingEnvironment = false;

  bool dualScreen() const { return device && device->hinge.has_value(); }
};

// What the cards are made for: a frame of another shape remakes them, a frame of the same
// shape only refreshes their rows. Rows whose presence depends on more than this refresh
// their own visibility.
struct ShowcaseInspectorShape {
  std::string deviceId;
  bool dualScreen = false;
  bool hinge = false;
  std::optional<double> lidMaxAngle;  // a laptop's lid
  ShowcaseBlurMode blurMode = ShowcaseBlurMode::focus;
  ShowcaseCameraMode cameraMode = ShowcaseCameraMode::orbit;
  bool rimLight = false;   // the Rim light card shows its rows
  bool fillLight = false;  // the Fill light card shows its rows
  bool operator==(const ShowcaseInspectorShape&) const = default;
};
ShowcaseInspectorShape showcaseInspectorShapeOf(const ShowcaseInspectorFrame& frame);

// The rows of one card with their refresh functions, and an optional view for the header's
// trailing end (it replaces the key diamond of the card's lane).
class ShowcaseCardRows {
 public:
  using Refresh = std::function<void(const ShowcaseInspectorFrame&)>;

  template <typename W>
  W* add(W* row, std::function<void(W&, const ShowcaseInspectorFrame&)> refresh = {}) {
    rows.push_back(row);
    if (refresh) refreshers.push_back([row, refresh = std::move(refresh)](const ShowcaseInspectorFrame& f) { refresh(*row, f); });
    return row;
  }
  // A refresh of the card that belongs to no single row (the trailing view, say).
  void onRefresh(Refresh refresh) { refreshers.push_back(std::move(refresh)); }

  std::vector<QWidget*> rows;
  std::vector<Refresh> refreshers;
  QWidget* trailing = nullptr;
  // A card that draws its own frame (the screen cards): shown as it is in place of a card
  // frame around the rows; the refresh functions still run.
  QWidget* ownFrame = nullptr;
  // The card frame inside an own frame, when it has one.
  KestruneCard* ownCard = nullptr;
};

class PropertyScrub;
// Shows a new value on a scrub row (nothing changes when it is the one shown).
void showcaseRefreshScrub(PropertyScrub& row, double value);

// The bodies of the Environment, Look and Templates cards.
ShowcaseCardRows showcaseEnvironmentRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseLookRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseTemplatesRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);

// The rows of a card, made for `frame`.
ShowcaseCardRows showcaseCardRows(ShowcaseInspectorCard card, ShowcaseInspector& inspector,
                                  const ShowcaseInspectorFrame& frame);

}  // namespace kestrune
