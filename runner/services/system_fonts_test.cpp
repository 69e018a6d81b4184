/*
 * Checks the font listing against known font files, first by direct calls, then through the method
 * channel, and last through the application's own client. A fixture points fontconfig at a
 * temporary folder by way of an environment variable, which works because each listing loads its
 * configuration anew. The expected values therefore do not depend on what else the machine has
 * installed. The ordering rule is tested apart from the fixture and needs no fonts.
 */
#include "runner/services/system_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/services/font_service.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// A private fontconfig configuration that sees only a few DejaVu files in a temporary folder.
class SystemFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip comes before folder is set, and that empty folder is how TearDown knows there is
    // nothing to undo.
    if (!fs::exists(kDejaVu / "DejaVuSans.ttf")) GTEST_SKIP() << "DejaVu fonts are not installed";
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder = fs::temp_directory_path() / ("vellicor_fonts_" + std::to_string(::getpid()));
    fs::create_directories(folder / "fonts");
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                             "DejaVuSans-ExtraLight.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"}) {
      fs::copy_file(kDejaVu / file, folder / "fonts" / file, fs::copy_options::overwrite_existing);
    }
    const fs::path config = folder / "fonts.conf";
    // The cache directory is inside the temporary folder as well, so the scan leaves nothing
    // behind in the user's font cache.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>"
                          << (folder / "fonts").string() << "</dir><cachedir>" << (folder / "cache").string()
                          << "</cachedir></fontconfig>\n";
    // The old value is copied at once, because the pointer from getenv may become invalid when
    // setenv changes the variable.
    if (const char* old = std::getenv("FONTCONFIG_FILE")) previous = old;
    ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
  }
  void TearDown() override {
    if (folder.empty()) return;
    // An empty optional means the variable was not set at all, which is restored by removing it
    // and not by setting it to an empty text.
    if (previous) {
      ::setenv("FONTCONFIG_FILE", previous->c_str(), 1);
    } else {
      ::unsetenv("FONTCONFIG_FILE");
    }
    fs::remove_all(folder);
  }

  std::string font(const char* file) const { return (folder / "fonts" / file).string(); }

  fs::path folder;
  std::optional<std::string> previous;
};

// Fontconfig's listing order is not something to rely on, so results with several faces are sorted
// before they are compared.
std::vector<FontFaceFile> byPath(std::vector<FontFaceFile> faces) {
  std::sort(faces.begin(), faces.end(), [](const FontFaceFile& a, const FontFaceFile& b) { return a.path < b.path; });
  return faces;
}

// Six files give three names: the regular, bold, oblique and extra light files all report "DejaVu
// Sans", which is listed once.
TEST_F(SystemFonts, FamiliesAreTheEnglishNamesSortedOnce) {
  // DejaVu Sans ExtraLight also names itself "DejaVu Sans Light"; its first English name counts.
  EXPECT_EQ(listSystemFontFamilies(), (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
}

TEST_F(SystemFonts, FacesCarryFileIndexWeightSlantAndPostScriptName) {
  // The regular face comes last because '-' (0x2D) sorts before '.' (0x2E) in the paths. The mono
  // file is absent, since its family name is a different one and not an extension of this one.
  EXPECT_EQ(byPath(listFontFaceFiles("DejaVu Sans")),
            (std::vector<FontFaceFile>{
                {font("DejaVuSans-Bold.ttf"), 0, 700, false, "DejaVuSans-Bold"},
                {font("DejaVuSans-ExtraLight.ttf"), 0, 200, false, "DejaVuSans-ExtraLight"},
                {font("DejaVuSans-Oblique.ttf"), 0, 400, true, "DejaVuSans-Oblique"},
                {font("DejaVuSans.ttf"), 0, 400, false, "DejaVuSans"},
            }));
  // Lookup is fontconfig's: any of a face's family names, without regard to case.
  EXPECT_EQ(listFontFaceFiles("DejaVu Sans Light"),
            (std::vector<FontFaceFile>{{font("DejaVuSans-ExtraLight.ttf"), 0, 200, false, "DejaVuSans-ExtraLight"}}));
  EXPECT_EQ(listFontFaceFiles("dejavu serif"),
            (std::vector<FontFaceFile>{{font("DejaVuSerif.ttf"), 0, 400, false, "DejaVuSerif"}}));
  EXPECT_TRUE(listFontFaceFiles("Not Installed Anywhere").empty());
  EXPECT_TRUE(listFontFaceFiles("").empty());
}

TEST_F(SystemFonts, TheChannelAnswersListsAndChecksTheFamily) {
  auto pair = toolkit::InProcessMessenger::createPair();
  NativeChannel channel(*pair.second, "kestrune/fonts", &handleFontsCall);
  toolkit::MethodChannel caller(*pair.first, "kestrune/fonts");
  // The number 5 is passed to show that this method ignores its arguments.
  EXPECT_EQ(await(caller.invokeMethod("getAvailableFontFamilies", EncodableValue(5))),
            EncodableValue(EncodableList{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
  EXPECT_EQ(await(caller.invokeMethod("getFontFaceFiles", EncodableMap{{"family", "DejaVu Serif"}})),
            EncodableValue(EncodableList{EncodableMap{{"path", font("DejaVuSerif.ttf")},
                                                      {"faceIndex", 0},
                                                      {"weight", 400},
                                                      {"italic", false},
                                                      {"postScriptName", "DejaVuSerif"}}}));
  // A family nobody has installed is a normal question with an empty answer, unlike the malformed
  // arguments below.
  EXPECT_EQ(await(caller.invokeMethod("getFontFaceFiles", EncodableMap{{"family", "Missing"}})),
            EncodableValue(EncodableList{}));
  // No arguments, a bare string, a family that is a number and a map without the key all have to
  // end in the same error.
  for (const EncodableValue& arguments : {EncodableValue(), EncodableValue("DejaVu Sans"),
                                          EncodableValue(EncodableMap{{"family", 3}}), EncodableValue(EncodableMap{})}) {
    try {
      await(caller.invokeMethod("getFontFaceFiles", arguments));
      ADD_FAILURE() << "answered " << arguments;
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, "INVALID_ARGS");
      EXPECT_EQ(e.message, "getFontFaceFiles requires a family");
    }
  }
  EXPECT_THROW(await(caller.invokeMethod("getavailablefontfamilies")), toolkit::MissingPluginException);
}

// The application's client reads what this channel answers.
TEST_F(SystemFonts, TheApplicationsClientReadsTheAnswers) {
  auto pair = toolkit::InProcessMessenger::createPair();
  NativeChannel channel(*pair.second, "kestrune/fonts", &handleFontsCall);
  // The client gets the app end of the pair while the handler listens on the platform end. The
  // pair is declared first, so it outlives both of them.
  kestrune::FontService service(pair.first.get());
  EXPECT_EQ(await(service.getAvailableFontFamilies()),
            (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
  auto faces = await(service.getFontFaceFiles("DejaVu Sans"));
  // The client returns its own face type, so byPath does not fit and the same ordering by path is
  // repeated here.
  std::sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  EXPECT_EQ(faces, (std::vector<kestrune::NativeFontFace>{
                {font("DejaVuSans-Bold.ttf"), 0, 700, false, "DejaVuSans-Bold"},
                {font("DejaVuSans-ExtraLight.ttf"), 0, 200, false, "DejaVuSans-ExtraLight"},
                {font("DejaVuSans-Oblique.ttf"), 0, 400, true, "DejaVuSans-Oblique"},
                {font("DejaVuSans.ttf"), 0, 400, false, "DejaVuSans"},
            }));
  EXPECT_TRUE(await(service.getFontFaceFiles("Not Installed Anywhere")).empty());
  EXPECT_TRUE(await(service.getFontFaceFiles("")).empty());  // refused by the channel
}

TEST(FontFamilyOrder, SortsByBytesAndDropsRepeatsAndBlanks) {
  struct Case {
    std::vector<std::string> in, out;
  };
  // Capitals sort before small letters: "ARIAL" precedes "Arial" because 'R' is 82 and 'r' is 114.
  // The accented name starts with byte 0xC3, 195 when unsigned, and so follows "Zed"; compared as
  // signed bytes it would come first.
  const Case cases[] = {
      {{}, {}},
      {{"b", "a", "b"}, {"a", "b"}},
      {{"arial", "Arial", "ARIAL"}, {"ARIAL", "Arial", "arial"}},
      {{"Zeta", "alpha"}, {"Zeta", "alpha"}},
      {{"", "Sans", ""}, {"Sans"}},
      {{"\xc3\x89pique", "Zed", "Epique"}, {"Epique", "Zed", "\xc3\x89pique"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sortedUniqueFamilies(c.in), c.out);
}

}  // namespace
}  // namespace vellicor
