/*
 * Walks a layer tree depth first and grows text boxes that are shorter than their measured text.
 * Layers are replaced by copies, never edited, and a changed child makes its group be copied too,
 * up to the root list.
 */
#include "app/services/project/legacy_text_box_migration.h"

#include <cmath>

#include "app/layers/text/text_layer.h"

namespace kestrune::project {

namespace {

// The grown text layer, or null when it keeps its box.
EditorLayerPtr grownTextBox(const TextLayer& text) {
  if (!text.lineHeight || text.textPath || text.content.empty()) return nullptr;
  const Rect box = text.bounds();
  const double measured = text.measuredBounds().height();
  // A NaN or infinite measurement leaves the box alone. With a box 20 high, 20.4 measured keeps it
  // and 20.6 grows it.
  if (!std::isfinite(measured) || measured <= box.height() + 0.5) return nullptr;
  return text.copyWith(LayerCommonChanges{.bounds = Rect{box.left, box.top, box.right, box.top + measured}});
}

}  // namespace

LayerList growLegacyTextBoxes(const LayerList& layers) {
  std::vector<EditorLayerPtr> out;
  bool changed = false;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const EditorLayerPtr& layer = layers[i];
    EditorLayerPtr replacement;
    if (const LayerList* children = layer->groupChildren()) {
      LayerList grown = growLegacyTextBoxes(*children);
      if (!(grown == *children)) replacement = layer->withGroupChildren(std::move(grown));
    } else if (const auto* text = dynamic_cast<const TextLayer*>(layer.get())) {
      replacement = grownTextBox(*text);
    }
    // The first replacement, say at index 2, copies layers 0 and 1; from then on every layer is
    // appended, so order and count stay the same.
    if (replacement && !changed) {
      out.assign(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
    if (changed) out.push_back(replacement ? std::move(replacement) : layer);
  }
  return changed ? LayerList(std::move(out)) : layers;
}

}  // namespace kestrune::project
