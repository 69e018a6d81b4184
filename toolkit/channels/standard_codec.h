#pragma once
// The standard binary message codec of method channels.
//
// Each value is a type byte followed by its data, little-endian:
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64, 7 string (UTF-8), 8 uint8 list,
//   9 int32 list, 10 int64 list, 11 float64 list, 12 list, 13 map, 14 float32 list.
// Lengths (byte counts of strings, element counts of lists and maps) use a variable size:
// below 254 one byte; up to 0xffff the byte 254 and a uint16; else 255 and a uint32.
// float64 values and the elements of typed arrays start at a multiple of their element size,
// counted from the start of the message, after zero padding.
//
// Decoding never trusts the input: truncation, unknown type bytes, lengths beyond the
// message, invalid UTF-8, too deep nesting and trailing bytes throw CodecError, and nothing
// is allocated beyond what the remaining bytes can hold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/channels/encodable_value.h"

namespace toolkit {

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends to a byte vector; alignment is relative to the vector's start.
class ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void writeByte(std::uint8_t b) { out_.push_back(b); }
  void writeBytes(const void* data, std::size_t n);
  void writeAlignment(std::size_t alignment);
  std::size_t position() const { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads a byte span; every read checks the bounds and throws CodecError.
class ByteStreamReader {
 public:
  explicit ByteStreamReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t readByte(const char* what);
  void readBytes(void* dest, std::size_t n, const char* what);
  // Checks that n bytes remain (for `what`) without consuming them.
  void require(std::size_t n, const char* what) const;
  void readAlignment(std::size_t alignment, const char* what);
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ == data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

class StandardMessageCodec {
 public:
  // Lists and maps may nest this deep; deeper input is a CodecError on both ends.
  static constexpr int kMaxNestingDepth = 256;

  static const StandardMessageCodec& instance();

  // Throws CodecError for values it cannot represent (invalid UTF-8, sizes above 2^32-1,
  // nesting deeper than kMaxNestingDepth).
  std::vector<std::uint8_t> encodeMessage(const EncodableValue& value) const;
  // Exactly one value, no bytes after it.
  EncodableValue decodeMessage(std::span<const std::uint8_t> message) const;

  // One value at the stream's position (used by the method codec).
  void writeValue(ByteStreamWriter& out, const EncodableValue& value) const;
  EncodableValue readValue(ByteStreamReader& in) const;

  // The variable-size length encoding.
  static void writeSize(ByteStreamWriter& out, std::size_t size);
  static std::size_t readSize(ByteStreamReader& in);

 private:
  void writeValueAt(ByteStreamWriter& out, const EncodableValue& value, int depth) const;
  EncodableValue readValueAt(ByteStreamReader& in, int depth) const;
};

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view s);

}  // namespace toolkit
