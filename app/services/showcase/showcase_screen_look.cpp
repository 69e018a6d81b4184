/*
 * Makes copies of a look with one field changed, and defines when two looks are equal and how they
 * hash. Equality and hash both leave out decoyImages and both ignore the order of decoyNames; they
 * have to keep agreeing, or equal looks could hash differently.
 */
#include "app/services/showcase/showcase_screen_look.h"

#include <algorithm>

namespace kestrune {

using hash_util::hashCombine;
using hash_util::hashValue;

const char* showcaseScreenLayerName(ShowcaseScreenLayer l) {
  switch (l) {
    case ShowcaseScreenLayer::all: return "all";
    case ShowcaseScreenLayer::wallpaper: return "wallpaper";
    case ShowcaseScreenLayer::content: return "content";
  }
  // Reached just for a value outside the enum.
  return "all";
}

std::string toString(ShowcaseScreenLayer l) { return std::string("ShowcaseScreenLayer.") + showcaseScreenLayerName(l); }

ShowcaseScreenLook ShowcaseScreenLook::withLayer(ShowcaseScreenLayer l) const {
  ShowcaseScreenLook c = *this;
  c.layer = l;
  return c;
}

ShowcaseScreenLook ShowcaseScreenLook::withIconLayerSlot(std::optional<ShowcaseIconSlot> slot) const {
  ShowcaseScreenLook c = *this;
  c.iconLayerSlot = slot;
  return c;
}

ShowcaseScreenLook ShowcaseScreenLook::withDecoyImages(std::vector<ShowcaseDecoyImage> images) const {
  ShowcaseScreenLook c = *this;
  c.decoyImages = std::move(images);
  return c;
}

bool ShowcaseScreenLook::operator==(const ShowcaseScreenLook& o) const {
  // Sorts copies, so the order of the names does not count, whereas decoyIcons are compared in
  // order.
  auto sortedNames = [](ShowcaseDecoyNames n) {
    std::sort(n.begin(), n.end());
    return n;
  };
  return placement == o.placement && decoyStyle == o.decoyStyle && decoyIcons == o.decoyIcons &&
         sortedNames(decoyNames) == sortedNames(o.decoyNames) && iconLayerSlot == o.iconLayerSlot &&
         layer == o.layer && fillStylesEqual(wallpaperFill, o.wallpaperFill) && wallpaperImage == o.wallpaperImage;
}

std::size_t ShowcaseScreenLook::hashCode() const {
  std::size_t s = placement.hashCode();
  hashValue(s, static_cast<int>(decoyStyle));
  std::size_t icons = 0;
  for (const auto& i : decoyIcons) hashValue(icons, i);
  hashCombine(s, icons);
  std::size_t names = 0;
  // Keys are left out, so the same names under other keys collide, and equality tells them apart.
  for (const auto& [k, v] : decoyNames) names += std::hash<std::string>{}(v);  // independent of order
  hashCombine(s, names);
  // -1 keeps "no slot" apart from a slot whose value is 0.
  hashValue(s, iconLayerSlot ? static_cast<int>(*iconLayerSlot) : -1);
  hashValue(s, static_cast<int>(layer));
  hashValue(s, wallpaperFill ? wallpaperFill->hashCode() : 0);
  hashValue(s, wallpaperImage.value_or(std::string()));
  // Separates a missing image from an empty path, which value_or has just made alike.
  hashValue(s, wallpaperImage.has_value());
  return s;
}

}  // namespace kestrune
