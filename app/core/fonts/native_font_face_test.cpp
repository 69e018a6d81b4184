/*
 * Checks how face maps are read, how faces print, the exact error texts, and two key helpers from
 * a neighbouring header. The tests alter copies of one valid entry, so a failure can be laid to
 * the altered key.
 */
#include "app/core/fonts/native_font_face.h"

#include <gtest/gtest.h>

#include "app/core/fonts/font_bytes.h"
#include "app/core/fonts/font_face_key.h"

namespace kestrune {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;

EncodableMap entry() {
  return EncodableMap{{"path", "/fonts/Inter.ttc"}, {"faceIndex", 2},        {"weight", 700},
                      {"italic", true},             {"postScriptName", "Inter-BoldItalic"}};
}

TEST(NativeFontFace, ReadsAReplyEntry) {
  const NativeFontFace face = NativeFontFace::fromMap(entry());
  EXPECT_EQ(face, (NativeFontFace{"/fonts/Inter.ttc", 2, 700, true, "Inter-BoldItalic"}));
  EXPECT_EQ(face.toString(), "NativeFontFace(Inter-BoldItalic, 700i, /fonts/Inter.ttc#2)");
  EXPECT_EQ((NativeFontFace{"/f.ttf", -1, 400, false, "F"}).toString(), "NativeFontFace(F, 400, /f.ttf#-1)");

  // Doubles are accepted for integer fields: 400.0 reads as 400, and 1.9 is cut to 1 rather than
  // rounded to 2. A key the reader does not ask for does no harm.
  EncodableMap real = entry();
  real[EncodableValue("weight")] = 400.0;
  real[EncodableValue("faceIndex")] = 1.9;
  real[EncodableValue("extra")] = "ignored";
  const NativeFontFace truncated = NativeFontFace::fromMap(real);
  EXPECT_EQ(truncated.weight, 400);
  EXPECT_EQ(truncated.faceIndex, 1);
}

TEST(NativeFontFace, NamesTheFirstBadKey) {
  struct Case {
    const char* key;
    EncodableValue value;  // null: the key is left out
    std::string error;
  };
  const Case cases[] = {
      {"path", EncodableValue(), "NativeFontFace: \"path\" is missing or not a String (got null)"},
      {"path", 3, "NativeFontFace: \"path\" is missing or not a String (got 3)"},
      {"faceIndex", "0", "NativeFontFace: \"faceIndex\" is missing or not a num (got 0)"},
      {"weight", true, "NativeFontFace: \"weight\" is missing or not a num (got true)"},
      {"italic", EncodableValue(), "NativeFontFace: \"italic\" is missing or not a bool (got null)"},
      {"italic", 1, "NativeFontFace: \"italic\" is missing or not a bool (got 1)"},
      {"postScriptName", EncodableList{"a"}, "NativeFontFace: \"postScriptName\" is missing or not a String (got [\"a\"])"},
  };
  for (const auto& c : cases) {
    EncodableMap map = entry();
    // A null row erases the key, so it exercises the absent case and not a null stored under a
    // present key.
    if (c.value.isNull()) {
      map.erase(EncodableValue(c.key));
    } else {
      map[EncodableValue(c.key)] = c.value;
    }
    try {
      NativeFontFace::fromMap(map);
      // This failure is not fatal, so the remaining rows still run.
      ADD_FAILURE() << c.key << " was accepted";
    } catch (const FontFormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // Keys are read in order: the path is named before a later bad key.
  try {
    // The weight is of the wrong kind here, yet the absent path must be the key named.
    NativeFontFace::fromMap(EncodableMap{{"weight", "heavy"}});
    ADD_FAILURE();
  } catch (const FontFormatError& e) {
    EXPECT_EQ(std::string(e.what()), "NativeFontFace: \"path\" is missing or not a String (got null)");
  }
}

TEST(FontFaceKey, IsTheWeightAndAnIForItalic) {
  EXPECT_EQ(fontFaceKey(400, false), "400");
  EXPECT_EQ(fontFaceKey(700, true), "700i");
  EXPECT_EQ(fontFaceKey(250, false), "250");
  EXPECT_EQ(familyMatchKey("Inter Tight"), familyMatchKey("INTER tight"));
  // UTF-8 bytes of an upper-case and a lower-case accented E. Each escape stops at the l because l
  // is no hexadecimal digit; a letter from a to f there would be drawn into it.
  EXPECT_EQ(familyMatchKey("\xC3\x89lan"), "\xC3\xA9lan");  // beyond ASCII too
}

}  // namespace
}  // namespace kestrune
