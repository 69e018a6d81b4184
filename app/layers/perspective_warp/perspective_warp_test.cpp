/*
 * Exercises the warp spec through its public interface: the JSON round trip, the refusal of
 * malformed input on both the reading and the constructing route, the mapped bounding box and the
 * edge order of a plane. Most inputs are built inline; the two-plane fixture is shared by the
 * round trip and envelope tests.
 */
#include "app/layers/perspective_warp/perspective_warp_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Two planes side by side over six points.
PerspectiveWarpSpec twoPlanes() {
  // Points 0, 1, 2 form the top row and 3, 4, 5 the bottom one; the planes share the edge from 1
  // to 4. Pins 1, 2 and 5 leave the unit square at the top, right and bottom.
  return PerspectiveWarpSpec({{0, 0}, {0.5, 0}, {1, 0}, {0, 1}, {0.5, 1}, {1, 1}},
                             {{0, 0}, {0.5, -0.2}, {1.2, 0}, {0, 1}, {0.5, 1}, {1, 1.1}},
                             {PwPlane{0, 1, 4, 3}, PwPlane{1, 2, 5, 4}});
}

TEST(PerspectiveWarpSpec, JsonRoundTripAndTheEmptySpec) {
  EXPECT_EQ(PerspectiveWarpSpec::empty().toJson().dump(), R"({"rest":[],"pins":[],"planes":[]})");
  // An empty optional would differ from the spec, so this also proves that the read succeeded.
  EXPECT_EQ(PerspectiveWarpSpec::fromJson(PerspectiveWarpSpec::empty().toJson()), PerspectiveWarpSpec::empty());
  const auto spec = twoPlanes();
  EXPECT_EQ(spec.toJson().dump(),
            R"({"rest":[0.0,0.0,0.5,0.0,1.0,0.0,0.0,1.0,0.5,1.0,1.0,1.0],)"
            R"("pins":[0.0,0.0,0.5,-0.2,1.2,0.0,0.0,1.0,0.5,1.0,1.0,1.1],"planes":[[0,1,4,3],[1,2,5,4]]})");
  const auto read = PerspectiveWarpSpec::fromJson(spec.toJson());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, spec);
  // The two specs own separate vectors, so a hash taken from the pointers would fail here.
  EXPECT_EQ(std::hash<PerspectiveWarpSpec>{}(*read), std::hash<PerspectiveWarpSpec>{}(spec));
  EXPECT_NE(spec, PerspectiveWarpSpec::empty());
  // Plane indices lose their fraction.
  const auto truncated = PerspectiveWarpSpec::fromJson(toolkit::parseJsonText<Json>(
      R"({"rest":[0,0,1,0,1,1,0,1],"pins":[0,0,1,0,1,1,0,1],"planes":[[0.9,1,2.5,3.99]]})"));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->planes()[0], (PwPlane{0, 1, 2, 3}));
}

TEST(PerspectiveWarpSpec, UnreadableMapsReadAsNone) {
  // The entries with planes have a single point, so 0 is the only valid index. 1e300 must be
  // refused while still a double, since it does not fit an int.
  const char* none[] = {
      R"([])",
      R"({"pins":[0,0],"planes":[]})",
      R"({"rest":[0,0,1],"pins":[0,0,1],"planes":[]})",
      R"({"rest":[0,0],"pins":[0,0,1,1],"planes":[]})",
      R"({"rest":[0,"0"],"pins":[0,0],"planes":[]})",
      R"({"rest":[0,0],"pins":[0,0]})",
      R"({"rest":[0,0],"pins":[0,0],"planes":[[0,0,0]]})",
      R"({"rest":[0,0],"pins":[0,0],"planes":[[0,0,0,1]]})",
      R"({"rest":[0,0],"pins":[0,0],"planes":[[0,0,0,-1]]})",
      R"({"rest":[0,0],"pins":[0,0],"planes":[[0,0,0,"0"]]})",
      R"({"rest":[0,0],"pins":[0,0],"planes":[[0,0,0,1e300]]})",
  };
  for (const char* json : none) EXPECT_FALSE(PerspectiveWarpSpec::fromJson(toolkit::parseJsonText<Json>(json))) << json;
  Json thirteen = toolkit::parseJsonText<Json>(R"({"rest":[0,0],"pins":[0,0]})");
  thirteen["planes"] = Json::array();
  for (int i = 0; i < 13; ++i) thirteen["planes"].push_back(Json::array({0, 0, 0, 0}));
  EXPECT_FALSE(PerspectiveWarpSpec::fromJson(thirteen));
  // Dropping the last of the thirteen leaves twelve, showing that the limit itself is accepted.
  thirteen["planes"].erase(12);
  EXPECT_TRUE(PerspectiveWarpSpec::fromJson(thirteen));
  Json nonFinite = toolkit::parseJsonText<Json>(R"({"rest":[0,0],"pins":[0,0],"planes":[]})");
  // Set in code because JSON text cannot spell NaN.
  nonFinite["pins"][1] = NAN;
  EXPECT_FALSE(PerspectiveWarpSpec::fromJson(nonFinite));
}

TEST(PerspectiveWarpSpec, ConstructorKeepsTheListsConsistent) {
  EXPECT_THROW(PerspectiveWarpSpec({{0, 0}}, {}, {}), std::invalid_argument);
  EXPECT_THROW(PerspectiveWarpSpec({{0, 0}}, {{0, 0}}, {PwPlane{0, 0, 0, 1}}), std::invalid_argument);
  // Default planes name point 0, which exists, so only their number can cause the throw.
  EXPECT_THROW(PerspectiveWarpSpec({{0, 0}}, {{0, 0}}, std::vector<PwPlane>(13)), std::invalid_argument);
}

TEST(PerspectiveWarpSpec, EnvelopeIsThePinsBoxInTheRectangle) {
  EXPECT_EQ(PerspectiveWarpSpec::empty().envelope(Rect{5, 5, 50, 50}), Rect{});
  // Left is 0 * 100 + 10 = 10 and right 1.2 * 100 + 10 = 130; top is -0.2 * 50 + 20 = 10 and
  // bottom 1.1 * 50 + 20 = 75.
  EXPECT_EQ(twoPlanes().envelope(Rect{10, 20, 110, 70}), (Rect{10, 10, 130, 75}));
}

TEST(PwPlane, EdgesAndText) {
  const PwPlane p{4, 5, 6, 7};
  const auto edges = p.edges();
  EXPECT_EQ(edges[0], (std::pair{4, 5}));
  EXPECT_EQ(edges[1], (std::pair{5, 6}));
  EXPECT_EQ(edges[2], (std::pair{7, 6}));
  EXPECT_EQ(edges[3], (std::pair{4, 7}));
  EXPECT_EQ(p.toString(), "PwPlane(4, 5, 6, 7)");
}

}  // namespace
}  // namespace kestrune
