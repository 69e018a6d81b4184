#pragma once
// Real font files of the Debian font packages for the tests of this folder, and copies of
// them with their OS/2 embedding permissions changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrune::font_files {

using Bytes = std::vector<std::uint8_t>;

inline const std::filesystem::path kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
inline const std::filesystem::path kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

inline Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A DejaVu file by name ("DejaVuSans.ttf"); empty when fonts-dejavu is missing.
inline Bytes dejaVu(const std::string& name = "DejaVuSans.ttf") { return readFile(kDejaVuDir / name); }

inline std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The offset of a table of a single-font file, or 0 when it has none.
inline std::size_t tableOffset(const Bytes& font, const char (&tag)[5]) {
  const std::size_t tables = std::size_t(font[4]) << 8 | font[5];
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (std::equal(tag, tag + 4, font.begin() + std::ptrdiff_t(record))) return u32At(font, record + 8);
  }
  return 0;
}

// The font with the OS/2 fsType set to `fsType` (the table checksums are left as they were).
inline Bytes withFsType(Bytes font, std::uint16_t fsType) {
  const std::size_t os2 = tableOffset(font, "OS/2");
  EXPECT_NE(os2, 0u) << "the font has no OS/2 table";
  if (os2 == 0) return font;
  font[os2 + 8] = std::uint8_t(fsType >> 8);
  font[os2 + 9] = std::uint8_t(fsType);
  return font;
}

// A file that reads as a single font with an OS/2 table (fsType 0) and nothing else: no
// text engine takes it.
inline Bytes os2Only() {
  Bytes out(12 + 16, 0);
  out[0] = 0x00, out[1] = 0x01;  // sfnt version 1.0
  out[5] = 1;                    // one table
  out[12] = 'O', out[13] = 'S', out[14] = '/', out[15] = '2';
  out[12 + 11] = 28;  // at 28
  out[12 + 15] = 96;  // 96 bytes
  out.resize(28 + 96, 0);
  return out;
}

// A single font without an OS/2 table: DejaVu with the table's tag renamed.
inline Bytes withoutOs2(Bytes font) {
  const std::size_t tables = std::size_t(font[4]) << 8 | font[5];
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (font[record] == 'O' && font[record + 1] == 'S' && font[record + 2] == '/' && font[record + 3] == '2') {
      font[record] = 'X', font[record + 1] = 'X', font[record + 2] = 'X', font[record + 3] = 'X';
    }
  }
  return font;
}

}  // namespace kestrune::font_files
