/*
 * Checks that a byte span holds an ICC profile and reads its directory, colour spaces and
 * description. strip finds where the profile starts, and both parse and iccContentHash go through
 * it, so a prefixed and a bare copy give the same result. parse checks the tag count, then the
 * directory length, then each entry, and reads the description only through an entry already known
 * to lie inside the profile. On success the profile owns a copy of the bytes.
 */
#include "app/services/color/icc/icc_profile.h"

#include <cstdio>

#include "app/core/unicode_text.h"
#include "app/services/color/icc/icc_bytes.h"

namespace kestrune {

namespace icc_profile_text {

// One character per byte (the byte is the code point).
std::string fromLatin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) appendUtf8(out, b);
  return out;
}

// Big-endian UTF-16 code units; a lone surrogate becomes U+FFFD.
std::string fromUtf16(std::span<const std::uint8_t> bytes, std::uint64_t units) {
  std::string out;
  for (std::uint64_t i = 0; i < units; ++i) {
    const char32_t unit = (char32_t{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char32_t low = (char32_t{bytes[2 * i + 2]} << 8) | bytes[2 * i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83C DFA8 gives 0x10000 + (0x3C << 10) + 0x3A8 = 0x1F3A8. The extra step of i
        // then skips the low half.
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
  }
  return out;
}

std::string trimmed(const std::string& text) { return std::string(trimUnicodeWhitespace(text)); }

}  // namespace icc_profile_text

std::optional<std::span<const std::uint8_t>> IccProfile::strip(std::span<const std::uint8_t> bytes) {
  const IccBytes given(bytes);
  std::span<const std::uint8_t> profile = bytes;
  if (!given.signatureIs(36, "acsp") && given.signatureIs(38, "acsp")) profile = bytes.subspan(2);
  // 132 is the 128-byte header plus the 4-byte tag count. The size is tested after the prefix is
  // dropped, so 133 prefixed bytes leave 131 and are refused.
  if (profile.size() < 132 || !IccBytes(profile).signatureIs(36, "acsp")) return std::nullopt;
  return profile;
}

std::optional<IccProfile> IccProfile::parse(std::span<const std::uint8_t> input) {
  const auto stripped = strip(input);
  if (!stripped) return std::nullopt;
  IccBytes bytes(*stripped);
  const std::uint64_t count = bytes.u32(128);
  if (count > kMaxTags) return std::nullopt;
  if (bytes.size() < 132 + 12 * count) return std::nullopt;
  IccProfile profile;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = 132 + 12 * i;
    std::string signature = bytes.signature(at);
    const IccTagEntry entry{bytes.u32(at + 4), bytes.u32(at + 8)};
    // The sum is made in 64 bits because offset and size can each fill 32 bits and would wrap to a
    // small number.
    if (std::uint64_t{entry.offset} + entry.size > bytes.size() || entry.size < 8) return std::nullopt;
    bool replaced = false;
    for (auto& [sig, known] : profile.tags_) {
      if (sig == signature) {
        known = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) profile.tags_.emplace_back(std::move(signature), entry);
  }
  profile.colorSpace_ = bytes.signature(16);
  profile.pcs_ = bytes.signature(20);
  if (bytes.failed()) return std::nullopt;
  profile.description_ = descriptionText(*stripped, profile.tag("desc"));
  // Copies of the profile share this one immutable buffer, and the caller's input may go away
  // after parse.
  profile.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(stripped->begin(), stripped->end());
  return profile;
}

const IccTagEntry* IccProfile::tag(std::string_view signature) const {
  for (const auto& [sig, entry] : tags_) {
    // The pointer leads into tags_, so it must not outlive this profile.
    if (sig == signature) return &entry;
  }
  return nullptr;
}

std::string IccProfile::descriptionText(std::span<const std::uint8_t> data, const IccTagEntry* desc) {
  if (!desc) return {};
  IccBytes bytes(data);
  const std::uint64_t at = desc->offset;
  if (bytes.signatureIs(at, "desc") && desc->size >= 12) {
    const std::uint64_t n = bytes.u32(at + 8);
    // The count includes the closing NUL, so zero must be refused before n - 1 below wraps.
    if (bytes.failed() || n == 0 || !bytes.has(at + 12, n)) return {};
    return icc_profile_text::trimmed(icc_profile_text::fromLatin1(data.subspan(at + 12, n - 1)));
  }
  // 28 bytes cover the 16-byte start and one 12-byte record, whose length and offset sit at 20 and
  // 24. The offset counts from the tag's start, and the length is in bytes, hence the halving.
  if (bytes.signatureIs(at, "mluc") && desc->size >= 28) {
    const std::uint64_t length = bytes.u32(at + 20);
    const std::uint64_t offset = bytes.u32(at + 24);
    if (bytes.failed() || !bytes.has(at + offset, length)) return {};
    return icc_profile_text::trimmed(icc_profile_text::fromUtf16(data.subspan(at + offset), length / 2));
  }
  return {};
}

std::string iccContentHash(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> input = IccProfile::strip(bytes).value_or(bytes);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : input) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  // Sixteen zero-padded digits and the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace kestrune
