/*
 * Checks how blur pins are read from JSON, written back, compared and hashed. Raw objects go
 * through blurPinFromWire, which answers with either a message or a pin. Messages are compared as
 * whole strings, and pins are checked through their typed accessors, toWire and toString. Equality
 * and hashing are tested on pins built straight from field maps with ofKind, so wire parsing plays
 * no part there. The tests share no state and can run in any order.
 */
#include "app/imaging/filters/blur_pins.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

// An empty result means a pin was read, so an input that is wrongly accepted shows up as a
// mismatch with the expected text. Comparing the two bools with != is an exclusive or: it fails
// when both message and pin are set and when neither is.
std::string messageOf(const json& raw) {
  const BlurPinRead read = blurPinFromWire(raw, "pins[0]");
  EXPECT_TRUE(static_cast<bool>(read.message) != static_cast<bool>(read.pin)) << raw.dump();
  return read.message.value_or("");
}

TEST(BlurPinFmt, WholeNumbersWithoutAFraction) {
  EXPECT_EQ(messageNumber(3), "3");
  EXPECT_EQ(messageNumber(-90), "-90");
  EXPECT_EQ(messageNumber(0.25), "0.25");
  EXPECT_EQ(messageNumber(600.0), "600");
  EXPECT_EQ(messageNumber(-0.5), "-0.5");
  EXPECT_EQ(messageNumber(1001), "1001");
}

TEST(BlurPinFromWire, EveryMessage) {
  struct Case {
    json raw;
    const char* message;
  };
  // The kind is reported in two ways: "field" and "path" are named back in the message, while
  // "Iris", the number 3 and a missing kind get the general list. The unknown-field cases also pin
  // down the order in which a kind's fields are listed.
  const Case cases[] = {
      {json::array(), "pins[0] must be an object with a \"kind\""},
      {json{{"kind", "field"}}, "Unknown pin kind \"field\" - Blur Gallery takes iris, tilt or spin"},
      {json{{"kind", "path"}}, "Unknown pin kind \"path\" - Blur Gallery takes iris, tilt or spin"},
      {json{{"kind", "Iris"}}, "pins[0].kind must be one of iris, tilt, spin"},
      {json{{"kind", 3}}, "pins[0].kind must be one of iris, tilt, spin"},
      {json{{"x", 0.5}}, "pins[0].kind must be one of iris, tilt, spin"},
      {json{{"kind", "iris"}, {"angle", 3}},
       "pins[0] (iris) has no field \"angle\" - it takes x, y, rx, ry, rotation, roundness, feather, blur"},
      {json{{"kind", "spin"}, {"blur", 3}},
       "pins[0] (spin) has no field \"blur\" - it takes x, y, rx, ry, rotation, feather, angle"},
      {json{{"kind", "tilt"}, {"blur", 600}}, "pins[0].blur is 600, outside 0..500"},
      {json{{"kind", "tilt"}, {"blur", "3"}}, "pins[0].blur must be a number"},
      {json{{"kind", "tilt"}, {"symmetric", 1}}, "pins[0].symmetric must be true or false"},
      {json{{"kind", "iris"}, {"rx", 0.005}}, "pins[0].rx is 0.005, outside 0.01..2"},
      {json{{"kind", "iris"}, {"x", -0.75}}, "pins[0].x is -0.75, outside -0.5..1.5"},
      {json{{"kind", "spin"}, {"angle", 360.5}}, "pins[0].angle is 360.5, outside 0..360"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageOf(c.raw), c.message) << c.raw.dump();
}

TEST(BlurPinFromWire, FillsMissingFieldsAndWritesTheTableOrder) {
  // The kind comes last here, so the two fields before it must still be read by the tilt table.
  const BlurPinRead read = blurPinFromWire(json{{"blur", 20}, {"symmetric", true}, {"kind", "tilt"}}, "p");
  ASSERT_TRUE(read.pin);
  EXPECT_EQ(read.pin->kind(), BlurPinKind::tilt);
  // The cast relies on the class agreeing with kind(): TiltPin is the class that answers tilt.
  const auto& tilt = static_cast<const TiltPin&>(*read.pin);
  EXPECT_EQ(tilt.blur(), 20);
  EXPECT_TRUE(tilt.symmetric());
  EXPECT_EQ(tilt.focus(), 0.1);
  EXPECT_EQ(tilt.transition(), 0.15);
  // The input 20 was a JSON integer but is written as 20.0, because number fields are held as
  // doubles.
  EXPECT_EQ(read.pin->toWire().dump(),
            R"({"kind":"tilt","x":0.5,"y":0.5,"angle":0.0,"focus":0.1,"transition":0.15,"blur":20.0,)"
            R"("distortion":0.0,"symmetric":true})");
  const BlurPinRead fresh = blurPinFromWire(json{{"kind", "tilt"}}, "p");
  ASSERT_TRUE(fresh.pin);
  EXPECT_FALSE(fresh.pin->flag("symmetric"));
  // The bounds themselves are accepted.
  EXPECT_TRUE(blurPinFromWire(json{{"kind", "iris"}, {"blur", 500}, {"x", -0.5}}, "p").pin);
}

TEST(BlurPin, InitialIsTheDefaultIrisPin) {
  const auto pin = BlurPin::initial();
  ASSERT_EQ(pin->kind(), BlurPinKind::iris);
  const auto& iris = static_cast<const IrisPin&>(*pin);
  EXPECT_EQ(iris.x(), 0.5);
  EXPECT_EQ(iris.y(), 0.5);
  EXPECT_EQ(iris.rx(), 0.25);
  EXPECT_EQ(iris.ry(), 0.25);
  EXPECT_EQ(iris.feather(), 0.5);
  EXPECT_EQ(iris.blur(), 15);
  // Reals keep their fraction here ("15.0"), unlike messageNumber, which turns 600.0 into "600".
  EXPECT_EQ(pin->toString(), "iris{x: 0.5, y: 0.5, rx: 0.25, ry: 0.25, rotation: 0.0, roundness: 0.0, feather: 0.5, "
                             "blur: 15.0}");
  EXPECT_EQ(toString(BlurPinKind::iris), "BlurPinKind.iris");
  EXPECT_FALSE((*pin)["angle"]);
  // The iris pin holds blur as a double, so asking for it as a flag throws. It has no angle at
  // all, so number throws where operator[] above answers none.
  EXPECT_THROW(pin->flag("blur"), std::logic_error);
  EXPECT_THROW(pin->number("angle"), std::logic_error);
}

TEST(BlurPin, EqualityAndHashIgnoreKeyOrderButNotKind) {
  // Both maps get the same two pairs in opposite order, so they differ only in insertion order.
  BlurPinFields a, b;
  a["x"] = 0.3;
  a["y"] = 0.7;
  b["y"] = 0.7;
  b["x"] = 0.3;
  const auto irisA = BlurPin::ofKind(BlurPinKind::iris, a);
  const auto irisB = BlurPin::ofKind(BlurPinKind::iris, b);
  const auto spin = BlurPin::ofKind(BlurPinKind::spin, a);
  EXPECT_TRUE(*irisA == *irisB);
  EXPECT_EQ(irisA->hash(), irisB->hash());
  EXPECT_FALSE(*irisA == *spin);
  // Unequal pins may in general share a hash. This check holds for these values because the kind
  // is mixed in.
  EXPECT_NE(irisA->hash(), spin->hash());
  // ofKind takes its map by value, so this change does not reach irisB and a new pin is built for
  // the comparison.
  b["x"] = 0.31;
  EXPECT_FALSE(*irisA == *BlurPin::ofKind(BlurPinKind::iris, b));
}

TEST(BlurPinKind, WireNamesMatchExactly) {
  EXPECT_EQ(blurPinKindFromWire("spin"), BlurPinKind::spin);
  EXPECT_FALSE(blurPinKindFromWire("Spin"));
  EXPECT_FALSE(blurPinKindFromWire("spin "));
}

}  // namespace
}  // namespace kestrune
