// Measures the glyph bearings of the bundled text faces and writes them, packed, into the
// C++ source of bundledFontFaces() (app/core/fonts/bundled_bearings.h).
//
// Usage: pack_bearings LIST OUTPUT.cpp
// Each line of LIST is "family<TAB>face key<TAB>file below the fonts folder<TAB>path of the
// file". A face whose file is missing or is no TrueType-outline font fails the build.
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/fonts/glyph_bearings.h"

namespace pack_bearings_tool {

struct Face {
  std::string family, key, file, path;
};

std::vector<std::string> splitTabs(const std::string& line) {
  // Starts with one empty field, so n tabs give n + 1 fields and empty ones keep their place:
  // "a<TAB><TAB>b" becomes "a", "", "b".
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// One bearing in 1/10,000 em; the missing-glyph mark is never written for a real value.
int packedUnits(double em) {
  const long v = std::lround(em * 10000.0);
  // Keeps the value within a signed 16-bit slot: 0.05 em gives 500, while 4 em would be 40000 and
  // is held at 32767.
  return int(std::clamp(v, long(kestrune::kMissingBearing + 1), 32767L));
}

// Lays the face out by position in kBearingCodePoints, with no code points stored, so a reader
// must walk the same list in the same order. Each entry takes four bytes, left bearing then right:
// entry 3 has its left at byte 12 and its right at byte 14.
std::string pack(const kestrune::BearingsTable& table) {
  QByteArray bytes(qsizetype(kestrune::kPackedFaceBytes), '\0');
  auto put = [&bytes](std::size_t at, int v) {
    // Low byte first, whatever the machine. The unsigned cast keeps the two's complement bits of a
    // negative bearing: -2 is 0xFFFE, stored as FE FF.
    bytes[qsizetype(at)] = char(std::uint16_t(v) & 0xFF);
    bytes[qsizetype(at + 1)] = char(std::uint16_t(v) >> 8);
  };
  for (std::size_t i = 0; i < kestrune::kBearingCodePoints.size(); ++i) {
    const auto it = table.find(kestrune::kBearingCodePoints[i]);
    // A code point absent from the table still fills its slot, with the mark on both sides, so
    // later entries do not shift.
    put(4 * i, it == table.end() ? kestrune::kMissingBearing : packedUnits(it->second.left));
    put(4 * i + 2, it == table.end() ? kestrune::kMissingBearing : packedUnits(it->second.right));
  }
  return bytes.toBase64().toStdString();
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // A quote or backslash in a name would otherwise end the literal early or start an escape in
    // the generated source.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Builds the whole source in memory and touches the output only after every listed face has been
// measured, so a bad entry leaves the previous output as it was. Returns the exit code for main().
int run(const char* listPath, const char* outputPath) {
  std::ifstream list(listPath);
  if (!list) {
    std::fprintf(stderr, "pack_bearings: cannot read %s\n", listPath);
    return 1;
  }
  std::ostringstream source;
  source << "// Made by assets/fonts/pack_bearings.cpp from the bundled font files.\n"
            "#include \"app/core/fonts/bundled_bearings.h\"\n\n"
            "namespace kestrune {\n\nnamespace bundled_bearings_table {\n\n"
            "constexpr BundledFontFace kFaces[] = {\n";
  int count = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const auto fields = splitTabs(line);
    // Empty fields count too, so a trailing tab makes a fifth field and is rejected.
    if (fields.size() != 4) {
      std::fprintf(stderr, "pack_bearings: malformed line: %s\n", line.c_str());
      return 1;
    }
    const Face face{fields[0], fields[1], fields[2], fields[3]};
    std::ifstream in(face.path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the stream buffer directly, so the stream state here tells of a failed
    // open; a file that opens but yields nothing is caught by the empty check.
    if (!in || bytes.empty()) {
      std::fprintf(stderr, "pack_bearings: %s %s: no font file at %s\n", face.family.c_str(), face.key.c_str(),
                   face.path.c_str());
      return 1;
    }
    const auto table = kestrune::parseGlyphBearings(bytes, kestrune::kBearingCodePoints);
    if (!table || table->empty()) {
      std::fprintf(stderr, "pack_bearings: %s %s: %s has no TrueType glyph outlines to measure\n",
                   face.family.c_str(), face.key.c_str(), face.path.c_str());
      return 1;
    }
    source << "    {" << quoted(face.family) << ", " << quoted(face.key) << ", " << quoted(face.file) << ",\n     "
           << quoted(pack(*table)) << "},\n";
    ++count;
  }
  source << "};\n\n}  // namespace bundled_bearings_table\n\n"
            "std::span<const BundledFontFace> bundledFontFaces() { return bundled_bearings_table::kFaces; }\n\n"
            "}  // namespace kestrune\n";
  // Blank lines are not counted, so a list of nothing else ends here, before an array without
  // elements, which C++ does not allow, could be written.
  if (count == 0) {
    std::fprintf(stderr, "pack_bearings: %s lists no faces\n", listPath);
    return 1;
  }
  // Written only when it changes, so an unchanged table compiles no further.
  std::ifstream old(outputPath, std::ios::binary);
  // An output that does not exist yet reads as empty, which never equals the generated text, so
  // the first run writes it.
  const std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (previous != source.str()) {
    std::ofstream out(outputPath, std::ios::binary);
    out << source.str();
    if (!out) {
      std::fprintf(stderr, "pack_bearings: cannot write %s\n", outputPath);
      return 1;
    }
  }
  return 0;
}

}  // namespace pack_bearings_tool

int main(int argc, char** argv) {
  // Wrong usage exits with 2, apart from the 1 that run() returns for a failed build.
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_bearings LIST OUTPUT.cpp\n");
    return 2;
  }
  return pack_bearings_tool::run(argv[1], argv[2]);
}
