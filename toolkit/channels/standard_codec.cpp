/*
 * Turns EncodableValue trees into bytes and back. encodeMessage and decodeMessage put a stream
 * over the whole message and start a recursion at depth 0, in which writeValueAt and readValueAt
 * call themselves for the contents of lists and maps. The codec keeps its working state in the
 * streams. Padding is worked out from the stream's own position, so a stream must begin where the
 * message begins or both ends disagree about alignment. Failures leave as CodecError.
 */
#include "toolkit/channels/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>

namespace toolkit {

static_assert(std::endian::native == std::endian::little, "the codec copies little-endian values as they are");

namespace {

// These numbers are the wire format, so renumbering one breaks every peer. kLargeInt is never
// written and is known here only so that decoding can refuse it with its own message.
enum TypeByte : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

std::string at(std::size_t pos) { return " at byte " + std::to_string(pos); }

// The padding comes after the size, because the size itself takes one, three or five bytes and
// shifts the elements. An empty int32 list at the start of a message is still padded: 9, 0, 0, 0.
template <typename T>
void writeTyped(ByteStreamWriter& out, const std::vector<T>& v) {
  StandardMessageCodec::writeSize(out, v.size());
  out.writeAlignment(sizeof(T));
  out.writeBytes(v.data(), v.size() * sizeof(T));
}

template <typename T>
std::vector<T> readTyped(ByteStreamReader& in, const char* what) {
  const std::size_t n = StandardMessageCodec::readSize(in);
  in.readAlignment(sizeof(T), what);
  // Dividing the remaining bytes avoids a product that could wrap, and the check must precede the
  // vector so that a false count allocates nothing. With 20 bytes left, an int64 list may have at
  // most 2 elements.
  if (n > in.remaining() / sizeof(T)) {
    throw CodecError(std::string("Malformed message: ") + what + " of " + std::to_string(n) +
                     " elements needs " + std::to_string(n * sizeof(T)) + " bytes, only " +
                     std::to_string(in.remaining()) + " remain" + at(in.position()));
  }
  std::vector<T> v(n);
  in.readBytes(v.data(), n * sizeof(T), what);
  return v;
}

}  // namespace

// ---- streams ----

void ByteStreamWriter::writeBytes(const void* data, std::size_t n) {
  // An empty vector may hand over a null pointer, so nothing is done with it. Otherwise data must
  // not point into out_, whose storage insert may move.
  if (n == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void ByteStreamWriter::writeAlignment(std::size_t alignment) {
  // The alignment must not be zero. At size 10 with alignment 8, mod is 2 and six zeros bring the
  // size to 16.
  const std::size_t mod = out_.size() % alignment;
  if (mod) out_.insert(out_.end(), alignment - mod, 0);
}

void ByteStreamReader::require(std::size_t n, const char* what) const {
  // Compared with remaining() instead of adding n to pos_, which could wrap for a huge n.
  if (n > remaining()) {
    throw CodecError(std::string("Malformed message: truncated ") + what + at(pos_) + " (needs " +
                     std::to_string(n) + " bytes, " + std::to_string(remaining()) + " remain)");
  }
}

std::uint8_t ByteStreamReader::readByte(const char* what) {
  require(1, what);
  return data_[pos_++];
}

void ByteStreamReader::readBytes(void* dest, std::size_t n, const char* what) {
  require(n, what);
  // memcpy must not be given null pointers even for zero bytes, and dest or an empty span may
  // supply one.
  if (n) std::memcpy(dest, data_.data() + pos_, n);
  pos_ += n;
}

// Mirrors writeAlignment from the read position. The skipped bytes must exist, but their values
// are not examined.
void ByteStreamReader::readAlignment(std::size_t alignment, const char* what) {
  const std::size_t mod = pos_ % alignment;
  if (mod) {
    require(alignment - mod, what);
    pos_ += alignment - mod;
  }
}

// ---- sizes ----

void StandardMessageCodec::writeSize(ByteStreamWriter& out, std::size_t size) {
  // One byte holds sizes up to 253 only, since 254 and 255 announce the longer forms. Size 254 is
  // therefore written as 254, 254, 0.
  if (size < 254) {
    out.writeByte(static_cast<std::uint8_t>(size));
  } else if (size <= 0xffff) {
    out.writeByte(254);
    const auto v = static_cast<std::uint16_t>(size);
    out.writeBytes(&v, 2);
  } else if (size <= 0xffffffffULL) {
    out.writeByte(255);
    const auto v = static_cast<std::uint32_t>(size);
    out.writeBytes(&v, 4);
  } else {
    throw CodecError("Cannot encode a size of " + std::to_string(size) + " (the limit is 2^32-1)");
  }
}

// Accepts a longer form than needed: 254, 5, 0 reads as 5. The result is only what the message
// claims, so callers compare it with the remaining bytes before allocating.
std::size_t StandardMessageCodec::readSize(ByteStreamReader& in) {
  const std::uint8_t b = in.readByte("size");
  if (b < 254) return b;
  if (b == 254) {
    std::uint16_t v;
    in.readBytes(&v, 2, "size");
    return v;
  }
  std::uint32_t v;
  in.readBytes(&v, 4, "size");
  return v;
}

// ---- values ----

const StandardMessageCodec& StandardMessageCodec::instance() {
  static const StandardMessageCodec codec;
  return codec;
}

std::vector<std::uint8_t> StandardMessageCodec::encodeMessage(const EncodableValue& value) const {
  std::vector<std::uint8_t> out;
  ByteStreamWriter w(out);
  writeValue(w, value);
  return out;
}

EncodableValue StandardMessageCodec::decodeMessage(std::span<const std::uint8_t> message) const {
  if (message.empty()) throw CodecError("Malformed message: empty (a message holds one value)");
  ByteStreamReader r(message);
  EncodableValue v = readValue(r);
  // A leftover byte means the sender and this reader disagree about the layout, so the decoded
  // value is dropped.
  if (!r.atEnd()) {
    throw CodecError("Malformed message: " + std::to_string(r.remaining()) + " trailing bytes after the value" +
                     at(r.position()));
  }
  return v;
}

void StandardMessageCodec::writeValue(ByteStreamWriter& out, const EncodableValue& value) const {
  writeValueAt(out, value, 0);
}

EncodableValue StandardMessageCodec::readValue(ByteStreamReader& in) const { return readValueAt(in, 0); }

// A throw part-way leaves the bytes written so far in out. encodeMessage discards them with its
// local vector, but a caller of writeValue still holds them.
void StandardMessageCodec::writeValueAt(ByteStreamWriter& out, const EncodableValue& value, int depth) const {
  switch (value.kind()) {
    case EncodableKind::null:
      out.writeByte(kNull);
      return;
    case EncodableKind::boolean:
      out.writeByte(value.asBool() ? kTrue : kFalse);
      return;
    case EncodableKind::int32: {
      out.writeByte(kInt32);
      const std::int32_t v = value.asInt32();
      out.writeBytes(&v, 4);
      return;
    }
    case EncodableKind::int64: {
      out.writeByte(kInt64);
      const std::int64_t v = value.asInt64();
      out.writeBytes(&v, 8);
      return;
    }
    case EncodableKind::float64: {
      out.writeByte(kFloat64);
      out.writeAlignment(8);
      const double v = value.asDouble();
      out.writeBytes(&v, 8);
      return;
    }
    case EncodableKind::string: {
      const std::string& s = value.asString();
      // Checked before the type byte is written, so a refused string adds nothing of its own to
      // the stream.
      if (!isValidUtf8(s)) throw CodecError("Cannot encode a string that is not valid UTF-8");
      out.writeByte(kString);
      writeSize(out, s.size());
      out.writeBytes(s.data(), s.size());
      return;
    }
    case EncodableKind::uint8List: {
      const auto& v = value.asUint8List();
      out.writeByte(kUint8List);
      writeSize(out, v.size());
      out.writeBytes(v.data(), v.size());
      return;
    }
    case EncodableKind::int32List:
      out.writeByte(kInt32List);
      writeTyped(out, value.asInt32List());
      return;
    case EncodableKind::int64List:
      out.writeByte(kInt64List);
      writeTyped(out, value.asInt64List());
      return;
    case EncodableKind::float32List:
      out.writeByte(kFloat32List);
      writeTyped(out, value.asFloat32List());
      return;
    case EncodableKind::float64List:
      out.writeByte(kFloat64List);
      writeTyped(out, value.asFloat64List());
      return;
    case EncodableKind::list: {
      // depth counts the enclosing containers. The outermost has 0, so 256 nested levels pass and
      // the 257th, at depth 256, throws. Plain values inside the deepest container are not
      // counted.
      if (depth >= kMaxNestingDepth) throw CodecError("Cannot encode lists and maps nested deeper than " + std::to_string(kMaxNestingDepth));
      const auto& list = value.asList();
      out.writeByte(kList);
      writeSize(out, list.size());
      for (const auto& e : list) writeValueAt(out, e, depth + 1);
      return;
    }
    case EncodableKind::map: {
      if (depth >= kMaxNestingDepth) throw CodecError("Cannot encode lists and maps nested deeper than " + std::to_string(kMaxNestingDepth));
      const auto& map = value.asMap();
      out.writeByte(kMap);
      writeSize(out, map.size());
      // Entries go out in the map's iteration order, key before value. Keys take the same path as
      // values, so a key may itself be a list.
      for (const auto& [k, v] : map) {
        writeValueAt(out, k, depth + 1);
        writeValueAt(out, v, depth + 1);
      }
      return;
    }
  }
  throw CodecError("Cannot encode a value of unknown kind");
}

EncodableValue StandardMessageCodec::readValueAt(ByteStreamReader& in, int depth) const {
  // Kept for error messages, so they point to the start of the bad value and not to where reading
  // stopped.
  const std::size_t typePos = in.position();
  const std::uint8_t type = in.readByte("type byte");
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32: {
      std::int32_t v;
      in.readBytes(&v, 4, "int32");
      return EncodableValue(v);
    }
    case kInt64: {
      std::int64_t v;
      in.readBytes(&v, 8, "int64");
      return EncodableValue(v);
    }
    case kFloat64: {
      in.readAlignment(8, "float64 padding");
      double v;
      in.readBytes(&v, 8, "float64");
      return EncodableValue(v);
    }
    case kString: {
      const std::size_t n = readSize(in);
      // Must come before the string is constructed, or a declared size near 4 GB would be
      // allocated first.
      in.require(n, "string");
      std::string s(n, '\0');
      in.readBytes(s.data(), n, "string");
      if (!isValidUtf8(s)) throw CodecError("Malformed message: string is not valid UTF-8" + at(typePos));
      return EncodableValue(std::move(s));
    }
    // An alignment of 1 never pads, so this agrees with the writer, which adds no padding for byte
    // lists.
    case kUint8List:
      return EncodableValue(readTyped<std::uint8_t>(in, "uint8 list"));
    case kInt32List:
      return EncodableValue(readTyped<std::int32_t>(in, "int32 list"));
    case kInt64List:
      return EncodableValue(readTyped<std::int64_t>(in, "int64 list"));
    case kFloat32List:
      return EncodableValue(readTyped<float>(in, "float32 list"));
    case kFloat64List:
      return EncodableValue(readTyped<double>(in, "float64 list"));
    case kList: {
      // Stops the recursion before going down. Two bytes, 12 and 1, open another level, so a short
      // message could otherwise exhaust the stack.
      if (depth >= kMaxNestingDepth) throw CodecError("Malformed message: lists and maps nested deeper than " + std::to_string(kMaxNestingDepth) + at(typePos));
      const std::size_t n = readSize(in);
      // Every element takes at least one byte.
      if (n > in.remaining()) {
        throw CodecError("Malformed message: list of " + std::to_string(n) + " elements but only " +
                         std::to_string(in.remaining()) + " bytes remain" + at(typePos));
      }
      EncodableList list;
      list.reserve(n);
      for (std::size_t i = 0; i < n; ++i) list.push_back(readValueAt(in, depth + 1));
      return EncodableValue(std::move(list));
    }
    case kMap: {
      if (depth >= kMaxNestingDepth) throw CodecError("Malformed message: lists and maps nested deeper than " + std::to_string(kMaxNestingDepth) + at(typePos));
      const std::size_t n = readSize(in);
      // An entry takes at least two bytes, one each for key and value: 9 remaining bytes allow at
      // most 4 entries.
      if (n > in.remaining() / 2) {
        throw CodecError("Malformed message: map of " + std::to_string(n) + " entries but only " +
                         std::to_string(in.remaining()) + " bytes remain" + at(typePos));
      }
      EncodableMap map;
      for (std::size_t i = 0; i < n; ++i) {
        // Key and value are read in separate statements because the evaluation order of function
        // arguments is unspecified, and the key comes first in the stream.
        EncodableValue k = readValueAt(in, depth + 1);
        EncodableValue v = readValueAt(in, depth + 1);
        map.insert_or_assign(std::move(k), std::move(v));  // a repeated key: the last value wins
      }
      return EncodableValue(std::move(map));
    }
    case kLargeInt:
      throw CodecError("Malformed message: unsupported type byte 5 (large integer)" + at(typePos));
    default:
      throw CodecError("Malformed message: unknown type byte " + std::to_string(type) + at(typePos));
  }
}

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // The lead byte gives the length and the top bits. For 0xe2 0x98 0xba, len is 3 and cp goes
    // from 2 to 0x98 to 0x263a.
    if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte in lead position, or 0xf8 and above.
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cc = p[i + k];
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Each length must be needed: 0xc0 0x80 yields 0 from two bytes and is refused as overlong.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    // Four bytes can express more than Unicode has: 0xf4 0x90 0x80 0x80 gives 0x110000.
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

}  // namespace toolkit
