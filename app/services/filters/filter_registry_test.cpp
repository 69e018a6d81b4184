/*
 * Pins the order, titles and listed flags of the joined filter list, and checks that lookup by id
 * needs an exact match.
 */
#include "app/services/filters/filter_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "app/services/filters/specs/legacy_filter_specs.h"

namespace kestrune {
namespace {

std::vector<std::pair<std::string, std::string>> idsAndTitles() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const FilterSpecPtr& spec : kFilterSpecs()) out.emplace_back(spec->id, spec->title);
  return out;
}

TEST(FilterRegistry, JoinsTheFamiliesInOrderWithTheLegacySpecsFirstAndUnlisted) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"pixelate", "Pixelate"},
      {"distort", "Distort"},
      {"stylize", "Stylize"},
      {"blur_gallery", "Blur Gallery"},
  };
  EXPECT_EQ(idsAndTitles(), expected);
  std::set<std::string> ids;
  for (const FilterSpecPtr& spec : kFilterSpecs()) {
    EXPECT_TRUE(ids.insert(spec->id).second) << spec->id;
    // The id was inserted just above, so the size is this spec's position counted from 1: the
    // first three are legacy and unlisted, and the fourth, "blur_gallery", is listed.
    const bool legacy = ids.size() <= 3;
    EXPECT_EQ(spec->listed, !legacy) << spec->id;
  }
  // Built once: the same list object and the same spec objects as the families'.
  EXPECT_EQ(&kFilterSpecs(), &kFilterSpecs());
  // Compares pointers, not contents, so a copied spec would fail.
  EXPECT_EQ(kFilterSpecs().front(), kLegacyFilterSpecs().front());
}

TEST(FilterRegistry, LooksIdsUpExactly) {
  ASSERT_TRUE(filterSpecById("blur_gallery"));
  EXPECT_EQ(filterSpecById("blur_gallery")->title, "Blur Gallery");
  // The legacy spec, not a family's.
  ASSERT_TRUE(filterSpecById("pixelate"));
  EXPECT_FALSE(filterSpecById("pixelate")->listed);
  // Other case, a trailing space and an empty id each find nothing; there is no trimming or case
  // folding.
  EXPECT_FALSE(filterSpecById("Blur_Gallery"));
  EXPECT_FALSE(filterSpecById("blur_gallery "));
  EXPECT_FALSE(filterSpecById(""));
}

}  // namespace
}  // namespace kestrune
