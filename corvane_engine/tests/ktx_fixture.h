#pragma once
// KTX 1 fixtures made at test time by Filament's environment-map tool from a
// small generated sky, shared by the engine's and the viewer client's tests.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane::testing {

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small equirectangular Radiance image: a bright warm upper half over a dim lower half.
inline void writeHdr(const std::filesystem::path& path) {
  const int w = 32, h = 16;
  std::ofstream out(path, std::ios::binary);
  out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << h << " +X " << w << "\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float v = y < h / 2 ? 1.0f : 0.25f;
      int e;
      const float m = std::frexp(v, &e);
      const int mantissa = int(m * 256.0f);
      const unsigned char rgbe[4] = {(unsigned char)mantissa, (unsigned char)(mantissa / 2),
                                     (unsigned char)(mantissa / 4), (unsigned char)(e + 128)};
      out.write(reinterpret_cast<const char*>(rgbe), 4);
    }
  }
}

// Writes the sky into `dir` and has `cmgen` make 16-pixel cube maps with third-order
// harmonics from it: dir/out/out_skybox.ktx, dir/out/out_ibl.ktx and dir/out/sh.txt.
// False when the tool failed.
inline bool makeKtxFixtures(const std::string& cmgen, const std::filesystem::path& dir) {
  writeHdr(dir / "sky.hdr");
  const std::string command = cmgen + " -q --format=ktx --size=16 --sh=3 -x " +
                              (dir / "out").string() + " " + (dir / "sky.hdr").string() +
                              " > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace corvane::testing
