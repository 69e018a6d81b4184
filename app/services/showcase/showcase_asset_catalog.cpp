/*
 * Reads catalog JSON into an ordered list of entries and answers lookups over it. Text passes
 * through parse and fromJson, which hand one row at a time to ShowcaseCatalogEntry::fromJson; the
 * surviving rows go to the constructor, which merges repeated ids. A row is dropped when its kind,
 * format, device scene or prop fields are wrong, while a malformed optional field becomes absent
 * or takes a default. Lookups are linear scans, so results keep catalog order.
 */
#include "app/services/showcase/showcase_asset_catalog.h"

#include <algorithm>
#include <cmath>

#include <stdexcept>

#include "app/core/asset_bundle.h"
#include "app/core/color/json_numbers.h"
#include "app/core/json_bounded.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

std::optional<std::string> text(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal after dropping the first "#"; more digits than 32 bits hold is unparsable.
std::optional<std::uint32_t> hexColour(const Json& v) {
  auto t = text(v);
  if (!t) return std::nullopt;
  std::string s = *t;
  if (auto p = s.find('#'); p != std::string::npos) s.erase(p, 1);
  if (s.empty()) return std::nullopt;
  // Leading zeros do not count toward the size limit. The loop stops before the last character, so
  // "000" still leaves one digit and reads as 0.
  std::size_t start = 0;
  while (start + 1 < s.size() && s[start] == '0') ++start;
  // Eight digits fill 32 bits exactly, so the multiplication below cannot overflow once longer
  // texts are refused here.
  if (s.size() - start > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = start; i < s.size(); ++i) {
    int d = hexDigit(s[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + std::uint32_t(d);
  }
  return value;
}

std::optional<double> number(const Json& v) { return json_numbers::finite(v); }

// Accepts "el_" followed by 16 lowercase hexadecimal digits, 19 characters in total; uppercase
// digits fail.
bool matchesElementId(const std::string& s) {
  if (s.size() != 19 || s.compare(0, 3, "el_") != 0) return false;
  return std::all_of(s.begin() + 3, s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool matchesSource(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::map<std::string, std::string> readLabels(const Json& v) {
  std::map<std::string, std::string> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

// A surface is an array of a colour, two numbers and an optional opacity. A wrong length or an
// unreadable colour rejects the node, but an unreadable number falls back to 0.5, 0 or, for the
// opacity, 1.
std::optional<ShowcaseSurface> readSurface(const Json& node) {
  if (!node.is_array() || (node.size() != 3 && node.size() != 4) || !node[0].is_string()) return std::nullopt;
  auto rgb = hexColour(node[0]);
  if (!rgb) return std::nullopt;
  double opacity = 1;
  if (node.size() == 4) {
    if (auto o = number(node[3])) opacity = std::clamp(*o, 0.0, 1.0);
  }
  // Colour digits above the low 24 bits are discarded, so "#80123456" gives 0xFF123456;
  // transparency comes from the fourth element alone.
  Color c = Color::fromArgb(0xFF000000u | (*rgb & 0xFFFFFFu));
  // Opacity snaps to a step of 1/255: 0.5 becomes round(127.5) = 128, stored as 128/255.
  c.a = std::round(opacity * 255) / 255;
  return ShowcaseSurface{c, number(node[1]).value_or(0.5), number(node[2]).value_or(0)};
}

// An unreadable surface is skipped on its own, so a finish can stay listed with no surfaces; a
// finish that is not an object is left out.
std::vector<ShowcaseFinish> readFinishes(const Json& v) {
  std::vector<ShowcaseFinish> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_object()) continue;
    ShowcaseFinish f{it.key(), {}};
    for (auto n = it.value().begin(); n != it.value().end(); ++n) {
      if (auto s = readSurface(n.value())) f.surfaces.emplace_back(n.key(), *s);
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<ShowcaseKeyLight> readKeyLight(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const Json& d = showcaseField(v, "direction");
  // Without three components there is no key light at all, whereas a component that is not a
  // number counts as 0.
  if (!d.is_array() || d.size() != 3) return std::nullopt;
  ShowcaseKeyLight k;
  k.direction = {number(d[0]).value_or(0), number(d[1]).value_or(0), number(d[2]).value_or(0)};
  k.color = 0xFF000000u | (hexColour(showcaseField(v, "color")).value_or(0xFFFFFF) & 0xFFFFFFu);
  k.intensity = _d(v, "intensity", 60000);
  k.softness = _d(v, "softness", 6);
  return k;
}

}  // namespace

const char* showcaseAssetKindLeaf(ShowcaseAssetKind kind) {
  return kind == ShowcaseAssetKind::environment ? "ibl" : "models";
}

// Moves the pivot to the origin, turns about x and moves back. The turn is measured from the rest
// angle, so a lid at rest gets the identity; with a rest angle of 90, an angle of 0 gives a turn
// of +90 degrees.
toolkit::Matrix4 ShowcaseLaptopLid::transform(std::optional<double> a) const {
  using namespace showcase_space;
  double turn = (restAngle - angle(a)) * M_PI / 180;
  return translation(pivot) * rotationX(turn) * translation(scale(pivot, -1));
}

std::optional<ShowcaseCatalogEntry> ShowcaseCatalogEntry::fromJson(const std::string& id, const Json& row) {
  if (!row.is_object()) return std::nullopt;
  auto kindName = text(showcaseField(row, "kind"));
  auto kind = kindName ? showcaseAssetKindFromName(*kindName) : std::nullopt;
  if (!kind) return std::nullopt;
  auto format = text(showcaseField(row, "format"));
  if (!format || (*format != "glb" && *format != "ktx")) return std::nullopt;
  if (*kind == ShowcaseAssetKind::prop && *format != "glb") return std::nullopt;

  ShowcaseCatalogEntry e;
  e.id = id;
  e.kind = *kind;
  e.format = *format;
  e.finishes = readFinishes(showcaseField(row, "finishes"));
  e.keyLight = readKeyLight(showcaseField(row, "keyLight"));
  if (auto el = text(showcaseField(row, "elementId")); el && matchesElementId(*el)) e.elementId = el;
  e.scene = text(showcaseField(row, "scene"));
  // The scene list binds devices alone. A scene that is not text has already read as none, so such
  // a device is kept.
  if (e.scene && *kind == ShowcaseAssetKind::device && *e.scene != "iphone" && *e.scene != "android" &&
      *e.scene != "mac" && *e.scene != "duo") {
    return std::nullopt;
  }
  // A prop needs a known family and a known resting place; for other kinds both fields stay unset
  // even when the row has them.
  if (*kind == ShowcaseAssetKind::prop) {
    auto fam = text(showcaseField(row, "family"));
    auto rest = text(showcaseField(row, "restsOn"));
    e.family = fam ? showcasePropFamilyFromName(*fam) : std::nullopt;
    e.restsOn = rest ? showcasePropRestFromName(*rest) : std::nullopt;
    if (!e.family || !e.restsOn) return std::nullopt;
  }
  e.label = text(showcaseField(row, "label")).value_or(id);
  e.intensity = _d(row, "intensity", 30000);
  e.rotation = _d(row, "rotation", 0);
  e.backdropGain = _d(row, "backdropGain", 1);
  e.screen = ShowcaseScreenGeometry::fromJson(showcaseField(row, "screen"));
  e.bounds = ShowcaseBounds::fromJson(showcaseField(row, "bounds"));
  e.innerScreen = ShowcaseScreenGeometry::fromJson(showcaseField(row, "innerScreen"));
  e.hinge = ShowcaseHinge::fromJson(showcaseField(row, "hinge"));
  e.lidRig = ShowcaseLaptopLid::fromJson(showcaseField(row, "lidRig"));
  if (auto src = text(showcaseField(row, "source")); src && matchesSource(*src)) e.source = src;
  e.labels = readLabels(showcaseField(row, "labels"));
  const Json& fl = showcaseField(row, "finishLabels");
  if (fl.is_object()) {
    for (auto it = fl.begin(); it != fl.end(); ++it) e.finishLabels[it.key()] = readLabels(it.value());
  }
  return e;
}

ShowcaseAssetCatalog::ShowcaseAssetCatalog(const std::vector<ShowcaseCatalogEntry>& entries) {
  for (const auto& e : entries) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& o) { return o.id == e.id; });
    if (it != entries_.end()) *it = e;
    else entries_.push_back(e);
  }
}

ShowcaseAssetCatalog ShowcaseAssetCatalog::fromJson(const Json& value) {
  const Json& assets = showcaseField(value, "assets");
  std::vector<ShowcaseCatalogEntry> rows;
  // A missing or wrongly shaped "assets" value yields an empty catalog rather than a failure,
  // which parse reserves for text that is not readable JSON.
  if (assets.is_object()) {
    for (auto it = assets.begin(); it != assets.end(); ++it) {
      if (auto e = ShowcaseCatalogEntry::fromJson(it.key(), it.value())) rows.push_back(std::move(*e));
    }
  }
  return ShowcaseAssetCatalog(rows);
}

std::optional<ShowcaseAssetCatalog> ShowcaseAssetCatalog::parse(const std::string& textIn) {
  Json j = tryParseBoundedJson<Json>(textIn);
  if (j.is_discarded()) return std::nullopt;
  return fromJson(j);
}

QCoro::Task<ShowcaseAssetCatalog> ShowcaseAssetCatalog::bundled(std::shared_ptr<const AssetBundle> bundle) {
  static constexpr const char* kKey = "assets/appicon_showcase/catalog.json";
  std::string text = bundle->loadString(kKey);
  auto catalog = parse(text);
  if (!catalog) throw std::runtime_error(std::string("[showcase] unreadable catalog ") + kKey);
  co_return std::move(*catalog);
}

ShowcaseAssetCatalog ShowcaseAssetCatalog::overlaidWith(const ShowcaseAssetCatalog& served) const {
  std::vector<ShowcaseCatalogEntry> rows = entries_;
  auto put = [&rows](const ShowcaseCatalogEntry& e) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& o) { return o.id == e.id; });
    if (it != rows.end()) *it = e;
    else rows.push_back(e);
  };
  for (const auto& e : served.entries_) put(e);
  // These rows are put back after the served ones, which is what undoes a served replacement. When
  // this catalog lacks one of them, the served row stays.
  for (const char* kept : {"macbook_pro", "prop_split_basalt"}) {
    if (const auto* own = (*this)[kept]) put(*own);
  }
  return ShowcaseAssetCatalog(rows);
}

std::vector<ShowcaseCatalogEntry> ShowcaseAssetCatalog::ofKind(ShowcaseAssetKind kind) const {
  std::vector<ShowcaseCatalogEntry> out;
  for (const auto& e : entries_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

// The pointer refers into entries_, so it must not be used after this catalog is destroyed or
// assigned to; an unknown id gives null.
const ShowcaseCatalogEntry* ShowcaseAssetCatalog::operator[](const std::string& id) const {
  for (const auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

// Leaves out the device with id "laptop", which ofKind still returns.
std::vector<ShowcaseCatalogEntry> ShowcaseAssetCatalog::devicesForEdition() const {
  std::vector<ShowcaseCatalogEntry> out;
  for (const auto& e : entries_)
    if (e.kind == ShowcaseAssetKind::device && e.id != "laptop") out.push_back(e);
  return out;
}

}  // namespace kestrune
