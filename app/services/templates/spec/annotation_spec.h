#pragma once
// A callout drawn over a template frame: its shape and rectangle, an optional label and image,
// and colours taken from the studio's token roles.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/services/templates/spec/studio_token_roles.h"
#include "app/services/templates/spec/template_media.h"

namespace kestrune {

enum class AnnotationShape { callout, pill, circle, arrow };
const char* annotationShapeName(AnnotationShape shape);

struct AnnotationSpec {
  AnnotationShape shape = AnnotationShape::callout;
  Rect rect;
  std::optional<std::string> label;
  StudioTokenRole surface = StudioTokenRole::annotationSurface;
  StudioTokenRole ink = StudioTokenRole::annotationInk;
  StudioTokenRole borderRole = StudioTokenRole::annotationBorder;
  double labelSize = 0.022;
  int labelWeight = 600;  // 100 to 900
  double border = 0;
  double shadow = 0;
  double corner = 0.08;
  double rotation = 0;
  double opacity = 1;
  TemplateMediaLayer band = TemplateMediaLayer::foreground;
  TemplateAlignment tail{-1, 1};
  std::optional<TemplateImageRef> image;

  // "shape" and "rect" always; every other property only when set or when it differs from
  // its default above.
  nlohmann::ordered_json toJson() const;
};

}  // namespace kestrune
