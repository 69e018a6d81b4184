/*
 * Checks that registration makes the listed kinds decodable and that repeating it changes no
 * result. The registry is static state shared with other tests in the process, so the test empties
 * it first and leaves it filled.
 */
#include "app/layers/effects/kinds/register_all_effect_json.h"

#include <gtest/gtest.h>

#include "app/core/value_errors.h"
#include "app/layers/effects/effect_registry.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(RegisterAllEffectJson, RegistersTheTenKindsAndAgainChangesNothing) {
  EffectRegistry::clearForTesting();
  // Proves the registry is really empty; otherwise the later successes could come from an earlier
  // registration.
  EXPECT_THROW(EffectRegistry::fromJson(toolkit::parseJsonText<Json>(R"({"type":"satin","id":"x"})")),
               ValueArgumentError);
  const char* types[] = {"drop_shadow", "outer_glow", "inner_shadow", "inner_glow", "stroke",
                         "color_overlay", "bevel_emboss", "reflection", "extrude", "satin"};
  registerAllEffectJson();
  std::vector<std::string> first;
  for (const char* type : types) {
    // Type and id alone must be enough, so this also covers the defaults of the other fields.
    const LayerEffectPtr effect = EffectRegistry::fromJson(Json{{"type", type}, {"id", "x"}});
    ASSERT_TRUE(effect) << type;
    EXPECT_EQ(effect->type(), std::string(type));
    first.push_back(effect->toJson().dump());
  }
  registerAllEffectJson();
  for (std::size_t i = 0; i < std::size(types); ++i) {
    EXPECT_EQ(EffectRegistry::fromJson(Json{{"type", types[i]}, {"id", "x"}})->toJson().dump(), first[i]);
  }
  // A name outside the list is still refused after both registrations.
  EXPECT_THROW(EffectRegistry::fromJson(toolkit::parseJsonText<Json>(R"({"type":"glow","id":"x"})")),
               ValueArgumentError);
}

}  // namespace
}  // namespace kestrune
