#pragma once
// The bevel kernel ("shaders/bevel_emboss.frag") of the process and the 256 x 1 lookup textures
// of contour curves that it and the contoured glows read.
//
// The kernel turns a bevel distance field into an image of amounts: red the highlight, green the
// shadow, 0..1. It reads 22 floats and 4 samplers:
//   0, 1 field width and height; 2 size; 3 depth (1 = 100 %); 4 style index; 5 technique index;
//   6 direction (1 up, -1 down); 7-9 light vector; 10, 11 stroke band inner and outer edge;
//   12 gloss texture given; 13 contour texture given; 14 contour range; 15 texture given;
//   16 texture depth; 17, 18 tile offset; 19, 20 tile size; 21 gloss from the light.
//   Samplers: 0 the field (unfiltered), 1 gloss strip, 2 contour strip, 3 pattern.
// The program is loaded once; a failed load is remembered and never retried. Lookup textures
// are decoded on the UI loop and at most 16 are held, least recently used out first. Listeners
// are told when the program or a texture lands. UI thread only.
#include <QCoroTask>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/insertion_ordered_map.h"
#include "app/layers/effects/effect_contour.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/fragment_program.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class BevelEmbossEffect;

// Where a bevel's pattern lies on its field: the tile's offset and size in field pixels, and the
// signed depth of its relief.
struct BevelTexturePlacement {
  toolkit::Image image;
  toolkit::Offset offset{};
  toolkit::Size size{1, 1};
  double depth = 0;
};

struct BevelLight {
  double x = 0, y = 0, z = 1;
};

class BevelShader : public toolkit::ChangeNotifier {
 public:
  static constexpr const char* kAssetName = "shaders/bevel_emboss.frag";
  static constexpr int kFloatCount = 22;
  static constexpr int kSamplerCount = 4;
  static constexpr std::size_t kMaxLuts = 16;

  static BevelShader& instance();

  // Starts the one load of the process unless it is done, running or failed; completes when
  // the load is over (at once when there is nothing to load). Never fails.
  QCoro::Task<void> preload();
  bool isLoaded() const { return program_.has_value(); }
  bool loadFailed() const { return loadFailed_; }

  // The kernel's shader with the uniforms and samplers of these amounts (what renderAmounts
  // draws over the field's rectangle), or none while the program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> amountsShader(const toolkit::Image& field, const BevelEmbossEffect& bevel,
                                                         const std::optional<toolkit::Image>& gloss, BevelLight light,
                                                         const std::optional<toolkit::Image>& contour,
                                                         std::pair<double, double> strokeBand,
                                                         const std::optional<BevelTexturePlacement>& placement) const;

  // The amounts image of the field (its size), or none while the program is not loaded.
  std::optional<toolkit::Image> renderAmounts(const toolkit::Image& field, const BevelEmbossEffect& bevel,
                                              const std::optional<toolkit::Image>& gloss, BevelLight light,
                                              const std::optional<toolkit::Image>& contour,
                                              std::pair<double, double> strokeBand,
                                              const std::optional<BevelTexturePlacement>& placement) const;

  // The contour's 8-bit table; anti-aliased, each entry the rounded mean of its five neighbours.
  static std::array<std::uint8_t, 256> glossLutValues(const EffectContour& contour, bool antiAliased);

  // The texture of a curve, or none while it is decoded (a miss starts the decode).
  std::optional<toolkit::Image> lutFor(const EffectContour& contour, bool antiAliased);
  bool lutReady(const EffectContour& contour, bool antiAliased) const;
  QCoro::Task<void> ensureLut(const EffectContour& contour, bool antiAliased);
  // The same for a gloss: a linear gloss without anti-aliasing needs no texture (none, ready).
  std::optional<toolkit::Image> glossLut(const EffectContour& contour, bool antiAliased);
  bool glossReady(const EffectContour& contour, bool antiAliased) const;
  QCoro::Task<void> ensureGloss(const EffectContour& contour, bool antiAliased);
  static bool needsGlossTexture(const EffectContour& contour, bool antiAliased);

  std::size_t lutCount() const { return luts_.size(); }

  // Tests: back to "not started" with no textures; the next load takes the program from
  // `loader` when given (a loader that throws makes the load fail), else from the registry.
  void resetForTesting(std::function<toolkit::FragmentProgram()> loader = {});

 private:
  BevelShader() = default;
  QCoro::Task<bool> _load();
  toolkit::SharedFuture<bool> _decodeGloss(const std::string& key, const std::array<std::uint8_t, 256>& values);
  static std::string _glossKey(const std::array<std::uint8_t, 256>& values);

  std::optional<toolkit::FragmentProgram> program_;
  toolkit::SharedFuture<bool> loading_;
  bool loadFailed_ = false;
  InsertionOrderedMap<std::string, toolkit::Image> luts_;
  std::map<std::string, toolkit::SharedFuture<bool>> pending_;
  std::function<toolkit::FragmentProgram()> loader_;
  std::uint64_t generation_ = 0;  // a reset makes decodes still running land nowhere
};

// Registers the kernel with the toolkit's fragment programs (idempotent); the load calls it.
void registerBevelEmbossKernel();

}  // namespace kestrune
