// The CMYK reference, the colour mode and the page lock.
#include <gtest/gtest.h>

#include "app/state/cmyk_profile_ref.h"
#include "app/state/document_color_mode.h"
#include "app/state/page_lock.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// A reference needs a non-empty string id and a string description, which may be empty. Without
// them the reading gives nothing at all, whereas an unknown intent only falls back to
// relativeColorimetric.
TEST(CmykProfileRef, ReadingTable) {
  struct Case {
    const char* json;
    std::optional<CmykProfileRef> expected;
  };
  // "Perceptual" with a capital counts as unknown, as does "absolute". A bare id string is not
  // accepted in place of an object.
  const Case cases[] = {
      {R"({"id":"user:0123456789abcdef","description":"Mine","intent":"perceptual"})",
       CmykProfileRef{"user:0123456789abcdef", "Mine", CmykIntent::perceptual}},
      {R"({"id":"builtin:cmyk-default","description":"","intent":"absolute"})",
       CmykProfileRef{"builtin:cmyk-default", "", CmykIntent::relativeColorimetric}},
      {R"({"id":"a","description":"d","intent":"Perceptual"})", CmykProfileRef{"a", "d", CmykIntent::relativeColorimetric}},
      {R"({"id":"a"})", std::nullopt},
      {R"({"id":"","description":"d"})", std::nullopt},
      {R"({"id":5,"description":"d"})", std::nullopt},
      {R"("builtin:cmyk-default")", std::nullopt},
  };
  // The JSON text is printed on failure to tell which row broke.
  for (const auto& c : cases)
    EXPECT_EQ(CmykProfileRef::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;

  const auto& d = CmykProfileRef::defaultRef();
  EXPECT_EQ(d.toJson().dump(), R"({"id":"builtin:cmyk-default","description":"FOGRA39L Coated","intent":"relativeColorimetric"})");
  // What toJson writes must pass the reader's own checks and come back equal.
  EXPECT_EQ(CmykProfileRef::fromJson(d.toJson()), d);
}

// Both readers match names by exact case and never fail: other strings, null and, for the colour
// mode, a number give the default, rgb or none.
TEST(DocumentColorModeAndPageLock, ExactNamesOnly) {
  const std::pair<const char*, DocumentColorMode> modes[] = {
      {R"("cmyk")", DocumentColorMode::cmyk}, {R"("rgb")", DocumentColorMode::rgb},
      {R"("CMYK")", DocumentColorMode::rgb},  {"null", DocumentColorMode::rgb},
      {"1", DocumentColorMode::rgb},
  };
  for (const auto& [json, mode] : modes)
    EXPECT_EQ(documentColorModeFromJson(toolkit::parseJsonText<Json>(json)), mode) << json;
  EXPECT_EQ(toString(DocumentColorMode::cmyk), "DocumentColorMode.cmyk");

  const std::pair<const char*, PageLock> locks[] = {
      {R"("all")", PageLock::all}, {R"("content")", PageLock::content}, {R"("ALL")", PageLock::none},
      {R"("none")", PageLock::none}, {"null", PageLock::none},
  };
  for (const auto& [json, lock] : locks)
    EXPECT_EQ(PageLockCodec::fromToken(toolkit::parseJsonText<Json>(json)), lock) << json;
  // The lock none has no token, so it is written as an absent value; the reader turns both null
  // and the string "none" back into it.
  EXPECT_EQ(PageLockCodec::token(PageLock::none), std::nullopt);
  EXPECT_EQ(PageLockCodec::token(PageLock::all), "all");
  EXPECT_EQ(PageLockCodec::token(PageLock::content), "content");
  EXPECT_EQ(toString(PageLock::content), "PageLock.content");
}

}  // namespace
}  // namespace kestrune
