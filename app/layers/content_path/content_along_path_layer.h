#pragma once
// A layer that repeats one picture (its template, an image layer) along a vector path: a fixed
// number of copies between the two ends or one copy every so many units, optionally turned to
// the path, shifted across it and scaled, over an optional stroke of the path itself.
#include <memory>
#include <optional>
#include <string_view>

#include "app/core/fill_style.h"
#include "app/core/vector_path.h"
#include "app/layers/content_path/content_along_path_layout.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/path/path_layer.h"

namespace kestrune {

struct ContentAlongPathFields {
  VectorPath path{};                                 // the guide path, in local units
  std::shared_ptr<const ImageLayer> templateLayer{};  // the item copied; its body is drawn centred at every copy
  ContentSpacingMode mode = ContentSpacingMode::count;
  int count = 8;          // copies in count mode
  double spacingPx = 60;  // distance between copies in spacing mode
  bool followPath = true;
  double itemScale = 1;
  double startOffset = 0;  // path length left empty at the start
  double endOffset = 0;    // path length left empty at the end
  double perpendicularOffset = 0;
  EditorLayerPtr source{};                      // the layer the item was made from; kept, never drawn
  std::shared_ptr<const PathLayer> sourcePath{};  // the path layer the path came from; kept, never drawn
  bool showPath = false;                        // stroke the path under the copies
  FillStylePtr pathStroke = solidFill(0x66808080);
  double pathStrokeWidth = 2;
};

// The arguments of ContentAlongPathLayer::copyWith beside the common ones: a value left as none
// (or null) keeps its field. A new path or item scale measures the bounds again unless the
// common changes give bounds. Every other own field is carried over.
struct ContentAlongPathChanges {
  LayerCommonChanges common{};
  std::optional<VectorPath> path{};
  std::optional<double> itemScale{};
  EditorLayerPtr source{};  // null keeps
};

class ContentAlongPathLayer final : public EditorLayer {
 public:
  // `bounds` given is stored as it is (common.bounds is not read); none measures them with
  // measureContentAlongPathBounds over the fields.
  ContentAlongPathLayer(LayerCommon common, ContentAlongPathFields fields, std::optional<Rect> bounds = std::nullopt);

  std::string_view kindName() const override { return "contentAlongPath"; }
  const ContentAlongPathFields& fields() const { return fields_; }
  const VectorPath& path() const { return fields_.path; }
  const std::shared_ptr<const ImageLayer>& templateLayer() const { return fields_.templateLayer; }

  // The placement arguments of the fields, with the template's box size as the item size.
  ContentPathLayoutArgs layoutArgs() const;
  // The copies, computed afresh at every call.
  ContentPathLayout layout() const;

  // The box grown by the path's stroke when it is shown (the path may run beyond the copies).
  Rect rasterBounds() const override;

  // The path's stroke (when shown), then the template's body at every copy. `pageSize` is handed
  // to the template.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const ContentAlongPathLayer> copyWith(const ContentAlongPathChanges& changes) const;

 private:
  ContentAlongPathFields fields_;
};

// The template of a content-along-path layer read from a document: the layer itself when it is
// an image layer; otherwise throws ValueArgumentError "contentAlongPath template must be an
// ImageLayer".
std::shared_ptr<const ImageLayer> contentAlongPathTemplateOf(const EditorLayerPtr& layer);

}  // namespace kestrune
