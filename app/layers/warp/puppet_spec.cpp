/*
 * Holds a puppet deformation as immutable shared lists of pins and contours, with its list form,
 * mesh signature, equality and hashes. toList() flattens pins and contours into plain number runs,
 * and fromList() walks the same layout back, so the two must change together. Reading is lenient
 * about unknown names and cut-off runs but gives nothing when the overall structure is wrong. The
 * signature and the hashes summarise different things: the first covers only density and contours,
 * the second pins and settings too.
 */
#include "app/layers/warp/puppet_spec.h"

#include <cmath>
#include <limits>
#include <set>

#include "app/core/color/json_numbers.h"
#include "app/core/json_read.h"

namespace kestrune {

namespace puppet_spec_detail {

// Indexed by the enum's integer value in both directions, so the order must follow the
// enumerators. toList() stores these words; a renamed one would make lists already written read as
// "normal".
constexpr const char* kModeNames[] = {"rigid", "normal", "distort"};
constexpr const char* kDensityNames[] = {"fewer", "normal", "more"};

// The numbers of a JSON list, or none when it is not a list of numbers only.
std::optional<std::vector<double>> numbers(const nlohmann::ordered_json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<double> out;
  out.reserve(value.size());
  for (const auto& v : value) {
    if (!v.is_number()) return std::nullopt;
    out.push_back(v.get<double>());
  }
  return out;
}

// A pin depth from its stored number: the fraction dropped, NaN as 0, the int range's ends
// beyond it.
int depthOf(double value) {
  if (std::isnan(value)) return 0;
  // Converting a double outside the int range is undefined, so both ends are caught before the
  // cast. Within the range 2.9 gives 2 and -2.9 gives -2.
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// One empty list serves every default-built spec, which saves an allocation and lets operator==
// settle on the pointers.
const std::shared_ptr<const std::vector<PuppetPin>>& noPins() {
  static const auto empty = std::make_shared<const std::vector<PuppetPin>>();
  return empty;
}

const std::shared_ptr<const std::vector<PuppetContour>>& noContours() {
  static const auto empty = std::make_shared<const std::vector<PuppetContour>>();
  return empty;
}

}  // namespace puppet_spec_detail

const char* puppetModeName(PuppetMode mode) {
  const int i = static_cast<int>(mode);
  return i >= 0 && i < 3 ? puppet_spec_detail::kModeNames[i] : "normal";
}

const char* puppetDensityName(PuppetDensity density) {
  const int i = static_cast<int>(density);
  return i >= 0 && i < 3 ? puppet_spec_detail::kDensityNames[i] : "normal";
}

std::optional<PuppetMode> puppetModeFromName(std::string_view name) {
  for (int i = 0; i < 3; ++i) {
    if (name == puppet_spec_detail::kModeNames[i]) return static_cast<PuppetMode>(i);
  }
  return std::nullopt;
}

std::optional<PuppetDensity> puppetDensityFromName(std::string_view name) {
  for (int i = 0; i < 3; ++i) {
    if (name == puppet_spec_detail::kDensityNames[i]) return static_cast<PuppetDensity>(i);
  }
  return std::nullopt;
}

// The limit is on the squared distance, so 1e-12 means a move of at most 1e-6. The negated
// comparison makes a NaN coordinate count as moved.
bool PuppetPin::isAtRest() const {
  const double dx = target.x - rest.x;
  const double dy = target.y - rest.y;
  if (!(dx * dx + dy * dy <= 1e-12)) return false;
  return !rotation || std::fabs(*rotation) < 1e-6;
}

PuppetSpec::PuppetSpec() : pins_(puppet_spec_detail::noPins()), contours_(puppet_spec_detail::noContours()) {}

PuppetSpec::PuppetSpec(std::vector<PuppetPin> pins, PuppetMode mode, PuppetDensity density, double expansion,
                       std::vector<PuppetContour> contours)
    : pins_(std::make_shared<const std::vector<PuppetPin>>(std::move(pins))),
      mode_(mode),
      density_(density),
      expansion_(expansion),
      contours_(std::make_shared<const std::vector<PuppetContour>>(std::move(contours))) {}

const PuppetSpec& PuppetSpec::identity() {
  static const PuppetSpec spec;
  return spec;
}

// Without contours the pins do not matter, even moved ones. With contours, a spec without pins is
// an identity as well.
bool PuppetSpec::isIdentity() const {
  if (contours_->empty()) return true;
  for (const PuppetPin& pin : *pins_) {
    if (!pin.isAtRest()) return false;
  }
  return true;
}

// Only the first contour is examined, and it needs at least three points to enclose an area.
bool PuppetSpec::hasSilhouette() const { return !contours_->empty() && contours_->front().size() > 2; }

// The set removes duplicates and sorts ascending: depths 2, 0, 2 give {0, 2}. Without pins there
// is still one level, 0.
std::vector<int> PuppetSpec::depthLevels() const {
  if (pins_->empty()) return {0};
  std::set<int> depths;
  for (const PuppetPin& pin : *pins_) depths.insert(pin.depth);
  return std::vector<int>(depths.begin(), depths.end());
}

std::vector<PuppetContour> PuppetSpec::contoursIn(const Rect& rect) const {
  const double w = rect.width();
  const double h = rect.height();
  std::vector<PuppetContour> out;
  out.reserve(contours_->size());
  for (const PuppetContour& contour : *contours_) {
    PuppetContour mapped;
    mapped.reserve(contour.size());
    // Contour points are fractions of the rectangle: x = 0.5 with left 10 and width 40 maps to 30.
    // Values outside 0 to 1 are not clamped and land outside it.
    for (const Point& p : contour) mapped.push_back(Point{rect.left + p.x * w, rect.top + p.y * h});
    out.push_back(std::move(mapped));
  }
  return out;
}

// Pins, mode and expansion stay out, so dragging a pin keeps the signature. Coordinates enter
// rounded to 1e-5, so a smaller shift can leave it the same too.
std::string PuppetSpec::meshSignature() const {
  PuppetFnv fnv;
  for (const PuppetContour& contour : *contours_) {
    for (const Point& p : contour) {
      fnv.add(puppetHashWord(p.x));
      fnv.add(puppetHashWord(p.y));
    }
  }
  return std::string(puppetDensityName(density_)) + "|" + std::to_string(contours_->size()) + "|" + fnv.signedHex();
}

nlohmann::ordered_json PuppetSpec::toList() const {
  nlohmann::ordered_json pins = nlohmann::ordered_json::array();
  // Seven numbers per pin. The sixth tells an absent rotation from a rotation of 0, which the
  // fifth alone could not.
  for (const PuppetPin& pin : *pins_) {
    pins.push_back(pin.rest.x);
    pins.push_back(pin.rest.y);
    pins.push_back(pin.target.x);
    pins.push_back(pin.target.y);
    pins.push_back(pin.rotation.value_or(0.0));
    pins.push_back(pin.rotation ? 1.0 : 0.0);
    pins.push_back(static_cast<double>(pin.depth));
  }
  nlohmann::ordered_json contours = nlohmann::ordered_json::array();
  for (const PuppetContour& contour : *contours_) {
    // Each contour is its point count followed by x, y pairs, so three points take seven numbers.
    contours.push_back(static_cast<double>(contour.size()));
    for (const Point& p : contour) {
      contours.push_back(p.x);
      contours.push_back(p.y);
    }
  }
  return nlohmann::ordered_json::array(
      {puppetModeName(mode_), puppetDensityName(density_), expansion_, std::move(pins), std::move(contours)});
}

std::optional<PuppetSpec> PuppetSpec::fromList(const nlohmann::ordered_json& list) {
  // Five elements are required; further ones are ignored.
  if (!list.is_array() || list.size() <= 4) return std::nullopt;
  if (!list[0].is_string() || !list[1].is_string() || !list[2].is_number()) return std::nullopt;
  const PuppetMode mode = puppetModeFromName(list[0].get<std::string>()).value_or(PuppetMode::normal);
  const PuppetDensity density = puppetDensityFromName(list[1].get<std::string>()).value_or(PuppetDensity::normal);
  double expansion = list[2].get<double>();
  if (!std::isfinite(expansion)) expansion = 0;

  const auto pinNumbers = puppet_spec_detail::numbers(list[3]);
  const auto contourNumbers = puppet_spec_detail::numbers(list[4]);
  if (!pinNumbers || !contourNumbers) return std::nullopt;

  std::vector<PuppetPin> pins;
  const std::vector<double>& p = *pinNumbers;
  // A trailing group of fewer than seven numbers is dropped: 16 numbers give two pins.
  for (std::size_t at = 0; at + 7 <= p.size(); at += 7) {
    PuppetPin pin;
    pin.rest = Point{p[at], p[at + 1]};
    pin.target = Point{p[at + 2], p[at + 3]};
    if (p[at + 5] != 0) pin.rotation = p[at + 4];
    pin.depth = puppet_spec_detail::depthOf(p[at + 6]);
    pins.push_back(pin);
  }

  std::vector<PuppetContour> contours;
  const std::vector<double>& c = *contourNumbers;
  std::size_t b = 0;
  while (b < c.size()) {
    const double count = std::trunc(c[b]);
    const double remaining = static_cast<double>(c.size() - b - 1);
    // Comparing as doubles keeps a huge or NaN count from reaching an integer.
    if (!(count >= 0) || !(2 * count <= remaining)) break;
    const std::size_t n = static_cast<std::size_t>(count);
    PuppetContour contour;
    contour.reserve(n);
    for (std::size_t i = 0; i < n; ++i) contour.push_back(Point{c[b + 1 + 2 * i], c[b + 2 + 2 * i]});
    contours.push_back(std::move(contour));
    // Steps over the count and its pairs. The 1 guarantees progress even for a count of 0, which
    // yields an empty contour.
    b += 2 * n + 1;
  }
  return PuppetSpec(std::move(pins), mode, density, expansion, std::move(contours));
}

bool PuppetSpec::operator==(const PuppetSpec& other) const {
  // Specs that share a list are settled by the pointer and skip the element comparison.
  return mode_ == other.mode_ && density_ == other.density_ && expansion_ == other.expansion_ &&
         (pins_ == other.pins_ || *pins_ == *other.pins_) &&
         (contours_ == other.contours_ || *contours_ == *other.contours_);
}

// Turns a coordinate into fixed point with five decimals and keeps the low 32 bits: 0.5 gives
// 50000, and -0.5 gives 0xFFFF3CB0. NaN counts as 0, and other values that do not convert saturate
// by sign before the cut.
std::uint32_t puppetHashWord(double value) {
  const double scaled = value * 100000;
  std::int64_t rounded;
  if (auto r = json_numbers::roundToInt64(scaled)) {
    rounded = *r;
  } else if (std::isnan(scaled)) {
    rounded = 0;
  } else {
    rounded = scaled > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rounded) & 0xFFFFFFFFu);
}

std::string PuppetFnv::signedHex() const {
  const bool negative = static_cast<std::int64_t>(h) < 0;
  // Negating in unsigned arithmetic avoids overflow for the lowest value, which prints as
  // -8000000000000000.
  const std::uint64_t magnitude = negative ? ~h + 1 : h;
  static const char* digits = "0123456789abcdef";
  std::string text;
  std::uint64_t m = magnitude;
  // The body runs once even for 0, so the text is "0" and not empty.
  do {
    text.insert(text.begin(), digits[m & 0xF]);
    m >>= 4;
  } while (m != 0);
  return negative ? "-" + text : text;
}

}  // namespace kestrune

std::size_t std::hash<kestrune::PuppetPin>::operator()(const kestrune::PuppetPin& pin) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, pin.rest.x);
  kestrune::hashCombine(seed, pin.rest.y);
  kestrune::hashCombine(seed, pin.target.x);
  kestrune::hashCombine(seed, pin.target.y);
  // Presence is mixed in separately, since value_or() makes an absent rotation look like 0.
  kestrune::hashCombine(seed, pin.rotation.has_value());
  kestrune::hashCombine(seed, pin.rotation.value_or(0.0));
  kestrune::hashCombine(seed, pin.depth);
  return seed;
}

std::size_t std::hash<kestrune::PuppetSpec>::operator()(const kestrune::PuppetSpec& spec) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, static_cast<int>(spec.mode()));
  kestrune::hashCombine(seed, static_cast<int>(spec.density()));
  kestrune::hashCombine(seed, spec.expansion());
  std::size_t pins = 0;
  for (const kestrune::PuppetPin& pin : spec.pins()) kestrune::hashCombine(pins, pin);
  kestrune::hashCombine(seed, pins);
  // Per contour its count and first point, not every point.
  std::size_t contours = 0;
  // Specs that differ only in a later contour point hash alike; operator== still tells them apart.
  for (const kestrune::PuppetContour& contour : spec.contours()) {
    kestrune::hashCombine(contours, contour.size());
    if (!contour.empty()) {
      kestrune::hashCombine(contours, contour.front().x);
      kestrune::hashCombine(contours, contour.front().y);
    }
  }
  kestrune::hashCombine(seed, contours);
  return seed;
}
