/*
 * Checks how filter values and smart-filter entries turn into JSON and back, down to the exact
 * wording of a refusal. Small specs built here and a few from the registry go through
 * valuesFromWire and valuesToWire, and two helpers reduce a result to its message or its values,
 * so that a test compares plain strings or value sets. The later tests work one layer up, through
 * the smart-filter list, where an entry the readers refuse must come back out unchanged. A map
 * value needs its bytes in FilterMapStore first, because the reader refuses a key the store lacks.
 */
#include "app/imaging/filters/filter_wire.h"

#include <gtest/gtest.h>

#include <span>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/filter_map_store.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/smart_entry_readers_test_support.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Leaves the accept range and the fold unset, so a param that needs them, such as "angle" in
// kinds(), has to spell out its SliderFields. With `decimals` 0 the reader insists on whole
// numbers: "size" refuses 2.5 although it lies inside 1..100.
std::shared_ptr<const SliderParam> slider(std::string id, double min, double max, double initial, int decimals,
                                          VisibilityRule visibleWhen = {}) {
  return std::make_shared<SliderParam>(ParamBase{.id = std::move(id), .label = "S", .visibleWhen = std::move(visibleWhen)},
                                       SliderFields{.min = min, .max = max, .initial = initial, .decimals = decimals});
}

// Each id doubles as its option's label, and the first id is the default. `ids` must not be empty,
// since front() is taken without a check.
std::shared_ptr<const ChoiceParam> choice(std::string id, std::vector<std::string> ids) {
  std::vector<ChoiceOption> options;
  for (const auto& o : ids) options.push_back({o, o});
  // A copy, taken before `options` is moved into the param; a reference into the vector would not
  // survive that move.
  const std::string initial = options.front().id;
  return std::make_shared<ChoiceParam>(ParamBase{.id = std::move(id), .label = "C"}, std::move(options), initial);
}

// One param of every kind; "extra" shows only in mode "b"; ready unless size is 13.
const FilterSpec& kinds() {
  // Built on the first call and shared by the tests after that, so the returned reference stays
  // valid for the whole run. The order of the params matters: the "it takes ..." messages and the
  // written keys are both expected in this order.
  static const FilterSpec spec = [] {
    FilterSpec s;
    s.id = "kinds";
    s.title = "Kinds";
    s.params = {
        slider("size", 1, 100, 10, 0),
        std::make_shared<SliderParam>(ParamBase{.id = "angle", .label = "A"},
                                      SliderFields{.min = -90,
                                                   .max = 90,
                                                   .initial = 0,
                                                   .decimals = 0,
                                                   .acceptMinimum = -360,
                                                   .acceptMaximum = 360,
                                                   .fold = &foldAngle90}),
        slider("soft", 0.1, 1000, 6, 1),
        choice("mode", {"a", "b"}),
        slider("extra", 0, 10, 5, 0, whenChoice("mode", "b")),
        std::make_shared<ToggleParam>(ParamBase{.id = "on", .label = "T"}, true),
        std::make_shared<ColorParam>(ParamBase{.id = "tint", .label = "C"}, 0x80FF8000u),
        std::make_shared<PointParam>(ParamBase{.id = "center", .label = "P"}, 0.5, 0.5, true),
        std::make_shared<CurveParam>(ParamBase{.id = "curve", .label = "C"}, std::vector<CurvePoint>{{0, 0}, {1, 0}}),
        std::make_shared<KernelParam>(ParamBase{.id = "cells", .label = "K"}, std::vector<int>(25, 0)),
        std::make_shared<ImageParam>(ParamBase{.id = "map", .label = "M"}),
        std::make_shared<BlurPinsParam>(ParamBase{.id = "pins", .label = "P"}),
    };
    // 13 lies inside 1..100 and is whole, so it passes the slider's own checks and can be refused
    // here alone. That lets the table below show that this check runs after the visibility check.
    s.readyCheck = [](const FilterValues& v) -> std::optional<std::string> {
      if (v.number("size") == 13) return std::string("Unlucky size");
      return std::nullopt;
    };
    return s;
  }();
  return spec;
}

// Two choices, and a slider that shows only for their second options.
const FilterSpec& twoChoices() {
  static const FilterSpec spec = [] {
    FilterSpec s;
    s.id = "two";
    s.params = {choice("shape", {"round", "square"}), choice("edge", {"soft", "hard"}),
                slider("corner", 0, 1, 0, 1, [](const FilterValues& v) {
                  // A free predicate over two choices, where whenChoice in kinds() names a single
                  // one. The refusal therefore lists the current state of both: with shape given
                  // as "square" and edge left at its default "soft", it says "shape=square,
                  // edge=soft".
                  return v.choice("shape") == "square" && v.choice("edge") == "hard";
                })};
    return s;
  }();
  return spec;
}

// No choice, and a slider that shows only when "gain" is above 1.
const FilterSpec& noChoice() {
  static const FilterSpec spec = [] {
    FilterSpec s;
    s.id = "plain";
    s.params = {slider("gain", 0, 4, 1, 1),
                slider("knee", 0, 1, 0, 1, [](const FilterValues& v) { return v.number("gain") > 1; })};
    return s;
  }();
  return spec;
}

const FilterSpec& noParams() {
  static const FilterSpec spec = [] {
    // The id is the same as the key the first refusal case sends, so that message holds "blur"
    // twice: once as the filter and once as the unknown parameter.
    FilterSpec s;
    s.id = "blur";
    return s;
  }();
  return spec;
}

// Stores a few bytes of plain text and returns the key they were given. The reader looks a map key
// up in the store, so a test that expects a map to be read must take its key from here; a made-up
// one ends in "The displacement map is missing". The static keeps it to one put per run.
std::string storedMapKey() {
  static const std::string key = [] {
    const std::string text = "filter-wire-test-map";
    return FilterMapStore::instance().put(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }();
  return key;
}

// A successful read becomes the text "(read)", so a case that should have been refused fails as an
// ordinary string mismatch instead of ending the whole table.
std::string wireMessage(const WireResult& result) {
  if (const auto* error = std::get_if<WireError>(&result)) return error->message;
  return "(read)";
}

// Returns a copy because callers pass the temporary result of valuesFromWire. A refusal is thrown
// with its message, which GoogleTest reports as the failure of that test, so callers can chain
// straight on to number() or choice().
FilterValues valuesOf(const WireResult& result) {
  const auto* ok = std::get_if<WireOk>(&result);
  if (!ok) throw std::logic_error("not read: " + wireMessage(result));
  return ok->values;
}

// The local pointer is gone once this returns, so the reference relies on the registry holding on
// to its specs. An unknown id throws here rather than being dereferenced as null.
const FilterSpec& registered(const char* id) {
  const FilterSpecPtr spec = filterSpecById(id);
  if (!spec) throw std::logic_error(std::string("no spec ") + id);
  return *spec;
}
// These wrappers share the signature of kinds() and noParams(), so the refusal table can hold
// registered and local specs alike as plain function pointers.
const FilterSpec& gaussianSpec() { return registered("gaussian_blur"); }
const FilterSpec& boxSpec() { return registered("box_blur"); }
const FilterSpec& motionSpec() { return registered("motion_blur"); }
const FilterSpec& radialSpec() { return registered("radial_blur"); }
const FilterSpec& plainBlurSpec() { return registered("blur"); }
const FilterSpec& gallerySpec() { return registered("blur_gallery"); }

// The spec is a function pointer, so it is looked up or built when its case runs and not while the
// table is being filled. `message` is the whole expected text, not a part of it.
struct Refusal {
  const FilterSpec& (*spec)();
  const char* object;
  const char* message;
};

TEST(FilterWire, RefusesWithTheMessageOfTheFirstProblem) {
  const std::string big(26, '0');
  // Several rows isolate one rule. The upper-case map key has the right 40 hex characters and
  // fails for its capitals alone, while the key of zeros is well formed and fails in the store.
  // Positions are counted in two ways: curve points and kernel cells from 1, so index 12 is "cell
  // 13", but pins from 0, as in "pins[1]". The row with both "extra" and size 13 breaks two rules
  // and expects the visibility message, which fixes the order of the last two checks.
  const std::vector<Refusal> cases = {
      {&noParams, R"({"blur": 3})", "blur has no parameter \"blur\" - it takes none"},
      {&plainBlurSpec, R"({"blur": 3})", "blur has no parameter \"blur\" - it takes none"},
      {&gaussianSpec, R"({"radius": 1001})", "radius is 1001, outside 0.1..1000"},
      {&boxSpec, R"({"radius": 2.5})", "radius takes a whole number - got 2.5"},
      {&motionSpec, R"({"angle": 400})", "angle is 400, outside -360..360"},
      {&radialSpec, R"({"quality": "great"})", "quality must be one of draft, good, best"},
      {&radialSpec, R"({"center": [0.2, 1.01]})", "center must be [x, y] fractions 0..1 of the layer"},
      {&radialSpec, R"({"amount": 0.5})", "amount is 0.5, outside 1..100"},
      {&gallerySpec, R"({"iris": false, "tilt": false})", "Add a blur pin first"},
      {&gallerySpec, R"({"noise_size": 40, "noise_type": "uniform"})", "noise_size has no effect when noise_type is uniform"},
      {&kinds, R"({"size": 5, "Size": 5, "bogus": 1})",
       "kinds has no parameter \"Size\" - it takes size, angle, soft, mode, extra, on, tint, center, curve, cells, map, pins"},
      // Unknown keys come before any value is looked at.
      {&kinds, R"({"size": "x", "zzz": 1})",
       "kinds has no parameter \"zzz\" - it takes size, angle, soft, mode, extra, on, tint, center, curve, cells, map, pins"},
      {&kinds, R"({"size": null})", "size must be a number"},
      {&kinds, R"({"size": true})", "size must be a number"},
      {&kinds, R"({"size": "6"})", "size must be a number"},
      {&kinds, R"({"size": 101})", "size is 101, outside 1..100"},
      {&kinds, R"({"size": 2.5})", "size takes a whole number - got 2.5"},
      {&kinds, R"({"size": 1e20})", "size is 100000000000000000000, outside 1..100"},
      {&kinds, R"({"soft": 1001})", "soft is 1001, outside 0.1..1000"},
      {&kinds, R"({"soft": 0.05})", "soft is 0.05, outside 0.1..1000"},
      {&kinds, R"({"angle": 400})", "angle is 400, outside -360..360"},
      {&kinds, R"({"mode": "c"})", "mode must be one of a, b"},
      {&kinds, R"({"mode": ["a"]})", "mode must be one of a, b"},
      {&kinds, R"({"on": "false"})", "on must be true or false"},
      {&kinds, R"({"on": 0})", "on must be true or false"},
      {&kinds, R"({"tint": "#FFF0D"})", "tint must be a colour \"#RRGGBB\""},
      {&kinds, R"({"tint": "##FFF0D0"})", "tint must be a colour \"#RRGGBB\""},
      {&kinds, R"({"tint": "#FFF0DG"})", "tint must be a colour \"#RRGGBB\""},
      {&kinds, R"({"tint": 16773328})", "tint must be a colour \"#RRGGBB\""},
      {&kinds, R"({"center": [0.2, 1.01]})", "center must be [x, y] fractions 0..1 of the layer"},
      {&kinds, R"({"center": [0.2]})", "center must be [x, y] fractions 0..1 of the layer"},
      {&kinds, R"({"center": [[0.2, 0.3], 0.5]})", "center must be [x, y] fractions 0..1 of the layer"},
      {&kinds, R"({"center": {"x": 0.2}})", "center must be [x, y] fractions 0..1 of the layer"},
      {&kinds, R"({"center": "0.5,0.5"})", "center must be [x, y] fractions 0..1 of the layer"},
      {&kinds, R"({"curve": {"y": 0}})", "curve must be [[y, offset], ...]"},
      {&kinds, R"({"curve": [[0, 0], [1]]})", "curve must be [[y, offset], ...] numbers"},
      {&kinds, R"({"curve": [[0, 0], [[1], 0]]})", "curve must be [[y, offset], ...] numbers"},
      {&kinds, R"({"curve": [[0, 0]]})", "curve needs 2..16 points"},
      {&kinds, R"({"curve": [[0,0],[0.1,0],[0.2,0],[0.3,0],[0.4,0],[0.5,0],[0.6,0],[0.7,0],[0.75,0],[0.8,0],[0.85,0],[0.9,0],[0.92,0],[0.94,0],[0.96,0],[0.98,0],[1,0]]})",
       "curve needs 2..16 points"},
      // Too long a list is refused from its length, whatever its elements are.
      {&kinds, R"({"curve": ["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q"]})", "curve needs 2..16 points"},
      {&kinds, R"({"curve": [[0, 0], [1.5, 0]]})", "curve point 2 has y outside 0..1"},
      {&kinds, R"({"curve": [[0, 0.6], [1, 0]]})", "curve point 1 has offset outside -0.5..0.5"},
      {&kinds, R"({"curve": [[0, 0], [0.5, 0], [0.5, 0], [1, 0]]})", "curve points must be sorted by strictly increasing y"},
      {&kinds, R"({"curve": [[0.1, 0], [1, 0]]})", "curve must start at y 0 and end at y 1"},
      {&kinds, R"({"cells": 5})", "cells must be a list of 25 whole numbers"},
      {&kinds, R"({"cells": [1, 2.5]})", "cells must be a list of 25 whole numbers"},
      {&kinds, R"({"cells": [1, "2"]})", "cells must be a list of 25 whole numbers"},
      {&kinds, R"({"cells": [1, 2, 3]})", "cells needs 25 whole numbers (a 5 x 5 grid, row by row)"},
      {&kinds, R"({"cells": ["a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a"]})",
       "cells needs 25 whole numbers (a 5 x 5 grid, row by row)"},
      {&kinds, R"({"cells": [0,0,0,0,0,0,0,0,0,0,0,0,1000,0,0,0,0,0,0,0,0,0,0,0,-5]})", "cells cell 13 is 1000, outside -999..999"},
      {&kinds, R"({"cells": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1000]})", "cells cell 25 is -1000, outside -999..999"},
      {&kinds, R"({"map": "ABCDEF0123456789abcdef0123456789abcdef01"})", "map must be a stored map sha (40 hex characters)"},
      {&kinds, R"({"map": 7})", "map must be a stored map sha (40 hex characters)"},
      {&kinds, R"({"map": "0000000000000000000000000000000000000000"})", "The displacement map is missing"},
      {&kinds, R"({"pins": {"kind": "iris"}})", "pins must be a list of pins"},
      {&kinds, R"({"pins": [{"kind":"iris"},{"kind":"iris"},{"kind":"iris"},{"kind":"iris"},{"kind":"iris"},{"kind":"iris"},{"kind":"iris"},{"kind":"iris"},{"kind":"iris"}]})",
       "pins takes at most 8 pins - got 9"},
      {&kinds, R"({"pins": [{"kind": "field"}]})", "Unknown pin kind \"field\" - Blur Gallery takes iris, tilt or spin"},
      {&kinds, R"({"pins": [{"kind": "iris"}, {"kind": "iris", "angle": 3}]})",
       "pins[1] (iris) has no field \"angle\" - it takes x, y, rx, ry, rotation, roundness, feather, blur"},
      {&kinds, R"({"pins": [{"kind": "tilt", "blur": 600}]})", "pins[0].blur is 600, outside 0..500"},
      {&kinds, R"({"pins": ["iris"]})", "pins[0] must be an object with a \"kind\""},
      // Values are decoded before visibility is judged, and the ready check comes last.
      {&kinds, R"({"extra": 11})", "extra is 11, outside 0..10"},
      {&kinds, R"({"extra": 3})", "extra has no effect when mode is a"},
      {&kinds, R"({"extra": 3, "size": 13})", "extra has no effect when mode is a"},
      {&kinds, R"({"size": 13})", "Unlucky size"},
      {&twoChoices, R"({"corner": 0.5, "shape": "square"})", "corner has no effect when shape=square, edge=soft"},
      {&noChoice, R"({"knee": 0.5})", "knee has no effect with the other values given"},
  };
  // EXPECT rather than ASSERT, so one wrong message does not hide the rows after it; the streamed
  // object text tells which row failed.
  for (const Refusal& c : cases) {
    EXPECT_EQ(wireMessage(valuesFromWire(c.spec(), toolkit::parseJsonText<Json>(c.object))), c.message) << c.object;
  }
}

TEST(FilterWire, ReadValuesReplaceTheDefaultsAndKeepSlidersAsGiven) {
  const std::string key = storedMapKey();
  // nlohmann turns a braced list of pairs that each start with a string into an object, which is
  // why real lists are spelled Json::array here. "extra" is accepted because "mode" is "b" in the
  // same object; visibility is judged on the values that were read, not on the defaults.
  const FilterValues v = valuesOf(valuesFromWire(
      kinds(), Json{{"size", 100},
                    {"angle", 135},
                    {"soft", 0.1},
                    {"mode", "b"},
                    {"extra", 3},
                    {"on", false},
                    {"tint", "fff0d0"},
                    {"center", Json{{"x", 0.2}, {"y", 1.0}}},
                    {"curve", Json::array({Json::array({0, 0.5}), Json::array({0.5, -0.5}), Json::array({1, 0})})},
                    {"cells", Json::array({-999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 999})},
                    {"map", key},
                    {"pins", Json::array({Json{{"kind", "spin"}, {"angle", 30}}})}}));
  EXPECT_EQ(v.number("size"), 100);
  // 135 is beyond the slider's own 90 but inside its accept range of -360..360, so it is taken and
  // then folded by half a turn: 135 - 180 = -45.
  EXPECT_EQ(v.number("angle"), -45);  // folded after the checks
  EXPECT_EQ(v.number("soft"), 0.1);
  EXPECT_EQ(v.choice("mode"), "b");
  EXPECT_EQ(v.number("extra"), 3);
  EXPECT_FALSE(v.flag("on"));
  // The colour was given in lower case without "#" and still reads. The wire carries no alpha, so
  // the result is fully opaque even though the default tint has alpha 0x80.
  EXPECT_EQ(v.color("tint"), 0xFFFFF0D0u);
  EXPECT_EQ(v.point("center"), PointValue(0.2, 1.0));
  EXPECT_EQ(v.curve("curve").points(), (std::vector<CurvePoint>{{0, 0.5}, {0.5, -0.5}, {1, 0}}));
  // -999 here and 999 in the last cell are the two ends of the range, and both are allowed; the
  // refusal table covers the values just outside them.
  EXPECT_EQ(v.kernel("cells")[0], -999);
  EXPECT_EQ(v.kernel("cells")[12], 9);
  EXPECT_EQ(v.imageRef("map"), key);
  // ASSERT, because the next lines index the first pin and must not run on an empty list.
  ASSERT_EQ(v.blurPins("pins").size(), 1u);
  EXPECT_EQ(v.blurPins("pins")[0]->kind(), BlurPinKind::spin);
  EXPECT_EQ(v.blurPins("pins")[0]->number("angle"), 30);

  // A slider takes any value of its accept range, beyond the slider's own travel.
  EXPECT_EQ(valuesOf(valuesFromWire(kinds(), Json{{"angle", -360}})).number("angle"), 0);
  // The upper end of the folded range stays as it is: 90 is not turned into -90, while -360 in the
  // line above comes down to 0.
  EXPECT_EQ(valuesOf(valuesFromWire(kinds(), Json{{"angle", 90}})).number("angle"), 90);

  // Absent keys keep the defaults; null clears a map; a point may be a list.
  const FilterValues some = valuesOf(valuesFromWire(kinds(), Json{{"map", nullptr}, {"center", Json::array({0, 1})}}));
  // Only "center" differs from the defaults, since the default map is already none and the null
  // leaves it so. The point is a freshly made object, so this comparison also needs value sets to
  // be compared by content and not by pointer.
  FilterValues expected = kinds().defaults().with("center", std::make_shared<PointValue>(0, 1));
  EXPECT_EQ(some, expected);
  // "extra" is hidden with the default mode, yet an empty object reads: visibility is judged for
  // params that are present, not for the ones left out.
  EXPECT_EQ(valuesOf(valuesFromWire(kinds(), Json::object())), kinds().defaults());
}

TEST(FilterWire, FamilySpecsReadAsTheyWereWritten) {
  const FilterValues gaussian =
      valuesOf(valuesFromWire(gaussianSpec(), toolkit::parseJsonText<Json>(R"({"radius": 6})")));
  // The JSON held the integer 6, but the value is kept as a real. That is why the next line
  // expects 6.0 in the written text and not 6.
  EXPECT_EQ(*gaussian["radius"], NumberValue(6.0));
  EXPECT_EQ(valuesToWire(gaussianSpec(), gaussian).dump(), R"({"radius":6.0})");
  EXPECT_EQ(valuesOf(valuesFromWire(motionSpec(), Json{{"angle", 135}})).number("angle"), -45);
  EXPECT_EQ(valuesOf(valuesFromWire(radialSpec(), toolkit::parseJsonText<Json>(R"({"center": {"x": 0.2, "y": 1.0}})")))
                .point("center"),
            PointValue(0.2, 1.0));
}

TEST(FilterWire, WritesVisibleParamsInDeclaredOrderWithMissingValuesAsNull) {
  const FilterSpec& spec = kinds();
  FilterValues values = spec.defaults();
  Json wire = valuesToWire(spec, values);
  std::vector<std::string> keys;
  // ordered_json iterates in insertion order, so the collected keys show the order in which the
  // params were written. "extra" is absent because the default mode is "a".
  for (auto it = wire.begin(); it != wire.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"size", "angle", "soft", "mode", "on", "tint", "center", "curve", "cells",
                                            "map", "pins"}));
  // Compared as text because nlohmann treats 10 and 10.0 as equal; a plain comparison would not
  // notice a slider written as an integer.
  EXPECT_EQ(wire["size"].dump(), "10.0");
  EXPECT_TRUE(wire["size"].is_number_float());
  // The default tint is 0x80FF8000, and its alpha byte 80 has no place in "#RRGGBB".
  EXPECT_EQ(wire["tint"], "#FF8000");
  EXPECT_EQ(wire["center"].dump(), "[0.5,0.5]");
  EXPECT_EQ(wire["curve"].dump(), "[[0.0,0.0],[1.0,0.0]]");
  EXPECT_EQ(wire["cells"], Json(std::vector<int>(25, 0)));
  EXPECT_TRUE(wire["map"].is_null());
  EXPECT_EQ(wire["pins"], Json::array({BlurPin::initial()->toWire()}));

  // Shown in mode b; a value the set lacks is written as null.
  FilterValues::Entries entries = values.with("mode", std::make_shared<ChoiceValue>("b")).entries();
  // FilterValues offers with() to replace a value, so a set with a value missing is made by
  // erasing from a copy of its entries and building a new set from what is left.
  entries.erase("size");
  wire = valuesToWire(spec, FilterValues(entries));
  EXPECT_TRUE(wire.contains("extra"));
  EXPECT_TRUE(wire["size"].is_null());
  // `wire` is not const, so [] adds a null for a key that is absent, and at the end. Finding
  // "size" first is what proves that the null was written in its declared place and not added by
  // the line above.
  EXPECT_EQ(wire.begin().key(), "size");
}

TEST(FilterWire, RoundTripsAndHiddenParamsComeBackAsDefaults) {
  const FilterSpec& spec = kinds();
  // "extra" is set while the mode stays "a", giving a value the set holds but the wire form leaves
  // out. The map uses a stored key, as any other would be refused on the way back.
  const FilterValues edited = spec.defaults()
                                  .with("size", std::make_shared<NumberValue>(42))
                                  .with("extra", std::make_shared<NumberValue>(7))
                                  .with("tint", std::make_shared<ColorValue>(0x00123456))
                                  .with("map", std::make_shared<ImageRefValue>(storedMapKey()));
  // "extra" is hidden in mode a: not written, and read back as its default.
  const Json wire = valuesToWire(spec, edited);
  EXPECT_FALSE(wire.contains("extra"));
  EXPECT_EQ(wire["tint"], "#123456");
  // Goes through real text and not just the JSON object, so number formatting and parsing are part
  // of the round trip.
  const FilterValues back = valuesOf(valuesFromWire(spec, toolkit::parseJsonText<Json>(wire.dump())));
  // The hidden 7 is lost and "extra" returns as its default 5; everything else must match. The
  // tint went in with alpha 00, which the wire cannot carry, so this equality also needs alpha not
  // to count for a colour value.
  EXPECT_EQ(back, edited.with("extra", std::make_shared<NumberValue>(5)));

  // The colour given without "#" in lower case comes back upper case with it.
  const FilterValues colour = valuesOf(valuesFromWire(spec, Json{{"tint", "fff0d0"}}));
  EXPECT_EQ(valuesToWire(spec, colour)["tint"], "#FFF0D0");
}

TEST(FilterWire, NeverThrowsWhateverJsonItGets) {
  // Covers roots that are not objects, wrong types deep inside lists, and numbers that do not fit
  // their target. 18446744073709551615 is the largest unsigned 64-bit integer, and 1e300 fits no
  // integer type; casting such a double straight to int is undefined in C++, so the reader has to
  // limit it first.
  const std::vector<Json> odd = {
      Json("a string"),
      Json::array({1, 2}),
      Json(nullptr),
      Json(5),
      Json{{"pins", Json::array({Json::array({Json::array({Json::array({1})})})})}},
      Json{{"pins", Json::array({nullptr, 3})}},
      Json{{"cells", Json::array({1e300, -1e300, 18446744073709551615ull})}},
      Json{{"cells", std::vector<double>(25, 1e300)}},
      Json{{"size", 18446744073709551615ull}},
      Json{{"curve", Json::array({Json{{"y", 0}}, "x"})}},
      Json{{"center", Json{{"x", "0.5"}, {"y", nullptr}}}},
      Json{{"size", std::numeric_limits<double>::quiet_NaN()}},
      Json{{"tint", ""}},
  };
  for (const Json& j : odd) {
    // Two demands at once: no exception may escape, and the input must end in a WireError. Odd
    // JSON that was quietly read as some value would fail here too.
    EXPECT_NO_THROW({
      const WireResult r = valuesFromWire(kinds(), j);
      EXPECT_TRUE(std::holds_alternative<WireError>(r)) << j.dump();
    }) << j.dump();
  }
  // The 1e300 shows up as 2147483647, the largest 32-bit int: the cell is limited to the int range
  // first and then fails the -999..999 check with that number in the message.
  EXPECT_EQ(wireMessage(valuesFromWire(kinds(), Json{{"cells", std::vector<double>(25, 1e300)}})),
            "cells cell 1 is 2147483647, outside -999..999");
  // NaN compares false with both bounds, so a check of the form "below min or above max" would let
  // it through. The message shows that it is refused as out of range.
  EXPECT_EQ(wireMessage(valuesFromWire(kinds(), Json{{"size", std::numeric_limits<double>::quiet_NaN()}})),
            "size is NaN, outside 1..100");
}

TEST(FilterSmartEntries, WriteTheirKeysInOrderWithEnabledOnlyWhenFalse) {
  const FilterSpecPtr gallery = filterSpecById("blur_gallery");
  ASSERT_TRUE(gallery);
  const FilterSmartEntry on("e1", true, "blur_gallery", gallery->defaults());
  const Json json = on.toJson();
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // No "enabled" key for an entry that is on: its absence means enabled. When it is off, the key
  // belongs to the head and comes before "specId", as the second list of keys shows.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "specId", "values"}));
  EXPECT_EQ(json["kind"], "filter");
  EXPECT_EQ(json["values"], valuesToWire(*gallery, gallery->defaults()));
  // Compares pointers, so looking the id up twice must give the same spec object, not an equal
  // copy.
  EXPECT_EQ(on.spec(), gallery);

  const Json off = FilterSmartEntry("e2", false, "blur_gallery", gallery->defaults()).toJson();
  keys.clear();
  for (auto it = off.begin(); it != off.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "enabled", "specId", "values"}));
  EXPECT_EQ(off["enabled"], false);

  // An id the registry does not know writes no values.
  const FilterSmartEntry unknown("e3", true, "Blur_Gallery", gallery->defaults());
  // The lookup is case-sensitive: "Blur_Gallery" is not "blur_gallery". Without a spec there is no
  // declared order or visibility to write by, so the values come out as {} although the entry
  // holds some.
  EXPECT_FALSE(unknown.spec());
  EXPECT_EQ(unknown.toJson()["values"], Json::object());

  // ordered_json keeps the members of an object as a sequence and compares them in that order, so
  // these equalities check the order of the keys as well as their values.
  EXPECT_EQ(AutoToneSmartEntry("t", true, AutoToneMode::contrast).toJson(),
            (Json{{"id", "t"}, {"kind", "autoTone"}, {"mode", "contrast"}}));
  EXPECT_EQ(AutoToneSmartEntry("t", false, AutoToneMode::color).toJson(),
            (Json{{"id", "t"}, {"kind", "autoTone"}, {"enabled", false}, {"mode", "color"}}));
}

TEST_F(EntryReading, FilterAndAutoToneEntriesReadIntoTheirKinds) {
  // The list reader finds the two kinds through their registered readers, and this body does not
  // call installFilterSmartEntryReaders, so they have to be in place before it runs. The second
  // entry has no "values" at all, which the reader treats as {}.
  const SmartFilterList list = smartFiltersFromJson(toolkit::parseJsonText<Json>(R"([
    {"id": "g", "kind": "filter", "specId": "blur_gallery", "enabled": "false",
     "values": {"pins": [{"kind": "tilt", "blur": 30}], "noise_type": "uniform"}},
    {"id": "d", "kind": "filter", "specId": "pixelate"},
    {"id": "a", "kind": "autoTone", "mode": "color", "enabled": false}
  ])"));
  ASSERT_EQ(list.size(), 3u);
  const auto* gallery = dynamic_cast<const FilterSmartEntry*>(list[0].get());
  ASSERT_TRUE(gallery);
  EXPECT_TRUE(gallery->enabled());  // only false itself disables
  EXPECT_EQ(gallery->specId(), "blur_gallery");
  EXPECT_EQ(gallery->values().choice("noise_type"), "uniform");
  EXPECT_EQ(gallery->values().blurPins("pins")[0]->kind(), BlurPinKind::tilt);
  // Missing values read as the defaults.
  const auto* legacy = dynamic_cast<const FilterSmartEntry*>(list[1].get());
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->values(), filterSpecById("pixelate")->defaults());
  const auto* tone = dynamic_cast<const AutoToneSmartEntry*>(list[2].get());
  ASSERT_TRUE(tone);
  EXPECT_EQ(tone->mode(), AutoToneMode::color);
  EXPECT_FALSE(tone->enabled());

  // Written back in the wire form.
  const Json written = smartFiltersToJson(list);
  // The first entry was stored with two values but is written with every visible param, because
  // toJson goes through valuesToWire and does not keep the stored object.
  EXPECT_EQ(written[0]["values"]["pins"][0]["kind"], "tilt");
  EXPECT_EQ(written[0]["values"]["noise_type"], "uniform");
  EXPECT_FALSE(written[0]["values"].contains("noise_size"));  // hidden unless grain
  // The stored "enabled" was the string "false", which reads as enabled, so the key is dropped on
  // writing.
  EXPECT_FALSE(written[0].contains("enabled"));
  EXPECT_EQ(written[2], (Json{{"id", "a"}, {"kind", "autoTone"}, {"enabled", false}, {"mode", "color"}}));
}

TEST_F(EntryReading, EntriesTheReadersRefuseAreKeptByteEqual) {
  // Each entry is refused for its own reason: "n" gives a noise_size that "uniform" hides, "u"
  // names no known filter, "c" has the wrong case, "p" has a number whose text "7" is no filter
  // id, "m" and "q" have an unknown and a missing mode, and "z" has a value that pixelate does not
  // accept. The extra "note" checks that keys the readers know nothing of survive too.
  const std::string stored = R"([
    {"id":"n","kind":"filter","specId":"blur_gallery","values":{"noise_type":"uniform","noise_size":40},"note":[1,2.50]},
    {"id":"u","kind":"filter","specId":"not_a_filter","values":{"radius":6}},
    {"id":"c","kind":"filter","specId":"Blur_Gallery","values":{}},
    {"id":"p","kind":"filter","specId":7,"values":{}},
    {"id":"m","kind":"autoTone","mode":"Tone"},
    {"id":"q","kind":"autoTone"},
    {"id":"z","kind":"filter","specId":"pixelate","values":{"cell":1}}
  ])";
  const Json raw = toolkit::parseJsonText<Json>(stored);
  const SmartFilterList list = smartFiltersFromJson(raw);
  ASSERT_EQ(list.size(), raw.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_TRUE(dynamic_cast<const UnknownSmartEntry*>(list[i].get())) << raw[i].dump();
  }
  // Compared as dumped text, which also shows key order and the difference between 1 and 1.0. The
  // reference is the dump of the parsed JSON and not `stored` itself, since parsing already turns
  // 2.50 into 2.5.
  EXPECT_EQ(smartFiltersToJson(list).dump(), raw.dump());
}


// Entries of the pixelate, render, distort and stylize filters read as filter entries and go
// back in the wire form; a Displace entry naming a map the store lacks is kept as stored.
TEST_F(EntryReading, FilterFamiliesReadTheirEntriesAndKeepADisplaceWithoutItsMap) {
  const Json raw = toolkit::parseJsonText<Json>(R"([
    {"id":"m","kind":"filter","specId":"mosaic","values":{"cell":24}},
    {"id":"c","kind":"filter","specId":"clouds","values":{"seed":7}},
    {"id":"t","kind":"filter","specId":"twirl","values":{"angle":-90,"center":{"x":0.25,"y":0.75}}},
    {"id":"o","kind":"filter","specId":"oil_paint","enabled":false,"values":{"lighting":false}},
    {"id":"d","kind":"filter","specId":"displace","values":{"map":"0123456789abcdef0123456789abcdef01234567"}}
  ])");
  const SmartFilterList list = smartFiltersFromJson(raw);
  ASSERT_EQ(list.size(), 5u);
  // Stops before the fifth entry, the Displace one, which is expected to stay unknown.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(dynamic_cast<const FilterSmartEntry*>(list[i].get())) << raw[i].dump();
  // The map key is 40 lower-case hex characters and so well formed; what refuses the entry is that
  // the store has no map under it. Keeping the entry as stored preserves the key, where falling
  // back to the defaults would lose it.
  EXPECT_TRUE(dynamic_cast<const UnknownSmartEntry*>(list[4].get()));
  const auto* twirl = dynamic_cast<const FilterSmartEntry*>(list[2].get());
  ASSERT_TRUE(twirl);
  EXPECT_EQ(twirl->values().number("angle"), -90);
  EXPECT_EQ(twirl->values().point("center"), PointValue(0.25, 0.75));

  const Json written = smartFiltersToJson(list);
  // Stored as the integer 24 and written as a real; nlohmann compares the two by value, so this
  // line checks the number and not its form.
  EXPECT_EQ(written[0]["values"]["cell"], 24.0);
  EXPECT_EQ(written[1]["values"]["seed"], 7.0);
  EXPECT_TRUE(written[1]["values"].contains("foreground"));  // the defaults of what was not stored
  EXPECT_FALSE(written[3]["values"].contains("angle"));  // hidden while the lighting is off
  EXPECT_EQ(written[3]["enabled"], false);
  EXPECT_EQ(written[4].dump(), raw[4].dump());
}

}  // namespace
}  // namespace kestrune
