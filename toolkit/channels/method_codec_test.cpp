/*
 * Checks StandardMethodCodec against literal bytes as well as by round trip. The literals pin the
 * wire layout, which a round trip alone would not notice changing if encoder and decoder changed
 * together. Malformed input is expected to give CodecError, while a valid error envelope gives
 * PlatformException, whose fields are then inspected.
 */
#include "toolkit/channels/method_codec.h"

#include <gtest/gtest.h>

namespace {

using toolkit::CodecError;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodCall;
using toolkit::PlatformException;
using Bytes = std::vector<std::uint8_t>;

const toolkit::StandardMethodCodec& codec() { return toolkit::StandardMethodCodec::instance(); }

// The map mixes an int and a byte vector to exercise nested arguments.
TEST(StandardMethodCodec, MethodCallRoundTrip) {
  MethodCall call{"encode", EncodableMap{{"width", 640}, {"pixels", Bytes{1, 2, 3}}}};
  Bytes b = codec().encodeMethodCall(call);
  EXPECT_EQ(codec().decodeMethodCall(b), call);
  MethodCall noArgs{"reset", {}};
  EXPECT_EQ(codec().encodeMethodCall(noArgs), (Bytes{7, 5, 'r', 'e', 's', 'e', 't', 0}));
  EXPECT_EQ(codec().decodeMethodCall(codec().encodeMethodCall(noArgs)), noArgs);
  ASSERT_NE(call.argument("width"), nullptr);
  EXPECT_EQ(call.argument("width")->asInt32(), 640);
  // Null arguments are no map, so the lookup gives nullptr and does not throw.
  EXPECT_EQ(noArgs.argument("width"), nullptr);
}

// Each input breaks one rule: no bytes at all, a name of the wrong type, a name with nothing after
// it, and a complete call followed by one extra byte.
TEST(StandardMethodCodec, MalformedMethodCalls) {
  EXPECT_THROW(codec().decodeMethodCall(Bytes{}), CodecError);
  EXPECT_THROW(codec().decodeMethodCall(Bytes{3, 1, 0, 0, 0, 0}), CodecError);  // name is no string
  EXPECT_THROW(codec().decodeMethodCall(Bytes{7, 1, 'a'}), CodecError);         // no arguments
  EXPECT_THROW(codec().decodeMethodCall(Bytes{7, 1, 'a', 0, 0}), CodecError);   // trailing
}

TEST(StandardMethodCodec, SuccessEnvelope) {
  EXPECT_EQ(codec().encodeSuccessEnvelope(1), (Bytes{0, 3, 1, 0, 0, 0}));
  EXPECT_EQ(codec().decodeEnvelope(codec().encodeSuccessEnvelope(EncodableList{1, "x"})), EncodableValue(EncodableList{1, "x"}));
  // A call without a result is encoded as null, so the caller gets a null value and not an error.
  EXPECT_EQ(codec().decodeEnvelope(codec().encodeSuccessEnvelope()), EncodableValue());
}

TEST(StandardMethodCodec, ErrorEnvelope) {
  Bytes b = codec().encodeErrorEnvelope("E1", std::string("went wrong"), EncodableMap{{"line", 3}});
  // Only the start is compared: the error flag, then the encoded code. The message and details are
  // checked through the decoded exception below.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{1, 7, 2, 'E', '1'}));
  try {
    codec().decodeEnvelope(b);
    // Reached only if decodeEnvelope returns, which it must not do for an error envelope.
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "E1");
    EXPECT_EQ(e.message, std::optional<std::string>("went wrong"));
    EXPECT_EQ(e.details, EncodableValue(EncodableMap{{"line", 3}}));
    EXPECT_FALSE(e.stacktrace.has_value());
    EXPECT_STREQ(e.what(), "PlatformException(E1, went wrong, {\"line\": 3})");
  }
  try {
    // Omitted fields are still written as null, so they come back as an empty optional and a null
    // value.
    codec().decodeEnvelope(codec().encodeErrorEnvelope("bare"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "bare");
    EXPECT_FALSE(e.message.has_value());
    EXPECT_TRUE(e.details.isNull());
  }
}

TEST(StandardMethodCodec, ErrorEnvelopeWithStackTrace) {
  Bytes b = codec().encodeErrorEnvelope("E", std::nullopt, {});
  // The encoder has no parameter for a trace, so the encoded string "st" is appended by hand after
  // the details.
  b.insert(b.end(), {7, 2, 's', 't'});
  try {
    codec().decodeEnvelope(b);
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.stacktrace, std::optional<std::string>("st"));
  }
}

// Covers the flag first (missing, then 2), then a success envelope with no value and one with a
// byte too many, and then error fields of the wrong type.
TEST(StandardMethodCodec, MalformedEnvelopes) {
  EXPECT_THROW(codec().decodeEnvelope(Bytes{}), CodecError);
  EXPECT_THROW(codec().decodeEnvelope(Bytes{2, 0}), CodecError);
  EXPECT_THROW(codec().decodeEnvelope(Bytes{0}), CodecError);
  EXPECT_THROW(codec().decodeEnvelope(Bytes{0, 0, 0}), CodecError);
  EXPECT_THROW(codec().decodeEnvelope(Bytes{1, 3, 1, 0, 0, 0, 0, 0}), CodecError);  // code is no string
  EXPECT_THROW(codec().decodeEnvelope(Bytes{1, 7, 1, 'c', 3, 1, 0, 0, 0, 0}), CodecError);  // message is an int
  const Bytes full = codec().encodeErrorEnvelope("code", std::string("message"), EncodableList{1});
  // Every shorter cut of a full envelope must be refused, starting with the empty one at n = 0.
  // The complete envelope is left out because it is valid without a stack trace.
  for (std::size_t n = 0; n < full.size(); ++n) {
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(codec().decodeEnvelope(prefix), CodecError) << n;
  }
}

TEST(MissingPluginException, Message) {
  auto e = toolkit::MissingPluginException::forMethod("probe", "kestrune/raw-decoder");
  EXPECT_STREQ(e.what(), "No implementation found for method probe on channel kestrune/raw-decoder");
  // The message field and what() are stored separately, so this checks that they hold the same
  // text.
  EXPECT_EQ(e.message, e.what());
}

}  // namespace
