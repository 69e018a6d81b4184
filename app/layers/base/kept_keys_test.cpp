/*
 * Checks how unknown record members survive a read and a write: they are split off by key, then
 * merged into a freshly written record. The later tests cover comparison, sharing between copies,
 * and nulls that were read as defaults. Comparing dumped text makes member order part of each
 * check.
 */
#include "app/layers/base/kept_keys.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(KeptKeys, KeepsUnknownMembersInReadOrderAndWritesThemAfterTheKnownOnes) {
  const Json record =
      toolkit::parseJsonText<Json>(R"({"zeta":1,"id":"l1","future":{"a":[1,2]},"name":"n","alpha":null})");
  const KeptKeys kept = KeptKeys::unknownIn(record, {"id", "name"});
  EXPECT_EQ(kept.members().dump(), R"({"zeta":1,"future":{"a":[1,2]},"alpha":null})");

  // Starts as null and becomes an object with the first key, which writeInto needs.
  Json written;
  written["id"] = "l1";
  written["name"] = "n";
  kept.writeInto(written);
  EXPECT_EQ(written.dump(), R"({"id":"l1","name":"n","zeta":1,"future":{"a":[1,2]},"alpha":null})");

  // A key the writer already wrote keeps the writer's value.
  Json rewritten;
  // Only "zeta" clashes, so 2 stays in its place and the other two kept members are appended.
  rewritten["zeta"] = 2;
  kept.writeInto(rewritten);
  EXPECT_EQ(rewritten.dump(), R"({"zeta":2,"future":{"a":[1,2]},"alpha":null})");
}

TEST(KeptKeys, EmptyWhenEverythingIsKnownAndComparesByContentAndOrder) {
  EXPECT_TRUE(KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"id":"a"})"), {"id"}).empty());
  // An array has no keys to keep, so the result is empty and no error is raised.
  EXPECT_TRUE(KeptKeys::unknownIn(Json::array({1, 2}), {}).empty());
  EXPECT_EQ(KeptKeys{}, KeptKeys::unknownIn(Json::object(), {}));
  Json none = Json::object();
  KeptKeys{}.writeInto(none);
  EXPECT_EQ(none, Json::object());

  const auto ab = KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"a":1,"b":2})"), {});
  const auto ba = KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"b":2,"a":1})"), {});
  EXPECT_EQ(ab, KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"a":1,"b":2})"), {}));
  // The same members in another order are not equal, because ordered JSON compares them in
  // sequence.
  EXPECT_NE(ab, ba);
  const KeptKeys copy = ab;
  EXPECT_EQ(&copy.members(), &ab.members());  // copies share the kept members
  const auto byTest = KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"x1":1,"y":2,"x2":3})"),
                                          [](std::string_view key) { return key.starts_with("x"); });
  EXPECT_EQ(byTest.members().dump(), R"({"y":2})");
}

TEST(KeptKeys, NullsReadAsDefaultsAreWrittenBackAsNullWhileTheWriterStillGivesTheDefault) {
  const KeptKeys kept = KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"id":"a","future":1})"), {"id"})
                            .withNullsRead(toolkit::parseJsonText<Json>(R"({"scale":1.0,"yaw":0})"));
  // The defaults the writer gave when read are null again.
  Json unchanged = toolkit::parseJsonText<Json>(R"({"id":"a","scale":1.0,"yaw":0})");
  // Both values equal the recorded ones, so each turns null in its own position before "future" is
  // appended.
  kept.writeInto(unchanged);
  EXPECT_EQ(unchanged.dump(), R"({"id":"a","scale":null,"yaw":null,"future":1})");
  // Values edited since are the writer's, and a key it leaves out stays out.
  Json edited = toolkit::parseJsonText<Json>(R"({"id":"a","scale":2.5})");
  kept.writeInto(edited);
  // 2.5 differs from the recorded 1.0 and stays; "yaw" is missing from the record, so no null is
  // added for it.
  EXPECT_EQ(edited.dump(), R"({"id":"a","scale":2.5,"future":1})");
  // Copies compare by the nulls too, and withNullsRead of nothing drops them.
  EXPECT_NE(kept, kept.withNullsRead(Json::object()));
  EXPECT_EQ(kept.withNullsRead(Json::object()), KeptKeys::unknownIn(toolkit::parseJsonText<Json>(R"({"future":1})"), {}));
}

}  // namespace
}  // namespace kestrune
