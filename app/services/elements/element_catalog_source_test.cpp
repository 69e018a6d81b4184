/*
 * Runs KestruneElementCatalogSource against the fixture's loopback server, so the real request and
 * reply path is covered. Scripted replies stand in for the backend function: one builds rows from
 * the ids it was sent, one has unusable "items", one fails on the second chunk. The tests then
 * check the records returned and the requests the server recorded.
 */
#include "app/services/elements/element_catalog_source.h"

#include <gtest/gtest.h>

#include "app/online/account/parse_client.h"
#include "app/services/elements/elements_test_support_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::await;
using toolkit::testing::RecordedRequest;
using toolkit::testing::ScriptedResponse;

// ElementBlob::fromJson drops a row whose digest is not 64 lower-case hex digits, so rows built
// here need one of that form. No asset is downloaded, so it need not match any content.
const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The smallest row that still reads as a record: "rev", "name" and "hasAlpha" are left out and
// fall back to their defaults.
json rowFor(const std::string& id) {
  return json{{"id", id},
              {"kind", "image"},
              {"asset", {{"url", "https://cdn.example/" + id}, {"sha256", kSha}, {"bytes", 10}, {"format", "png"},
                         {"width", 1}, {"height", 1}}}};
}

class ElementCatalogSourceTest : public testing::ElementsTest {};

TEST_F(ElementCatalogSourceTest, AsksInChunksOfFiftyAndKeepsTheValidRows) {
  // Echoing the ids sent ties each returned row to its chunk, so the order check below also covers
  // how the chunks are joined.
  server.route("POST", "/api/functions/elementsGet", [](const RecordedRequest& r) {
    const json body = toolkit::parseJsonText<json>(r.body);
    json items = json::array();
    for (const auto& id : body["ids"]) items.push_back(rowFor(id.get<std::string>()));
    // With no "kind" and no "asset" it cannot be read. One comes with each of the three replies,
    // so 123 rows arrive and 120 remain.
    items.push_back(json{{"id", "broken"}});  // dropped
    return ScriptedResponse{.body = json{{"result", {{"items", items}}}}.dump()};
  });
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) ids.push_back("el_" + std::to_string(i));
  KestruneElementCatalogSource source(std::make_shared<ParseClient>());
  const std::vector<ElementAssetInfo> rows = await(source.get(ids));
  ASSERT_EQ(rows.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(rows[i].id, ids[i]);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // 120 ids split as 50 + 50 + 20; the last chunk is sent short, not padded.
  const std::size_t sizes[] = {50, 50, 20};
  for (int i = 0; i < 3; ++i) {
    const json body = toolkit::parseJsonText<json>(requests[i].body);
    EXPECT_EQ(body["ids"].size(), sizes[i]);
    EXPECT_EQ(body["tree"], true);
    EXPECT_EQ(body["accept"], json::array({"animated", "badge"}));
  }
  EXPECT_EQ(toolkit::parseJsonText<json>(requests[1].body)["ids"][0], "el_50");
}

// "items" is the number 3 here, which must read as no records and not as a failure.
TEST_F(ElementCatalogSourceTest, NoIdsNoCallAndAReplyWithoutItemsGivesNothing) {
  server.route("POST", "/api/functions/elementsGet", ScriptedResponse{.body = R"({"result": {"items": 3}})"});
  KestruneElementCatalogSource source(nullptr);  // its own client
  EXPECT_TRUE(await(source.get({})).empty());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(await(source.get({"a"})).empty());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ElementCatalogSourceTest, AFailingCallEndsTheWholeRequest) {
  server.routeSequence("POST", "/api/functions/elementsGet",
                       {ScriptedResponse{.body = json{{"result", {{"items", {rowFor("a")}}}}}.dump()},
                        ScriptedResponse{.status = 500, .body = R"({"code": 1, "error": "boom"})"}});
  // 60 ids make two chunks, 50 and 10. The first succeeds and the second gets status 500, so the
  // records already received are not handed out.
  std::vector<std::string> ids(60, "a");
  KestruneElementCatalogSource source(std::make_shared<ParseClient>());
  EXPECT_THROW(await(source.get(ids)), ParseException);
  EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
}  // namespace kestrune
