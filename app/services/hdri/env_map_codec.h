#pragma once
// Environments of the software device renderer made from an HDR picture: the prefilter into
// an EnvMapData (256 x 128 radiance, SH from a 64 x 32 reduction, scaled to a mean diffuse
// luminance of 0.28, the key light turned to the studio azimuth), its binary file (".kenv",
// "VENK" version 3, little-endian) and the tonemapped JPEG kept beside it. All pure.
//
//   offset  size           field
//   0       4              "VENK"
//   4       4              version 3 (u32)
//   8/12    4 + 4          width, height (u32)
//   16      4              n, the number of SH floats (u32, 27)
//   20      4              reserved 0
//   24      8 x 7          rotation in turns, key direction x y z, key colour r g b (f64)
//   80      W x H x 12     pixels, RGB f32, row-major
//   ...     n x 4          SH, f32
#include <cstdint>
#include <span>
#include <vector>

#include "app/services/hdri/radiance_hdr.h"
#include "app/services/render3d/env_map_data.h"

namespace kestrune::hdri {

using render3d::EnvMapData;

std::vector<std::uint8_t> encodeEnvMap(const EnvMapData& data);
// Fails with HdrFormatException: "Environment file is truncated", "Not an environment
// file", "Environment file version N is not known", "Environment file has an impossible
// size" (a side of 0 or above 16384, fewer than 27 or more than 1024 SH numbers) and
// "Environment file is the wrong length".
EnvMapData decodeEnvMap(std::span<const std::uint8_t> bytes);

EnvMapData prefilterHdri(const EquirectHdr& image);
// At most 2048 pixels wide, exposed for the median luminance, Reinhard and sRGB, quality 88.
std::vector<std::uint8_t> tonemapToJpg(const EquirectHdr& image);

namespace env_detail {
// The plain mean of the source pixels each output pixel covers.
EquirectHdr areaResample(const EquirectHdr& image, int width, int height);
std::vector<float> projectSh(const EquirectHdr& image);
double meanDiffuseLuminance(const EnvMapData& data);
struct KeyLight {
  int column = 0;
  int row = 0;
  double direction[3] = {0, 1, 0};
  double color[3] = {1, 1, 1};
};
KeyLight keyLight(const EquirectHdr& scaled);
double medianLuminance(const EquirectHdr& image);
std::uint8_t encodeChannel(double v);
// The studio azimuth the key light is turned to, atan2(0.43, -0.5).
double studioAzimuth();
}  // namespace env_detail

}  // namespace kestrune::hdri
