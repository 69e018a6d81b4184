#pragma once
// What the tests of the image, container, smart-object, 3D device and content-along-path codecs
// share: PNG bytes made in code and the write, read, write round trip.
#include <gtest/gtest.h>

#include "app/services/project/layer_codec_test_util_test.h"
#include "app/services/project/picture_codec_support.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune::project::codec_test {

inline AssetBytes pngBytes(int w, int h) {
  return std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(toolkit::RgbaImage(w, h)));
}

// Writes the layer, reads its record back from its own entries (and, for a group, those of its
// descendants, which the project writer gathers), and writes the result again: both records and
// both entry maps must be equal. Gives the layer read and, when asked, the first write.
inline EditorLayerPtr roundTrip(const EditorLayer& layer, LayerJson* written = nullptr) {
  const LayerJson first = layerToJson(layer);
  std::vector<AssetMap::Entry> all = first.assets.entries();
  if (const LayerList* children = layer.groupChildren()) addNestedLayerAssets(all, *children);
  const EditorLayerPtr read = layerFromJson(first.record, assetMapLookup(assetMapOf(all)));
  const LayerJson second = layerToJson(*read);
  EXPECT_EQ(second.record, first.record) << first.record.dump(1);
  EXPECT_EQ(second.assets, first.assets);
  if (written) *written = first;
  return read;
}

}  // namespace kestrune::project::codec_test
