/*
 * Checks project display names and the name sanitizers with tables of input and expected output,
 * plus names built to fall on the 255-byte limit. Each table row reports its own input when it
 * fails.
 */
#include "app/services/platform/file_names.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(FileNamesTest, DisplayNameDropsFolderAndProjectExtensionInAnyCase) {
  struct Case {
    const char* path;
    const char* want;
  };
  // A name that is nothing but the extension, or a path ending in a slash, leaves an empty string.
  const Case cases[] = {{"D:\\Work\\Launch.KESTRUNE", "Launch"}, {"notes.txt", "notes.txt"},
                        {"/home/a/b.kestrune", "b"},            {".kestrune", ""},
                        {"x/y/", ""},                           {"a.kestrune.bak", "a.kestrune.bak"}};
  for (const Case& c : cases) EXPECT_EQ(ProjectFile::displayName(c.path), c.want) << c.path;
  EXPECT_TRUE(ProjectFile::matches("A.KeStRuNe"));
  EXPECT_FALSE(ProjectFile::matches("kestrune"));
}

TEST(FileNamesTest, SanitizeFileName) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"  a:b?.png ", "a_b_.png"}, {"...hidden", "hidden"}, {"name. . ", "name"}, {"???", ""},
      {".", ""},                   {"", ""},                {"a\tb\x01", "a_b_"},  {"x<y>|\"z", "x_y___z"},
      {"a.b.c", "a.b.c"},          {"__", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeFileNameOrEmpty(c.in), c.want) << c.in;
}

TEST(FileNamesTest, LongNamesAreCutAtACharacterBoundary) {
  // 254 ASCII bytes then a two-byte "é": the cut must not split it.
  const std::string name = std::string(254, 'a') + "\xC3\xA9" + "tail";
  const std::string s = sanitizeFileNameOrEmpty(name);
  EXPECT_EQ(s, std::string(254, 'a'));
  // Three-byte characters: 85 of them fill exactly 255 bytes.
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "\xE6\x97\xA5";
  // 90 characters make 270 bytes; the byte at index 255 starts a new character, so the cut does
  // not step back.
  EXPECT_EQ(sanitizeFileNameOrEmpty(wide).size(), 255u);
  // What ends the cut is cleaned like any end.
  EXPECT_EQ(sanitizeFileNameOrEmpty(std::string(250, 'b') + "....." + "ccc"), std::string(250, 'b'));
}

TEST(FileNamesTest, FolderNames) {
  EXPECT_EQ(sanitizeFolderName("..", "App icon"), "App icon");
  // The outer spaces go first, which leaves "." and so the fallback.
  EXPECT_EQ(sanitizeFolderName(" . ", "F"), "F");
  EXPECT_EQ(sanitizeFolderName("My/App", "F"), "My_App");
  EXPECT_EQ(sanitizeFolderNameOrEmpty("..."), "");
}

}  // namespace
}  // namespace kestrune
