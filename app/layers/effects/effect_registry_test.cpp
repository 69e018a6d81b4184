/*
 * Checks the registry's dispatch and its errors with stub decoders, so no real effect kind takes
 * part. The fixture empties the table around each test, and a test registers the stubs it needs
 * before it reads. Argument errors are compared by their whole message, other errors by their
 * class.
 */
#include "app/layers/effects/effect_registry.h"

#include <gtest/gtest.h>

#include "app/core/value_errors.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// A decoder that answers nothing but says that it ran.
EffectDecoder countingDecoder(int& calls) {
  // The counter is captured by reference, so the decoder may run only while the caller's int is
  // alive.
  return [&calls](const Json& object) -> LayerEffectPtr {
    EXPECT_TRUE(object.contains("type"));  // the whole object, "type" included
    ++calls;
    return nullptr;
  };
}

// A read that succeeds returns a text that matches none of the expected messages, so a missing
// error shows up as a failed comparison.
std::string failureOf(const Json& object) {
  try {
    EffectRegistry::fromJson(object);
  } catch (const ValueArgumentError& e) {
    return e.what();
  }
  return "no argument error";
}

class EffectRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { EffectRegistry::clearForTesting(); }
  // By now the counters of the test body are gone, so the stubs that refer to them must not stay
  // in the table.
  void TearDown() override { EffectRegistry::clearForTesting(); }
};

TEST_F(EffectRegistryTest, UnknownAndMissingTypesNameTheType) {
  int calls = 0;
  EffectRegistry::registerType("satin", countingDecoder(calls));
  EXPECT_EQ(failureOf(toolkit::parseJsonText<Json>(R"({"type":"glow","id":"x"})")), "Unknown effect type: glow");
  EXPECT_EQ(failureOf(toolkit::parseJsonText<Json>(R"({"id":"x"})")), "Unknown effect type: null");
  EXPECT_EQ(failureOf(toolkit::parseJsonText<Json>(R"({"type":null,"id":"x"})")), "Unknown effect type: null");
  // The lookup compares exact text, so the capital S misses the registered "satin".
  EXPECT_EQ(failureOf(toolkit::parseJsonText<Json>(R"({"type":"Satin","id":"x"})")), "Unknown effect type: Satin");
  EXPECT_THROW(EffectRegistry::fromJson(toolkit::parseJsonText<Json>(R"({"type":7,"id":"x"})")), ValueTypeError);
  EXPECT_THROW(EffectRegistry::fromJson(toolkit::parseJsonText<Json>(R"(["satin"])")), ValueTypeError);
  // The count is still 0 because fromJson throws before it reaches a decoder.
  EXPECT_EQ(calls, 0);
}

TEST_F(EffectRegistryTest, NothingIsKnownBeforeRegistration) {
  EXPECT_FALSE(EffectRegistry::isRegistered("drop_shadow"));
  EXPECT_EQ(failureOf(toolkit::parseJsonText<Json>(R"({"type":"drop_shadow","id":"x"})")),
            "Unknown effect type: drop_shadow");
}

TEST_F(EffectRegistryTest, ALaterRegistrationReplacesTheDecoder) {
  int first = 0, second = 0;
  EffectRegistry::registerType("satin", countingDecoder(first));
  EffectRegistry::registerType("satin", countingDecoder(second));
  EffectRegistry::fromJson(toolkit::parseJsonText<Json>(R"({"type":"satin","id":"x"})"));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(EffectRegistryTest, DecoderErrorsPassThroughUnchanged) {
  EffectRegistry::registerType("stroke", [](const Json&) -> LayerEffectPtr { throw ValueRangeError("out"); });
  EXPECT_THROW(EffectRegistry::fromJson(toolkit::parseJsonText<Json>(R"({"type":"stroke","id":"x"})")),
               ValueRangeError);
}

}  // namespace
}  // namespace kestrune
