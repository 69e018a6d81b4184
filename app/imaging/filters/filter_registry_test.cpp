/*
 * Pins down the joined filter list: its exact order, ids, titles and listed flags, the exactness
 * of id lookup, and the round trip of default values through their wire form. The expected table
 * is written out in full, so adding, renaming or moving a filter means editing it together with
 * the count below it. The round trip runs over the live registry instead, so a new spec is covered
 * without a change there.
 */
#include "app/imaging/filters/filter_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "app/imaging/filters/filter_wire.h"
#include "app/imaging/filters/specs/legacy_filter_specs.h"
#include "toolkit/core/json_text.h"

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
      {"average", "Average"},
      {"blur", "Blur"},
      {"blur_more", "Blur More"},
      {"box_blur", "Box Blur"},
      {"gaussian_blur", "Gaussian Blur"},
      {"motion_blur", "Motion Blur"},
      {"radial_blur", "Radial Blur"},
      {"smart_blur", "Smart Blur"},
      {"surface_blur", "Surface Blur"},
      {"blur_gallery", "Blur Gallery"},
      {"sharpen_basic", "Sharpen"},
      {"sharpen_edges", "Sharpen Edges"},
      {"sharpen_more", "Sharpen More"},
      {"smart_sharpen", "Smart Sharpen"},
      {"sharpen", "Unsharp Mask"},
      {"noise", "Add Noise"},
      {"despeckle", "Despeckle"},
      {"dust_and_scratches", "Dust & Scratches"},
      {"median", "Median"},
      {"reduce_noise", "Reduce Noise"},
      {"displace", "Displace"},
      {"ripple", "Ripple"},
      {"wave", "Wave"},
      {"shear", "Shear"},
      {"twirl", "Twirl"},
      {"pinch", "Pinch"},
      {"spherize", "Spherize"},
      {"zigzag", "ZigZag"},
      {"polar_coordinates", "Polar Coordinates"},
      {"color_halftone", "Color Halftone"},
      {"crystallize", "Crystallize"},
      {"facet", "Facet"},
      {"fragment", "Fragment"},
      {"mezzotint", "Mezzotint"},
      {"mosaic", "Mosaic"},
      {"pointillize", "Pointillize"},
      {"diffuse", "Diffuse"},
      {"emboss", "Emboss"},
      {"extrude", "Extrude"},
      {"find_edges", "Find Edges"},
      {"oil_paint", "Oil Paint"},
      {"solarize", "Solarize"},
      {"tiles", "Tiles"},
      {"trace_contour", "Trace Contour"},
      {"wind", "Wind"},
      {"clouds", "Clouds"},
      {"difference_clouds", "Difference Clouds"},
      {"fibers", "Fibers"},
      {"lens_flare", "Lens Flare"},
      {"custom", "Custom"},
      {"high_pass", "High Pass"},
      {"hsb_hsl", "HSB/HSL"},
      {"maximum", "Maximum"},
      {"minimum", "Minimum"},
      {"offset", "Offset"},
  };
  EXPECT_EQ(idsAndTitles(), expected);
  // Stops the test on a wrong count, so front() and back() below are not reached with an empty
  // list.
  ASSERT_EQ(kFilterSpecs().size(), 58u);
  EXPECT_EQ(kFilterSpecs().front()->id, "pixelate");
  EXPECT_EQ(kFilterSpecs().back()->id, "offset");
  std::set<std::string> ids;
  for (const FilterSpecPtr& spec : kFilterSpecs()) {
    EXPECT_TRUE(ids.insert(spec->id).second) << spec->id;
    // The id was inserted just above, so with unique ids the set's size is the spec's position
    // counted from 1. Positions 1 to 3 are the legacy specs; "average" makes the size 4 and must
    // be listed.
    const bool legacy = ids.size() <= 3;
    EXPECT_EQ(spec->listed, !legacy) << spec->id;
  }
  // Built once: the same list object and the same spec objects as the families'.
  EXPECT_EQ(&kFilterSpecs(), &kFilterSpecs());
  EXPECT_EQ(kFilterSpecs().front(), kLegacyFilterSpecs().front());
}

TEST(FilterRegistry, LooksIdsUpExactly) {
  ASSERT_TRUE(filterSpecById("gaussian_blur"));
  EXPECT_EQ(filterSpecById("gaussian_blur")->title, "Gaussian Blur");
  EXPECT_FALSE(filterSpecById("Gaussian_Blur"));
  ASSERT_TRUE(filterSpecById("blur_gallery"));
  EXPECT_EQ(filterSpecById("blur_gallery")->title, "Blur Gallery");
  // The legacy spec, not a family's.
  ASSERT_TRUE(filterSpecById("pixelate"));
  EXPECT_FALSE(filterSpecById("pixelate")->listed);
  EXPECT_FALSE(filterSpecById("Blur_Gallery"));
  EXPECT_FALSE(filterSpecById("blur_gallery "));
  EXPECT_FALSE(filterSpecById(""));
}

TEST(FilterRegistry, EverySpecsDefaultsComeBackFromTheirWireForm) {
  for (const FilterSpecPtr& spec : kFilterSpecs()) {
    const FilterValues defaults = spec->defaults();
    const nlohmann::ordered_json wire = valuesToWire(*spec, defaults);
    // The wire form has one entry per param visible at the defaults, so hidden params are left
    // out.
    EXPECT_EQ(wire.size(), spec->visibleParams(defaults).size()) << spec->id;
    // Goes through text and back rather than handing over the JSON object, so numbers must also
    // survive being printed and parsed.
    const WireResult back = valuesFromWire(*spec, toolkit::parseJsonText<nlohmann::ordered_json>(wire.dump()));
    const auto* ok = std::get_if<WireOk>(&back);
    // The streamed part is evaluated only when the assertion fails, which is when the result holds
    // a WireError to read.
    ASSERT_TRUE(ok) << spec->id << ": " << std::get<WireError>(back).message;
    // The defaults include hidden params, so equality also needs the reader to supply whatever the
    // wire form omitted.
    EXPECT_EQ(ok->values, defaults) << spec->id;
  }
}

}  // namespace
}  // namespace kestrune
