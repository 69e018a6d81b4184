/*
 * Checks how a puppet spec is stored as a list, read back, compared and keyed. Most cases hand
 * list text to the JSON parser and then to fromList, so number formatting and type checks are
 * covered along with the pin and contour decoding. Others build specs directly and look at the
 * identity rule, the depth levels, the mapping into a rect, the hash words and equality. The
 * signature cases pin literal strings, so a change to rounding, hashing or formatting shows up
 * there. The tests share no state and can run in any order.
 */
#include "app/layers/warp/puppet_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit/core/json_text.h"

using nlohmann::ordered_json;

namespace kestrune {
namespace {

// Three points are the least that hasSilhouette accepts. The first point is also the one the
// mapping test follows into a rect.
PuppetContour triangle() { return {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.8}}; }

// The triangle is supplied by default because a spec without contours is an identity whatever its
// pins do, which would hide the effect of the pin under test.
PuppetSpec specWithPin(PuppetPin pin, std::vector<PuppetContour> contours = {triangle()}) {
  return PuppetSpec({pin}, PuppetMode::normal, PuppetDensity::normal, 0, std::move(contours));
}

TEST(PuppetSpec, IdentityWritesItsListAndReadsBackEqual) {
  const ordered_json list = PuppetSpec::identity().toList();
  // The expansion is written as 0.0, so it stays a floating-point number in the text, while pins
  // and contours are present as empty lists to keep the five-element shape that fromList demands.
  EXPECT_EQ(list.dump(), R"(["normal","normal",0.0,[],[]])");
  auto back = PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(list.dump()));
  // The assertion ends the test before an empty optional would be dereferenced below.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, PuppetSpec::identity());
  EXPECT_TRUE(back->isIdentity());
}

TEST(PuppetSpec, FullSpecRoundTripsThroughText) {
  // The two pins cover both rotation states: one with an angle, one with none, which must not come
  // back as an angle of 0. Depths 2 and -1 check that the sign survives.
  PuppetPin turned{{0.2, 0.3}, {0.25, 0.35}, 0.75, 2};
  PuppetPin free{{0.6, 0.4}, {0.6, 0.4}, std::nullopt, -1};
  PuppetSpec spec({turned, free}, PuppetMode::rigid, PuppetDensity::more, 3.5,
                  {triangle(), {{0.4, 0.3}, {0.6, 0.3}, {0.5, 0.5}}, {}});
  auto back = PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(spec.toList().dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, spec);
  // Equal specs must hash equally, or a spec read back from a record would miss its own entry in a
  // hashed container.
  EXPECT_EQ(std::hash<PuppetSpec>{}(*back), std::hash<PuppetSpec>{}(spec));
  EXPECT_EQ(back->contours().size(), 3u);
  // An empty contour is stored as a lone count of 0, so it must survive as an entry even when it
  // is the last one.
  EXPECT_TRUE(back->contours()[2].empty());
}

TEST(PuppetSpec, IdentityNeedsContoursAndMovedPins) {
  const PuppetPin dragged{{0.1, 0.2}, {0.5, 0.5}, std::nullopt, 0};
  EXPECT_TRUE(specWithPin(dragged, {}).isIdentity()) << "no silhouette, nothing to deform";
  EXPECT_FALSE(specWithPin(dragged).isIdentity());
  // The squared distance is 2.5e-13, under the 1e-12 limit, so the pin counts as unmoved. The next
  // case moves 2e-6, which squares to 4e-12 and is over it.
  EXPECT_TRUE(specWithPin(PuppetPin{{0.1, 0.2}, {0.1 + 5e-7, 0.2}, std::nullopt, 0}).isIdentity());
  EXPECT_FALSE(specWithPin(PuppetPin{{0.1, 0.2}, {0.1 + 2e-6, 0.2}, std::nullopt, 0}).isIdentity());
  EXPECT_TRUE(specWithPin(PuppetPin{{0.1, 0.2}, {0.1, 0.2}, 5e-7, 0}).isIdentity());
  // The negative angle shows that the turn is judged by its magnitude; a plain comparison with
  // 1e-6 would take -2e-6 as at rest.
  EXPECT_FALSE(specWithPin(PuppetPin{{0.1, 0.2}, {0.1, 0.2}, -2e-6, 0}).isIdentity());
}

// A group holds rest x and y, target x and y, the angle, a flag telling whether the angle is set,
// and the depth. The flag is what separates no rotation from a rotation fixed at 0.
TEST(PuppetSpec, ReadsPinsInGroupsOfSeven) {
  auto one =
      PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[0.1,0.2,0.3,0.2,0,0,1],[]])"));
  ASSERT_TRUE(one);
  ASSERT_EQ(one->pins().size(), 1u);
  const PuppetPin& pin = one->pins()[0];
  EXPECT_EQ(pin.rest, (Point{0.1, 0.2}));
  EXPECT_EQ(pin.target, (Point{0.3, 0.2}));
  EXPECT_FALSE(pin.rotation);
  EXPECT_EQ(pin.depth, 1);

  auto fixed =
      PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[0.1,0.2,0.3,0.2,0,1,1],[]])"));
  ASSERT_TRUE(fixed);
  ASSERT_TRUE(fixed->pins()[0].rotation);
  EXPECT_EQ(*fixed->pins()[0].rotation, 0.0);
  EXPECT_FALSE(fixed->pins()[0].isAtRest()) << "it has moved";
  auto still =
      PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[0.1,0.2,0.1,0.2,0,1,1],[]])"));
  // A fixed angle of 0 on an unmoved pin still counts as at rest, although it is a different value
  // from no rotation.
  EXPECT_TRUE(still->pins()[0].isAtRest());

  // A trailing incomplete group is ignored; depths drop their fraction.
  auto trailing = PuppetSpec::fromList(
      toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[0.1,0.2,0.3,0.2,0,0,2.7,0.5,0.5,0.5],[]])"));
  ASSERT_EQ(trailing->pins().size(), 1u);
  // Ten numbers make one full group and three left over, so one pin is read and its depth 2.7
  // becomes 2.
  EXPECT_EQ(trailing->pins()[0].depth, 2);
  auto negative =
      PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[0,0,0,0,0,0,-1.5],[]])"));
  // Truncation goes towards zero: -1.5 gives -1, where rounding down would give -2.
  EXPECT_EQ(negative->pins()[0].depth, -1);
  auto huge =
      PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[0,0,0,0,0,0,1e300],[]])"));
  // The depth saturates at the ends of int, since converting an out-of-range double to int is
  // undefined in C++.
  EXPECT_EQ(huge->pins()[0].depth, std::numeric_limits<int>::max());
}

// Contours form one flat run of numbers: a count n, then n pairs of coordinates, then the next
// count. Reading stops at the first count that is negative or larger than what follows, and the
// contours completed before it are kept.
TEST(PuppetSpec, ReadsContoursByTheirCounts) {
  struct Case {
    const char* contours;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"[3,0,0,1,0,0,1,2,0.5]", {3}},        // stops at the incomplete second contour
      {"[-1,0,0,1,0,0,1]", {}},              // a negative count ends the list
      {"[0,3,0,0,1,0,0,1]", {0, 3}},         // an empty contour, then a triangle
      {"[1e300,0,0]", {}},                   // a count far beyond what follows
      {"[2.9,0,0,1,1]", {2}},                // the count's fraction is dropped
  };
  for (const Case& c : cases) {
    auto spec = PuppetSpec::fromList(
        toolkit::parseJsonText<ordered_json>(std::string(R"(["normal","normal",0,[],)") + c.contours + "]"));
    ASSERT_TRUE(spec) << c.contours;
    std::vector<std::size_t> sizes;
    for (const auto& contour : spec->contours()) sizes.push_back(contour.size());
    // In the first case the count 3 uses six numbers, then the count 2 would need four but finds
    // one, so a single contour remains.
    EXPECT_EQ(sizes, c.sizes) << c.contours;
  }
  auto spec = PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["normal","normal",0,[],[3,0,0,1,0,0,1]])"));
  EXPECT_EQ(spec->contours()[0][2], (Point{0, 1}));
}

// Each text breaks one rule: too few elements, a contour element that is no list, a mistyped name
// or expansion, a non-number among the pins or the contour points, or an object in place of the
// list. A mistyped element rejects the whole spec, unlike an incomplete group at the end, which is
// merely dropped.
TEST(PuppetSpec, MalformedListsReadAsNone) {
  const char* bad[] = {
      R"(["rigid"])",
      R"(["rigid","more",0,[]])",
      R"(["rigid","more",0,[],5])",
      R"([1,"more",0,[],[]])",
      R"(["rigid",null,0,[],[]])",
      R"(["rigid","more","0",[],[]])",
      R"(["rigid","more",0,[0,"x",0,0,0,0,0],[]])",
      R"(["rigid","more",0,[],[3,0,0,1,0,0,true]])",
      R"({"mode":"rigid"})",
  };
  for (const char* text : bad) EXPECT_FALSE(PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(text))) << text;
}

TEST(PuppetSpec, UnknownNamesAndNonFiniteExpansionFallBack) {
  auto soft = PuppetSpec::fromList(toolkit::parseJsonText<ordered_json>(R"(["soft","dense",2,[],[]])"));
  ASSERT_TRUE(soft);
  EXPECT_EQ(soft->mode(), PuppetMode::normal);
  EXPECT_EQ(soft->density(), PuppetDensity::normal);
  EXPECT_EQ(soft->expansion(), 2);
  // This list is built in memory because JSON text has no way to write infinity.
  ordered_json list = ordered_json::array(
      {"distort", "fewer", std::numeric_limits<double>::infinity(), ordered_json::array(), ordered_json::array()});
  auto infinite = PuppetSpec::fromList(list);
  ASSERT_TRUE(infinite);
  EXPECT_EQ(infinite->mode(), PuppetMode::distort);
  EXPECT_EQ(infinite->density(), PuppetDensity::fewer);
  // Only the expansion falls back to 0; the mode and density beside it keep their values.
  EXPECT_EQ(infinite->expansion(), 0);
}

TEST(PuppetSpec, DepthLevelsSilhouetteAndMapping) {
  auto pin = [](int depth) { return PuppetPin{{0, 0}, {0, 0}, std::nullopt, depth}; };
  PuppetSpec spec({pin(2), pin(0), pin(2)}, PuppetMode::normal, PuppetDensity::normal, 0, {triangle()});
  // Depth 2 occurs twice and comes first among the pins, so the result shows both the sorting and
  // the removal of duplicates.
  EXPECT_EQ(spec.depthLevels(), (std::vector<int>{0, 2}));
  // Without pins there is still one level, 0.
  EXPECT_EQ(PuppetSpec::identity().depthLevels(), (std::vector<int>{0}));

  EXPECT_TRUE(spec.hasSilhouette());
  EXPECT_FALSE(PuppetSpec({}, PuppetMode::normal, PuppetDensity::normal, 0, {{{0, 0}, {1, 1}}}).hasSilhouette());
  EXPECT_FALSE(
      PuppetSpec({}, PuppetMode::normal, PuppetDensity::normal, 0, {{{0, 0}, {1, 1}}, triangle()}).hasSilhouette())
      << "the first contour decides";
  EXPECT_FALSE(PuppetSpec::identity().hasSilhouette());

  // The rect is 100 wide and 50 high, so the first point (0.1, 0.1) lands at (10 + 10, 20 + 5) and
  // the third, (0.5, 0.8), at (10 + 50, 20 + 40).
  const auto mapped = spec.contoursIn(Rect{10, 20, 110, 70});
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_DOUBLE_EQ(mapped[0][0].x, 20);
  EXPECT_DOUBLE_EQ(mapped[0][0].y, 25);
  EXPECT_DOUBLE_EQ(mapped[0][2].x, 60);
  EXPECT_DOUBLE_EQ(mapped[0][2].y, 60);
}

TEST(PuppetSpec, MeshSignatureIsStableAndCoversOnlyTheSilhouette) {
  const PuppetContour hole = {{0.4, 0.3}, {0.6, 0.3}, {0.5, 0.5}};
  auto spec = [](PuppetDensity density, std::vector<PuppetContour> contours, std::vector<PuppetPin> pins = {},
                 PuppetMode mode = PuppetMode::normal) {
    return PuppetSpec(std::move(pins), mode, density, 0, std::move(contours));
  };
  // Fixed values: the key of cached meshes must not change between runs or builds.
  EXPECT_EQ(PuppetSpec::identity().meshSignature(), "normal|0|-340d631b7bdddcdb");
  // With no points, as in the case above, the hash keeps its starting basis, whose top bit is set,
  // hence the minus sign there. Here the points are mixed in and the result happens to be
  // positive.
  EXPECT_EQ(spec(PuppetDensity::normal, {triangle()}).meshSignature(), "normal|1|38d6ff1d62aa2fed");
  EXPECT_EQ(spec(PuppetDensity::more, {triangle(), hole}).meshSignature(), "more|2|3b3ec953a7138c45");
  // Points off the layer hash by their low 32 bits.
  EXPECT_EQ(spec(PuppetDensity::fewer, {{{-2.5, 0.0}, {1.5, -0.25}, {0.5, 3.0}}}).meshSignature(),
            "fewer|1|16a7188378a72af5");

  const std::string base = spec(PuppetDensity::normal, {triangle()}).meshSignature();
  EXPECT_EQ(spec(PuppetDensity::normal, {triangle()}, {PuppetPin{{0.5, 0.5}, {0.9, 0.9}, 1.0, 3}},
                 PuppetMode::rigid)
                .meshSignature(),
            base)
      << "pins and mode do not shape the mesh";
  PuppetContour moved = triangle();
  // The coordinate's rounded value goes from 90000 to 90001. A much smaller move could round to
  // the same integer and leave the signature unchanged.
  moved[1].x += 1e-5;  // one quantum
  EXPECT_NE(spec(PuppetDensity::normal, {moved}).meshSignature(), base);
}

// The scaled value must be brought into the 64-bit range before it is converted, because
// converting NaN, an infinity or 1e305 to an integer is undefined in C++.
TEST(PuppetSpec, HashWordsOfPointsFarOffTheLayerAreDefined) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(puppetHashWord(std::nan("")), 0u);
  EXPECT_EQ(puppetHashWord(inf), 0xFFFFFFFFu);   // saturates at the largest 64-bit integer
  EXPECT_EQ(puppetHashWord(-inf), 0u);           // and at the smallest, whose low bits are 0
  EXPECT_EQ(puppetHashWord(1e300), 0xFFFFFFFFu);
  EXPECT_EQ(puppetHashWord(0.5), 50000u);
  // Reducing to 32 bits wraps negatives modulo 2^32, so -50000 becomes 4294917296.
  EXPECT_EQ(puppetHashWord(-0.5), static_cast<std::uint32_t>(-50000));
  EXPECT_EQ(puppetHashWord(0.000005), 1u) << "halves go away from zero";
  EXPECT_EQ(puppetHashWord(-0.000005), 0xFFFFFFFFu);
  PuppetSpec wild({}, PuppetMode::normal, PuppetDensity::normal, 0, {{{inf, std::nan("")}, {-inf, 1e300}, {0, 0}}});
  EXPECT_EQ(wild.meshSignature(), wild.meshSignature());
}

TEST(PuppetSpec, EqualityWalksPinsAndContours) {
  const PuppetSpec a = specWithPin(PuppetPin{{0.1, 0.2}, {0.3, 0.4}, std::nullopt, 0});
  EXPECT_EQ(a, specWithPin(PuppetPin{{0.1, 0.2}, {0.3, 0.4}, std::nullopt, 0}));
  EXPECT_NE(a, specWithPin(PuppetPin{{0.1, 0.2}, {0.3, 0.4}, 0.0, 0})) << "none equals only none";
  EXPECT_NE(a, specWithPin(PuppetPin{{0.1, 0.2}, {0.3, 0.4}, std::nullopt, 1}));
  PuppetContour inner = triangle();
  // The inner triangle differs from the default only in its second point, so counts and first
  // points agree and only a full walk can tell the two apart.
  inner[1].y = 0.2;  // the hash looks at counts and first points only; equality at every point
  EXPECT_NE(a, specWithPin(PuppetPin{{0.1, 0.2}, {0.3, 0.4}, std::nullopt, 0}, {inner}));
}

}  // namespace
}  // namespace kestrune
