/*
 * Tests the message codec from three sides: exact bytes for known values, round trips through
 * encode and decode, and refusal of malformed input. Most tests go through messageCodec, the
 * shared codec instance, and the round trips through expectRoundTrip. The byte-exact tests matter
 * beside the round trips, because a mistake made alike in both directions would still round trip.
 * The truncation and mutation tests both start from richMessage, which mixes many kinds of value.
 */
#include "toolkit/channels/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using toolkit::CodecError;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using Bytes = std::vector<std::uint8_t>;

const toolkit::StandardMessageCodec& messageCodec() { return toolkit::StandardMessageCodec::instance(); }

EncodableValue roundTrip(const EncodableValue& v) { return messageCodec().decodeMessage(messageCodec().encodeMessage(v)); }

// The kind is compared on its own, so the test does not depend on == to tell an int32 5 from an
// int64 5.
void expectRoundTrip(const EncodableValue& v) {
  EncodableValue back = roundTrip(v);
  EXPECT_EQ(back, v) << v.toString() << " came back as " << back.toString();
  EXPECT_EQ(back.kind(), v.kind());
}

// ---- byte-exact encodings ----

TEST(StandardCodec, KnownEncodings) {
  // These literals fix the wire format. If one has to change, messages from existing peers no
  // longer decode the same way.
  EXPECT_EQ(messageCodec().encodeMessage(EncodableValue()), (Bytes{0}));
  EXPECT_EQ(messageCodec().encodeMessage(true), (Bytes{1}));
  EXPECT_EQ(messageCodec().encodeMessage(false), (Bytes{2}));
  EXPECT_EQ(messageCodec().encodeMessage(1), (Bytes{3, 1, 0, 0, 0}));
  EXPECT_EQ(messageCodec().encodeMessage(std::numeric_limits<std::int32_t>::min()), (Bytes{3, 0, 0, 0, 0x80}));
  EXPECT_EQ(messageCodec().encodeMessage(std::int64_t{1}), (Bytes{4, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(messageCodec().encodeMessage(std::numeric_limits<std::int64_t>::min()), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  // float64: type byte, 7 bytes of padding to offset 8, then the value.
  EXPECT_EQ(messageCodec().encodeMessage(3.141592653589793),
            (Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x2d, 0x44, 0x54, 0xfb, 0x21, 0x09, 0x40}));
  EXPECT_EQ(messageCodec().encodeMessage("hello"), (Bytes{7, 5, 'h', 'e', 'l', 'l', 'o'}));
  // The size counts bytes, not characters: three characters, of which U+263A takes three bytes,
  // give 5.
  EXPECT_EQ(messageCodec().encodeMessage("h\u263Aw"), (Bytes{7, 5, 'h', 0xe2, 0x98, 0xba, 'w'}));
  EXPECT_EQ(messageCodec().encodeMessage(Bytes{0xba, 0x5e, 0xba, 0x11}), (Bytes{8, 4, 0xba, 0x5e, 0xba, 0x11}));
  // int32 list: type, size, padding to offset 4, elements.
  EXPECT_EQ(messageCodec().encodeMessage(std::vector<std::int32_t>{1, -1}),
            (Bytes{9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
  // Type and size fill bytes 0 and 1, so six zeros follow before the element at offset 8. The
  // float list below needs only two, to offset 4.
  EXPECT_EQ(messageCodec().encodeMessage(std::vector<std::int64_t>{2}), (Bytes{10, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(messageCodec().encodeMessage(std::vector<float>{1.0f}), (Bytes{14, 1, 0, 0, 0, 0, 0x80, 0x3f}));
  EXPECT_EQ(messageCodec().encodeMessage(std::vector<double>{1.0}),
            (Bytes{11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
  EXPECT_EQ(messageCodec().encodeMessage(EncodableList{1, "a"}), (Bytes{12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}));
  // The entries appear in the order they were listed. The second one is just two bytes, 0 for the
  // null key and 1 for true.
  EXPECT_EQ(messageCodec().encodeMessage(EncodableMap{{"a", 1}, {nullptr, true}}),
            (Bytes{13, 2, 7, 1, 'a', 3, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(messageCodec().encodeMessage(EncodableList{}), (Bytes{12, 0}));
  EXPECT_EQ(messageCodec().encodeMessage(EncodableMap{}), (Bytes{13, 0}));
}

TEST(StandardCodec, VariableSizeEncoding) {
  // Cuts the n payload bytes off the end, which leaves the type byte and the encoded size.
  auto header = [](std::size_t n) {
    Bytes b = messageCodec().encodeMessage(std::string(n, 'x'));
    EXPECT_EQ(b.size() >= n, true);
    return Bytes(b.begin(), b.end() - static_cast<std::ptrdiff_t>(n));
  };
  EXPECT_EQ(header(0), (Bytes{7, 0}));
  EXPECT_EQ(header(253), (Bytes{7, 253}));
  // The first 254 is the marker for a uint16, the second is the low byte of the size itself.
  EXPECT_EQ(header(254), (Bytes{7, 254, 254, 0}));
  EXPECT_EQ(header(0xffff), (Bytes{7, 254, 0xff, 0xff}));
  // The first size that needs the uint32 form: 0x10000 is stored low byte first as 0, 0, 1, 0.
  EXPECT_EQ(header(0x10000), (Bytes{7, 255, 0, 0, 1, 0}));
  for (std::size_t n : {253u, 254u, 255u, 0xffffu, 0x10000u, 70000u}) expectRoundTrip(std::string(n, 'y'));
}

// ---- round trips ----

TEST(StandardCodec, ScalarsRoundTrip) {
  expectRoundTrip(EncodableValue());
  expectRoundTrip(true);
  expectRoundTrip(false);
  // The extremes use all four bytes and the sign bit.
  for (std::int32_t v : {0, 1, -1, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()})
    expectRoundTrip(v);
  // Just outside the int32 range, and int64 values that would fit in 32 bits keep their kind.
  for (std::int64_t v : {std::int64_t{2147483648LL}, std::int64_t{-2147483649LL}, std::int64_t{0}, std::int64_t{5},
                         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    expectRoundTrip(v);
  // 5e-324 is the smallest positive double, a subnormal, and would become zero if the value were
  // rounded or flushed on the way.
  for (double v : {0.0, 1.5, -2.25, 1e308, 5e-324, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::lowest()})
    expectRoundTrip(v);
}

// Ordinary comparison cannot test these: a NaN is unequal to itself, and -0.0 equals 0.0 even when
// the sign was lost. So isnan and signbit are used instead.
TEST(StandardCodec, NaNAndNegativeZeroKeepTheirBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EncodableValue back = roundTrip(nan);
  ASSERT_TRUE(back.isDouble());
  EXPECT_TRUE(std::isnan(back.asDouble()));
  back = roundTrip(-0.0);
  EXPECT_TRUE(std::signbit(back.asDouble()));
  // auto copies the list out of the temporary value, which is gone at the end of the statement. A
  // reference here could dangle.
  auto floats = roundTrip(std::vector<float>{std::nanf(""), -0.0f, std::numeric_limits<float>::infinity()}).asFloat32List();
  EXPECT_TRUE(std::isnan(floats[0]));
  EXPECT_TRUE(std::signbit(floats[1]));
  EXPECT_TRUE(std::isinf(floats[2]));
  auto doubles = roundTrip(std::vector<double>{nan, -std::numeric_limits<double>::infinity()}).asFloat64List();
  EXPECT_TRUE(std::isnan(doubles[0]));
  EXPECT_TRUE(std::isinf(doubles[1]) && doubles[1] < 0);
}

TEST(StandardCodec, StringsRoundTrip) {
  expectRoundTrip("");
  expectRoundTrip("plain ascii");
  expectRoundTrip("Grüße – 日本語 – 😀 – \u0000 inside");
  // The explicit length of 8 keeps the zero byte and what follows it. Built from the bare literal,
  // the string would end after three characters.
  expectRoundTrip(std::string("nul\0byte", 8));
}

TEST(StandardCodec, TypedArraysRoundTrip) {
  expectRoundTrip(Bytes{});
  expectRoundTrip(Bytes{0, 255, 128});
  expectRoundTrip(std::vector<std::int32_t>{});
  expectRoundTrip(std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max()});
  expectRoundTrip(std::vector<std::int64_t>{});
  expectRoundTrip(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()});
  expectRoundTrip(std::vector<float>{});
  // 1e-40f is subnormal as a float, as 1e-310 below is as a double.
  expectRoundTrip(std::vector<float>{1.5f, -3.25f, 1e-40f});
  expectRoundTrip(std::vector<double>{});
  expectRoundTrip(std::vector<double>{1.5, -3.25, 1e-310});
  // 100000 elements exceed 0xffff, so this also uses the five-byte size form. The factor 7 is odd,
  // so the pattern runs through all 256 byte values.
  Bytes big(100000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  expectRoundTrip(big);
}

TEST(StandardCodec, ContainersRoundTrip) {
  expectRoundTrip(EncodableList{});
  expectRoundTrip(EncodableMap{});
  expectRoundTrip(EncodableList{EncodableList{}, EncodableMap{}, EncodableList{EncodableList{EncodableList{1}}}});
  // Mixes string, int, list and null keys in one map, and an int64 next to an int32 in one list,
  // where each must keep its own kind.
  EncodableMap nested{
      {"name", "Gerät"},
      {"size", EncodableList{std::int64_t{1920}, 1080}},
      {"pixels", Bytes{1, 2, 3}},
      {"matrix", std::vector<double>{1, 0, 0, 1}},
      {"inner", EncodableMap{{"k", EncodableList{nullptr, true, false, 2.5}}}},
      {7, "int key"},
      {EncodableList{1, 2}, "list key"},
      {nullptr, "null key"},
  };
  expectRoundTrip(nested);
  expectRoundTrip(EncodableList{nested, nested});
}

TEST(StandardCodec, MapOrderSurvivesTheWire) {
  EncodableMap m;
  // Keys are inserted from 9 down to 0, so a map that sorted its keys on either side would show up
  // as the wrong order.
  for (int i = 9; i >= 0; --i) m[std::to_string(i)] = i;
  EncodableValue back = roundTrip(m);
  int expected = 9;
  for (const auto& [k, v] : back.asMap()) EXPECT_EQ(v.asInt32(), expected--);
  EXPECT_EQ(messageCodec().encodeMessage(back), messageCodec().encodeMessage(m));
}

TEST(StandardCodec, RepeatedMapKeyKeepsTheLastValue) {
  // Two entries, both with the key k, holding int32 1 and then int32 2. The declared count is 2,
  // but the decoded map has one entry.
  Bytes b{13, 2, 7, 1, 'k', 3, 1, 0, 0, 0, 7, 1, 'k', 3, 2, 0, 0, 0};
  EncodableValue v = messageCodec().decodeMessage(b);
  ASSERT_EQ(v.asMap().size(), 1u);
  EXPECT_EQ(v.at("k"), EncodableValue(2));
}

// Typed arrays and doubles are aligned relative to the start of the message, whatever
// precedes them.
TEST(StandardCodec, AlignmentAtOddOffsets) {
  // Leads of 0 to 8 move the payload through every offset modulo 8, the largest alignment in use.
  for (int lead = 0; lead < 9; ++lead) {
    auto check = [lead](const EncodableValue& payload, std::uint8_t type, std::size_t elem, const void* data,
                        std::size_t count, bool hasSize) {
      // A list of lead copies of true. Each takes one byte on the wire, so lead shifts the payload
      // by exactly that much.
      EncodableList list(static_cast<std::size_t>(lead), EncodableValue(true));
      list.push_back(payload);
      Bytes b = messageCodec().encodeMessage(list);
      std::size_t pos = 2 + static_cast<std::size_t>(lead);  // list type, size, the bools
      ASSERT_EQ(b[pos], type);
      // A size byte follows the type byte for lists, but not for a single double. The counts used
      // here are below 254, so one byte is enough.
      pos += 1 + (hasSize ? 1 : 0);
      // Rounds pos up to a multiple of elem. With lead 2 and an int64 list, pos is 6, and (6 + 7)
      // / 8 * 8 gives 8, so two padding bytes are expected.
      const std::size_t aligned = (pos + elem - 1) / elem * elem;
      for (std::size_t i = pos; i < aligned; ++i) EXPECT_EQ(b[i], 0) << "padding";
      ASSERT_EQ(b.size(), aligned + elem * count) << "lead " << lead;
      EXPECT_EQ(std::memcmp(b.data() + aligned, data, elem * count), 0);
      EXPECT_EQ(messageCodec().decodeMessage(b), EncodableValue(list));
    };
    const std::vector<std::int32_t> i32{-2, 3, 5};
    const std::vector<std::int64_t> i64{-2, 1LL << 40};
    const std::vector<float> f32{0.5f, -8.0f};
    const std::vector<double> f64{0.5, -8.0, 1e300};
    const double d = -1.25;
    check(i32, 9, 4, i32.data(), i32.size(), true);
    check(i64, 10, 8, i64.data(), i64.size(), true);
    check(f32, 14, 4, f32.data(), f32.size(), true);
    check(f64, 11, 8, f64.data(), f64.size(), true);
    check(d, 6, 8, &d, 1, false);
  }
}

// ---- malformed input ----

Bytes richMessage() {
  // Holds sized, padded and nested values, and a string of 300 bytes whose size needs the uint16
  // form, so cuts and changes reach many branches of the decoder.
  return messageCodec().encodeMessage(EncodableMap{
      {"s", "Grüße"},
      {"i", 42},
      {"l", std::int64_t{1} << 40},
      {"d", 2.5},
      {"b", Bytes{1, 2, 3}},
      {"i32", std::vector<std::int32_t>{1, 2}},
      {"i64", std::vector<std::int64_t>{3}},
      {"f32", std::vector<float>{1.5f}},
      {"f64", std::vector<double>{2.5}},
      {"list", EncodableList{nullptr, true, false, EncodableList{}}},
      {"long", std::string(300, 'z')},
  });
}

TEST(StandardCodec, EveryTruncationIsRejected) {
  const Bytes full = richMessage();
  ASSERT_NO_THROW(messageCodec().decodeMessage(full));
  // Starts at the empty message and stops one byte short of the full one. Counts and sizes come
  // before their data, so every cut leaves some read without its bytes.
  for (std::size_t n = 0; n < full.size(); ++n) {
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(messageCodec().decodeMessage(prefix), CodecError) << "prefix of " << n << " bytes";
  }
}

TEST(StandardCodec, TrailingBytesAreRejected) {
  Bytes b = messageCodec().encodeMessage(1);
  // The added zero would be a valid null value by itself, but a message holds exactly one value.
  b.push_back(0);
  try {
    messageCodec().decodeMessage(b);
    FAIL();
  } catch (const CodecError& e) {
    EXPECT_NE(std::string(e.what()).find("1 trailing bytes"), std::string::npos) << e.what();
  }
}

TEST(StandardCodec, BadTypeBytesAreRejected) {
  // 15 is the first number without a type. 5 is known but unsupported, and is tested separately
  // below.
  for (int t = 15; t < 256; ++t) EXPECT_THROW(messageCodec().decodeMessage(Bytes{static_cast<std::uint8_t>(t)}), CodecError) << t;
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{5, 1, '1'}), CodecError);  // large integers are not supported
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{12, 1, 99}), CodecError);
  // Decodes again to look at the text. The position is 2, the bad element's own type byte, not 0
  // where the list begins.
  try {
    messageCodec().decodeMessage(Bytes{12, 1, 99});
  } catch (const CodecError& e) {
    EXPECT_NE(std::string(e.what()).find("unknown type byte 99 at byte 2"), std::string::npos) << e.what();
  }
}

TEST(StandardCodec, HugeDeclaredLengthsFailWithoutAllocating) {
  // The marker 255 and a uint32 of 4294967295, the largest size the format can declare.
  const Bytes huge{255, 0xff, 0xff, 0xff, 0xff};
  // The types that carry a size.
  for (std::uint8_t type : {7, 8, 9, 10, 11, 12, 13, 14}) {
    Bytes b{type};
    b.insert(b.end(), huge.begin(), huge.end());
    b.resize(b.size() + 16, 0);  // a little data, far less than declared
    EXPECT_THROW(messageCodec().decodeMessage(b), CodecError) << int(type);
  }
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{7, 254, 0xff, 0xff, 'a'}), CodecError);
}

TEST(StandardCodec, InvalidUtf8IsRejected) {
  // In these cases the declared size matches the bytes present, so the UTF-8 check has to refuse
  // them, not the bounds check.
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{7, 1, 0xff}), CodecError);
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{7, 2, 0xc0, 0x80}), CodecError);        // overlong NUL
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{7, 3, 0xed, 0xa0, 0x80}), CodecError);  // surrogate
  EXPECT_THROW(messageCodec().decodeMessage(Bytes{7, 2, 0xe2, 0x98}), CodecError);        // cut sequence
  EXPECT_THROW(messageCodec().encodeMessage(std::string("\xff")), CodecError);
}

TEST(StandardCodec, DeepNestingIsRejectedWithoutOverflow) {
  Bytes deep;
  // Each pair opens a list with one element, making 200000 levels. The decoder must give up at
  // level 257 instead of recursing through them all.
  for (int i = 0; i < 200000; ++i) {
    deep.push_back(12);
    deep.push_back(1);
  }
  deep.push_back(0);
  EXPECT_THROW(messageCodec().decodeMessage(deep), CodecError);
  EncodableValue v;
  // Wraps a null in 256 lists, the innermost at depth 255, which is the deepest nesting allowed.
  // One more list makes it fail.
  for (int i = 0; i < toolkit::StandardMessageCodec::kMaxNestingDepth; ++i) v = EncodableList{v};
  EXPECT_NO_THROW(roundTrip(v));
  v = EncodableList{v};
  EXPECT_THROW(messageCodec().encodeMessage(v), CodecError);
}

// Any byte changed anywhere in a valid message gives a value or a CodecError, nothing else.
TEST(StandardCodec, MutatedMessagesNeverCrash) {
  const Bytes full = richMessage();
  for (std::size_t i = 0; i < full.size(); ++i) {
    // Tries 86 values at each position, from 0 to 255. An exception of another type would escape
    // the catch and fail the test.
    for (int b = 0; b < 256; b += 3) {
      Bytes m = full;
      m[i] = static_cast<std::uint8_t>(b);
      try {
        (void)messageCodec().decodeMessage(m);
      } catch (const CodecError&) {
      }
    }
  }
  // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    Bytes m(rng() % 24);
    // About three quarters of the bytes are between 0 and 14, where they act as type bytes or
    // small sizes and get past the first check. The rest can be anything.
    for (auto& x : m) x = static_cast<std::uint8_t>(rng() % 16 < 12 ? rng() % 15 : rng());
    try {
      (void)messageCodec().decodeMessage(m);
    } catch (const CodecError&) {
    }
  }
}

}  // namespace
