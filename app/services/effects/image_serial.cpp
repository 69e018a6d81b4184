#include "app/services/effects/image_serial.h"

#include <iterator>
#include <map>

namespace kestrune {

namespace {

struct Named {
  toolkit::Image image;  // keeps the pixel store (and so its address) while others hold it
  std::uint64_t serial = 0;
};

}  // namespace

std::uint64_t imageSerialOf(const toolkit::Image& image) {
  static std::map<const std::uint8_t*, Named> named;
  static std::uint64_t last = 0;
  if (image.isNull()) return 0;
  // An image only this table still holds is gone for everybody else: its address may be
  // taken by a new image, which must get a new number.
  for (auto it = named.begin(); it != named.end();) {
    it = it->second.image.shareCount() <= 1 ? named.erase(it) : std::next(it);
  }
  const std::uint8_t* pixels = image.premultipliedData();
  const auto it = named.find(pixels);
  if (it != named.end() && it->second.image.sharesPixelsWith(image)) return it->second.serial;
  named[pixels] = Named{image, ++last};
  return last;
}

}  // namespace kestrune
