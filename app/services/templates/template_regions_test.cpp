/*
 * Runs the region reader over lists and non-lists and compares the codes it returns.
 */
#include "app/services/templates/template_regions.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(TemplateRegions, KnownCodesTrimmedLowerCasedOnceSorted) {
  struct Case {
    Json value;
    std::vector<std::string> codes;
  };
  // Matching is on the whole trimmed text: "v n" keeps its inner space and "vnm" its extra letter,
  // so neither counts.
  const std::vector<Case> cases{
      {Json::array({" VN ", "vn", "fr", 3}), {"vn"}},
      {Json::array({"\tVn\n"}), {"vn"}},
      {Json::array({"v n", "vnm", ""}), {}},
      {Json("vn"), {}},
      {Json::object({{"vn", true}}), {}},
      {Json(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(readTemplateRegions(c.value), c.codes) << c.value.dump();
}

}  // namespace
}  // namespace kestrune
