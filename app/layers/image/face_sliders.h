#pragma once
// The face-liquify sliders of an image layer: sixteen values per detected face, each in -1 .. 1
// when set through setBy. They are the editing state behind the liquify mesh's face grid;
// drawing never reads them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

enum class FaceSliderKey {
  jawWidth,
  eyeSize,
  eyeDistance,
  noseWidth,
  noseHeight,
  forehead,
  mouthWidth,
  mouthCurl,
  chinHeight,
  faceWidth,
  upperLip,
  lowerLip,
  eyeHeight,
  eyeWidth,
  eyeTilt,
  mouthHeight,
};

inline constexpr std::size_t kFaceSliderCount = 16;

// Every key in declaration order.
const std::array<FaceSliderKey, kFaceSliderCount>& allFaceSliderKeys();
// "jawWidth", ...: the key of a face's slider value in the stored document.
const char* faceSliderKeyName(FaceSliderKey key);
// The key of exactly this name, or none.
std::optional<FaceSliderKey> faceSliderKeyFromName(std::string_view name);
std::string toString(FaceSliderKey key);  // "FaceSliderKey.eyeTilt"

// The arguments of FaceSliders::copyWith: a value left as none keeps the slider.
struct FaceSliderChanges {
  std::optional<double> jawWidth{};
  std::optional<double> eyeSize{};
  std::optional<double> eyeDistance{};
  std::optional<double> noseWidth{};
  std::optional<double> noseHeight{};
  std::optional<double> forehead{};
  std::optional<double> mouthWidth{};
  std::optional<double> mouthCurl{};
  std::optional<double> chinHeight{};
  std::optional<double> faceWidth{};
  std::optional<double> upperLip{};
  std::optional<double> lowerLip{};
  std::optional<double> eyeHeight{};
  std::optional<double> eyeWidth{};
  std::optional<double> eyeTilt{};
  std::optional<double> mouthHeight{};
};

struct FaceSliders {
  double jawWidth = 0;
  double eyeSize = 0;
  double eyeDistance = 0;
  double noseWidth = 0;
  double noseHeight = 0;
  double forehead = 0;
  double mouthWidth = 0;
  double mouthCurl = 0;
  double chinHeight = 0;
  double faceWidth = 0;
  double upperLip = 0;
  double lowerLip = 0;
  double eyeHeight = 0;
  double eyeWidth = 0;
  double eyeTilt = 0;
  double mouthHeight = 0;

  // The shared all-zero value.
  static const FaceSliders& zero();

  // The given values as they are (no clamping); absent ones kept.
  FaceSliders copyWith(const FaceSliderChanges& changes) const;
  // A copy whose slider `key` is `value` held to -1 .. 1 (a value that is not a number is stored
  // as it is).
  FaceSliders setBy(FaceSliderKey key, double value) const;
  double valueOf(FaceSliderKey key) const;
  // True when all sixteen values are exactly 0.
  bool isZero() const;

  // All sixteen equal as doubles, so a NaN value is never equal.
  bool operator==(const FaceSliders&) const = default;

 private:
  double& slot(FaceSliderKey key);
};

// The slider values per face id, in insertion order, and the face selected for editing.
class ImageLayerFaceLiquify {
 public:
  using Faces = std::vector<std::pair<std::int64_t, FaceSliders>>;

  ImageLayerFaceLiquify() = default;
  // A face id given twice keeps its first place and takes the later sliders.
  explicit ImageLayerFaceLiquify(Faces faces, std::int64_t selectedFaceId = 0);

  const Faces& faces() const { return faces_; }
  std::int64_t selectedFaceId() const { return selectedFaceId_; }
  // The sliders of a face, or null.
  const FaceSliders* slidersFor(std::int64_t faceId) const;

  // No faces and no selected face (id 0).
  bool isEmpty() const { return faces_.empty() && selectedFaceId_ == 0; }

  // Same selected face and the same sliders per face id, whatever the insertion order.
  bool operator==(const ImageLayerFaceLiquify& other) const;

 private:
  Faces faces_;
  std::int64_t selectedFaceId_ = 0;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::FaceSliders> {
  // The combined hash of the sixteen values in key order.
  std::size_t operator()(const kestrune::FaceSliders& sliders) const noexcept;
};

template <>
struct std::hash<kestrune::ImageLayerFaceLiquify> {
  // Combines the selected face id with an order-independent hash of the (face id, sliders)
  // entries.
  std::size_t operator()(const kestrune::ImageLayerFaceLiquify& value) const noexcept;
};
