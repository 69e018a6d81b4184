/*
 * Runs the remint over small hand-written pages and metadata and follows each old id to its new
 * one. New ids are generated and cannot be known beforehand, so expectations go through the
 * returned map. Strings that must stay, such as unknown references, are compared with their old
 * text.
 */
#include "app/services/project/layer_id_remint.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;

TEST(LayerIdRemint, FreshIdsAndReferencesFollow) {
  Json page1 = toolkit::parseJsonText<Json>(R"([
    {"id":"a","type":"group","children":[{"id":"b","type":"image"},{"id":"a","type":"text"}]},
    {"id":"c","type":"smartObject","sourceId":"b","placedId":"zz","content":[{"id":"d","type":"shape"}]},
    {"id":"e","type":"device3d","spatial":{"focusPlaneId":"d","planes":[{"layerId":"a"}],"ids":["a","b"]}},
    {"id":7,"type":"line","layerId":"c"},
    {"noType":true,"id":"f","skyLayerId":"e","foregroundLayerId":"a"}
  ])");
  Json page2 =
      toolkit::parseJsonText<Json>(R"([{"id":"a","type":"image","effects":[{"type":"dropShadow","id":"fx"}]}])");
  // "x" is no layer id and stands between two that are, so the check on key order shows that
  // re-keying keeps every place. "deviceId" holds "a" too but lies outside "roles".
  Json studio = toolkit::parseJsonText<Json>(R"({"roles":{"c":"headline","x":"kept","a":"logo"},"deviceId":"a"})");
  Json templ = toolkit::parseJsonText<Json>(R"({"templateId":"t","roles":{"b":"photo"}})");
  const LayerIdMap ids = remintLayerIds({&page1, &page2}, &studio, &templ);

  // A missing id ends the test here, before at() below would throw for it.
  for (const char* old : {"a", "b", "c", "d", "e", "fx"}) ASSERT_TRUE(ids.count(old)) << old;
  EXPECT_EQ(ids.size(), 6u);  // "f" is no node (no "type"); 7 is no string
  EXPECT_NE(ids.at("a"), "a");
  EXPECT_EQ(page1[0]["id"], ids.at("a"));
  EXPECT_EQ(page1[0]["children"][1]["id"], ids.at("a"));  // a repeated id keeps the first new id
  EXPECT_EQ(page2[0]["id"], ids.at("a"));                 // across pages too
  EXPECT_EQ(page2[0]["effects"][0]["id"], ids.at("fx"));
  EXPECT_EQ(page1[1]["sourceId"], ids.at("b"));
  EXPECT_EQ(page1[1]["placedId"], "zz");  // names no layer of the file
  EXPECT_EQ(page1[2]["spatial"]["focusPlaneId"], ids.at("d"));
  EXPECT_EQ(page1[2]["spatial"]["planes"][0]["layerId"], ids.at("a"));
  EXPECT_EQ(page1[2]["spatial"]["ids"], toolkit::parseJsonText<Json>(R"(["a","b"])"));  // ids in arrays stay
  // The node's own id is the number 7 and gets no new one, yet its reference is still followed.
  EXPECT_EQ(page1[3]["layerId"], ids.at("c"));
  EXPECT_EQ(page1[4]["id"], "f");
  // Reference keys count in any object, even one without a "type".
  EXPECT_EQ(page1[4]["skyLayerId"], ids.at("e"));
  EXPECT_EQ(page1[4]["foregroundLayerId"], ids.at("a"));

  std::vector<std::string> keys;
  for (auto it = studio["roles"].begin(); it != studio["roles"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{ids.at("c"), "x", ids.at("a")}));
  EXPECT_EQ(studio["roles"][ids.at("a")], "logo");
  EXPECT_EQ(studio["deviceId"], "a");
  EXPECT_EQ(templ["roles"].begin().key(), ids.at("b"));
}

TEST(LayerIdRemint, TwoLoadsGiveDifferentIds) {
  const Json original = toolkit::parseJsonText<Json>(R"([{"id":"a","type":"image"}])");
  Json first = original, second = original;
  const LayerIdMap one = remintLayerIds({&first}, nullptr, nullptr);
  const LayerIdMap two = remintLayerIds({&second}, nullptr, nullptr);
  // Both runs start from equal JSON, so only the generator can make the ids differ.
  EXPECT_NE(one.at("a"), two.at("a"));
  EXPECT_NE(first, second);
}

TEST(LayerIdRemint, RolesThatAreNoObjectStay) {
  Json page = toolkit::parseJsonText<Json>(R"([{"id":"a","type":"image"}])");
  // Here "roles" is a list, which the role step leaves alone even though it holds a known id.
  Json studio = toolkit::parseJsonText<Json>(R"({"roles":["a"]})");
  remintLayerIds({&page}, &studio, nullptr);
  EXPECT_EQ(studio, toolkit::parseJsonText<Json>(R"({"roles":["a"]})"));
  // Both keys end as "b": 1 is stored first, then 2 replaces it.
  EXPECT_EQ(rekeyed(toolkit::parseJsonText<Json>(R"({"a":1,"b":2})"), LayerIdMap{{"a", "b"}}),
            toolkit::parseJsonText<Json>(R"({"b":2})"));
}

}  // namespace
}  // namespace kestrune::project
