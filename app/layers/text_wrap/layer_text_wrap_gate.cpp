/*
 * Puts a text wrap spec on a layer, or takes it off, by building a changed copy and leaving the
 * layer passed in as it was. Each supported kind is found by cast and goes through its own
 * copyWith, because the change structs differ from kind to kind. A null layer and a kind outside
 * the six come back as the pointer that was given.
 */
#include "app/layers/text_wrap/layer_text_wrap_gate.h"

#include <memory>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"

namespace kestrune {

EditorLayerPtr withTextWrap(const EditorLayerPtr& layer, const std::optional<TextWrap>& wrap) {
  if (!layer) return layer;
  // Built once up front, so whichever branch matches only shares the one constant spec.
  const std::shared_ptr<const TextWrap> spec = wrap ? std::make_shared<const TextWrap>(*wrap) : nullptr;
  // Spec and flag are opposites: a given wrap makes a pointer and false, no wrap makes null and
  // true.
  const bool clear = !wrap;
  if (const auto* icon = dynamic_cast<const VectorIconLayer*>(layer.get())) {
    VectorIconLayerChanges own;
    own.specs.textWrap = spec;
    own.specs.clearTextWrap = clear;
    return icon->copyWith(LayerCommonChanges{}, own);
  }
  if (const auto* smart = dynamic_cast<const SmartObjectLayer*>(layer.get())) {
    SmartObjectChanges changes;
    changes.textWrap = spec;
    changes.clearTextWrap = clear;
    return smart->copyWith(changes);
  }
  if (const auto* shape = dynamic_cast<const ShapeLayer*>(layer.get())) {
    ShapeLayerChanges own;
    own.specs.textWrap = spec;
    own.specs.clearTextWrap = clear;
    return shape->copyWith(LayerCommonChanges{}, own);
  }
  if (const auto* path = dynamic_cast<const PathLayer*>(layer.get())) {
    PathChanges changes;
    changes.textWrap = spec;
    changes.clearTextWrap = clear;
    return path->copyWith(changes);
  }
  if (const auto* image = dynamic_cast<const ImageLayer*>(layer.get())) {
    ImageLayerChanges changes;
    changes.textWrap = spec;
    changes.clearTextWrap = clear;
    return image->copyWith(changes);
  }
  if (const auto* group = dynamic_cast<const GroupLayer*>(layer.get())) {
    GroupChanges changes;
    changes.textWrap = spec;
    changes.clearTextWrap = clear;
    return group->copyWith(changes);
  }
  // The same pointer, so a caller can compare it with the argument to see that nothing was
  // applied.
  return layer;
}

}  // namespace kestrune
