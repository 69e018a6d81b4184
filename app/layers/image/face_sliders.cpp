/*
 * Holds the values of sixteen face sliders and, per face id, one set of them. Enum keys tie it
 * together: slot maps a key to its field, and copying, zero test and hash walk allFaceSliderKeys
 * and go through slot. The name table and the list in copyWith are indexed by the key's number, so
 * they must follow the enum's order. ImageLayerFaceLiquify keeps each face id once, and its
 * equality and hash both rely on that and ignore the order of the faces.
 */
#include "app/layers/image/face_sliders.h"

#include <algorithm>
#include <functional>

namespace kestrune {

namespace {

// Entry i is the name of the key with number i; both lookup directions depend on it.
constexpr std::array<const char*, kFaceSliderCount> kNames = {
    "jawWidth",   "eyeSize",    "eyeDistance", "noseWidth", "noseHeight", "forehead", "mouthWidth", "mouthCurl",
    "chinHeight", "faceWidth",  "upperLip",    "lowerLip",  "eyeHeight",  "eyeWidth", "eyeTilt",    "mouthHeight",
};

// The result depends on the order of the calls, because the seed is shifted into itself at each
// step. Unsigned overflow simply wraps.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

const std::array<FaceSliderKey, kFaceSliderCount>& allFaceSliderKeys() {
  // Filled once, on first use. The cast expects the enumerators to run from 0 to kFaceSliderCount
  // - 1 without gaps.
  static const std::array<FaceSliderKey, kFaceSliderCount> keys = [] {
    std::array<FaceSliderKey, kFaceSliderCount> out{};
    for (std::size_t i = 0; i < kFaceSliderCount; ++i) out[i] = static_cast<FaceSliderKey>(i);
    return out;
  }();
  return keys;
}

// Indexes without a range check, so the key must be a real enumerator.
const char* faceSliderKeyName(FaceSliderKey key) { return kNames[static_cast<std::size_t>(key)]; }

// Exact, case-sensitive match: "eyeSize" is found, while "EyeSize" or an empty name gives none.
std::optional<FaceSliderKey> faceSliderKeyFromName(std::string_view name) {
  for (std::size_t i = 0; i < kFaceSliderCount; ++i) {
    if (name == kNames[i]) return static_cast<FaceSliderKey>(i);
  }
  return std::nullopt;
}

std::string toString(FaceSliderKey key) { return std::string("FaceSliderKey.") + faceSliderKeyName(key); }

const FaceSliders& FaceSliders::zero() {
  static const FaceSliders value{};
  return value;
}

// Only the changes that hold a value are written; a given 0 therefore resets a slider, while an
// absent one keeps it. Values are stored as given, without the limits that setBy applies.
FaceSliders FaceSliders::copyWith(const FaceSliderChanges& c) const {
  FaceSliders out = *this;
  // Pointers in the enum's order; a swapped pair would write one slider's value into another.
  const std::array<const std::optional<double>*, kFaceSliderCount> given = {
      &c.jawWidth,   &c.eyeSize,   &c.eyeDistance, &c.noseWidth, &c.noseHeight, &c.forehead,
      &c.mouthWidth, &c.mouthCurl, &c.chinHeight,  &c.faceWidth, &c.upperLip,   &c.lowerLip,
      &c.eyeHeight,  &c.eyeWidth,  &c.eyeTilt,     &c.mouthHeight};
  for (FaceSliderKey key : allFaceSliderKeys()) {
    if (const std::optional<double>& v = *given[static_cast<std::size_t>(key)]) out.slot(key) = *v;
  }
  return out;
}

FaceSliders FaceSliders::setBy(FaceSliderKey key, double value) const {
  FaceSliders out = *this;
  // Only a NaN differs from itself, and it is stored unchanged. Other values are limited, so 1.4
  // becomes 1 and -3 becomes -1.
  out.slot(key) = value != value ? value : std::clamp(value, -1.0, 1.0);
  return out;
}

// Borrows the non-const slot to avoid a second switch. Nothing is written through the reference,
// which is what makes this valid on constant objects such as zero().
double FaceSliders::valueOf(FaceSliderKey key) const { return const_cast<FaceSliders*>(this)->slot(key); }

// An exact test without tolerance: 0.0001 is not zero, -0.0 is, and a NaN is not.
bool FaceSliders::isZero() const {
  for (FaceSliderKey key : allFaceSliderKeys()) {
    if (valueOf(key) != 0) return false;
  }
  return true;
}

// There is no default case, so a compiler can warn when a new key lacks its field.
double& FaceSliders::slot(FaceSliderKey key) {
  switch (key) {
    case FaceSliderKey::jawWidth: return jawWidth;
    case FaceSliderKey::eyeSize: return eyeSize;
    case FaceSliderKey::eyeDistance: return eyeDistance;
    case FaceSliderKey::noseWidth: return noseWidth;
    case FaceSliderKey::noseHeight: return noseHeight;
    case FaceSliderKey::forehead: return forehead;
    case FaceSliderKey::mouthWidth: return mouthWidth;
    case FaceSliderKey::mouthCurl: return mouthCurl;
    case FaceSliderKey::chinHeight: return chinHeight;
    case FaceSliderKey::faceWidth: return faceWidth;
    case FaceSliderKey::upperLip: return upperLip;
    case FaceSliderKey::lowerLip: return lowerLip;
    case FaceSliderKey::eyeHeight: return eyeHeight;
    case FaceSliderKey::eyeWidth: return eyeWidth;
    case FaceSliderKey::eyeTilt: return eyeTilt;
    case FaceSliderKey::mouthHeight: return mouthHeight;
  }
  // Reached only by a number outside the enum; it gives the function a value to return on that
  // path.
  return jawWidth;
}

// Merges repeated ids: the later sliders win but keep the earlier place. Entries (7, A), (3, B),
// (7, C) become (7, C), (3, B). The selected id is not checked against the list.
ImageLayerFaceLiquify::ImageLayerFaceLiquify(Faces faces, std::int64_t selectedFaceId)
    : selectedFaceId_(selectedFaceId) {
  faces_.reserve(faces.size());
  for (auto& [id, sliders] : faces) {
    // A named copy: clang before 16 cannot capture a structured binding in a lambda.
    const std::int64_t faceId = id;
    auto found = std::find_if(faces_.begin(), faces_.end(), [&](const auto& entry) { return entry.first == faceId; });
    if (found != faces_.end()) {
      found->second = sliders;
    } else {
      faces_.emplace_back(id, sliders);
    }
  }
}

// Gives null for an unknown id. The pointer leads into this object's own list, so it must not
// outlive the object.
const FaceSliders* ImageLayerFaceLiquify::slidersFor(std::int64_t faceId) const {
  for (const auto& [id, sliders] : faces_) {
    if (id == faceId) return &sliders;
  }
  return nullptr;
}

bool ImageLayerFaceLiquify::operator==(const ImageLayerFaceLiquify& other) const {
  // Equal sizes and unique ids make the one-way search below sufficient: if each face here has its
  // match there, none can be left over.
  if (selectedFaceId_ != other.selectedFaceId_ || faces_.size() != other.faces_.size()) return false;
  for (const auto& [id, sliders] : faces_) {
    const FaceSliders* theirs = other.slidersFor(id);
    if (!theirs || !(*theirs == sliders)) return false;
  }
  return true;
}

}  // namespace kestrune

std::size_t std::hash<kestrune::FaceSliders>::operator()(const kestrune::FaceSliders& sliders) const noexcept {
  std::size_t seed = kestrune::kFaceSliderCount;
  for (kestrune::FaceSliderKey key : kestrune::allFaceSliderKeys()) {
    // The keys come in a fixed order, so equal slider values give the same chain of steps and the
    // same hash.
    seed = kestrune::combine(seed, std::hash<double>{}(sliders.valueOf(key)));
  }
  return seed;
}

std::size_t std::hash<kestrune::ImageLayerFaceLiquify>::operator()(
    const kestrune::ImageLayerFaceLiquify& value) const noexcept {
  // A sum is independent of the entries' order.
  std::size_t entries = 0;
  for (const auto& [id, sliders] : value.faces()) {
    // Id and sliders are mixed before summing, so that swapping the sliders of two faces changes
    // the terms.
    entries += kestrune::combine(std::hash<std::int64_t>{}(id), std::hash<kestrune::FaceSliders>{}(sliders));
  }
  return kestrune::combine(std::hash<std::int64_t>{}(value.selectedFaceId()), entries);
}
