#pragma once
// The row makers of the inspector's cards, one per card, and the small pieces they share:
// a settings write as one step, a row set that is made again when what it depends on
// changes, and the finish labels of catalog entries.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/ui/showcase/inspector/showcase_inspector_cards.h"

namespace kestrune {

// Writes the settings of the studio's showcase changed by `update` as one step `label`
// (a live step while a gesture runs); nothing without a showcase.
void showcaseWriteSettings(ShowcaseInspector& inspector, const std::function<ShowcaseSettings(const ShowcaseSettings&)>& update,
                           const std::string& label);

// Adds one row to `card` that holds the rows `make` gives for a frame, made again (in place)
// whenever `keyOf` of a new frame differs from the one they were made for; between such
// changes their own refresh functions keep them up to date.
void showcaseAddSwitchedRows(ShowcaseCardRows& card, std::function<std::string(const ShowcaseInspectorFrame&)> keyOf,
                             std::function<ShowcaseCardRows(const ShowcaseInspectorFrame&)> make);

// The device finish label: the entry's label for the app's language, else its English one,
// else the built-in name of the finish (copper, graphite, navy, sand, silver), else the id.
std::string showcaseFinishLabel(const std::string& finishId, const ShowcaseCatalogEntry& entry);
// The podium surface label: the entry's label for the app's language, else the id with spaces
// for underscores and a capital first letter, localized.
std::string finishLabel(const ShowcaseCatalogEntry& entry, const std::string& finishId);
// The colour a podium shows for the props.
std::uint32_t podiumShownColour(const ShowcaseCatalogEntry& entry, const ShowcaseProps& props);

// The cards' rows.
ShowcaseCardRows showcaseDeviceRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcasePoseRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseCameraRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseLensRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseBlurRegionRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseVideoRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
// The Environment card: the Scene list, the environment tile (showcaseEnvironmentRows) and
// the intensity, rotation and ambient share.
ShowcaseCardRows showcaseEnvironmentCardRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseKeyLightRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcasePropsCardRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcasePodiumCardRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseBackdropRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);
ShowcaseCardRows showcaseIconRows(ShowcaseInspector& inspector, const ShowcaseInspectorFrame& frame);

}  // namespace kestrune
