/*
 * Converts a layer's blending options to and from ordered JSON, prints them and hashes them.
 * LayerBlending delegates to BlendIf, BlendIfRange and ChannelMask, whose sparse objects are left
 * out of the parent when empty. Reading is strict about structure and numbers, failing through
 * json_read::fail, but lenient about names, which fall back to a default. A failure in a nested
 * reader leaves the whole read without a result.
 */
#include "app/layers/base/layer_blending.h"

#include <cmath>

#include "app/core/json_read.h"
#include "app/layers/base/ordered_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace layer_blending_read {

// Hands back the same object it was given, not a copy. Readers call it first, so a list or a
// string fails instead of passing for an object with all keys missing.
const Json& objectOrFail(const Json& value, const char* key) {
  if (!value.is_object()) json_read::fail(key, "an object");
  return value;
}

// Takes the seed by how the number is stored: unsigned, signed, then floating point. A missing key
// gives 0, the same value that toJson leaves out.
std::int64_t dissolveSeedOf(const Json& map) {
  const Json* v = ordered_read::present(map, "dissolveSeed");
  if (!v) return 0;
  // Must come before the signed test, because is_number_integer() is also true for unsigned values
  // and would skip the range check. 9223372036854775808, one above INT64_MAX, is refused here
  // instead of turning negative.
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      json_read::fail("dissolveSeed", "an integer of 64 bits");
    }
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  // A whole number written with a fraction ("7.0") is still the integer.
  const auto d = ordered_read::finiteNumber(*v);
  // The empty check comes first so that *d is read only when there is a number. 7.0 passes, 2.5
  // fails on its fraction, and the limit lies below 2^53, up to which a double holds whole numbers
  // exactly.
  if (!d || std::trunc(*d) != *d || std::abs(*d) > 9.0e15) json_read::fail("dissolveSeed", "an integer");
  return static_cast<std::int64_t>(*d);
}

}  // namespace layer_blending_read

const char* blendIfChannelName(BlendIfChannel channel) {
  switch (channel) {
    case BlendIfChannel::gray: return "gray";
    case BlendIfChannel::red: return "red";
    case BlendIfChannel::green: return "green";
    case BlendIfChannel::blue: return "blue";
  }
  return "gray";
}

const char* knockoutName(Knockout knockout) {
  switch (knockout) {
    case Knockout::none: return "none";
    case Knockout::shallow: return "shallow";
    case Knockout::deep: return "deep";
  }
  return "none";
}

// The list repeats the enumerators, so a new channel must be added here as well as to
// blendIfChannelName, or its written name would read back as unknown.
std::optional<BlendIfChannel> blendIfChannelFromName(std::string_view name) {
  for (auto c : {BlendIfChannel::gray, BlendIfChannel::red, BlendIfChannel::green, BlendIfChannel::blue}) {
    if (name == blendIfChannelName(c)) return c;
  }
  return std::nullopt;
}

std::optional<Knockout> knockoutFromName(std::string_view name) {
  for (auto k : {Knockout::none, Knockout::shallow, Knockout::deep}) {
    if (name == knockoutName(k)) return k;
  }
  return std::nullopt;
}

Json BlendIfRange::toJson() const { return Json::array({lowStart, lowEnd, highStart, highEnd}); }

BlendIfRange BlendIfRange::fromJson(const Json& list) {
  // Elements after the fourth are ignored; a shorter list fails before any element is read.
  if (!list.is_array() || list.size() < 4) json_read::fail("range", "a list of four numbers");
  int v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = ordered_read::truncatedInt(list[i]);
    // One bad element refuses the whole list, so no partly filled range is returned. A usable one
    // loses its fraction: 0.9 becomes 0 and 300.7 becomes 300, with no limit to 0..255.
    if (!n) json_read::fail("range", "a list of four numbers");
    v[i] = *n;
  }
  return BlendIfRange{v[0], v[1], v[2], v[3]};
}

std::string BlendIfRange::toString() const {
  return "BlendIfRange(" + std::to_string(lowStart) + "-" + std::to_string(lowEnd) + " .. " +
         std::to_string(highStart) + "-" + std::to_string(highEnd) + ")";
}

Json BlendIf::toJson() const {
  Json j = Json::object();
  // Written even when both ranges are full, so a chosen channel survives saving while the blend-if
  // is inactive.
  if (channel != BlendIfChannel::gray) j["channel"] = blendIfChannelName(channel);
  if (!current.isFull()) j["current"] = current.toJson();
  if (!under.isFull()) j["under"] = under.toJson();
  return j;
}

BlendIf BlendIf::fromJson(const Json& map) {
  layer_blending_read::objectOrFail(map, "blendIf");
  BlendIf b;
  // A channel of the wrong type or with an unknown name stays gray, whereas a malformed range
  // below fails the whole read.
  if (const Json* c = ordered_read::present(map, "channel"); c && c->is_string()) {
    b.channel = blendIfChannelFromName(c->get_ref<const std::string&>()).value_or(BlendIfChannel::gray);
  }
  if (const Json* c = ordered_read::present(map, "current")) b.current = BlendIfRange::fromJson(*c);
  if (const Json* u = ordered_read::present(map, "under")) b.under = BlendIfRange::fromJson(*u);
  return b;
}

std::string BlendIf::toString() const {
  return std::string("BlendIf(channel: ") + blendIfChannelName(channel) + ", current: " + current.toString() +
         ", under: " + under.toString() + ")";
}

Json ChannelMask::toJson() const {
  Json j = Json::object();
  if (!r) j["r"] = false;
  if (!g) j["g"] = false;
  if (!b) j["b"] = false;
  return j;
}

ChannelMask ChannelMask::fromJson(const Json& map) {
  layer_blending_read::objectOrFail(map, "channels");
  // The flags default to true, so an empty object means that all three channels are written.
  return ChannelMask{ordered_read::optBool(map, "r").value_or(true), ordered_read::optBool(map, "g").value_or(true),
                     ordered_read::optBool(map, "b").value_or(true)};
}

std::string ChannelMask::toString() const {
  auto flag = [](bool v) { return v ? "true" : "false"; };
  return std::string("ChannelMask(r: ") + flag(r) + ", g: " + flag(g) + ", b: " + flag(b) + ")";
}

const LayerBlending& LayerBlending::defaults() {
  static const LayerBlending value;
  return value;
}

Json LayerBlending::toJson() const {
  Json j = Json::object();
  if (maskHidesEffects) j["maskHidesEffects"] = true;
  if (knockout != Knockout::none) j["knockout"] = knockoutName(knockout);
  if (!blendClippedAsGroup) j["blendClippedAsGroup"] = false;
  // A default blend-if gives an empty object, and testing for that keeps "blendIf":{} out of the
  // output. Testing isActive() instead would lose a channel set without a range.
  if (Json b = blendIf.toJson(); !b.empty()) j["blendIf"] = std::move(b);
  if (Json c = channels.toJson(); !c.empty()) j["channels"] = std::move(c);
  if (dissolveSeed != 0) j["dissolveSeed"] = dissolveSeed;
  return j;
}

LayerBlending LayerBlending::fromJson(const Json& map) {
  layer_blending_read::objectOrFail(map, "blending");
  LayerBlending l;
  l.maskHidesEffects = ordered_read::optBool(map, "maskHidesEffects").value_or(false);
  l.blendClippedAsGroup = ordered_read::optBool(map, "blendClippedAsGroup").value_or(true);
  // Only a string is looked up; a number such as 3 is passed over and leaves none, with no
  // failure.
  if (const Json* k = ordered_read::present(map, "knockout"); k && k->is_string()) {
    l.knockout = knockoutFromName(k->get_ref<const std::string&>()).value_or(Knockout::none);
  }
  if (const Json* b = ordered_read::present(map, "blendIf")) l.blendIf = BlendIf::fromJson(*b);
  if (const Json* c = ordered_read::present(map, "channels")) l.channels = ChannelMask::fromJson(*c);
  // Gets the whole map because the helper looks up its own key.
  l.dissolveSeed = layer_blending_read::dissolveSeedOf(map);
  return l;
}

// Leaves out blendClippedAsGroup and dissolveSeed, so two unequal blendings can print the same
// text.
std::string LayerBlending::toString() const {
  return std::string("LayerBlending(maskHidesEffects: ") + (maskHidesEffects ? "true" : "false") +
         ", blendIf: " + blendIf.toString() + ", channels: " + channels.toString() + ", knockout: " +
         knockoutName(knockout) + ")";
}

}  // namespace kestrune

std::size_t std::hash<kestrune::BlendIfRange>::operator()(const kestrune::BlendIfRange& r) const noexcept {
  std::size_t seed = 0;
  for (int v : {r.lowStart, r.lowEnd, r.highStart, r.highEnd}) kestrune::hashCombine(seed, v);
  return seed;
}

std::size_t std::hash<kestrune::BlendIf>::operator()(const kestrune::BlendIf& b) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, static_cast<int>(b.channel));
  kestrune::hashCombine(seed, b.current);
  kestrune::hashCombine(seed, b.under);
  return seed;
}

// Gives each channel its own bit, so the eight possible masks hash to eight different values: red
// and blue on with green off gives 1 | 4 = 5.
std::size_t std::hash<kestrune::ChannelMask>::operator()(const kestrune::ChannelMask& m) const noexcept {
  return (m.r ? 1u : 0u) | (m.g ? 2u : 0u) | (m.b ? 4u : 0u);
}

// Takes in every field that operator== compares, including the two that toString omits. A new
// field should be added here too, so that blendings differing only in it do not all share one
// hash.
std::size_t std::hash<kestrune::LayerBlending>::operator()(const kestrune::LayerBlending& l) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, l.maskHidesEffects);
  kestrune::hashCombine(seed, l.blendIf);
  kestrune::hashCombine(seed, l.channels);
  kestrune::hashCombine(seed, static_cast<int>(l.knockout));
  kestrune::hashCombine(seed, l.blendClippedAsGroup);
  kestrune::hashCombine(seed, l.dissolveSeed);
  return seed;
}
