/*
 * Converts warp settings to a positional JSON list and back, and supplies their style names,
 * identity test, text form and hash. toList and fromList agree on the slots: 0 to 4 hold the
 * style, three numbers and the vertical flag, 5 the flat points, 6 and 7 the splits, 8 an object
 * of extras. For a shaped preset toList also writes points sampled through warpPoint and marks
 * them presetOverLattice, and fromList then ignores those points so that the style keeps defining
 * the warp. Unknown style names and unusable points are tolerated, whereas settings of the wrong
 * type throw JsonFormatError.
 */
#include "app/layers/warp/warp_spec.h"

#include <cmath>
#include <vector>

#include "app/core/json_read.h"
#include "app/core/number_text.h"
#include "app/layers/warp/warp_geometry.h"

namespace kestrune {

namespace warp_spec_detail {

// Indexed by the integer value of WarpStyle in both directions, so the order must follow the enum.
// These names are also what toList writes, so renaming one makes fromList read older lists as
// "none".
constexpr const char* kStyleNames[kWarpStyleCount] = {
    "none", "arc",  "arcLower", "arcUpper", "arch",    "bulge",   "shellLower", "shellUpper", "flag",   "wave",
    "fish", "rise", "fisheye",  "inflate",  "squeeze", "twist",   "cylinder",   "banner",     "valley", "slope",
};

// The sixteen sample positions at thirds: 0, 1/3, 2/3, 1.
constexpr double kThirds[4] = {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};

// Two points (0, 0) and (0.5, 0.2) become [0, 0, 0.5, 0.2], the form that readPoints takes apart
// again.
nlohmann::ordered_json flatPoints(const std::vector<Point>& points) {
  nlohmann::ordered_json flat = nlohmann::ordered_json::array();
  for (const Point& p : points) {
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  return flat;
}

nlohmann::ordered_json numberList(const std::vector<double>& values) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (double v : values) list.push_back(v);
  return list;
}

// Element `at` as a number (0 when absent or null); anything else throws.
double numberAt(const nlohmann::ordered_json& list, std::size_t at, const char* what) {
  if (list.size() <= at || list[at].is_null()) return 0;
  if (!list[at].is_number()) throw JsonFormatError(std::string("warp ") + what + " is not a number");
  return list[at].get<double>();
}

double extraNumber(const nlohmann::ordered_json& extras, const char* key) {
  auto it = extras.find(key);
  // A missing key means 0, which matches toList leaving out extras that are 0.
  if (it == extras.end() || it->is_null()) return 0;
  if (!it->is_number()) throw JsonFormatError(std::string("warp ") + key + " is not a number");
  return it->get<double>();
}

// Points from a flat [x0, y0, x1, y1, ...] list; none unless it is a non-empty list of even
// length made of numbers only.
std::optional<std::vector<Point>> readPoints(const nlohmann::ordered_json& flat) {
  // The even length matters because the loop reads i and i + 1 together.
  if (!flat.is_array() || flat.empty() || flat.size() % 2 != 0) return std::nullopt;
  std::vector<Point> points;
  points.reserve(flat.size() / 2);
  for (std::size_t i = 0; i < flat.size(); i += 2) {
    if (!flat[i].is_number() || !flat[i + 1].is_number()) return std::nullopt;
    points.push_back(Point{flat[i].get<double>(), flat[i + 1].get<double>()});
  }
  return points;
}

// A split list at `at`: empty when missing, not a list or holding anything but numbers.
std::vector<double> readSplits(const nlohmann::ordered_json& list, std::size_t at) {
  if (list.size() <= at || !list[at].is_array()) return {};
  std::vector<double> splits;
  for (const auto& v : list[at]) {
    // One bad entry discards the whole list, since dropping just that entry would change the
    // number of cells and with it the point count tryBuild expects.
    if (!v.is_number()) return {};
    splits.push_back(v.get<double>());
  }
  return splits;
}

}  // namespace warp_spec_detail

const char* warpStyleName(WarpStyle style) {
  const int i = static_cast<int>(style);
  // Keeps a value cast from outside the enum from indexing past the name table.
  if (i < 0 || i >= kWarpStyleCount) return "none";
  return warp_spec_detail::kStyleNames[i];
}

std::optional<WarpStyle> warpStyleFromName(std::string_view name) {
  for (int i = 0; i < kWarpStyleCount; ++i) {
    if (name == warp_spec_detail::kStyleNames[i]) return static_cast<WarpStyle>(i);
  }
  return std::nullopt;
}

bool supportsOrientation(WarpStyle style) {
  // Styles not named here fall to the default, so a newly added style counts as supporting
  // orientation until it is listed.
  switch (style) {
    case WarpStyle::none:
    case WarpStyle::fisheye:
    case WarpStyle::inflate:
    case WarpStyle::squeeze:
    case WarpStyle::twist:
      return false;
    default:
      return true;
  }
}

bool acceptsShapeParam(WarpStyle style, WarpShapeParam param) {
  switch (style) {
    case WarpStyle::banner:
    case WarpStyle::valley:
      return true;
    case WarpStyle::slope:
      return param != WarpShapeParam::tilt;
    default:
      return false;
  }
}

bool acceptsShapeParams(WarpStyle style) {
  // Names the same three styles as acceptsShapeParam, so the two have to change together. toList
  // relies on this test to decide whether to sample the preset.
  return style == WarpStyle::banner || style == WarpStyle::valley || style == WarpStyle::slope;
}

const WarpSpec& WarpSpec::defaultSpec() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const WarpSpec spec;
  return spec;
}

bool WarpSpec::isIdentity() const {
  // A lattice overrides the style and all numbers. Without one, balance, tilt and curve do not
  // count: a banner with tilt 0.3 but no bend or distortion is still an identity.
  if (lattice) return lattice->isIdentity();
  if (style == WarpStyle::none) return true;
  return bend == 0 && horizontalDistortion == 0 && verticalDistortion == 0;
}

nlohmann::ordered_json WarpSpec::toList() const {
  using warp_spec_detail::kThirds;
  nlohmann::ordered_json list = nlohmann::ordered_json::array(
      {warpStyleName(style), bend, horizontalDistortion, verticalDistortion, vertical});

  std::vector<Point> points;
  bool fitted = false;
  if (lattice) {
    points = lattice->points();
  } else if (acceptsShapeParams(style) && !isIdentity()) {
    // Samples the preset with y as the outer loop, the order fitLatticeToSamples expects, and
    // reduces it to one cell of 16 control points.
    std::vector<Point> samples;
    samples.reserve(16);
    for (double y : kThirds) {
      for (double x : kThirds) samples.push_back(warpPoint(*this, x, y));
    }
    points = fitLatticeToSamples(samples);
    fitted = true;
  }

  nlohmann::ordered_json extras = nlohmann::ordered_json::object();
  if (balance != 0) extras["balance"] = balance;
  if (tilt != 0) extras["tilt"] = tilt;
  if (curve != 0) extras["curve"] = curve;
  // Tells fromList that the points come from the preset and are not a lattice of the spec.
  if (fitted) extras["presetOverLattice"] = true;

  const std::vector<double> uSplits = lattice ? lattice->uSplits() : std::vector<double>{};
  const std::vector<double> vSplits = lattice ? lattice->vSplits() : std::vector<double>{};
  // Without extras the list stops as early as it can: 5 entries for a plain preset, 6 for a
  // lattice of one cell, 8 once there are splits.
  if (extras.empty()) {
    if (!points.empty()) list.push_back(warp_spec_detail::flatPoints(points));
    if (!uSplits.empty() || !vSplits.empty()) {
      list.push_back(warp_spec_detail::numberList(uSplits));
      list.push_back(warp_spec_detail::numberList(vSplits));
    }
  } else {
    // Extras are read from slot 8, so the slots before it must be filled even when there is
    // nothing to say. A flag with tilt 0.1 gets null, [] and [] in slots 5 to 7.
    list.push_back(points.empty() ? nlohmann::ordered_json(nullptr) : warp_spec_detail::flatPoints(points));
    list.push_back(warp_spec_detail::numberList(uSplits));
    list.push_back(warp_spec_detail::numberList(vSplits));
    list.push_back(std::move(extras));
  }
  return list;
}

WarpSpec WarpSpec::fromList(const nlohmann::ordered_json& list) {
  if (!list.is_array()) throw JsonFormatError("warp is not a list");
  if (list.empty()) return WarpSpec{};
  WarpSpec spec;

  const auto& name = list[0];
  if (!name.is_null() && !name.is_string()) throw JsonFormatError("warp style is not a text");
  // An unknown name becomes none instead of failing, and the remaining slots are still read.
  if (name.is_string()) spec.style = warpStyleFromName(name.get<std::string>()).value_or(WarpStyle::none);

  static const nlohmann::ordered_json noExtras = nlohmann::ordered_json::object();
  // Both choices are const objects that outlive this statement, so the reference binds without a
  // copy. Anything but an object in slot 8 counts as no extras.
  const nlohmann::ordered_json& extras = list.size() > 8 && list[8].is_object() ? list[8] : noExtras;

  auto presetOverLattice = extras.find("presetOverLattice");
  // Only a real boolean true counts; any other value leaves the points in use.
  const bool presetOnly =
      presetOverLattice != extras.end() && presetOverLattice->is_boolean() && presetOverLattice->get<bool>();
  if (!presetOnly && list.size() > 5) {
    if (auto points = warp_spec_detail::readPoints(list[5])) {
      spec.lattice = WarpLattice::tryBuild(*points, warp_spec_detail::readSplits(list, 6),
                                           warp_spec_detail::readSplits(list, 7));
      // If the splits do not suit the points, the points are tried as a single cell, which works
      // for 16 finite ones. The first attempt took a copy, so the list is still whole here and can
      // be moved.
      if (!spec.lattice) spec.lattice = WarpLattice::tryBuild(std::move(*points));
    }
  }

  spec.bend = warp_spec_detail::numberAt(list, 1, "bend");
  spec.horizontalDistortion = warp_spec_detail::numberAt(list, 2, "horizontal distortion");
  spec.verticalDistortion = warp_spec_detail::numberAt(list, 3, "vertical distortion");
  // A missing or null flag leaves the default of the new spec in place.
  if (list.size() > 4 && !list[4].is_null()) {
    if (!list[4].is_boolean()) throw JsonFormatError("warp vertical is not a boolean");
    spec.vertical = list[4].get<bool>();
  }
  spec.balance = warp_spec_detail::extraNumber(extras, "balance");
  spec.tilt = warp_spec_detail::extraNumber(extras, "tilt");
  spec.curve = warp_spec_detail::extraNumber(extras, "curve");
  return spec;
}

std::string WarpSpec::toString() const {
  std::string text = std::string("WarpSpec(") + warpStyleName(style) + ", bend: " + doubleText(bend) +
                     ", h: " + doubleText(horizontalDistortion) + ", v: " + doubleText(verticalDistortion) +
                     ", vertical: " + (vertical ? "true" : "false");
  // One value other than 0 brings out all three, so the text shows them as a set.
  if (balance != 0 || tilt != 0 || curve != 0) {
    text += ", balance: " + doubleText(balance) + ", tilt: " + doubleText(tilt) + ", curve: " + doubleText(curve);
  }
  if (lattice) {
    // Knots minus one is the number of cells: 0, 0.5, 1 in u and 0, 1 in v print as 2x1, 28pts.
    text += ", custom: " + std::to_string(lattice->uKnots().size() - 1) + "x" +
            std::to_string(lattice->vKnots().size() - 1) + ", " + std::to_string(lattice->points().size()) + "pts";
  }
  return text + ")";
}

}  // namespace kestrune

std::size_t std::hash<kestrune::WarpSpec>::operator()(const kestrune::WarpSpec& spec) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, static_cast<int>(spec.style));
  kestrune::hashCombine(seed, spec.bend);
  kestrune::hashCombine(seed, spec.horizontalDistortion);
  kestrune::hashCombine(seed, spec.verticalDistortion);
  kestrune::hashCombine(seed, spec.vertical);
  kestrune::hashCombine(seed, spec.balance);
  kestrune::hashCombine(seed, spec.tilt);
  kestrune::hashCombine(seed, spec.curve);
  // Hashes the contents of the lattice and not its shared pointer, because separately built
  // lattices with equal points and knots compare equal and must hash alike. Each list is folded
  // into a value of its own before it enters the seed.
  if (spec.lattice) {
    std::size_t points = 0;
    for (const kestrune::Point& p : spec.lattice->points()) {
      kestrune::hashCombine(points, p.x);
      kestrune::hashCombine(points, p.y);
    }
    std::size_t knots = 0;
    for (double k : spec.lattice->uKnots()) kestrune::hashCombine(knots, k);
    std::size_t vKnots = 0;
    for (double k : spec.lattice->vKnots()) kestrune::hashCombine(vKnots, k);
    kestrune::hashCombine(seed, points);
    kestrune::hashCombine(seed, knots);
    kestrune::hashCombine(seed, vKnots);
  } else {
    kestrune::hashCombine(seed, std::size_t{0});
  }
  return seed;
}
