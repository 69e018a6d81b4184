// The compiled showcase materials declare exactly the parameters the backend sets, with
// their types: the engine skips a parameter a material does not declare without a word, so
// the material compiler's own report of each package is the check.
#include <gtest/gtest.h>

#include <QProcess>

#include <map>
#include <sstream>
#include <string>

namespace kestrune {
namespace {

using Parameters = std::map<std::string, std::string>;  // name -> type

// The "Parameters:" section of matinfo's report.
Parameters declaredParameters(const std::string& package) {
  QProcess matinfo;
  matinfo.start(MATINFO_PATH, {QString::fromStdString(package)});
  EXPECT_TRUE(matinfo.waitForFinished(30000));
  EXPECT_EQ(matinfo.exitCode(), 0) << matinfo.readAllStandardError().toStdString();
  std::istringstream report(matinfo.readAllStandardOutput().toStdString());
  Parameters parameters;
  bool inSection = false;
  for (std::string line; std::getline(report, line);) {
    if (line == "Parameters:") {
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    std::istringstream fields(line);
    std::string name, type;
    if (!(fields >> name >> type)) break;  // the blank line after the section
    parameters[name] = type;
  }
  return parameters;
}

TEST(ShowcaseMaterials, DeclareExactlyTheParametersTheBackendSets) {
  const Parameters screen{
      {"screen", "sampler2D"},   {"icon", "sampler2D"},    {"iconRect", "float4"},  {"iconScale", "float"},
      {"iconOffset", "float2"},  {"iconOpacity", "float"}, {"iconGlow", "float"},   {"iconPad", "float"},
      {"brightness", "float"},   {"foldOn", "float"},      {"foldEye", "float3"},   {"foldEyeFixed", "float"},
      {"wallpaper", "sampler2D"}, {"wallOn", "float"},     {"wallOrigin", "float3"}, {"wallU", "float3"},
      {"wallV", "float3"},       {"uiOrigin", "float3"},   {"uiU", "float3"},       {"uiV", "float3"},
      {"foldBlur", "float"},     {"foldDim", "float"},
  };
  const Parameters backdrop{{"fill", "sampler2D"}, {"gain", "float"}, {"roughness", "float"}};
  const Parameters deck{
      {"screen", "sampler2D"},     {"icon", "sampler2D"},      {"legends", "sampler2D"},
      {"surfaceColor", "float3"},  {"roughness", "float"},     {"metallic", "float"},
      {"iconPad", "float"},        {"iconRect", "float4"},     {"iconOpacity", "float"},
      {"iconGlow", "float"},       {"screenBrightness", "float"}, {"backlight", "float"},
      {"legend", "float"},         {"keyWell", "float"},       {"chassis", "float"},
      {"deckUp", "float3"},        {"screenOrigin", "float3"}, {"screenU", "float3"},
      {"screenV", "float3"},
  };
  const std::string dir = SHOWCASE_MATERIAL_DIR;
  EXPECT_EQ(declaredParameters(dir + "/screen.filamat"), screen);
  EXPECT_EQ(declaredParameters(dir + "/backdrop.filamat"), backdrop);
  EXPECT_EQ(declaredParameters(dir + "/macbook_deck.filamat"), deck);
}

}  // namespace
}  // namespace kestrune
