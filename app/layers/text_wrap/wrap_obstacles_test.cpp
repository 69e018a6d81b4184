/*
 * Pins down wrap specs and obstacle resolving: the stored JSON form, obstacle geometry, the tree
 * walk, contours by kind, the memo, point limits and the setter on layers. The helpers build small
 * layers with an optional spec, and contour sources are lambdas that answer by layer id or count
 * their calls. The memo outlives a single test, so each test that resolves a tree empties it
 * first.
 */
#include "app/layers/text_wrap/wrap_obstacles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text_wrap/layer_text_wrap_gate.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// The two specs differ only in mode, so a different outcome between them comes from the choice of
// box or contour.
const TextWrap kBox(TextWrapMode::boundingBox, 4);
const TextWrap kContour(TextWrapMode::contour, 4);

LayerCommon common(std::string id, Rect box, toolkit::Matrix4 transform = {}, bool visible = true) {
  return LayerCommon{.id = std::move(id), .isVisible = visible, .transform = transform, .bounds = box};
}

EditorLayerPtr shape(std::string id, Rect box, std::optional<TextWrap> wrap, ShapeType type = ShapeType::rectangle,
                     toolkit::Matrix4 transform = {}, bool visible = true) {
  ShapeLayerFields f;
  // Without a wrap the field is left at its default, which gives the tests a layer that has no
  // spec.
  if (wrap) f.specs.textWrap = std::make_shared<const TextWrap>(*wrap);
  return std::make_shared<const ShapeLayer>(common(std::move(id), box, transform, visible), type, solidFill(0xFF000000), f);
}

// A contour for this layer can come only from the source a test passes in; otherwise its box is
// used.
EditorLayerPtr image(std::string id, Rect box, std::optional<TextWrap> wrap) {
  ImageLayerFields f;
  if (wrap) f.textWrap = std::make_shared<const TextWrap>(*wrap);
  return std::make_shared<const ImageLayer>(common(std::move(id), box), nullptr, 10, 10, "x.png", f);
}

EditorLayerPtr group(std::string id, LayerList children, std::optional<TextWrap> wrap = std::nullopt,
                     toolkit::Matrix4 transform = {}, bool visible = true) {
  // The group gets an empty box of its own, so the box seen in the walk test does not come from
  // the fixture.
  GroupFields f{.children = std::move(children)};
  if (wrap) f.textWrap = std::make_shared<const TextWrap>(*wrap);
  return std::make_shared<const GroupLayer>(common(std::move(id), {}, transform, visible), f);
}

EditorLayerPtr openPath(std::string id, std::optional<TextWrap> wrap) {
  PathFields f;
  // Three anchors are enough for an outline, so it is the false closed flag alone that sends this
  // path to its box.
  f.path = VectorPath{{{Point{0, 0}}, {Point{50, 50}}, {Point{100, 0}}}, false};
  if (wrap) f.textWrap = std::make_shared<const TextWrap>(*wrap);
  return std::make_shared<const PathLayer>(common(std::move(id), {0, 0, 100, 50}), f);
}

std::vector<std::string> ids(const WrapObstacleList& obstacles) {
  std::vector<std::string> out;
  for (const auto& o : obstacles) out.push_back(o.layerId);
  return out;
}

TEST(TextWrapJson, WritesAndReadsTheStoredForm) {
  // Four different insets, so any swap of edges shows: left 1, top 2, right 3, bottom 4 must be
  // written as 2, 1, 4, 3.
  const TextWrap wrap(TextWrapMode::contour, 8, WrapInsets{1, 2, 3, 4}, TextWrapSide::largest);
  const Json j = wrap.toJson();
  EXPECT_EQ(j.dump(), R"({"mode":"contour","offset":8.0,"edges":[2.0,1.0,4.0,3.0],"side":"largest"})");
  EXPECT_EQ(TextWrap::fromJson(j), wrap);
  // With no edges and the default side, both keys must be missing from the text and not written as
  // null.
  EXPECT_EQ(TextWrap(TextWrapMode::boundingBox, 12).toJson().dump(), R"({"mode":"boundingBox","offset":12.0})");

  struct Case {
    const char* name;
    Json value;
    std::optional<TextWrap> want;
  };
  // The first three cases give no spec at all; the rest keep a spec and replace just the part that
  // cannot be read. Integers are accepted as offsets and edges because any JSON number will do.
  const std::vector<Case> cases = {
      {"not an object", Json::array(), std::nullopt},
      {"no mode", Json{{"offset", 3}}, std::nullopt},
      {"an unknown mode", Json{{"mode", "circle"}}, std::nullopt},
      {"a missing offset reads 12", Json{{"mode", "jumpObject"}}, TextWrap(TextWrapMode::jumpObject, 12)},
      {"an integer offset", Json{{"mode", "boundingBox"}, {"offset", 5}}, TextWrap(TextWrapMode::boundingBox, 5)},
      {"three edges are ignored", Json{{"mode", "boundingBox"}, {"offset", 5}, {"edges", {1, 2, 3}}},
       TextWrap(TextWrapMode::boundingBox, 5)},
      {"a string among four edges", Json{{"mode", "boundingBox"}, {"offset", 5}, {"edges", {1, "2", 3, 4}}},
       TextWrap(TextWrapMode::boundingBox, 5)},
      {"edges top, left, bottom, right", Json{{"mode", "boundingBox"}, {"edges", {1, 2, 3, 4}}},
       TextWrap(TextWrapMode::boundingBox, 12, WrapInsets{2, 1, 4, 3})},
      {"an unknown side is both", Json{{"mode", "contour"}, {"offset", 0}, {"side", "up"}}, TextWrap(TextWrapMode::contour, 0)},
      {"a known side", Json{{"mode", "contour"}, {"offset", 0}, {"side", "right"}},
       TextWrap(TextWrapMode::contour, 0, std::nullopt, TextWrapSide::right)},
  };
  for (const Case& c : cases) EXPECT_EQ(TextWrap::fromJson(c.value), c.want) << c.name;
  // Without edges the single offset is repeated on all four sides.
  EXPECT_EQ(TextWrap(TextWrapMode::boundingBox, 3).resolvedOffsets(), (WrapInsets{3, 3, 3, 3}));
  EXPECT_EQ(toString(TextWrapSide::largest), "TextWrapSide.largest");
  EXPECT_EQ(toString(TextWrapMode::jumpObject), "TextWrapMode.jumpObject");
}

TEST(WrapObstacle, BoundsTransformAndEquality) {
  const WrapObstacle o("a", {{{0, 0}, {10, 0}, {10, 5}}, {{-3, 8}, {1, 9}, {0, 2}}}, kBox);
  // The extremes come from different polygons: left -3 and bottom 9 from the second, top 0 and
  // right 10 from the first.
  EXPECT_EQ(o.bounds(), (Rect{-3, 0, 10, 9}));
  EXPECT_EQ(WrapObstacle("a", {}, kBox).bounds(), Rect{});
  const WrapObstacle moved = o.transformed(toolkit::Matrix4::translationValues(100, 50));
  // The second point, (10, 0), moved by (100, 50).
  EXPECT_EQ(moved.polygons[0][1], (Point{110, 50}));
  EXPECT_EQ(moved.layerId, "a");
  EXPECT_NE(moved, o);
  // The identity matrix must give back an equal obstacle, and equal obstacles must hash alike.
  EXPECT_EQ(o.transformed(toolkit::Matrix4{}), o);
  EXPECT_EQ(std::hash<WrapObstacle>{}(o), std::hash<WrapObstacle>{}(o.transformed(toolkit::Matrix4{})));
}

// Each layer is there for one rule of the walk: a transform, a hidden layer, a hidden group, a
// plain group, a wrapped group, a missing spec, a box of zero width and a text layer.
TEST(ResolveWrapObstacles, WalksVisibleLayersGroupsAndTransforms) {
  resetWrapObstacleMemoForTesting();
  const LayerList layers{
      shape("s1", {0, 0, 10, 10}, kBox, ShapeType::rectangle, toolkit::Matrix4::translationValues(100, 0)),
      shape("hidden", {0, 0, 10, 10}, kBox, ShapeType::rectangle, {}, false),
      group("hiddenGroup", {shape("inHidden", {0, 0, 10, 10}, kBox)}, std::nullopt, {}, false),
      group("plain", {shape("child", {0, 0, 10, 10}, kBox)}, std::nullopt, toolkit::Matrix4::translationValues(0, 200)),
      group("wrapped", {shape("nested", {0, 0, 10, 10}, kBox), shape("bare", {0, 0, 10, 10}, std::nullopt)}, kBox),
      shape("noWrap", {0, 0, 10, 10}, std::nullopt),
      shape("emptyBox", {5, 5, 5, 20}, kBox),
      std::make_shared<const TextLayer>(common("text", {0, 0, 50, 20}), "Hi", 12, 400, solidFill(0xFF000000),
                                        toolkit::TextAlign::left),
  };
  const WrapObstacleList obstacles = resolveWrapObstacles(layers, 0, {});
  // A wrapped group stands before its wrapped child, and the child of a plain group is still
  // found. The box from 5 to 5 has no width, so that layer is missing although it has a spec.
  EXPECT_EQ(ids(obstacles), (std::vector<std::string>{"s1", "child", "wrapped", "nested"}));
  // The box 0 to 10 moved right by the layer's own 100.
  EXPECT_EQ(obstacles[0].bounds(), (Rect{100, 0, 110, 10}));
  EXPECT_EQ(obstacles[1].bounds(), (Rect{0, 200, 10, 210}));  // through the group's transform
  EXPECT_EQ(obstacles[2].polygons.size(), 1u);                  // a group's box
}

TEST(ResolveWrapObstacles, ContoursByKind) {
  resetWrapObstacleMemoForTesting();
  int asked = 0;
  // Answers for one image and has nothing for the other, so one run covers both the given polygon
  // and the box in its place.
  const WrapContourSource source = [&](const EditorLayer& layer) -> std::optional<std::vector<WrapPolygon>> {
    ++asked;
    if (layer.id == "known") return std::vector<WrapPolygon>{{{1, 1}, {9, 1}, {5, 9}}};
    return std::nullopt;
  };
  const LayerList layers{
      shape("ellipse", {0, 0, 40, 40}, kContour, ShapeType::ellipse),
      openPath("open", kContour),
      image("known", {0, 0, 10, 10}, kContour),
      image("unknown", {0, 0, 10, 10}, kContour),
      group("grouped", {shape("a", {0, 0, 10, 10}, std::nullopt), shape("b", {20, 0, 30, 10}, std::nullopt, ShapeType::rectangle, {}, false)},
            kContour),
  };
  const WrapObstacleList obstacles = resolveWrapObstacles(layers, 0, source);
  ASSERT_EQ(ids(obstacles), (std::vector<std::string>{"ellipse", "open", "known", "unknown", "grouped"}));
  // The ellipse: its outline sampled once per 4 units, every point on the circle.
  const WrapPolygon& ring = obstacles[0].polygons.at(0);
  // A circle 40 across has a circumference of about 125.7, and a quarter of that is 31.4, rounded
  // up to 32 points.
  EXPECT_EQ(ring.size(), static_cast<std::size_t>(std::ceil(40 * std::numbers::pi / 4)));
  for (const Point& p : ring) EXPECT_NEAR(std::hypot(p.x - 20, p.y - 20), 20, 0.05);
  EXPECT_EQ(obstacles[1].polygons[0].size(), 4u);  // an open path: its box
  // The source's points come through unchanged, as this layer's transform is the identity.
  EXPECT_EQ(obstacles[2].polygons[0], (WrapPolygon{{1, 1}, {9, 1}, {5, 9}}));
  EXPECT_EQ(obstacles[3].polygons[0].size(), 4u);  // not known yet: its box
  EXPECT_EQ(obstacles[4].polygons.size(), 1u);     // the visible child's outline only
  // The two images each ask the source; the other kinds here have no need of it.
  EXPECT_GE(asked, 2);
}

// The source changes its answer between calls, so a result with the old four points proves it came
// from the memo, and the call count shows when the source was asked.
TEST(ResolveWrapObstacles, ListsOfTheSameLayersAnswerFromTheMemoUntilTheRevisionMoves) {
  resetWrapObstacleMemoForTesting();
  bool known = false;
  int asked = 0;
  const WrapContourSource source = [&](const EditorLayer&) -> std::optional<std::vector<WrapPolygon>> {
    ++asked;
    if (!known) return std::nullopt;
    return std::vector<WrapPolygon>{{{0, 0}, {10, 0}, {0, 10}}};
  };
  const LayerList layers{image("img", {0, 0, 10, 10}, kContour)};
  const WrapObstacleList first = resolveWrapObstacles(layers, 1, source);
  // Nothing is known yet, so the image stands in with the four corners of its box.
  EXPECT_EQ(first[0].polygons[0].size(), 4u);
  known = true;
  const WrapObstacleList again = resolveWrapObstacles(layers, 1, source);
  // The source now has a triangle, but the revision is still 1, so the very same list is returned
  // and the source is not asked again.
  EXPECT_TRUE(again.sameAs(first));
  EXPECT_EQ(asked, 1);
  // Another list object of the very same layers is the same tree.
  EXPECT_TRUE(resolveWrapObstacles(LayerList(layers.items()), 1, source).sameAs(first));
  // Moving the revision is what brings the new answer in: the three points of the triangle, after
  // a second call to the source.
  const WrapObstacleList moved = resolveWrapObstacles(layers, 2, source);
  EXPECT_EQ(moved[0].polygons[0].size(), 3u);
  EXPECT_EQ(asked, 2);
}

TEST(ResolveWrapObstacles, ContourPolygonsAreBoundedAndNaNDropsThem) {
  resetWrapObstacleMemoForTesting();
  const WrapContourSource source = [](const EditorLayer& layer) -> std::optional<std::vector<WrapPolygon>> {
    if (layer.id == "huge") {
      // A dense circle of 100000 points, far over the limit. The step works out at 25, which
      // leaves exactly 4000.
      WrapPolygon dense(100000);
      for (std::size_t i = 0; i < dense.size(); ++i) {
        const double t = 2 * std::numbers::pi * double(i) / double(dense.size());
        dense[i] = {50 + 40 * std::cos(t), 50 + 40 * std::sin(t)};
      }
      return std::vector<WrapPolygon>{dense};
    }
    // One bad coordinate is enough to drop the whole polygon, although its other two points are
    // fine.
    return std::vector<WrapPolygon>{{{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0, 10}}};
  };
  const WrapObstacleList obstacles =
      resolveWrapObstacles(LayerList{image("huge", {0, 0, 100, 100}, kContour), image("nan", {0, 0, 8, 8}, kContour)}, 0, source);
  ASSERT_EQ(obstacles.size(), 2u);
  EXPECT_LE(obstacles[0].polygons[0].size(), 4000u);
  // The lower limit guards against thinning that throws away far more than it must.
  EXPECT_GE(obstacles[0].polygons[0].size(), 3000u);
  // The NaN polygon is dropped: the layer falls back to its box.
  EXPECT_EQ(obstacles[1].polygons[0], (WrapPolygon{{0, 0}, {8, 0}, {8, 8}, {0, 8}}));
}

TEST(FlattenPathToPolygons, SamplesEveryFourUnitsBetween8And4000Points) {
  struct Case {
    const char* name;
    double radius;
    std::size_t points;
  };
  // The radii hit the lower limit, the plain range and the upper limit. Radius 2 would need 4
  // points and gets 8; radius 100 gets 158; radius 10000 would need 15708 and gets 4000.
  for (const Case& c : {Case{"small", 2, 8}, Case{"medium", 100, std::size_t(std::ceil(200 * std::numbers::pi / 4))},
                        Case{"huge", 10000, 4000}}) {
    toolkit::Path path;
    path.addOval(toolkit::Rect::fromLTWH(0, 0, 2 * c.radius, 2 * c.radius));
    const auto polygons = flattenPathToPolygons(path);
    ASSERT_EQ(polygons.size(), 1u) << c.name;
    EXPECT_EQ(polygons[0].size(), c.points) << c.name;
  }
  toolkit::Path two;
  // Two separate rectangles in one path must stay two polygons. Each has a perimeter of 160, so 40
  // points at one per 4 units.
  two.addRect(toolkit::Rect::fromLTWH(0, 0, 40, 40));
  two.addRect(toolkit::Rect::fromLTWH(100, 0, 40, 40));
  const auto rects = flattenPathToPolygons(two);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].size(), 40u);
  // The second polygon starts in the rectangle placed at x 100, so contours keep the order in
  // which they were added.
  EXPECT_GE(rects[1][0].x, 100);
  EXPECT_TRUE(flattenPathToPolygons(toolkit::Path()).empty());
}

TEST(WithTextWrap, SetsAndRemovesTheSpecOnKindsThatTakeOne) {
  const EditorLayerPtr bare = shape("s", {0, 0, 10, 10}, std::nullopt);
  const EditorLayerPtr wrapped = withTextWrap(bare, kContour);
  ASSERT_NE(wrapped->textWrap(), nullptr);
  EXPECT_EQ(*wrapped->textWrap(), kContour);
  // Removal must leave a null spec on the layer, not one with default values.
  EXPECT_EQ(withTextWrap(wrapped, std::nullopt)->textWrap(), nullptr);
  // The shape above and these three cover four of the six kinds the setter handles.
  for (const EditorLayerPtr& layer : {image("i", {0, 0, 1, 1}, std::nullopt), group("g", {}), openPath("p", std::nullopt)}) {
    EXPECT_EQ(*withTextWrap(layer, kBox)->textWrap(), kBox) << layer->kindName();
  }
  const EditorLayerPtr text = std::make_shared<const TextLayer>(common("t", {0, 0, 5, 5}), "Hi", 12, 400,
                                                                solidFill(0xFF000000), toolkit::TextAlign::left);
  // Compares pointers: a text layer takes no spec, so the very same object must come back.
  EXPECT_EQ(withTextWrap(text, kBox), text);
}

}  // namespace
}  // namespace kestrune
