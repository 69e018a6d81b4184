/*
 * Converts layer masks between memory and their stored form, a JSON header plus a grey PNG. For
 * reading, decodePng turns the file into a plane and fromJson joins a plane to its header,
 * refusing it unless the length is exactly width times height. For writing, toJson and encodePng
 * produce the two parts separately. The key functions build cache names from the size and the
 * settings, not from the pixels.
 */
#include "app/layers/layer_mask.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"
#include "app/core/number_text.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

// Accepts only JSON integers, so 4.0 is refused like text. The 32-bit check comes before the cast,
// which would otherwise change a larger value silently.
int requiredInteger(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || !it->is_number_integer()) json_read::fail(key, "an integer");
  const auto v = json_read::truncatedInteger(*it);
  if (v < INT32_MIN || v > INT32_MAX) json_read::fail(key, "an integer of 32 bits");
  return static_cast<int>(v);
}

// An explicit null counts as absent, so the caller's default applies; a value of another type
// fails.
std::optional<double> maskOptionalNumber(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) json_read::fail(key, "a number");
  return it->get<double>();
}

std::optional<bool> optionalBool(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) json_read::fail(key, "a boolean");
  return it->get<bool>();
}

}  // namespace

std::string LayerMask::assetRefForLayer(const std::string& layerId) { return "masks/" + layerId + ".png"; }

Json LayerMask::toJson(const std::string& assetRef) const {
  Json j;
  j["assetRef"] = assetRef;
  j["width"] = width;
  j["height"] = height;
  j["anchorRect"] = Json::array({anchorRect.left, anchorRect.top, anchorRect.width(), anchorRect.height()});
  j["isEnabled"] = isEnabled;
  j["isInverted"] = isInverted;
  j["feather"] = feather;
  j["contractExpand"] = contractExpand;
  j["smooth"] = smooth;
  // Written only when it differs from 1, the value fromJson assumes when the key is absent, so the
  // round trip loses nothing.
  if (density != 1) j["density"] = density;
  return j;
}

LayerMask LayerMask::fromJson(const Json& json, MaskPlane plane) {
  if (!json.is_object()) throw JsonFormatError("a layer mask is not an object");
  LayerMask mask;
  auto anchor = json.find("anchorRect");
  // Elements after the fourth are ignored.
  if (anchor == json.end() || !anchor->is_array() || anchor->size() < 4) {
    json_read::fail("anchorRect", "a list of four numbers");
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (!(*anchor)[i].is_number()) json_read::fail("anchorRect", "a list of four numbers");
    v[i] = (*anchor)[i].get<double>();
  }
  // Stored as left, top, width, height but held as edges: [10, 20, 30, 40] becomes left 10, top
  // 20, right 40, bottom 60.
  mask.anchorRect = Rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  mask.width = requiredInteger(json, "width");
  mask.height = requiredInteger(json, "height");
  mask.isEnabled = optionalBool(json, "isEnabled").value_or(true);
  mask.isInverted = optionalBool(json, "isInverted").value_or(false);
  mask.density = std::clamp(maskOptionalNumber(json, "density").value_or(1.0), 0.0, 1.0);
  mask.feather = maskOptionalNumber(json, "feather").value_or(0.0);
  const double contract = std::round(maskOptionalNumber(json, "contractExpand").value_or(0.0));
  // Converting a double outside the range of int is undefined, so the value is first limited to
  // two billion either way, which fits in 32 bits; infinity and NaN become 0.
  mask.contractExpand = std::isfinite(contract) ? static_cast<int>(std::clamp(contract, -2.0e9, 2.0e9)) : 0;
  mask.smooth = maskOptionalNumber(json, "smooth").value_or(0.0);
  // Negative sizes must be refused before the product below, where the conversion to an unsigned
  // type would turn -1 into a huge count.
  if (mask.width < 0) json_read::fail("width", "a size of at least 0");
  if (mask.height < 0) json_read::fail("height", "a size of at least 0");
  // A plane of another length would be read past its end by every user of the mask.
  const std::size_t expected = static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
  // A null plane counts as 0 bytes, so it passes only for a mask whose width or height is 0.
  const std::size_t given = plane ? plane->size() : 0;
  if (given != expected) {
    throw MaskFormatError("Mask PNG is not a valid image: " + std::to_string(given) + " bytes for a " +
                          std::to_string(mask.width) + " x " + std::to_string(mask.height) + " mask");
  }
  // A mask read here has a plane that is not null, even when it is empty.
  mask.pixels = plane ? std::move(plane) : std::make_shared<const std::vector<std::uint8_t>>();
  return mask;
}

// Covers the size, feather, contraction and smoothing. Inversion and density are left out, so
// masks that differ only in those share this key.
std::string LayerMask::refineKey(const std::string& prefix) const {
  return prefix + "|" + std::to_string(width) + "|" + std::to_string(height) + "|" + doubleText(feather) + "|" +
         std::to_string(contractExpand) + "|" + doubleText(smooth);
}

// Adds inversion and density to the parts of refineKey. The pixels, the anchor and the enabled
// flag are in neither key, so the prefix has to tell masks with different pixels apart.
std::string LayerMask::cacheKey(const std::string& prefix) const {
  return prefix + "|" + std::to_string(width) + "|" + std::to_string(height) + "|" +
         (isInverted ? "true" : "false") + "|" + doubleText(feather) + "|" + std::to_string(contractExpand) + "|" +
         doubleText(smooth) + "|" + doubleText(density);
}

// Tests for the same shared plane first, which avoids comparing bytes, and treats a null plane and
// an empty one as equal.
bool LayerMask::operator==(const LayerMask& o) const {
  const bool samePixels = pixels == o.pixels || (pixels && o.pixels && *pixels == *o.pixels) ||
                          (!pixels && o.pixels && o.pixels->empty()) || (pixels && !o.pixels && pixels->empty());
  return samePixels && width == o.width && height == o.height && anchorRect == o.anchorRect &&
         isEnabled == o.isEnabled && isInverted == o.isInverted && density == o.density && feather == o.feather &&
         contractExpand == o.contractExpand && smooth == o.smooth;
}

std::vector<std::uint8_t> MaskCodec::encodePng(const LayerMask& mask) {
  if (mask.width <= 0 || mask.height <= 0) {
    throw MaskFormatError("A mask of " + std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                          " pixels cannot be stored as PNG");
  }
  const std::size_t count = static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
  const std::size_t have = mask.pixels ? mask.pixels->size() : 0;
  // A longer plane is accepted, and only its first width times height bytes are written.
  if (have < count) {
    throw MaskFormatError("Mask plane holds " + std::to_string(have) + " bytes, " + std::to_string(count) +
                          " expected for " + std::to_string(mask.width) + " x " + std::to_string(mask.height));
  }
  // The grey layout keeps a pixel whose red, green and blue are equal exactly.
  std::vector<std::uint8_t> rgba(count * 4);
  const std::uint8_t* src = mask.pixels->data();
  for (std::size_t i = 0; i < count; ++i) {
    // Each mask byte goes into red, green and blue alike with full alpha: 200 becomes 200, 200,
    // 200, 255.
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = src[i];
    rgba[4 * i + 3] = 255;
  }
  toolkit::PngEncodeOptions options;
  options.compressionLevel = 6;
  options.filter = toolkit::PngFilter::paeth;
  options.layout = toolkit::PngLayout::grey;
  // Encoder errors are rethrown as mask errors, so a caller has one type to handle for both bad
  // input and a failed write.
  try {
    return toolkit::encodePng(toolkit::RgbaImage(mask.width, mask.height, std::move(rgba)), options);
  } catch (const toolkit::RasterError& e) {
    throw MaskFormatError(std::string("Mask PNG could not be written: ") + e.what());
  }
}

DecodedMaskPlane MaskCodec::decodePng(std::span<const std::uint8_t> bytes) {
  // Checks the signature first, because the general decoder chooses by content and a file in
  // another image format is not a stored mask.
  if (toolkit::sniffImageFormat(bytes) != toolkit::ImageFormat::png) {
    throw MaskFormatError("Mask PNG is not a valid image");
  }
  toolkit::DecodedImage decoded;
  try {
    decoded = toolkit::decodeImage(bytes);
  } catch (const toolkit::RasterError&) {
    throw MaskFormatError("Mask PNG is not a valid image");
  }
  DecodedMaskPlane result;
  const toolkit::RgbaImage& image = decoded.image;
  // An image without pixels yields the default result instead of an error.
  if (image.isNull()) return result;
  result.width = image.width();
  result.height = image.height();
  const std::size_t count = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
  result.plane.resize(count);
  const std::uint8_t* src = image.data();
  // Takes the red byte of each pixel, which in a grey PNG is the grey value itself. In a coloured
  // picture green, blue and alpha are ignored.
  for (std::size_t i = 0; i < count; ++i) result.plane[i] = src[4 * i];
  return result;
}

}  // namespace kestrune
