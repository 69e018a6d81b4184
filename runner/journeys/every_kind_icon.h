#pragma once
// The app-icon documents the journeys and benchmarks bring, made by our own layer classes: a plain
// orange icon, and an icon whose "Background" and "Foreground" groups hold a layer of every kind
// the layer tree builds, dressed with effects, a material, blend modes, blend-if, a warp, a puppet
// pin set and liquify. Also what tells two documents' layer records apart.
#include <utility>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/state/editor_document_state.h"

namespace vellicor::journeys {

// A filled rectangle layer of `box`.
kestrune::EditorLayerPtr iconRectangle(const std::string& id, kestrune::Rect box, std::uint32_t argb);
// A group layer named `name` holding `children`, bottom first.
kestrune::EditorLayerPtr iconGroup(const std::string& id, const std::string& name,
                                   std::vector<kestrune::EditorLayerPtr> children);
// A generator layer of `box` baking the stored recipe `recipe` (JSON text).
kestrune::EditorLayerPtr iconGenerator(const std::string& id, kestrune::Rect box, const std::string& recipe);

// The 1024 x 1024 icon document: with the groups, an orange background and a white square glyph;
// without them, nothing.
kestrune::EditorDocumentState orangeIconDocument(bool withGroups);

// The 1024 x 1024 icon of every kind. Smart filters are read through the readers the program
// installs at start-up: make it after start-up (or after installing them).
kestrune::EditorDocumentState everyKindIconDocument();

// The 1024 x 1024 icon of one smart object over the whole canvas in its "Foreground" group: a
// 256-unit content of three mid-tone fields, stretched, with four smart filters in this order: a
// Mosaic of 32-unit cells ("sf-mosaic"), a Displace whose map is not in the project
// ("sf-displace", which cannot run), a hue turned half round ("sf-hue") and Auto Tone
// ("sf-tone"). Make it after start-up, as the icon of every kind.
kestrune::EditorDocumentState smartFilterIconDocument();

// The kind names the icon of every kind holds ("group", "text", "smartObject", ...), nested
// layers included.
const std::set<std::string>& everyKindIconKinds();

// Every layer of the tree (group children and smart-object content included), depth first, as
// its id and its kind's name; a record the reader kept as stored shows as "kept:" + its type.
std::vector<std::pair<std::string, std::string>> layerKinds(const kestrune::LayerList& layers);
// The kind names of layerKinds in their order.
std::vector<std::string> kindNames(const kestrune::LayerList& layers);

// The records of the top-level layers as the layer codec writes them.
std::vector<nlohmann::ordered_json> layerRecordsOf(const kestrune::EditorDocumentState& document);

// Where two lists of records first differ ("[1].children[0].opacity: 0.5 against 0.4"); empty
// when they are equal key for key, in the same order. Every load mints its layers new ids (and
// new ids for what refers to them), so ids are compared by where they first appear.
std::string firstRecordDifference(const std::vector<nlohmann::ordered_json>& a,
                                  const std::vector<nlohmann::ordered_json>& b);

// ---- the icon's slot on the phone ----

// The box of the pixels that differ between two stills of one showcase (by more than a trace
// in at least a third of a row's or column's most), in the stills' pixels; empty when none do.
QRect slotBetween(const QImage& without, const QImage& with);

// Probes on a 3 x 3 grid over the middle of the slot (the icon's mask rounds its corners off):
// the mean difference per channel (0..255) between the picture there and `icon` scaled to the
// slot, and how bright the picture is there (the strongest channel's mean).
struct SlotProbes {
  double difference = -1;
  int brightness = 0;
  std::string text() const;
};
SlotProbes probeSlot(const QImage& picture, const QRect& slot, const QImage& icon);
// The slot of a still in the pixels of the live view framed like it.
QRect slotInLiveView(const QRect& slot, const QImage& still, const QImage& live);

// The icon of an open project matches the phone's slot when the probes lie within this of it
// (lighting, the screen's glass and the tone mapping shift the colours a little), and a slot
// brighter than this is not black.
inline constexpr double kSlotTolerance = 40;
inline constexpr int kNotBlack = 60;

}  // namespace vellicor::journeys
