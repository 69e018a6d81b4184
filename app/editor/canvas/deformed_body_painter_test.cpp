/*
 * Checks in which order the deformations of a layer nest around its body, and where a corner
 * distortion puts the pixels. For the order, carrying() builds a layer from a set of switches and
 * recording() supplies renderers that append their names to one string, which is compared with the
 * expected nesting. The pixel tests leave out the renderers argument, so a red square goes through
 * the standard ones. The recording renderers hold a reference to the string, so it has to outlive
 * them.
 */
#include "app/editor/canvas/deformed_body_painter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/smart_object/smart_object_source.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

using namespace page_test;

// Which deformations a layer carries.
struct Carried {
  bool displacement = false;
  bool puppet = false;
  bool warp = false;
  bool surfaceMesh = false;
  std::optional<bool> perspectivePlanes{};  // set: a perspective warp, with planes or without
  std::optional<DistortQuad> quad{};
};

// Corners are fractions of the layer's box, in order round the quad: on a 100 x 100 box (0.9, 0.2)
// lands at (90, 20).
const DistortQuad kConvex{{0.1, 0.1}, {0.9, 0.2}, {0.8, 0.9}, {0.2, 0.8}};
// The third corner lies inside the triangle of the other three (0.5 + 0.3 is less than 1, the sum
// along its long side), which makes the quad concave.
const DistortQuad kConcave{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.3}, {0.1, 0.9}};

std::shared_ptr<const SmartObjectLayer> carrying(const Carried& carried) {
  SmartObjectFields fields;
  fields.source = SmartObjectSource::create(toolkit::Size(100, 100), LayerList{});
  if (carried.displacement) {
    auto map = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    fields.displacement = std::make_shared<DisplacementSpec>(map, Rect{0, 0, 100, 100}, 4);
  }
  if (carried.puppet) fields.puppet = PuppetSpec{};
  if (carried.warp) fields.warp = WarpSpec{.style = WarpStyle::arc, .bend = 0.5};
  if (carried.surfaceMesh) {
    // One cell with its four points listed row by row, so (0, 100) comes before (100, 100), unlike
    // the round order of the quads.
    fields.surfaceMesh = std::make_shared<SurfaceMesh>(SurfaceMesh{1, 1, {0, 0, 100, 0, 0, 100, 100, 100}});
  }
  if (carried.perspectivePlanes) {
    // Both point lists are equal, yet the cases expect this to count as a perspective warp: having
    // a plane decides. Without planes the painter goes on to the quad.
    fields.perspectiveWarp = *carried.perspectivePlanes
                                 ? PerspectiveWarpSpec({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                                       {PwPlane{0, 1, 2, 3}})
                                 : PerspectiveWarpSpec();
  }
  fields.distortQuad = carried.quad;
  return std::make_shared<SmartObjectLayer>(commonOf("so", {0, 0, 100, 100}), std::move(fields));
}

// Renderers that write what ran into a trace, each around the body it was handed: "name(...)",
// "~puppet" for a puppet that declines. The body writes "body", or "body*" under a transform.
DeformationRenderers recording(std::string& trace, bool puppetPaints) {
  const auto around = [&trace](const char* name) {
    return [&trace, name](toolkit::Canvas& canvas, const EditorLayer&, const BodyRenderer& body) {
      trace += std::string(name) + "(";
      // Running the body between the two brackets is what shows the nesting: an inner renderer
      // writes inside the outer one's, as in displacement(puppet(body)).
      body(canvas);
      trace += ")";
    };
  };
  DeformationRenderers r;
  r.displacement = around("displacement");
  r.warp = around("warp");
  r.puppet = [&trace, puppetPaints](toolkit::Canvas& canvas, const EditorLayer&, const BodyRenderer& body) {
    if (!puppetPaints) {
      // A declining puppet must leave the body alone, since the painter then passes it to the
      // warp; running it here too would put it in the trace twice.
      trace += "~puppet ";
      return false;
    }
    trace += "puppet(";
    body(canvas);
    trace += ")";
    return true;
  };
  r.surfaceMesh = [&trace](toolkit::Canvas& canvas, const EditorLayer&, const SurfaceMesh&, const BodyRenderer& body) {
    trace += "surface(";
    body(canvas);
    trace += ")";
  };
  r.perspectiveWarp = [&trace](toolkit::Canvas& canvas, const EditorLayer&, const PerspectiveWarpSpec&,
                               const BodyRenderer& body) {
    trace += "perspective(";
    body(canvas);
    trace += ")";
  };
  r.distortMesh = [&trace](toolkit::Canvas& canvas, const EditorLayer&, const DistortQuad&, const BodyRenderer& body) {
    trace += "distortMesh(";
    body(canvas);
    trace += ")";
  };
  return r;
}

TEST(DeformedBodyPainter, NestsTheDeformationsInTheirOrder) {
  struct Case {
    const char* name;
    Carried carried;
    bool puppetPaints;
    const char* trace;
  };
  // The puppet renderer is asked and, if it declines, the warp renderer is called even for layers
  // that carry neither, so both names show in each trace without a painting puppet. The
  // displacement is named only where the layer carries one.
  const std::vector<Case> cases{
      {"identity quad", {.quad = DistortQuad{}}, false, "~puppet warp(body)"},
      {"convex quad", {.quad = kConvex}, false, "~puppet warp(body*)"},
      {"concave quad", {.quad = kConcave}, false, "~puppet warp(distortMesh(body))"},
      {"perspective over quad", {.perspectivePlanes = true, .quad = kConvex}, false, "~puppet warp(perspective(body))"},
      {"planeless perspective", {.perspectivePlanes = false, .quad = kConvex}, false, "~puppet warp(body*)"},
      {"surface over all", {.surfaceMesh = true, .perspectivePlanes = true, .quad = kConvex}, false,
       "~puppet warp(surface(body))"},
      {"puppet over warp", {.puppet = true, .warp = true}, true, "puppet(body)"},
      {"puppet over quad", {.puppet = true, .quad = kConcave}, true, "puppet(distortMesh(body))"},
      {"warp over perspective", {.warp = true, .perspectivePlanes = true}, false, "~puppet warp(perspective(body))"},
      {"displaced puppet", {.displacement = true, .puppet = true}, true, "displacement(puppet(body))"},
      {"displaced everything",
       {.displacement = true, .warp = true, .surfaceMesh = true, .quad = kConvex},
       false,
       "displacement(~puppet warp(surface(body)))"},
  };
  for (const Case& c : cases) {
    std::string trace;
    const auto layer = carrying(c.carried);
    const BodyRenderer body = [&trace](toolkit::Canvas& canvas) {
      // The recording renderers leave the canvas transform alone, so a transform seen here was set
      // by the painter itself; this tells a convex quad from an identity one.
      trace += canvas.getTransform().isIdentity() ? "body" : "body*";
    };
    paintPage(100, 100, [&](toolkit::Canvas& canvas) {
      paintDeformedBody(canvas, *layer, body, recording(trace, c.puppetPaints));
    });
    EXPECT_EQ(trace, c.trace) << c.name;
  }
}

std::shared_ptr<const ShapeLayer> redSquare(std::optional<DistortQuad> quad) {
  ShapeLayerFields fields;
  fields.specs.distortQuad = quad;
  return std::make_shared<ShapeLayer>(commonOf("square", {0, 0, 100, 100}), ShapeType::rectangle,
                                      solidFill(0xFFFF0000), fields);
}

TEST(DeformedBodyPainter, AConvexQuadMovesTheCornersOfTheBoxOntoItsOwn) {
  const auto layer = redSquare(kConvex);
  const QImage page = paintPage(100, 100, [&](toolkit::Canvas& canvas) {
    paintDeformedBody(canvas, *layer, [&](toolkit::Canvas& c) { layer->render(c, toolkit::Size(100, 100)); });
  });
  // Corners (10, 10), (90, 20), (80, 90), (20, 80): just inside each, then just outside.
  EXPECT_PIXEL(page, 13, 14, kRed, 8);
  EXPECT_PIXEL(page, 86, 23, kRed, 8);
  EXPECT_PIXEL(page, 77, 86, kRed, 8);
  EXPECT_PIXEL(page, 23, 77, kRed, 8);
  EXPECT_PIXEL(page, 50, 50, kRed, 0);
  // Outside the quad there is no tolerance, so even a faint trace of red fails.
  EXPECT_PIXEL(page, 7, 7, kClear, 0);
  EXPECT_PIXEL(page, 93, 18, kClear, 0);
  EXPECT_PIXEL(page, 83, 93, kClear, 0);
  EXPECT_PIXEL(page, 17, 83, kClear, 0);
  EXPECT_PIXEL(page, 2, 2, kClear, 0);      // the box's own corner is left
  EXPECT_PIXEL(page, 97, 97, kClear, 0);
}

TEST(DeformedBodyPainter, AnIdentityQuadPaintsTheBodyAsItIs) {
  const auto layer = redSquare(DistortQuad{});
  const auto draw = [&](toolkit::Canvas& c) { layer->render(c, toolkit::Size(100, 100)); };
  // The page is larger than the 100 x 100 box and whole images are compared exactly, so paint
  // spilling to the right or below would show too.
  const QImage deformed =
      paintPage(120, 120, [&](toolkit::Canvas& canvas) { paintDeformedBody(canvas, *layer, draw); });
  EXPECT_EQ(deformed, paintPage(120, 120, draw));
}

}  // namespace
}  // namespace kestrune
