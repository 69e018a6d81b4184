// Fuzz target: one layer record of a family file's manifest, as the layer codec reads it
// (with a small picture, mask and liquify grid among the archive's entries); a record that
// reads is written again and the written record must read back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/core/json_bounded.h"
#include "app/generators/generator_families.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/services/project/layer_serialization.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/fuzz_support.h"

namespace {

using kestrune::project::AssetLookup;

const std::map<std::string, std::vector<std::uint8_t>>& entries() {
  static const std::map<std::string, std::vector<std::uint8_t>> all = [] {
    toolkit::RgbaImage picture(4, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) picture.setPixel(x, y, {std::uint8_t(60 * x), std::uint8_t(80 * y), 200, 255});
    const std::vector<std::uint8_t> png = toolkit::encodePng(picture);
    return std::map<std::string, std::vector<std::uint8_t>>{
        {"assets/p_photo.png", png}, {"masks/m_mask.png", png}, {"assets/picture.png", png}};
  }();
  return all;
}

AssetLookup lookup() {
  return [](const std::string& name) -> kestrune::AssetBytes {
    const auto found = entries().find(name);
    if (found == entries().end()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(found->second);
  };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  toolkit::fuzzing::startGuiApplication();
  // The readers the program installs before it reads a document.
  kestrune::registerAllEffectJson();
  kestrune::installGeneratorFamilies();
  kestrune::installFilterSmartEntryReaders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::ordered_json record;
  try {
    record = kestrune::parseBoundedJson<nlohmann::ordered_json>(toolkit::fuzzing::textOf(data, size));
  } catch (const nlohmann::json::exception&) {
    return -1;
  }
  kestrune::EditorLayerPtr layer;
  try {
    layer = kestrune::project::layerFromJson(record, lookup());
  } catch (const kestrune::project::LayerCodecError&) {
    return 0;
  }
  if (!layer) __builtin_trap();
  // What was read is written, and what is written reads back.
  const kestrune::project::LayerJson written = kestrune::project::layerToJson(*layer);
  const kestrune::EditorLayerPtr again = kestrune::project::layerFromJson(written.record, [&](const std::string& name) {
    const kestrune::AssetBytes* found = written.assets.find(name);
    return found ? *found : lookup()(name);
  });
  if (!again) __builtin_trap();
  return 0;
}
