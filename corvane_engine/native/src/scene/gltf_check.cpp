/*
 * Screens glTF input in two stages. On raw bytes, jsonTextOf finds the JSON, then either an event
 * walk judges the sizes as written or a full parse looks for scenes. On a parsed model,
 * firstDocumentFault runs its checks in a fixed order: buffers and views, accessors, primitives,
 * skins, animations, images. Later checks index views and read buffer bytes on the strength of
 * what earlier ones proved, so that order must be kept. A check returns an empty string on success
 * or the text of the first fault, which is passed straight up.
 */
#include "scene/gltf_check.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "toolkit/raster/image_codec.h"

namespace corvane::gltf {
namespace {

// The builtin returns true when the exact result does not fit size_t, yet still stores the wrapped
// value, so the output may be used only after a false.
bool addOverflows(size_t a, size_t b, size_t& sum) { return __builtin_add_overflow(a, b, &sum); }
bool mulOverflows(size_t a, size_t b, size_t& product) {
  return __builtin_mul_overflow(a, b, &product);
}

// Returns 0 for a type outside the list; checkAccessor turns that into a fault before it divides
// by the size.
int componentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// An unknown type gives 0, which makes elementSize 0 and so reaches checkAccessor as a fault.
int componentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Bytes of one element; matrix columns of 1- and 2-byte components are padded
// to four bytes.
size_t elementSize(int type, int componentType) {
  const size_t size = size_t(componentSize(componentType));
  // A byte MAT2 has two 2-byte columns, each padded to 4, hence 8 rather than 4. A byte MAT3 takes
  // 3 * 4 = 12 rather than 9, and a 16-bit MAT3 pads its 6-byte columns to 8, giving 24 rather
  // than 18. A 16-bit MAT2 has 4-byte columns already and takes the general product.
  if (type == TINYGLTF_TYPE_MAT2 && size == 1) return 8;
  if (type == TINYGLTF_TYPE_MAT3 && size == 1) return 12;
  if (type == TINYGLTF_TYPE_MAT3 && size == 2) return 24;
  return size * size_t(componentCount(type));
}

std::string accessorName(size_t i) { return "accessor " + std::to_string(i); }
std::string viewName(size_t i) { return "buffer view " + std::to_string(i); }

// Whether `count` elements of `size` bytes, `stride` apart, starting at `offset`,
// lie within `length` bytes.
bool fits(size_t offset, size_t count, size_t stride, size_t size, size_t length) {
  // Handled apart because count - 1 below would wrap for zero.
  if (count == 0) return offset <= length;
  size_t span = 0, end = 0;
  // The last element needs only its own size, not a full stride. Three elements of 12 bytes, 16
  // apart, from offset 4 end at 4 + 2 * 16 + 12 = 48, so a length of 48 passes and 47 fails.
  if (mulOverflows(count - 1, stride, span) || addOverflows(span, size, span) ||
      addOverflows(offset, span, end)) {
    return false;
  }
  return end <= length;
}

std::string checkBuffersAndViews(const tinygltf::Model& model) {
  for (size_t i = 0; i < model.bufferViews.size(); ++i) {
    const tinygltf::BufferView& view = model.bufferViews[i];
    if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size()) {
      return viewName(i) + ": names no buffer";
    }
    // Measured from the bytes really loaded, not from a length the document declares.
    const size_t held = model.buffers[size_t(view.buffer)].data.size();
    size_t end = 0;
    // The overflow test comes before end is compared, because a wrapped sum could look small.
    // Passing here is what lets later code form pointers from data() + byteOffset without testing
    // the view again.
    if (view.byteLength == 0 || addOverflows(view.byteOffset, view.byteLength, end) || end > held) {
      return viewName(i) + ": offset " + std::to_string(view.byteOffset) + " and length " +
             std::to_string(view.byteLength) + " do not fit buffer " +
             std::to_string(view.buffer) + " of " + std::to_string(held) + " bytes";
    }
    // Zero is let through because it means tightly packed; readers then use the element size as
    // the stride.
    if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > 252)) {
      return viewName(i) + ": stride " + std::to_string(view.byteStride) + " out of range";
    }
  }
  return {};
}

// An accessor without a buffer view stands for zeros (or only its sparse
// values); the loader reads such accessors as if they had data, so only those
// of Draco-compressed primitives, whose data is in the compressed stream, pass.
std::string checkAccessor(const tinygltf::Model& model, size_t i, const std::vector<bool>& compressed) {
  const tinygltf::Accessor& a = model.accessors[i];
  if (a.bufferView < 0 && !compressed[i]) return accessorName(i) + ": has no buffer view";
  const size_t size = elementSize(a.type, a.componentType);
  // An unknown component type also makes size 0, so it is tested first to give the fitting
  // message. It also keeps the alignment remainder below from dividing by zero.
  if (componentSize(a.componentType) == 0) {
    return accessorName(i) + ": unknown component type " + std::to_string(a.componentType);
  }
  if (size == 0) return accessorName(i) + ": unknown type " + std::to_string(a.type);
  // Refusing zero here means the primitive checks work with accessors of at least one element.
  if (a.count == 0 || a.count > size_t(std::numeric_limits<int32_t>::max())) {
    return accessorName(i) + ": count " + std::to_string(a.count) + " out of range";
  }
  if (a.normalized && (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                       a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
    return accessorName(i) + ": a normalized accessor must have 8- or 16-bit components";
  }
  if (a.bufferView >= 0) {
    if (size_t(a.bufferView) >= model.bufferViews.size()) {
      return accessorName(i) + ": names no buffer view";
    }
    const tinygltf::BufferView& view = model.bufferViews[size_t(a.bufferView)];
    // With no stride in the view, elements touch: a float VEC3 advances by 12 bytes. An explicit
    // stride of 8 for that type would make elements overlap and is refused next.
    const size_t stride = view.byteStride ? view.byteStride : size;
    if (stride < size) {
      return accessorName(i) + ": stride " + std::to_string(stride) + " of " +
             viewName(size_t(a.bufferView)) + " is below its element size " + std::to_string(size);
    }
    if (a.byteOffset % size_t(componentSize(a.componentType)) != 0) {
      return accessorName(i) + ": offset " + std::to_string(a.byteOffset) + " is not aligned";
    }
    // Comparing with the view's length is enough to stay inside the buffer, since
    // checkBuffersAndViews has already placed the whole view there.
    if (!fits(a.byteOffset, a.count, stride, size, view.byteLength)) {
      return accessorName(i) + ": count " + std::to_string(a.count) + " at offset " +
             std::to_string(a.byteOffset) + " does not fit " + viewName(size_t(a.bufferView));
    }
  }
  // Sparse data is checked whether or not the accessor has a base view, because its indices and
  // values live in views of their own.
  if (a.sparse.isSparse) {
    const auto& s = a.sparse;
    // The sign is tested before the cast to size_t. More replacements than elements cannot all
    // have distinct targets, so a.count is the upper limit.
    if (s.count <= 0 || size_t(s.count) > a.count) {
      return accessorName(i) + ": sparse count " + std::to_string(s.count) + " out of range";
    }
    const int indexType = s.indices.componentType;
    if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
      return accessorName(i) + ": sparse indices of component type " + std::to_string(indexType);
    }
    const size_t indexSize = size_t(componentSize(indexType));
    struct Part {
      int view;
      int offset;
      size_t size;
      const char* what;
    };
    // Both parts are taken as tightly packed, so the element size doubles as the stride. Indices
    // use the size of their own type, values the element size of the accessor they replace.
    for (const Part& part : {Part{s.indices.bufferView, s.indices.byteOffset, indexSize, "indices"},
                             Part{s.values.bufferView, s.values.byteOffset, size, "values"}}) {
      // The order of these tests matters: the view id is proved in range before it is used as an
      // index, and the offset is proved non-negative before it becomes size_t.
      if (part.view < 0 || size_t(part.view) >= model.bufferViews.size() || part.offset < 0 ||
          !fits(size_t(part.offset), size_t(s.count), part.size, part.size,
                model.bufferViews[size_t(part.view)].byteLength)) {
        return accessorName(i) + ": sparse " + part.what + " do not fit their buffer view";
      }
    }
    const tinygltf::BufferView& view = model.bufferViews[size_t(s.indices.bufferView)];
    // The loop above has proved that s.count packed indices fit this view, so p can be read to the
    // last one.
    const uint8_t* p = model.buffers[size_t(view.buffer)].data.data() + view.byteOffset +
                       size_t(s.indices.byteOffset);
    for (size_t k = 0; k < size_t(s.count); ++k) {
      uint32_t index = 0;
      if (indexSize == 1) {
        index = p[k];
      } else if (indexSize == 2) {
        uint16_t v;
        // Copied rather than dereferenced, because the alignment of the sparse offset is not
        // tested.
        std::memcpy(&v, p + 2 * k, 2);
        index = v;
      } else {
        std::memcpy(&index, p + 4 * k, 4);
      }
      // A sparse index picks the element to replace, so it must be below the accessor's own count:
      // with 10 elements, 9 passes and 10 fails.
      if (index >= a.count) {
        return accessorName(i) + ": sparse index " + std::to_string(index) + " beyond its count";
      }
    }
  }
  return {};
}

bool isFloat(const tinygltf::Accessor& a) {
  return a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
}
// Covers the unsigned types only; the signed ones are matched by isSignedNormalized, which callers
// add where they accept them.
bool isNormalized8or16(const tinygltf::Accessor& a) {
  return a.normalized && (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                          a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
}
bool isSignedNormalized(const tinygltf::Accessor& a) {
  return a.normalized && (a.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
                          a.componentType == TINYGLTF_COMPONENT_TYPE_SHORT);
}

// Whether an attribute accessor has a type and component type its semantic allows.
bool allowedAttribute(const std::string& semantic, const tinygltf::Accessor& a, bool morph) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // accepts numbered sets such as TEXCOORD_0 and TEXCOORD_1.
  const auto starts = [&](const char* prefix) { return semantic.rfind(prefix, 0) == 0; };
  if (semantic == "POSITION" || semantic == "NORMAL") {
    return a.type == TINYGLTF_TYPE_VEC3 && (isFloat(a) || (morph && isSignedNormalized(a)));
  }
  if (semantic == "TANGENT") {
    // A base tangent carries its handedness in a fourth component; a morph target holds only the
    // xyz displacement, hence VEC3.
    return (morph ? a.type == TINYGLTF_TYPE_VEC3 : a.type == TINYGLTF_TYPE_VEC4) &&
           (isFloat(a) || (morph && isSignedNormalized(a)));
  }
  if (starts("TEXCOORD_")) {
    return a.type == TINYGLTF_TYPE_VEC2 && (isFloat(a) || isNormalized8or16(a) || (morph && isSignedNormalized(a)));
  }
  if (starts("COLOR_")) {
    return (a.type == TINYGLTF_TYPE_VEC3 || a.type == TINYGLTF_TYPE_VEC4) &&
           (isFloat(a) || isNormalized8or16(a) || (morph && isSignedNormalized(a)));
  }
  if (starts("JOINTS_")) {
    // Joints are integer indices, not fractions, so a normalized accessor is refused even when its
    // component type fits.
    return a.type == TINYGLTF_TYPE_VEC4 && !a.normalized &&
           (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
            a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
  }
  if (starts("WEIGHTS_")) {
    return a.type == TINYGLTF_TYPE_VEC4 && (isFloat(a) || isNormalized8or16(a));
  }
  return true;  // application-specific attributes are not read by the loader
}

// Reads element k of an index accessor into out. It does no range tests of its own: the accessor
// must have a view, have passed checkAccessor, and k must be below its count. One- and two-byte
// values are widened to 32 bits.
bool readIndex(const tinygltf::Model& model, const tinygltf::Accessor& a, size_t k,
               uint32_t& out) {
  const tinygltf::BufferView& view = model.bufferViews[size_t(a.bufferView)];
  const size_t size = size_t(componentSize(a.componentType));
  const size_t stride = view.byteStride ? view.byteStride : size;
  const uint8_t* p =
      model.buffers[size_t(view.buffer)].data.data() + view.byteOffset + a.byteOffset + k * stride;
  if (size == 1) {
    out = *p;
  } else if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    out = v;
  } else {
    std::memcpy(&out, p, 4);
  }
  return true;
}

// Checks the attributes, then the morph targets, then the indices. The vertex count gathered in
// the first two steps is the limit for the index values in the last.
std::string checkPrimitive(const tinygltf::Model& model, size_t mesh, size_t index,
                           const tinygltf::Primitive& primitive) {
  const std::string where =
      "mesh " + std::to_string(mesh) + " primitive " + std::to_string(index) + ": ";
  const bool compressed = primitive.extensions.count("KHR_draco_mesh_compression") > 0;
  size_t vertices = 0;
  bool first = true;
  // Shares vertices and first across calls, so morph targets are held to the count that the base
  // attributes set. The base call must therefore come first.
  const auto checkAttributes = [&](const std::map<std::string, int>& attributes,
                                   bool morph) -> std::string {
    for (const auto& [semantic, id] : attributes) {
      if (id < 0 || size_t(id) >= model.accessors.size()) {
        return where + semantic + " names no accessor";
      }
      const tinygltf::Accessor& a = model.accessors[size_t(id)];
      if (!allowedAttribute(semantic, a, morph)) {
        return accessorName(size_t(id)) + ": type or component type not allowed for " + semantic;
      }
      // The map iterates in key order, so the first name alphabetically sets the count. With
      // NORMAL at 24 elements and POSITION at 20, the fault is reported against POSITION.
      if (first) {
        vertices = a.count;
        first = false;
      } else if (a.count != vertices) {
        return accessorName(size_t(id)) + ": " + semantic + " has " + std::to_string(a.count) +
               " elements where the primitive has " + std::to_string(vertices) + " vertices";
      }
    }
    return {};
  };
  if (auto fault = checkAttributes(primitive.attributes, false); !fault.empty()) return fault;
  for (const auto& target : primitive.targets) {
    if (auto fault = checkAttributes(target, true); !fault.empty()) return fault;
  }
  if (primitive.indices >= 0) {
    if (size_t(primitive.indices) >= model.accessors.size()) return where + "indices name no accessor";
    const tinygltf::Accessor& a = model.accessors[size_t(primitive.indices)];
    const std::string name = accessorName(size_t(primitive.indices));
    if (a.type != TINYGLTF_TYPE_SCALAR || a.normalized ||
        (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
      return name + ": type or component type not allowed for indices";
    }
    // readIndex needs a view to read from, and the indices of a Draco primitive come from its
    // compressed stream, so both cases skip the scan.
    if (a.bufferView >= 0 && !compressed) {
      for (size_t k = 0; k < a.count; ++k) {
        uint32_t value = 0;
        readIndex(model, a, k, value);
        // If the primitive has no attributes and no targets, vertices is still 0 and the first
        // index fails.
        if (value >= vertices) {
          return name + ": index " + std::to_string(value) + " at " + std::to_string(k) +
                 " is not below the vertex count " + std::to_string(vertices);
        }
      }
    }
  }
  return {};
}

// Builds the label used in image faults, preferring the URI over the name. The text comes from the
// document, so it is cut to 80 bytes and control characters become '?', which keeps the message on
// one line.
std::string imageName(const tinygltf::Image& image, size_t i) {
  std::string name = "image " + std::to_string(i);
  const std::string& label = !image.uri.empty() ? image.uri : image.name;
  if (!label.empty()) {
    std::string shown;
    // Where char is signed, bytes from 0x80 up are negative and become '?' as well.
    for (char c : label.substr(0, 80)) shown += (c >= 0x20 && c != 0x7F) ? c : '?';
    name += " (\"" + shown + "\")";
  }
  return name;
}

// Decodes an image the loader will decode, so that a picture it would trip over, or
// one that would take memory out of proportion to its bytes, fails the document.
std::string checkImage(const tinygltf::Model& model, size_t i, const ImageCheck& check) {
  const tinygltf::Image& image = model.images[i];
  // Only borrows the encoded bytes from the model or from the external map; nothing is copied
  // before decoding.
  std::span<const uint8_t> bytes;
  if (image.bufferView >= 0) {
    if (!check.embedded) return {};
    // The view was checked against its buffer above.
    const tinygltf::BufferView& view = model.bufferViews[size_t(image.bufferView)];
    bytes = std::span<const uint8_t>(model.buffers[size_t(view.buffer)].data.data() + view.byteOffset,
                                     view.byteLength);
  } else if (image.uri.empty()) {
    if (!check.embedded) return {};
    // as_is marks an image whose bytes were kept in encoded form. Without it the vector would hold
    // decoded pixels, which decodeImage could not take as a file.
    if (!image.as_is || image.image.empty()) return imageName(image, i) + ": holds no data";
    bytes = image.image;
  } else {
    if (!check.external) return {};
    const auto found = check.external->find(image.uri);
    if (found == check.external->end()) return {};  // the loader reports a missing file
    bytes = found->second;
  }
  try {
    // The decoded picture is discarded; what counts is whether decoding throws.
    toolkit::decodeImage(bytes);
  } catch (const toolkit::RasterError& e) {
    return imageName(image, i) + ": " + e.what();
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a fault of this image instead of an exception that leaves the
    // check.
    return imageName(image, i) + ": out of memory";
  }
  return {};
}

// Assembles the value byte by byte, so it depends on neither the host's byte order nor alignment.
// The caller must guarantee four readable bytes: 10 01 00 00 in hex gives 0x0110 = 272.
uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the JSON text as events, without building it: the path of each value is kept so a
// fault can name it, and the sizes and offsets are judged on the numbers as written.
class RawValueCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // Stays empty unless judged or open stops the walk. Those handlers then return false, which ends
  // the parse, so the first fault is the one kept.
  std::string fault;

  bool null() override { return other("null"); }
  bool boolean(bool value) override { return other(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override {
    // Numbers with a minus sign come here ("-0" too); the others are unsigned.
    return value < 0 ? judged(std::to_string(value)) : valueDone();
  }
  bool number_unsigned(number_unsigned_t value) override {
    // 4294967295 passes and 4294967296 goes to judged, which refuses it only under one of the
    // judged keys.
    if (value > std::numeric_limits<uint32_t>::max()) return judged(std::to_string(value));
    return valueDone();
  }
  // Takes the number's source text, so 8.0 or 1e3 as a byteLength is refused although its value is
  // whole.
  bool number_float(number_float_t, const string_t& written) override { return judged(written); }
  bool string(string_t&) override { return other("a string"); }
  bool binary(binary_t&) override { return other("binary"); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    // A key arrives only inside an object, whose frame open has already pushed.
    frames_.back().key = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  // Text that is not JSON is left to the parsers, which refuse it in their own words.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One open container on the way from the root to the current value. Only key or index is
  // meaningful, depending on object.
  struct Frame {
    bool object;
    std::string key;    // the member being read (objects)
    size_t index = 0;   // the element being read (arrays)
    bool extras = false;  // inside an "extras" value, which only applications read
  };

  // Whether the value about to be read is one of the judged sizes and offsets.
  bool judging() const {
    // Array elements and a bare root value have no key of their own, so they are not judged.
    if (frames_.empty() || !frames_.back().object || frames_.back().extras) return false;
    const std::string& k = frames_.back().key;
    return k == "byteOffset" || k == "byteLength" || k == "byteStride" || k == "count";
  }

  // Joins the open frames from the root inwards: key "bufferViews", index 0, key "byteOffset"
  // becomes "bufferViews[0].byteOffset".
  std::string path() const {
    std::string out;
    for (const Frame& f : frames_) {
      if (f.object) {
        if (!out.empty()) out += '.';
        out += f.key;
      } else {
        out += "[" + std::to_string(f.index) + "]";
      }
    }
    return out;
  }

  // Called for values that would be wrong as a size or offset. Anywhere else in the document they
  // are ordinary values and only need counting by valueDone.
  bool judged(const std::string& written) {
    if (!judging()) return valueDone();
    fault = path() + " is " + written.substr(0, 40) + ", not a non-negative integer of at most 4294967295";
    return false;
  }
  bool other(const char* what) { return judged(what); }

  // Must run once after each finished value, containers included, or the array indices in reported
  // paths would drift. Objects need nothing here because the next key replaces the old one.
  bool valueDone() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }

  bool open(bool object) {
    // Refuses a container standing where a number belongs, such as "count": [3], before its frame
    // is pushed and the path changes.
    if (judging()) return judged(object ? "an object" : "an array");
    // Tested before the push, so 256 containers may be open at once and the 257th is refused.
    if (frames_.size() >= size_t(kMaxDocumentDepth)) {
      std::string where = path();
      if (where.size() > 80) where = where.substr(0, 80) + "...";
      fault = where + " nests deeper than " + std::to_string(kMaxDocumentDepth) + " levels";
      return false;
    }
    // Worked out while the parent is still the last frame. The flag passes down to each nested
    // container, so a "count" deep inside "extras" is left alone.
    const bool extras = !frames_.empty() && (frames_.back().extras || (frames_.back().object && frames_.back().key == "extras"));
    frames_.push_back({object, {}, 0, extras});
    return true;
  }
  bool close() {
    // The pop comes first, so that valueDone advances the parent's index and not that of the
    // container just closed.
    frames_.pop_back();
    return valueDone();
  }

  std::vector<Frame> frames_;
};

// The JSON text of glTF text, or the first chunk of a GLB; false for a GLB that does not frame
// it, which is left to the parsers (they refuse it).
bool jsonTextOf(const uint8_t* data, size_t size, const uint8_t*& text, size_t& length) {
  text = data;
  length = size;
  // In a GLB the 12-byte file header is followed by the chunk's length at 12, its type at 16 and
  // its text at 20. Other input is taken whole as text.
  if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
    // The size test must come first: it makes both header reads valid and keeps size - 20 below
    // from wrapping. A chunk of 100 bytes needs a file of at least 120.
    if (size < 20 || readLe32(data + 16) != 0x4E4F534A) return false;
    length = readLe32(data + 12);
    if (length > size - 20) return false;
    text = data + 20;
  }
  return true;
}

}  // namespace

std::string firstRawValueFault(const uint8_t* data, size_t size) {
  const uint8_t* text = nullptr;
  size_t length = 0;
  if (!jsonTextOf(data, size, text, length)) return {};
  RawValueCheck check;
  // The parse result is ignored because the fault text carries the outcome. A syntax error also
  // stops the walk but leaves fault empty.
  nlohmann::json::sax_parse(text, text + length, &check, nlohmann::json::input_format_t::json, true);
  return check.fault;
}

std::string firstSceneFault(const uint8_t* data, size_t size) {
  const uint8_t* text = nullptr;
  size_t length = 0;
  if (!jsonTextOf(data, size, text, length)) return {};
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so returns
  // empty below.
  const nlohmann::json document = nlohmann::json::parse(text, text + length, nullptr, false);
  if (!document.is_object()) return {};
  const auto scenes = document.find("scenes");
  if (scenes == document.end() || !scenes->is_array() || scenes->empty()) return kNoSceneFault;
  return {};
}

std::string firstDocumentFault(const tinygltf::Model& model, const ImageCheck& images) {
  // The model loader makes an asset's instances from its scenes: a document with none (a
  // library of meshes, which glTF allows) has nothing to show, and the loader would read a
  // scene that is not there.
  if (model.scenes.empty()) return kNoSceneFault;
  for (size_t i = 0; i < model.buffers.size(); ++i) {
    const tinygltf::Buffer& buffer = model.buffers[i];
    if (buffer.data.empty()) return "buffer " + std::to_string(i) + ": holds no data";
  }
  if (auto fault = checkBuffersAndViews(model); !fault.empty()) return fault;
  std::vector<bool> compressed(model.accessors.size(), false);
  // Ids out of range, including -1 for absent, are skipped here; the checks further down report
  // those that matter.
  const auto mark = [&](int id, bool value) {
    if (id >= 0 && size_t(id) < compressed.size()) compressed[size_t(id)] = value;
  };
  bool anyDraco = false;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
      if (!primitive.extensions.count("KHR_draco_mesh_compression")) continue;
      anyDraco = true;
      mark(primitive.indices, true);
      for (const auto& [semantic, id] : primitive.attributes) mark(id, true);
    }
  }
  if (anyDraco) {
    // The document as read here lacks the indices of Draco primitives, so their
    // index accessors are found by elimination: any accessor without a view may
    // be one, except those that skins and animations read directly.
    for (size_t i = 0; i < model.accessors.size(); ++i) {
      if (model.accessors[i].bufferView < 0) compressed[i] = true;
    }
    // Has to follow the elimination above, because it clears flags that loop may have set. An
    // accessor without a view that a skin or sampler uses is then refused by checkAccessor.
    for (const tinygltf::Skin& skin : model.skins) mark(skin.inverseBindMatrices, false);
    for (const tinygltf::Animation& animation : model.animations) {
      for (const tinygltf::AnimationSampler& sampler : animation.samplers) {
        mark(sampler.input, false);
        mark(sampler.output, false);
      }
    }
  }
  // All accessors are checked before any primitive, since checkPrimitive reads index values
  // through them without testing their extent.
  for (size_t i = 0; i < model.accessors.size(); ++i) {
    if (auto fault = checkAccessor(model, i, compressed); !fault.empty()) return fault;
  }
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const auto& primitives = model.meshes[m].primitives;
    for (size_t p = 0; p < primitives.size(); ++p) {
      if (auto fault = checkPrimitive(model, m, p, primitives[p]); !fault.empty()) return fault;
    }
  }
  for (size_t s = 0; s < model.skins.size(); ++s) {
    const tinygltf::Skin& skin = model.skins[s];
    for (int joint : skin.joints) {
      if (joint < 0 || size_t(joint) >= model.nodes.size()) {
        return "skin " + std::to_string(s) + ": joint " + std::to_string(joint) + " names no node";
      }
    }
    if (skin.inverseBindMatrices >= 0) {
      if (size_t(skin.inverseBindMatrices) >= model.accessors.size()) {
        return "skin " + std::to_string(s) + ": inverse bind matrices name no accessor";
      }
      const tinygltf::Accessor& a = model.accessors[size_t(skin.inverseBindMatrices)];
      // More matrices than joints are accepted; fewer would leave some joint without one.
      if (a.type != TINYGLTF_TYPE_MAT4 || !isFloat(a) || a.count < skin.joints.size()) {
        return accessorName(size_t(skin.inverseBindMatrices)) +
               ": not float matrices for every joint of skin " + std::to_string(s);
      }
    }
  }
  for (size_t n = 0; n < model.animations.size(); ++n) {
    for (const tinygltf::AnimationSampler& sampler : model.animations[n].samplers) {
      // Both ids are proved valid before either accessor is fetched below.
      for (int id : {sampler.input, sampler.output}) {
        if (id < 0 || size_t(id) >= model.accessors.size()) {
          return "animation " + std::to_string(n) + ": sampler names no accessor";
        }
      }
      const tinygltf::Accessor& input = model.accessors[size_t(sampler.input)];
      if (input.type != TINYGLTF_TYPE_SCALAR || !isFloat(input)) {
        return accessorName(size_t(sampler.input)) + ": animation input must be float scalars";
      }
      const tinygltf::Accessor& output = model.accessors[size_t(sampler.output)];
      // Accepts float and the normalized 8- and 16-bit types of either sign; plain integers are
      // refused.
      if (!isFloat(output) && !isSignedNormalized(output) && !isNormalized8or16(output)) {
        return accessorName(size_t(sampler.output)) + ": animation output of component type " +
               std::to_string(output.componentType);
      }
    }
  }
  // Tests the view id of every image, decoded or not, because checkImage indexes bufferViews with
  // it directly.
  for (size_t i = 0; i < model.images.size(); ++i) {
    const tinygltf::Image& image = model.images[i];
    if (image.bufferView >= 0 && size_t(image.bufferView) >= model.bufferViews.size()) {
      return "image " + std::to_string(i) + ": names no buffer view";
    }
  }
  // The loader decodes the images that textures take as their source; images that
  // only extensions name are not read by it.
  std::vector<bool> decoded(model.images.size(), false);
  for (const tinygltf::Texture& texture : model.textures) {
    if (texture.source >= 0 && size_t(texture.source) < decoded.size()) decoded[size_t(texture.source)] = true;
  }
  for (size_t i = 0; i < model.images.size(); ++i) {
    if (!decoded[i]) continue;
    if (auto fault = checkImage(model, i, images); !fault.empty()) return fault;
  }
  return {};
}

}  // namespace corvane::gltf
