/*
 * Checks which JSON texts read as a work path and how many subpaths survive, then checks
 * emptiness, round trip, equality and hashing on paths built in code.
 */
#include "app/state/work_path/work_path.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

PathAnchor anchorAt(double x, double y) {
  PathAnchor a;
  a.position = {x, y};
  return a;
}

using Json = nlohmann::ordered_json;

TEST(WorkPath, ReadingTable) {
  const std::string twoAnchors = R"({"anchors":[{"x":0,"y":0},{"x":10,"y":5}],"closed":false})";
  struct Case {
    std::string json;
    std::size_t subpaths;  // 0: no work path
  };
  // The second row lists four elements and keeps two: 7 is not an object, and the anchor with a
  // text x is expected to fail as a path. In the third row both subpaths have a single anchor, so
  // the outcome is none although each is an object.
  const Case cases[] = {
      {R"({"subpaths":[)" + twoAnchors + "]}", 1},
      {R"({"subpaths":[)" + twoAnchors + R"(,7,{"anchors":[{"x":"bad"}]},)" + twoAnchors + "]}", 2},
      {R"({"subpaths":[{"anchors":[{"x":0,"y":0}]},{"anchors":[{"x":1,"y":1}]}]})", 0},
      {R"({"subpaths":[]})", 0},
      {R"({"subpaths":[{"anchors":[{"x":"bad","y":0},{"x":1,"y":1}]}]})", 0},
      {R"({"subpaths":{}})", 0},
      {R"([1])", 0},
  };
  for (const auto& c : cases) {
    const auto path = WorkPath::fromJson(toolkit::parseJsonText<Json>(c.json));
    // Zero can stand for none because fromJson gives no path with an empty list.
    EXPECT_EQ(path ? path->subpaths.size() : 0u, c.subpaths) << c.json;
  }
}

TEST(WorkPath, EmptinessRoundTripAndEquality) {
  EXPECT_TRUE(WorkPath{}.isEmpty());
  const VectorPath single{{anchorAt(1, 1)}, false};
  const VectorPath line{{anchorAt(0, 0), PathAnchor{{3, 4}, Point{1, 1}, std::nullopt, false}}, true};
  EXPECT_TRUE((WorkPath{{single, single}}).isEmpty());
  const WorkPath path{{single, line}};
  EXPECT_TRUE(path.isNotEmpty());
  const auto json = path.toJson();
  EXPECT_EQ(json.begin().key(), "subpaths");
  EXPECT_EQ(json["subpaths"].size(), 2u);
  EXPECT_EQ(WorkPath::fromJson(json), path);
  EXPECT_EQ(std::hash<WorkPath>{}(path), std::hash<WorkPath>{}(WorkPath(path)));
  // The same subpaths in another order make a different path.
  EXPECT_NE(path, (WorkPath{{line, single}}));
}

}  // namespace
}  // namespace kestrune
