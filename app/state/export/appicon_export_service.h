#pragma once
// The app icon of an icon document as one image: a copy of the document that keeps only the
// managed groups and free layers of the requested part of the icon, the groups made visible,
// on a transparent background, flattened at size / canvas width. UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/layers/render_context.h"
#include "app/services/templates/appicon_vocabulary.h"
#include "app/state/editor_document_state.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// A top-level layer that is not a managed group (any other kind, or a group with another
// name), with its index in the top-level list.
struct AppIconFreeLayer {
  EditorLayerPtr layer;
  std::size_t index = 0;
};

// The free layers of a top-level list, in document order.
class AppIconFreeLayers {
 public:
  explicit AppIconFreeLayers(const LayerList& layers);
  const std::vector<AppIconFreeLayer>& all() const { return layers_; }
  // Those whose index is below (before) or above (after) the given one.
  AppIconFreeLayers before(std::size_t index) const;
  AppIconFreeLayers after(std::size_t index) const;
  std::set<std::string> ids() const;

 private:
  AppIconFreeLayers() = default;
  std::vector<AppIconFreeLayer> layers_;
};

// True for a top-level group whose name is one of kAppIconManagedGroupNames.
bool isAppIconManagedGroup(const EditorLayer& layer);

// The document holding, bottom first, the free layers chosen before the first chosen group,
// that group made visible, the chosen free layers between it and the next chosen group, and
// so on; the groups come in the order given (missing ones are left out), free layers keep
// their visibility, and the background is transparent. Everything else is left out.
EditorDocumentState appIconVariantDocument(const EditorDocumentState& document,
                                           const std::vector<std::string>& groupNames,
                                           const std::set<std::string>& freeLayerIds);

// Every pixel white with its own alpha (white drawn source-in over the image).
toolkit::Image appIconWhiteSilhouette(const toolkit::Image& image);

class AppIconExportService {
 public:
  using Flatten = std::function<QCoro::Task<toolkit::Image>(EditorDocumentState document, double scale)>;

  // Flattens through flattenLayers unless another flatten is given.
  explicit AppIconExportService(Flatten flatten = {});

  // The image of `source` at `size` pixels wide (the height follows the canvas's aspect):
  //   composite: the variant's background, "Tile", the variant's foreground, "Border",
  //     "Badge" and every free layer;
  //   foreground: the variant's foreground ("Tile", foreground, "Border", "Badge" with `fit`)
  //     and the free layers after the foreground group;
  //   background: the variant's background and the free layers before the foreground group;
  //   monochrome: "Monochrome" alone when the document has it, else what the foreground
  //     keeps, as a white silhouette.
  // Without a foreground group every free layer counts as after it. Errors of the flatten
  // reach the caller.
  QCoro::Task<toolkit::Image> render(EditorDocumentState document, AppIconSource source, int size,
                                     AppIconVariant variant, bool fit = false) const;

  // The group names and free layer ids a source keeps.
  struct Selection {
    std::vector<std::string> groups;
    std::set<std::string> freeLayerIds;
    bool silhouette = false;
  };
  static Selection selectionFor(const LayerList& layers, AppIconSource source, AppIconVariant variant, bool fit);

 private:
  Flatten flatten_;
};

}  // namespace kestrune
