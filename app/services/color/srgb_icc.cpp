/*
 * Builds an sRGB display profile byte by byte and wraps it for JPEG and PNG. The tag payloads are
 * made first, because the table that precedes them in the output needs their offsets and sizes;
 * then header, table and data are written in that order. The result is built once and kept, and
 * both wrappers copy from it. Numbers are stored high byte first, as ICC requires.
 */
#include "app/services/color/srgb_icc.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the low 16 bits of v, so callers must pass at most 65535.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void putText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void putZeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, 0); }

// s15Fixed16: the value times 65536, rounded half away from zero.
std::uint32_t s15Fixed16(double v) {
  // Going through a signed integer gives negative values their two's complement bits; a direct
  // conversion of a negative double to unsigned is undefined. Example: 0.9642 * 65536 = 63189.8,
  // stored as 63190.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(v * 65536.0)));
}

Bytes descTag() {
  constexpr std::string_view kName = "sRGB IEC61966-2.1";
  Bytes t;
  putText(t, "desc");
  putZeros(t, 4);
  // The count includes the closing zero byte: 17 + 1 = 18. The whole tag is 12 + 18 + 78 = 108
  // bytes.
  put32(t, static_cast<std::uint32_t>(kName.size() + 1));
  putText(t, kName);
  t.push_back(0);
  // Unicode language and count, ScriptCode code and count, the empty Macintosh name.
  putZeros(t, 4 + 4 + 2 + 1 + 67);
  return t;
}

Bytes textTag() {
  Bytes t;
  putText(t, "text");
  putZeros(t, 4);
  putText(t, "No copyright, use freely");
  t.push_back(0);
  return t;
}

Bytes xyzTag(double x, double y, double z) {
  Bytes t;
  putText(t, "XYZ ");
  putZeros(t, 4);
  put32(t, s15Fixed16(x));
  put32(t, s15Fixed16(y));
  put32(t, s15Fixed16(z));
  return t;
}

Bytes curveTag() {
  constexpr int kEntries = 1024;
  Bytes t;
  putText(t, "curv");
  putZeros(t, 4);
  put32(t, kEntries);
  for (int i = 0; i < kEntries; ++i) {
    // Dividing by the last index, not by the entry count, makes the final entry exactly 1. Entries
    // 0 to 41 fall on the straight part (41 / 1023 = 0.0401); entry 1 is 65535 / 1023 / 12.92 =
    // 4.96, stored as 5.
    const double x = i / 1023.0;
    const double linear = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    double v = std::round(linear * 65535.0);
    if (v < 0) v = 0;
    if (v > 65535) v = 65535;
    put16(t, static_cast<std::uint32_t>(v));
  }
  return t;
}

struct TagEntry {
  std::array<char, 4> signature;
  std::uint32_t offset;
  std::uint32_t size;
};

Bytes buildProfile() {
  // Header, tag count and nine table entries of 12 bytes: 240. The nine are the seven payloads
  // below plus the two tags that share a curve; adding or removing a tag must change this number,
  // or the offsets point to the wrong place.
  constexpr std::uint32_t kDataStart = 128 + 4 + 9 * 12;
  // The order fixes the offsets, and the red curve must stay last because the sharing tags copy
  // the last table entry. The three colorants are the columns of the matrix in srgbToXyzD50.
  const std::pair<const char*, Bytes> payloads[] = {
      {"desc", descTag()},
      {"cprt", textTag()},
      {"wtpt", xyzTag(0.9642, 1.0, 0.8249)},
      {"rXYZ", xyzTag(0.4360747, 0.2225045, 0.0139322)},
      {"gXYZ", xyzTag(0.3850649, 0.7168786, 0.0971045)},
      {"bXYZ", xyzTag(0.1430804, 0.0606169, 0.7141733)},
      {"rTRC", curveTag()},
  };
  Bytes data;
  std::vector<TagEntry> table;
  for (const auto& [signature, payload] : payloads) {
    TagEntry entry{};
    std::memcpy(entry.signature.data(), signature, 4);
    // Taken before the payload is appended. The size leaves out the padding: the 33-byte "cprt" at
    // 348 ends at 381, and the next tag starts at 384.
    entry.offset = kDataStart + static_cast<std::uint32_t>(data.size());
    entry.size = static_cast<std::uint32_t>(payload.size());
    table.push_back(entry);
    data.insert(data.end(), payload.begin(), payload.end());
    while (data.size() % 4 != 0) data.push_back(0);
  }
  // The green and blue curves share the red curve's data.
  TagEntry curve = table.back();
  for (const char* signature : {"gTRC", "bTRC"}) {
    std::memcpy(curve.signature.data(), signature, 4);
    table.push_back(curve);
  }

  // 132 + 108 + 2284 = 2524 bytes.
  const auto size = static_cast<std::uint32_t>(132 + 12 * table.size() + data.size());
  Bytes p;
  p.reserve(size);
  put32(p, size);
  put32(p, 0);  // preferred CMM
  put32(p, 0x02100000);  // version 2.1.0
  putText(p, "mntr");
  putText(p, "RGB ");
  putText(p, "XYZ ");
  // The creation date is a constant, not the clock, so the bytes are the same on each run.
  for (std::uint32_t v : {2026u, 9u, 21u, 0u, 0u, 0u}) put16(p, v);
  putText(p, "acsp");
  putZeros(p, 24);  // platform, flags, manufacturer, model, attributes
  put32(p, 0);      // rendering intent
  put32(p, s15Fixed16(0.9642));
  put32(p, s15Fixed16(1.0));
  put32(p, s15Fixed16(0.8249));
  putZeros(p, 48);  // creator, profile id, reserved
  put32(p, static_cast<std::uint32_t>(table.size()));
  for (const TagEntry& e : table) {
    p.insert(p.end(), e.signature.begin(), e.signature.end());
    put32(p, e.offset);
    put32(p, e.size);
  }
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

}  // namespace

const std::vector<std::uint8_t>& srgbIccProfile() {
  // Built on the first call; the reference stays valid until the program ends.
  static const Bytes profile = buildProfile();
  return profile;
}

IccProfileData srgbIccForJpeg() {
  // The data starts with the chunk's number and the chunk count. One chunk is enough, as a JPEG
  // segment can hold over 65000 bytes.
  IccProfileData d{"ICC_PROFILE", IccCompression::none, {1, 1}};
  const Bytes& profile = srgbIccProfile();
  d.data.insert(d.data.end(), profile.begin(), profile.end());
  return d;
}

IccProfileData srgbIccForPng() { return {"sRGB IEC61966-2.1", IccCompression::none, srgbIccProfile()}; }

}  // namespace kestrune
