/*
 * Checks how guides are read from JSON, written back, printed and hashed. The text is parsed first
 * and then handed to Guide::fromJson for one guide or guidesFromJson for a list; an unusable
 * object gives nullopt from the first and is dropped by the second.
 */
#include "app/state/guides/guide.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(Guide, ReadingTable) {
  struct Case {
    const char* json;
    std::optional<Guide> expected;
  };
  // A missing frame and a null one both read as no frame, but a frame of 1.0 or "1" rejects the
  // whole guide. Axis names are case-sensitive.
  const Case cases[] = {
      {R"({"id":"g1","axis":"vertical","position":12,"frame":2})", Guide{"g1", GuideAxis::vertical, 12, 2}},
      {R"({"id":"g1","axis":"horizontal","position":1.5,"frame":null})", Guide{"g1", GuideAxis::horizontal, 1.5, {}}},
      {R"({"id":"g1","axis":"horizontal","position":1.5})", Guide{"g1", GuideAxis::horizontal, 1.5, {}}},
      {R"({"id":"g1","axis":"horizontal","position":1,"frame":1.0})", std::nullopt},
      {R"({"id":"g1","axis":"horizontal","position":1,"frame":"1"})", std::nullopt},
      {R"({"id":"","axis":"horizontal","position":1})", std::nullopt},
      {R"({"id":"g1","axis":"Horizontal","position":1})", std::nullopt},
      {R"({"id":"g1","axis":"vertical","position":"1"})", std::nullopt},
      {R"({"id":"g1","axis":"vertical"})", std::nullopt},
      {R"(["g1"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Guide::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
}

TEST(Guide, ListsKeepOrderAndDuplicatesAndDropBadElements) {
  const auto guides = guidesFromJson(toolkit::parseJsonText<Json>(
      R"([{"id":"a","axis":"vertical","position":1},5,{"id":"a","axis":"horizontal","position":2},{"id":""}])"));
  // Four elements go in and two come out: the number 5 and the object with the empty id are
  // dropped, while the repeated id "a" stays.
  ASSERT_EQ(guides.size(), 2u);
  EXPECT_EQ(guides[0].axis, GuideAxis::vertical);
  EXPECT_EQ(guides[1].axis, GuideAxis::horizontal);
  EXPECT_TRUE(guidesFromJson(toolkit::parseJsonText<Json>(R"({"id":"a"})")).empty());
}

TEST(Guide, WritesItsKeysInOrderAndRoundTrips) {
  const Guide withFrame{"g", GuideAxis::vertical, 10, 3};
  // The position is written as a floating-point number, so 10 becomes 10.0; a guide without a
  // frame leaves the key out instead of writing null.
  EXPECT_EQ(withFrame.toJson().dump(), R"({"id":"g","axis":"vertical","position":10.0,"frame":3})");
  const Guide plain{"h", GuideAxis::horizontal, -2.25, {}};
  EXPECT_EQ(plain.toJson().dump(), R"({"id":"h","axis":"horizontal","position":-2.25})");
  for (const auto& g : {withFrame, plain}) EXPECT_EQ(Guide::fromJson(g.toJson()), g);
  EXPECT_EQ(withFrame.toString(), "Guide(id: g, axis: GuideAxis.vertical, position: 10.0, frameIndex: 3)");
  EXPECT_EQ(plain.toString(), "Guide(id: h, axis: GuideAxis.horizontal, position: -2.25, frameIndex: null)");
  EXPECT_EQ(std::hash<Guide>{}(withFrame), std::hash<Guide>{}(Guide(withFrame)));
  EXPECT_NE(withFrame, (Guide{"g", GuideAxis::vertical, 10, {}}));
}

}  // namespace
}  // namespace kestrune
