#pragma once
// Crafted ".vellicor" files made from a valid one, for the tests of what opening a project
// may cost: a family file deflated from a few megabytes to gigabytes, media entries whose
// bytes overlap, a family manifest with a huge object.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/project/raw_zip_builder_test.h"
#include "app/services/project/zip_reader.h"
#include "toolkit/core/json_text.h"

namespace kestrune::vellicor_testing {

using Bytes = std::vector<std::uint8_t>;
using project::testing::RawEntry;
using project::testing::buildRawZip;

// The entries of a stored or deflated archive, in order, with their content.
inline std::vector<RawEntry> entriesOf(const Bytes& archive) {
  project::ZipReader reader(project::ZipSource::viewBytes(archive));
  reader.decodeEntries();
  std::vector<RawEntry> out;
  for (const project::ZipEntry& entry : reader.entries()) {
    struct Collect final : project::ZipOutputStream {
      Bytes bytes;
      void writeBytes(std::span<const std::uint8_t> b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
    } collect;
    reader.read(entry, collect);
    out.emplace_back(entry.name, std::move(collect.bytes), entry.method);
  }
  return out;
}

inline const Bytes& contentOf(const std::vector<RawEntry>& entries, const std::string& name) {
  for (const RawEntry& e : entries) {
    if (e.name == name) return e.content;
  }
  throw std::runtime_error("no entry " + name);
}

// Raw deflate of `mebibytes` MiB of zeros, cheaply: after a full flush the compressor starts
// afresh, so every MiB compresses to the same bytes and the stream repeats one block.
inline Bytes deflatedZeros(std::uint64_t mebibytes, std::uint32_t& crc) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const Bytes zeros(std::size_t{1} << 20, 0);
  Bytes block(deflateBound(&stream, zeros.size()) + 64);
  stream.next_in = const_cast<Bytef*>(zeros.data());
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = block.data();
  stream.avail_out = static_cast<uInt>(block.size());
  deflate(&stream, Z_FULL_FLUSH);
  block.resize(block.size() - stream.avail_out);
  Bytes tail(64);
  stream.next_out = tail.data();
  stream.avail_out = static_cast<uInt>(tail.size());
  deflate(&stream, Z_FINISH);
  tail.resize(tail.size() - stream.avail_out);
  deflateEnd(&stream);
  Bytes out;
  out.reserve(block.size() * mebibytes + tail.size());
  const uLong one = crc32(crc32(0L, Z_NULL, 0), zeros.data(), static_cast<uInt>(zeros.size()));
  uLong total = crc32(0L, Z_NULL, 0);
  for (std::uint64_t i = 0; i < mebibytes; ++i) {
    out.insert(out.end(), block.begin(), block.end());
    total = crc32_combine(total, one, static_cast<z_off_t>(zeros.size()));
  }
  out.insert(out.end(), tail.begin(), tail.end());
  crc = static_cast<std::uint32_t>(total);
  return out;
}

// The project with its family file replaced by `mebibytes` MiB of deflated zeros that
// declare `declared` bytes (the deflate bomb: 2 GiB from about 2 MB).
inline Bytes withDeflateBomb(const Bytes& base, std::uint64_t mebibytes, std::uint64_t declared) {
  const std::vector<RawEntry> entries = entriesOf(base);
  std::uint32_t crc = 0;
  RawEntry bomb("project.kestrune", {}, 8);
  bomb.withData(deflatedZeros(mebibytes, crc)).declaring(declared).withCrc(crc);
  return buildRawZip({RawEntry("vellicor.json", contentOf(entries, "vellicor.json")), bomb}).bytes;
}

// The project followed by `count` media entries, each a valid token of its data, whose data
// runs through the local headers of the entries after it to one shared run of `size`
// bytes: a file of about `size` bytes whose directory names count x size bytes of media.
inline Bytes withOverlappingMedia(const Bytes& base, int count, std::size_t size) {
  using namespace project::testing::detail;
  const std::vector<RawEntry> entries = entriesOf(base);
  Bytes shared(size);
  for (std::size_t i = 0; i < size; ++i) shared[i] = static_cast<std::uint8_t>(i * 7);
  // Built from the last entry back: each one's data is every header after it, then the run.
  struct Made {
    std::string name;
    Bytes header;
    std::uint32_t crc;
    std::uint64_t size;
  };
  std::vector<Made> made;
  Bytes data = shared;
  for (int i = 0; i < count; ++i) {
    const std::string digest = [&] {
      // The token's SHA-1 is checked only when the entry is extracted; the name just has the shape.
      char hex[41];
      std::snprintf(hex, sizeof hex, "%040x", i + 1);
      return std::string(hex);
    }();
    const std::string name = "media/" + digest;
    const std::uint32_t crc = project::testing::crc32Of(data);
    Bytes header;
    put32(header, 0x04034b50);
    put16(header, 20), put16(header, 0), put16(header, 0), put32(header, 0x00210000);
    put32(header, crc), put32(header, data.size()), put32(header, data.size());
    put16(header, name.size()), put16(header, 0);
    putBytes(header, name);
    made.push_back({name, header, crc, data.size()});
    data.insert(data.begin(), header.begin(), header.end());
  }
  const Bytes front = buildRawZip({RawEntry("vellicor.json", contentOf(entries, "vellicor.json")),
                                   RawEntry("project.kestrune", contentOf(entries, "project.kestrune"))})
                          .bytes;
  // The stored entries of `front` up to its directory, then the chain, then one directory.
  project::ZipReader frontReader(project::ZipSource::viewBytes(front));
  const std::uint64_t frontData = frontReader.directory().end.directoryOffset;
  Bytes out(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(frontData));
  const Bytes frontDirectory(front.begin() + static_cast<std::ptrdiff_t>(frontData),
                             front.begin() + static_cast<std::ptrdiff_t>(frontReader.directory().end.directoryOffset +
                                                                           frontReader.directory().end.directorySize));
  Bytes directory = frontDirectory;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    const std::uint64_t offset = out.size();
    out.insert(out.end(), it->header.begin(), it->header.end());
    put32(directory, 0x02014b50);
    put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0), put32(directory, 0x00210000);
    put32(directory, it->crc), put32(directory, it->size), put32(directory, it->size);
    put16(directory, it->name.size()), put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0);
    put32(directory, 0), put32(directory, offset);
    putBytes(directory, it->name);
  }
  out.insert(out.end(), shared.begin(), shared.end());
  const std::uint64_t directoryOffset = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  const std::uint64_t entryCount = 2 + made.size();
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, entryCount), put16(out, entryCount);
  put32(out, directory.size()), put32(out, directoryOffset), put16(out, 0);
  return out;
}

// The project whose family manifest carries `key` = an object of `keys` members.
inline Bytes withManyFamilyKeys(const Bytes& base, int keys, const std::string& key = "x") {
  const std::vector<RawEntry> outer = entriesOf(base);
  std::vector<RawEntry> inner = entriesOf(contentOf(outer, "project.kestrune"));
  for (RawEntry& e : inner) {
    if (e.name != "manifest.json") continue;
    nlohmann::ordered_json manifest = toolkit::parseJsonText<nlohmann::ordered_json>(
        std::string_view(reinterpret_cast<const char*>(e.content.data()), e.content.size()));
    std::string members = "{";
    for (int i = 0; i < keys; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    members += "}";
    manifest[key] = "@members@";
    std::string text = manifest.dump();
    text.replace(text.find("\"@members@\""), 11, members);
    e = RawEntry("manifest.json", Bytes(text.begin(), text.end()), e.method);
  }
  const Bytes family = buildRawZip(inner).bytes;
  return buildRawZip({RawEntry("vellicor.json", contentOf(outer, "vellicor.json")), RawEntry("project.kestrune", family)})
      .bytes;
}

}  // namespace kestrune::vellicor_testing
