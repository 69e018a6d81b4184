/*
 * Turns the geometry in catalog JSON into checked values and does the small sums on them: a point
 * on a screen, a lid angle, a flat copy of a foldable entry. The readers give nullopt when a
 * required field is missing or out of range, so one bad number drops that part as a whole.
 * Directions are scaled to unit length while reading, and the later maths relies on that.
 */
#include "app/services/showcase/showcase_catalog_types.h"

#include <algorithm>
#include <cmath>

#include "app/core/color/json_numbers.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {
ShowcaseVector3 crossOf(const ShowcaseVector3& a, const ShowcaseVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length2(const ShowcaseVector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
ShowcaseVector3 normalised(const ShowcaseVector3& v) {
  double l = std::sqrt(length2(v));
  // A zero vector comes back as it is, since dividing by its length would give NaN.
  if (l == 0) return v;
  return {v.x / l, v.y / l, v.z / l};
}
std::optional<ShowcaseVector3> vec(const Json& o, const char* key) { return ShowcaseVector3::fromJson(showcaseField(o, key)); }
std::optional<double> finiteField(const Json& o, const char* key) { return json_numbers::finite(showcaseField(o, key)); }
}  // namespace

const char* showcaseAssetKindName(ShowcaseAssetKind k) {
  switch (k) {
    case ShowcaseAssetKind::device: return "device";
    case ShowcaseAssetKind::environment: return "environment";
    case ShowcaseAssetKind::backdrop: return "backdrop";
    case ShowcaseAssetKind::prop: return "prop";
  }
  return "device";
}

std::optional<ShowcaseAssetKind> showcaseAssetKindFromName(const std::string& name) {
  // Compares against showcaseAssetKindName, so the spelling lives in one place. A new kind must
  // also join this list, or its name reads as nullopt.
  for (auto k : {ShowcaseAssetKind::device, ShowcaseAssetKind::environment, ShowcaseAssetKind::backdrop,
                 ShowcaseAssetKind::prop}) {
    if (name == showcaseAssetKindName(k)) return k;
  }
  return std::nullopt;
}

std::string toString(ShowcaseAssetKind k) { return std::string("ShowcaseAssetKind.") + showcaseAssetKindName(k); }

std::optional<ShowcaseBounds> ShowcaseBounds::fromJson(const Json& v) {
  auto mn = vec(v, "min"), mx = vec(v, "max");
  if (!mn || !mx) return std::nullopt;
  return ShowcaseBounds{*mn, *mx};
}

ShowcaseVector3 ShowcaseScreenGeometry::at(double u, double v) const {
  // The right-hand direction is up x normal: up (0,1,0) and normal (0,0,1) give (1,0,0). It is
  // normalised again because up and normal need not be perpendicular.
  ShowcaseVector3 r = normalised(crossOf(up, normal));
  // v grows downwards while up points upwards, hence 0.5 - v; u = v = 0.5 lands on the center.
  double a = (u - 0.5) * width, b = (0.5 - v) * height;
  return {center.x + r.x * a + up.x * b, center.y + r.y * a + up.y * b, center.z + r.z * a + up.z * b};
}

std::optional<ShowcaseScreenGeometry> ShowcaseScreenGeometry::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto c = vec(v, "center"), n = vec(v, "normal"), u = vec(v, "up");
  auto w = finiteField(v, "width"), h = finiteField(v, "height");
  if (!c || !n || !u || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  // A zero-length direction cannot be normalised into a usable screen.
  if (length2(*n) == 0 || length2(*u) == 0) return std::nullopt;
  return ShowcaseScreenGeometry{*w, *h, *c, normalised(*n), normalised(*u)};
}

std::size_t ShowcaseHinge::hashCode() const {
  std::size_t s = point.hashCode();
  hash_util::hashCombine(s, axis.hashCode());
  hash_util::hashCombine(s, back ? back->hashCode() : 0);
  for (const auto& o : {spineRadius, spineInset, spineClosedBulge}) {
    // Hashing the presence flag first keeps a missing value apart from a present 0.
    hash_util::hashValue(s, o.has_value());
    if (o) hash_util::hashValue(s, *o);
  }
  return s;
}

std::optional<ShowcaseHinge> ShowcaseHinge::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto p = vec(v, "point"), a = vec(v, "axis");
  // The limit applies to the squared length, so an axis shorter than 1e-6 is rejected. A missing
  // back or spine value does not reject the hinge.
  if (!p || !a || length2(*a) < 1e-12) return std::nullopt;
  return ShowcaseHinge{*p, normalised(*a), vec(v, "back"), finiteField(v, "spineRadius"), finiteField(v, "spineInset"),
                       finiteField(v, "spineClosedBulge")};
}

double ShowcaseLaptopLid::angle(std::optional<double> a) const {
  double x = a.value_or(restAngle);
  // std::clamp would let NaN through, so it falls back to the rest angle first.
  if (std::isnan(x)) x = restAngle;
  return std::clamp(x, 0.0, maxAngle);
}

double ShowcaseLaptopLid::brightness(std::optional<double> a) const {
  // Smooth fade over the first 6 degrees: closed is 0, 3 degrees gives 0.5, and 6 or more gives 1.
  double x = std::clamp(angle(a) / 6.0, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

std::optional<ShowcaseLaptopLid> ShowcaseLaptopLid::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto p = vec(v, "pivot");
  auto r = finiteField(v, "restAngle"), m = finiteField(v, "maxAngle");
  if (!p || !r || !m || !(*r > 0 && *r <= *m && *m <= 180)) return std::nullopt;
  return ShowcaseLaptopLid{*p, *r, *m};
}

ShowcaseCatalogEntry ShowcaseCatalogEntry::forScreen(bool outer) const {
  if (!hinge || !innerScreen) return *this;
  ShowcaseCatalogEntry e = *this;
  if (outer) {
    e.scene = "duo_outer";
  } else {
    e.screen = innerScreen;
  }
  // Without a hinge and inner screen the copy no longer counts as foldable, so a second forScreen
  // call returns it unchanged.
  e.innerScreen.reset();
  e.hinge.reset();
  e.lidRig.reset();
  e.family.reset();
  e.restsOn.reset();
  return e;
}

ShowcaseEnvironment ShowcaseCatalogEntry::environmentWith(std::shared_ptr<const std::vector<std::uint8_t>> bytes) const {
  return ShowcaseEnvironment{id, std::move(bytes), intensity, rotation, backdropGain, keyLight};
}

}  // namespace kestrune
