/*
 * Exercises the encoders directly through encodeImage and again through a channel over an
 * in-process messenger pair. Finished files are read back by the external exiftool program, so
 * size and profile are judged by something other than the code under test; it must be installed
 * for those tests to pass. HEIC checks run only where writableImageTypes lists the type, since the
 * HEVC encoder depends on the machine. Expected messages are compared in full, so rewording one in
 * the encoder breaks a test here.
 */
#include "runner/services/image_encoder.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;
using Bytes = std::vector<std::uint8_t>;

// Opaque pixels with red rising by column and green by row, in steps of 4. The byte wraps after
// 63, since 64 * 4 is 256, but the largest image here is 48 wide and reaches only 188.
Bytes gradient(int width, int height) {
  Bytes rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The cast widens the whole index to size_t before multiplying.
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 4);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return rgba;
}

// An RGB profile of our own whose description exiftool shows.
Bytes customProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // All three channels share one curve, so it is freed once, after lcms2 has stored its own copy
  // in the profile.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Vellicor test profile");
  // lcms2 duplicates the text when the tag is written, so the description can be freed straight
  // away. This tag is what tells the custom profile from the default one in the tests.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsUInt32Number size = 0;
  // Only asks for the size; the second call writes the profile into a buffer of that length.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// What exiftool reads from the file: size and the embedded profile's description.
nlohmann::json exiftool(const Bytes& file, const std::string& suffix) {
  // The process id keeps test processes running side by side from sharing a file. Within one
  // process the name is reused, which works because each call removes its file before returning.
  const fs::path path = fs::temp_directory_path() / ("vellicor_encoder_" + std::to_string(::getpid()) + suffix);
  // The stream is a temporary, destroyed at the end of this statement, so the data is flushed and
  // the file closed before exiftool opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  // -j asks for JSON and -n for plain numbers, so the sizes can be compared as integers. Error
  // text is discarded to keep it out of the test output.
  const std::string command = "exiftool -j -n -ImageWidth -ImageHeight -ProfileDescription -FileType '" +
                              path.string() + "' 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  fs::remove(path);
  const nlohmann::json parsed = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(output);
  // exiftool prints an array with one object per file. If it is not installed or prints nothing
  // usable, the result is a null value, on which value() throws, so the test fails instead of
  // passing unnoticed.
  return parsed.is_array() && !parsed.empty() ? parsed[0] : nlohmann::json();
}

bool heicListed() {
  const auto types = writableImageTypes();
  return std::find(types.begin(), types.end(), "public.heic") != types.end();
}

TEST(ImageEncoder, WritableTypesListTiffBeforeHeic) {
  const auto types = writableImageTypes();
  // Stops the test here when the list is empty, since types[0] below would read out of bounds.
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types[0], "public.tiff");
  if (types.size() > 1) {
    EXPECT_EQ(types[1], "public.heic");
  }
  EXPECT_LE(types.size(), 2u);
}

TEST(ImageEncoder, FilesCarryTheirSizeAndProfileAsExiftoolReadsThem) {
  const Bytes pixels = gradient(48, 20);
  const Bytes custom = customProfile();
  struct Case {
    const char* uti;
    const char* suffix;
    const char* fileType;
  };
  std::vector<Case> cases{{"public.png", ".png", "PNG"}, {"public.tiff", ".tif", "TIFF"}};
  if (heicListed()) cases.push_back({"public.heic", ".heic", "HEIC"});
  for (const Case& c : cases) {
    // Each type is encoded once without a profile, to get the sRGB default, and once with the
    // custom one.
    for (bool withCustom : {false, true}) {
      // The request only views pixels and custom, so both must outlive the call. Quality and
      // lossless keep their defaults.
      ImageEncodeRequest request{c.uti, pixels, 48, 20};
      if (withCustom) request.icc = custom;
      const EncodeResult result = encodeImage(request);
      ASSERT_TRUE(result.ok) << c.uti << ": " << result.message;
      EXPECT_TRUE(result.colorContextAttached);
      const nlohmann::json tags = exiftool(result.bytes, c.suffix);
      EXPECT_EQ(tags.value("FileType", ""), c.fileType) << tags.dump();
      EXPECT_EQ(tags.value("ImageWidth", 0), 48) << c.uti;
      EXPECT_EQ(tags.value("ImageHeight", 0), 20) << c.uti;
      // "sRGB built-in" is the description lcms2 gives the sRGB profile it creates, so seeing it
      // shows that the default came from srgbIccProfile.
      EXPECT_EQ(tags.value("ProfileDescription", ""), withCustom ? "Vellicor test profile" : "sRGB built-in")
          << c.uti << " " << tags.dump();
    }
  }
}

TEST(ImageEncoder, ARejectedProfileStillGivesAFileWithoutOne) {
  const Bytes pixels = gradient(8, 8);
  // Far shorter than the 128-byte header every ICC profile starts with, so lcms2 can't open it.
  const Bytes junk{1, 2, 3, 4, 5};
  for (const char* uti : {"public.png", "public.tiff"}) {
    const EncodeResult result = encodeImage({uti, pixels, 8, 8, 0.9, false, junk});
    ASSERT_TRUE(result.ok) << uti;
    EXPECT_FALSE(result.colorContextAttached);
    const nlohmann::json tags = exiftool(result.bytes, std::string(uti) == "public.png" ? ".png" : ".tif");
    EXPECT_EQ(tags.value("ImageWidth", 0), 8);
    // The tag must be missing altogether: finding the sRGB description here would mean the encoder
    // had replaced the rejected profile with its default.
    EXPECT_FALSE(tags.contains("ProfileDescription")) << tags.dump();
  }
}

TEST(ImageEncoder, BufferAndTypeAreCheckedInOrder) {
  const Bytes pixels = gradient(4, 3);
  // A 4 by 3 image needs 48 bytes; this one has 47, the nearest length that must be refused.
  const Bytes shortBuffer(pixels.begin(), pixels.end() - 1);
  Bytes longBuffer = pixels;
  // Nine bytes more than needed, 57 in all, which must be accepted.
  longBuffer.resize(pixels.size() + 9, 77);
  struct Case {
    std::string uti;
    Bytes rgba;
    int width, height;
    bool ok;
    std::string message;
  };
  // The jpeg row with width 0 expects the buffer message, which proves the size is checked before
  // the type. In the 65536 by 65536 row the byte count is 2^34, which 32-bit arithmetic would
  // reduce to 0, so the 48-byte buffer would seem long enough.
  const Case cases[] = {
      {"public.png", pixels, 0, 3, false, "Invalid pixel buffer for image encoding."},
      {"public.jpeg", pixels, 0, 3, false, "Invalid pixel buffer for image encoding."},
      {"public.png", pixels, 4, -1, false, "Invalid pixel buffer for image encoding."},
      {"public.png", shortBuffer, 4, 3, false, "Invalid pixel buffer for image encoding."},
      // A size whose byte count overflows 32 bits is no small buffer in disguise.
      {"public.png", pixels, 65536, 65536, false, "Invalid pixel buffer for image encoding."},
      {"public.jpeg", pixels, 4, 3, false, "This system can't encode public.jpeg."},
      {"public.PNG", pixels, 4, 3, false, "This system can't encode public.PNG."},
      {"", pixels, 4, 3, false, "This system can't encode ."},
      {"public.png", longBuffer, 4, 3, true, ""},
      {"public.tiff", longBuffer, 4, 3, true, ""},
  };
  for (const Case& c : cases) {
    const EncodeResult result = encodeImage({c.uti, c.rgba, c.width, c.height});
    EXPECT_EQ(result.ok, c.ok) << c.uti << " " << c.width << "x" << c.height;
    EXPECT_EQ(result.message, c.message);
  }
  // The surplus bytes must not show up as extra rows or columns.
  const nlohmann::json tags = exiftool(encodeImage({"public.png", longBuffer, 4, 3}).bytes, ".png");
  EXPECT_EQ(tags.value("ImageWidth", 0), 4);
  EXPECT_EQ(tags.value("ImageHeight", 0), 3);
}

TEST(ImageEncoder, HeicQualityIsClampedAndLosslessTakesNone) {
  struct Case {
    double quality;
    bool lossless;
    std::optional<int> percent;
  };
  // Covers both ends of the range, values beyond them, and NaN, which counts as 0. The lossless
  // row expects no percent although its quality of 0.5 is valid.
  const Case cases[] = {{0.9, false, 90},  {1.7, false, 100},        {-0.2, false, 0},
                        {0.0, false, 0},   {1.0, false, 100},        {0.5, true, std::nullopt},
                        {std::nan(""), false, 0}};
  for (const Case& c : cases) EXPECT_EQ(heicQualityPercent(c.quality, c.lossless), c.percent) << c.quality;
  if (!heicListed()) return;
  const Bytes pixels = gradient(32, 32);
  // Runs the same values through the real encoder, checking only that none of them, NaN included,
  // makes the encoding fail.
  for (const Case& c : cases) {
    const EncodeResult result = encodeImage({"public.heic", pixels, 32, 32, c.quality, c.lossless});
    EXPECT_TRUE(result.ok) << result.message;
  }
}

TEST(ImageEncoder, TheChannelChecksArgumentKinds) {
  auto pair = toolkit::InProcessMessenger::createPair();
  // The handler listens on one end of the pair and the caller sends from the other, so arguments
  // and replies pass through the channel layer.
  NativeChannel channel(*pair.second, "kestrune/image-encoder", &handleImageEncoderCall);
  toolkit::MethodChannel caller(*pair.first, "kestrune/image-encoder");
  EXPECT_EQ(await(caller.invokeMethod("probe")), EncodableValue(EncodableMap{{"available", true}}));
  EncodableList types;
  for (const std::string& type : writableImageTypes()) types.emplace_back(type);
  EXPECT_EQ(await(caller.invokeMethod("writableTypes")), EncodableValue(types));

  const Bytes pixels = gradient(16, 16);
  // Expects the call to end in a PlatformException with this code and message and no details; a
  // normal answer is recorded as a failure.
  auto fails = [&](const EncodableValue& arguments, const std::string& code, const std::string& message) {
    try {
      await(caller.invokeMethod("encode", arguments));
      ADD_FAILURE() << "answered " << arguments;
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, code) << arguments;
      EXPECT_EQ(e.message, message) << arguments;
      EXPECT_TRUE(e.details.isNull());
    }
  };
  fails(EncodableValue(), "INVALID_ARGS", "encode requires a map");
  fails(EncodableValue(EncodableList{}), "INVALID_ARGS", "encode requires a map");
  const EncodableMap whole{{"rgba", pixels}, {"width", 16}, {"height", 16}, {"uti", "public.png"}};
  // Drops one required key at a time from a fresh copy, so each is shown to be required on its
  // own.
  for (const char* key : {"rgba", "width", "height", "uti"}) {
    EncodableMap missing = whole;
    missing.erase(EncodableValue(key));
    fails(missing, "INVALID_ARGS", "encode requires { rgba, width, height, uti }");
  }
  EncodableMap widthAsDouble = whole;
  // Width must arrive as a 32-bit integer. A double 4.0 and a 64-bit 4 are both turned down,
  // although each holds a whole number that would fit.
  widthAsDouble[EncodableValue("width")] = 4.0;
  fails(widthAsDouble, "INVALID_ARGS", "encode requires { rgba, width, height, uti }");
  EncodableMap widthAsInt64 = whole;
  widthAsInt64[EncodableValue("width")] = std::int64_t{4};
  fails(widthAsInt64, "INVALID_ARGS", "encode requires { rgba, width, height, uti }");
  EncodableMap jpeg = whole;
  jpeg[EncodableValue("uti")] = "public.jpeg";
  fails(jpeg, "ENCODE_FAILED", "This system can't encode public.jpeg.");

  // Optional values of another kind fall back to their defaults; "icc" of another kind is absent.
  EncodableMap lenient = whole;
  lenient[EncodableValue("quality")] = 1;
  lenient[EncodableValue("lossless")] = 1;
  lenient[EncodableValue("icc")] = "not bytes";
  const EncodableValue png = await(caller.invokeMethod("encode", lenient));
  ASSERT_NE(png.getIf<Bytes>(), nullptr);
  // Equal bytes show that the text under "icc" was ignored and sRGB embedded, as in a direct call.
  // The PNG path doesn't read quality or lossless, so for those two this shows only that the wrong
  // kinds cause no error. It also needs the PNG encoder to give the same bytes for the same input.
  EXPECT_EQ(*png.getIf<Bytes>(), encodeImage({"public.png", pixels, 16, 16}).bytes);
  if (heicListed()) {
    // HEIC does use quality, so an integer there is tried on this path too, where the default of
    // 0.9 applies.
    EncodableMap integerQuality = whole;
    integerQuality[EncodableValue("uti")] = "public.heic";
    integerQuality[EncodableValue("quality")] = 1;
    const EncodableValue heic = await(caller.invokeMethod("encode", integerQuality));
    ASSERT_NE(heic.getIf<Bytes>(), nullptr);
    EXPECT_EQ(exiftool(*heic.getIf<Bytes>(), ".heic").value("ImageWidth", 0), 16);
  }
  // Method names are case-sensitive: "Encode" falls through to notImplemented, which the caller
  // sees as MissingPluginException.
  EXPECT_THROW(await(caller.invokeMethod("Encode", whole)), toolkit::MissingPluginException);
}

}  // namespace
}  // namespace vellicor
