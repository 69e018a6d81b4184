/*
 * Checks the rules for reading element records and the conversion of numbers beneath them. The
 * record tests start from one valid row and change parts of it, so an unexpected result points at
 * the change made. Required fields must drop the row when they are bad, while optional ones must
 * fall back and leave the rest readable. The last test feeds elementInteger the values at the
 * edges of the 64-bit range, then shows the effect on a whole row.
 */
#include "app/services/elements/element_models.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;

// Exactly 64 lower-case hex digits; the "short digest" case cuts off one to get 63.
const std::string kElementModelsSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds a new object on each call, so a test can change its copy without touching another's.
json row() {
  return json{{"id", "el_1"},
              {"rev", 4},
              {"kind", "image"},
              {"name", "Marble"},
              {"asset",
               {{"url", "https://cdn.example/el_1.png"},
                {"sha256", kElementModelsSha},
                {"bytes", 2048},
                {"format", "png"},
                {"width", 512},
                {"height", 256},
                {"hasAlpha", true}}}};
}

TEST(ElementAssetInfo, ReadsAValidRowAndWritesItBackInOrder) {
  const std::optional<ElementAssetInfo> info = ElementAssetInfo::fromJson(row());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, "el_1");
  EXPECT_EQ(info->rev, 4);
  EXPECT_EQ(info->kind, ElementKind::image);
  EXPECT_EQ(info->asset.bytes, 2048);
  EXPECT_TRUE(info->hasAlpha);
  EXPECT_FALSE(info->frames);
  const nlohmann::ordered_json written = info->toJson();
  // Compared as text because key order matters here: ordered_json keeps the order of insertion,
  // while plain json would sort the keys.
  EXPECT_EQ(written.dump(),
            R"({"id":"el_1","rev":4,"kind":"image","name":"Marble","asset":{"url":"https://cdn.example/el_1.png",)"
            R"("sha256":")" + kElementModelsSha + R"(","bytes":2048,"format":"png","width":512,"height":256,"hasAlpha":true}})");
  // The written text goes through the parser again and must give an equal record in all fields,
  // including the unset "frames" and "durationMs".
  EXPECT_EQ(ElementAssetInfo::fromJson(toolkit::parseJsonText<json>(written.dump())), info);
  EXPECT_EQ(toString(ElementKind::badge), "ElementKind.badge");
  EXPECT_EQ(ElementInsertException("offline").what(), std::string("ElementInsertException(offline)"));
}

TEST(ElementAssetInfo, RowsThatBreakARuleAreDropped) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
  };
  // Each entry breaks one rule. 0.9 bytes truncates to 0 and fails the above-zero rule; "2048" as
  // text is not converted; 1e300 and 18446744073709551615 do not fit in a signed 64-bit integer.
  const Case cases[] = {
      {"digest in upper case", [](json& j) { j["asset"]["sha256"] = std::string(64, 'A'); }},
      {"short digest", [](json& j) { j["asset"]["sha256"] = kElementModelsSha.substr(1); }},
      {"zero bytes", [](json& j) { j["asset"]["bytes"] = 0; }},
      {"bytes below one", [](json& j) { j["asset"]["bytes"] = 0.9; }},
      {"bytes a text", [](json& j) { j["asset"]["bytes"] = "2048"; }},
      {"unknown format", [](json& j) { j["asset"]["format"] = "gif"; }},
      {"unknown kind", [](json& j) { j["kind"] = "sticker"; }},
      {"no id", [](json& j) { j.erase("id"); }},
      {"numeric id", [](json& j) { j["id"] = 7; }},
      {"no url", [](json& j) { j["asset"].erase("url"); }},
      {"no width", [](json& j) { j["asset"].erase("width"); }},
      {"width beyond 64 bits", [](json& j) { j["asset"]["width"] = 1e300; }},
      {"height beyond 64 bits", [](json& j) { j["asset"]["height"] = 18446744073709551615ULL; }},
      {"asset a list", [](json& j) { j["asset"] = json::array(); }},
  };
  for (const Case& c : cases) {
    // A fresh row for each case keeps one change from hiding the next.
    json j = row();
    c.change(j);
    EXPECT_FALSE(ElementAssetInfo::fromJson(j)) << c.name;
  }
  // A top-level value that is not an object is refused before any key is looked up.
  EXPECT_FALSE(ElementAssetInfo::fromJson(json::array()));
}

TEST(ElementAssetInfo, OptionalFieldsAndIntegerParts) {
  json j = row();
  j.erase("rev");
  // A name of the wrong type becomes empty, whereas the same mistake in "id" drops the row.
  j["name"] = 12;
  // Truncated, not rounded: 511.99 must give 511.
  j["asset"]["width"] = 511.99;
  j["asset"]["hasAlpha"] = "true";
  j["asset"]["frames"] = 24.5;
  j["asset"]["durationMs"] = -1e30;  // out of range: absent
  const std::optional<ElementAssetInfo> info = ElementAssetInfo::fromJson(j);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rev, 1);
  EXPECT_EQ(info->name, "");
  EXPECT_EQ(info->width, 511);
  EXPECT_FALSE(info->hasAlpha);
  EXPECT_EQ(info->frames, std::optional<std::int64_t>(24));
  EXPECT_FALSE(info->durationMs);
  EXPECT_EQ(info->toJson()["asset"]["frames"], 24);
  // The key must be absent, not null, for a value that could not be read.
  EXPECT_FALSE(info->toJson()["asset"].contains("durationMs"));
}

TEST(ElementAssetInfo, IntegersAreCheckedBeforeTheyAreConverted) {
  const double inf = std::numeric_limits<double>::infinity();
  // The doubles next to 2^63 are far apart: the first one below -2^63 is 2048 lower. That is why
  // -9223372036854775808.0 converts and -9223372036854777856.0 does not.
  const struct {
    json value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {json(inf), std::nullopt},
      {json(-inf), std::nullopt},
      {json(9223372036854775808.0), std::nullopt},  // 2^63: one past the largest
      {json(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min()},
      {json(-9223372036854777856.0), std::nullopt},  // the double below -2^63
      {json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
      {json(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max()},
      {json(-7.9), -7},
      {json("7"), std::nullopt},
      {json(true), std::nullopt},
      {json(nullptr), std::nullopt},
  };
  // The dumped value names the failing case; NaN and the infinities all show as null, since JSON
  // has no form for them.
  for (const auto& c : cases) EXPECT_EQ(elementInteger(c.value), c.expected) << c.value.dump();
  // A byte count that does not convert makes the whole row unreadable.
  json j = row();
  // "bytes" is required, so the row is lost; an optional "durationMs" out of range is merely left
  // unset.
  j["asset"]["bytes"] = inf;
  EXPECT_FALSE(ElementAssetInfo::fromJson(j));
  j["asset"]["bytes"] = 1e300;
  EXPECT_FALSE(ElementAssetInfo::fromJson(j));
}

}  // namespace
}  // namespace kestrune
