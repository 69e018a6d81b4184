/*
 * Renders one part of an app icon document as an image. render asks selectionFor which named
 * groups and free layers the source and variant need, builds a cut-down document from them,
 * flattens it at the scale of the wanted size and, for monochrome, turns the result white. Free
 * layers are those outside the managed groups; they carry their index in the full list, which
 * decides their side of the foreground group.
 */
#include "app/state/export/appicon_export_service.h"

#include <algorithm>
#include <utility>

#include "app/layers/group/group_layer.h"
#include "app/services/templates/appicon_builder.h"
#include "app/state/export/flatten_layers.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

const char* const kMonochromeGroup = "Monochrome";
const char* const kTileGroup = "Tile";
const char* const kBorderGroup = "Border";
const char* const kBadgeGroup = "Badge";

bool isGroup(const EditorLayer& layer) { return dynamic_cast<const GroupLayer*>(&layer) != nullptr; }

// The index of the first top-level group with the name, or none.
std::optional<std::size_t> groupIndex(const LayerList& layers, const std::string& name) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i] && isGroup(*layers[i]) && layers[i]->name == name) return i;
  }
  return std::nullopt;
}

}  // namespace

bool isAppIconManagedGroup(const EditorLayer& layer) {
  if (!isGroup(layer)) return false;
  const std::vector<std::string>& names = kAppIconManagedGroupNames;
  return std::find(names.begin(), names.end(), layer.name) != names.end();
}

// The index counts null entries and managed groups too, so it can be compared with a groupIndex
// result for the same list.
AppIconFreeLayers::AppIconFreeLayers(const LayerList& layers) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i] && !isAppIconManagedGroup(*layers[i])) layers_.push_back({layers[i], i});
  }
}

AppIconFreeLayers AppIconFreeLayers::before(std::size_t index) const {
  AppIconFreeLayers out;
  for (const AppIconFreeLayer& free : layers_) {
    if (free.index < index) out.layers_.push_back(free);
  }
  return out;
}

AppIconFreeLayers AppIconFreeLayers::after(std::size_t index) const {
  AppIconFreeLayers out;
  for (const AppIconFreeLayer& free : layers_) {
    if (free.index > index) out.layers_.push_back(free);
  }
  return out;
}

std::set<std::string> AppIconFreeLayers::ids() const {
  std::set<std::string> out;
  for (const AppIconFreeLayer& free : layers_) out.insert(free.layer->id);
  return out;
}

EditorDocumentState appIconVariantDocument(const EditorDocumentState& document,
                                           const std::vector<std::string>& groupNames,
                                           const std::set<std::string>& freeLayerIds) {
  const LayerList& layers = document.layers;
  // The chosen groups that exist, in the order asked for.
  std::vector<std::shared_ptr<const GroupLayer>> chosen;
  for (const std::string& name : groupNames) {
    if (std::shared_ptr<const GroupLayer> group = findAppIconGroup(layers, name)) chosen.push_back(std::move(group));
  }
  // Free layers go into the bucket of the number of chosen groups passed so far.
  std::vector<std::vector<EditorLayerPtr>> buckets(chosen.size() + 1);
  // With groups A and B chosen, the list f1, A, f2, B, f3 fills the buckets with f1, f2 and f3 and
  // comes out unchanged. If groupNames asks for B first, the result is f1, B, f2, A, f3. A managed
  // group that is not chosen is dropped.
  std::size_t passed = 0;
  for (const EditorLayerPtr& layer : layers) {
    if (!layer) continue;
    // Compared by pointer, so a second group with the same name does not count as chosen.
    const bool isChosen = std::any_of(chosen.begin(), chosen.end(),
                                      [&](const std::shared_ptr<const GroupLayer>& g) { return g.get() == layer.get(); });
    if (isChosen) {
      ++passed;
    } else if (!isAppIconManagedGroup(*layer) && freeLayerIds.count(layer->id) > 0) {
      buckets[passed].push_back(layer);
    }
  }
  std::vector<EditorLayerPtr> out(buckets[0].begin(), buckets[0].end());
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    // A hidden group is exported through a visible copy, so the source document keeps its setting;
    // free layers keep their own visibility.
    out.push_back(chosen[k]->isVisible ? EditorLayerPtr(chosen[k]) : chosen[k]->withVisibility(true));
    out.insert(out.end(), buckets[k + 1].begin(), buckets[k + 1].end());
  }
  EditorDocumentState::Changes changes;
  changes.layers = LayerList(std::move(out));
  // With an opaque background the silhouette step would find full alpha everywhere and give a
  // plain white rectangle.
  changes.isBackgroundTransparent = true;
  return document.copyWith(changes);
}

toolkit::Image appIconWhiteSilhouette(const toolkit::Image& image) {
  if (image.isNull()) return image;
  return toolkit::drawToImageSync(image.width(), image.height(), [&](toolkit::Canvas& canvas) {
    canvas.drawImage(image, toolkit::Offset{0, 0}, toolkit::Paint());
    toolkit::Paint white;
    white.color = toolkit::Color(0xFFFFFFFF);
    // srcIn keeps the alpha already drawn and replaces the colour: a red pixel with alpha 128
    // becomes white with alpha 128.
    white.blendMode = toolkit::BlendMode::srcIn;
    canvas.drawPaint(white);
  });
}

AppIconExportService::AppIconExportService(Flatten flatten) : flatten_(std::move(flatten)) {
  // An empty function is replaced by flattenLayers, so render can call flatten_ without a check.
  if (!flatten_) {
    flatten_ = [](EditorDocumentState document, double scale) {
      return flattenLayers(std::move(document), SpatialRenderContext{}, scale);
    };
  }
}

AppIconExportService::Selection AppIconExportService::selectionFor(const LayerList& layers, AppIconSource source,
                                                                   AppIconVariant variant, bool fit) {
  const std::string background = appIconBackgroundGroupName(variant);
  const std::string foreground = appIconForegroundGroupName(variant);
  const AppIconFreeLayers free(layers);
  const std::optional<std::size_t> foregroundAt = groupIndex(layers, foreground);
  // Without a foreground group every free layer counts as after it and none as before it.
  const AppIconFreeLayers afterForeground = foregroundAt ? free.after(*foregroundAt) : free;
  // before(0) is empty, as no index is below 0.
  const AppIconFreeLayers beforeForeground = foregroundAt ? free.before(*foregroundAt) : free.before(0);

  Selection selection;
  auto foregroundSelection = [&] {
    // fit acts on the foreground selection alone, which monochrome also uses when its group is
    // missing; composite and background ignore it.
    if (fit) {
      selection.groups = {kTileGroup, foreground, kBorderGroup, kBadgeGroup};
    } else {
      selection.groups = {foreground};
    }
    selection.freeLayerIds = afterForeground.ids();
  };
  switch (source) {
    case AppIconSource::composite:
      selection.groups = {background, kTileGroup, foreground, kBorderGroup, kBadgeGroup};
      selection.freeLayerIds = free.ids();
      break;
    case AppIconSource::foreground:
      foregroundSelection();
      break;
    case AppIconSource::background:
      selection.groups = {background};
      selection.freeLayerIds = beforeForeground.ids();
      break;
    case AppIconSource::monochrome:
      if (findAppIconGroup(layers, kMonochromeGroup)) {
        selection.groups = {kMonochromeGroup};
      } else {
        foregroundSelection();
      }
      // Set for both branches, so the foreground used as a fallback turns white as well.
      selection.silhouette = true;
      break;
  }
  return selection;
}

QCoro::Task<toolkit::Image> AppIconExportService::render(EditorDocumentState document, AppIconSource source, int size,
                                                         AppIconVariant variant, bool fit) const {
  const Selection selection = selectionFor(document.layers, source, variant, fit);
  EditorDocumentState variantDocument = appIconVariantDocument(document, selection.groups, selection.freeLayerIds);
  // The width alone sets the scale: size 1024 on a canvas 512 wide gives 2.0, and the height is
  // scaled by the same factor.
  const double scale = double(size) / document.canvasSize.width;
  QCoro::Task<toolkit::Image> flattening = flatten_(std::move(variantDocument), scale);
  toolkit::Image flat = co_await std::move(flattening);
  if (!selection.silhouette) co_return flat;
  toolkit::Image silhouette = appIconWhiteSilhouette(flat);
  // Drops this handle to the coloured image before returning, as the silhouette is a separate
  // image.
  flat = toolkit::Image();
  co_return silhouette;
}

}  // namespace kestrune
