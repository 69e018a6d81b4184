/*
 * Turns the bytes of a GLB container into a flat Scene3D. GlbLoader::parse checks the header,
 * walks the chunks and keeps the JSON tree and the BIN span, then a Parser resolves buffers,
 * materials and nodes in that order. The node walk multiplies matrices on the way down and emits
 * one mesh per primitive with its vertices already in world space. The Parser works on references
 * and spans, so the document and the input bytes must outlive it. Failures are thrown, and a scene
 * is returned only when the whole run succeeds.
 */
#include "app/services/render3d/glb_loader.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "toolkit/async/worker.h"
#include "toolkit/core/json_text.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune::render3d {

namespace {

using json = nlohmann::json;
using Matrix = std::array<double, 16>;  // column-major

// These three are compared with readU32 results, so they are the little-endian readings of the
// words in the file.
constexpr std::uint32_t kMagic = 0x46546C67;
constexpr std::uint32_t kChunkJson = 0x4E4F534A;
constexpr std::uint32_t kChunkBin = 0x004E4942;
// Limits work that the depth and cycle checks let through: a chain of 21 nodes, each listing the
// next one twice, has no cycle but expands to 2^21 - 1 visits.
constexpr std::int64_t kMaxNodeVisits = std::int64_t{1} << 20;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds the value from single bytes, so neither alignment nor host byte order matters. The caller
// must have checked that `at + 4` lies within `b`. The casts come before the shifts because a byte
// would otherwise be promoted to a signed int.
std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

float readF32(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  float f;
  // Copies the bit pattern; reading through a cast pointer would break the aliasing rules.
  std::memcpy(&f, &bits, 4);
  return f;
}

// --- JSON access: a missing required member or a member of the wrong kind is a format error,
// an index outside an array a range error.

const json& member(const json& obj, const char* key) {
  if (!obj.is_object()) throw GlbFormatError(std::string("Expected an object holding \"") + key + "\".");
  auto it = obj.find(key);
  if (it == obj.end()) throw GlbFormatError(std::string("Missing required member \"") + key + "\".");
  return *it;
}

// Null means the key is absent. A key present with a JSON null still gives a pointer, so the
// caller's type check rejects it. The pointer leads into the document and is valid as long as that
// is unchanged.
const json* optional(const json& obj, const char* key) {
  if (!obj.is_object()) throw GlbFormatError(std::string("Expected an object holding \"") + key + "\".");
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A number written with a fraction, such as 3.0, is refused even when its value is whole.
std::int64_t asInt(const json& v, const char* key) {
  if (!v.is_number_integer()) throw GlbFormatError(std::string("\"") + key + "\" is not an integer.");
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // The library stores non-negative integers as unsigned; 2^63 and above would turn negative in
    // the cast below and pass for another value.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw std::out_of_range(std::string("\"") + key + "\" is out of range.");
    }
    return static_cast<std::int64_t>(u);
  }
  return v.get<std::int64_t>();
}

std::int64_t requiredInt(const json& obj, const char* key) { return asInt(member(obj, key), key); }

std::int64_t intOr(const json& obj, const char* key, std::int64_t fallback) {
  const json* v = optional(obj, key);
  return v ? asInt(*v, key) : fallback;
}

double numberOr(const json& obj, const char* key, double fallback) {
  const json* v = optional(obj, key);
  if (!v) return fallback;
  if (!v->is_number()) throw GlbFormatError(std::string("\"") + key + "\" is not a number.");
  return v->get<double>();
}

const json& arrayOf(const json& obj, const char* key) {
  // Static, so the reference returned for an absent list stays valid. Loops over it do nothing,
  // and entry() reports any index into it as out of range.
  static const json kEmpty = json::array();
  const json* v = optional(obj, key);
  if (!v) return kEmpty;
  if (!v->is_array()) throw GlbFormatError(std::string("\"") + key + "\" is not a list.");
  return *v;
}

const json& entry(const json& list, std::int64_t index, const char* what) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= list.size()) {
    throw std::out_of_range(std::string("Index ") + std::to_string(index) + " is outside \"" + what + "\".");
  }
  return list[static_cast<std::size_t>(index)];
}

// Numbers of a list member of exactly `n` entries, or none when absent.
std::optional<std::array<double, 4>> numbers(const json& obj, const char* key, std::size_t n) {
  const json* v = optional(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_array() || v->size() != n) {
    throw GlbFormatError(std::string("\"") + key + "\" is not a list of " + std::to_string(n) + " numbers.");
  }
  // Room for four values, so `n` must not exceed 4; unused places stay zero.
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < n; ++i) {
    if (!(*v)[i].is_number()) throw GlbFormatError(std::string("\"") + key + "\" holds a value that is not a number.");
    out[i] = (*v)[i].get<double>();
  }
  return out;
}

// The lenient counterpart of numbers(): a list of the wrong shape gives false instead of an
// exception, and the callers then act as if the member were absent.
bool isNumberList(const json* v, std::size_t n) {
  if (!v || !v->is_array() || v->size() != n) return false;
  return std::all_of(v->begin(), v->end(), [](const json& e) { return e.is_number(); });
}

std::vector<std::uint8_t> base64AfterComma(const std::string& uri) {
  const auto comma = uri.find(',');
  // Whatever stands before the comma is ignored, so the data is taken as Base64 whatever the
  // prefix says. Without a comma the text is empty and so is the result.
  const std::string text = comma == std::string::npos ? std::string() : uri.substr(comma + 1);
  // The abort option makes a stray character an error; by default Qt would skip it and yield
  // shifted data.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw GlbFormatError("Invalid Base64 data in a data URI.");
  return std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end());
}

// Computes a * b, which applies `b` to a point first and `a` second. Row `row` of column `c` is at
// c * 4 + row.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
  return r;
}

// A usable "matrix" wins and the separate members are not looked at. Otherwise the result is
// translation * rotation * scale, with absent parts left as identity.
Matrix localMatrix(const json& node) {
  const json* m = optional(node, "matrix");
  if (isNumberList(m, 16)) {
    Matrix out{};
    for (int i = 0; i < 16; ++i) out[i] = (*m)[i].get<double>();
    return out;
  }
  Matrix out = kIdentity;
  if (auto r = numbers(node, "rotation", 4)) {
    const double x = (*r)[0], y = (*r)[1], z = (*r)[2], w = (*r)[3];
    // Columns of the rotation for a unit quaternion x, y, z, w; it is not normalised here. For (0,
    // 0, 0.7071, 0.7071) the first column comes to about (0, 1, 0), so the x axis turns onto y.
    out = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
           2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
           2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
           0, 0, 0, 1};
  }
  // Scaling whole columns makes scale act before rotation. Translation is set afterwards and is
  // not scaled: with scale 2 and translation (1, 0, 0), the point (1, 0, 0) lands at x = 3.
  if (auto s = numbers(node, "scale", 3)) {
    for (int c = 0; c < 3; ++c) {
      for (int row = 0; row < 3; ++row) out[c * 4 + row] *= (*s)[c];
    }
  }
  if (auto t = numbers(node, "translation", 3)) {
    out[12] = (*t)[0];
    out[13] = (*t)[1];
    out[14] = (*t)[2];
  }
  return out;
}

// Holds the state of a single conversion. run() moves the collected results out, so an instance
// serves for one call.
class Parser {
 public:
  Parser(const json& doc, std::span<const std::uint8_t> bin, bool hasBin) : doc_(doc), bin_(bin), hasBin_(hasBin) {}

  Scene3D run() {
    // Buffers go first because an image in a material may be stored in a buffer view.
    readBuffers();
    readMaterials();
    walkNodes();
    if (meshes_.empty()) throw Glb3DException("No triangle meshes found in the model.");
    Scene3D scene;
    // Has to precede `last`, which would otherwise be -1 for a model without materials.
    if (materials_.empty()) materials_.push_back(Material3D::defaultMaterial());
    const int last = static_cast<int>(materials_.size()) - 1;
    for (Mesh3D& m : meshes_) {
      // Missing and too large material indices both fall back to the last material: with two
      // materials, -1 and 7 each become 1.
      if (m.materialIndex < 0 || m.materialIndex > last) m.materialIndex = last;
      scene.meshes.push_back(std::make_shared<const Mesh3D>(std::move(m)));
    }
    scene.materials = std::move(materials_);
    // Meshes whose accessors count zero vertices leave nothing to measure, and the scene keeps its
    // initial bounds.
    if (seenVertex_) scene.bounds = bounds_;
    return scene;
  }

 private:
  void readBuffers() {
    for (const json& b : arrayOf(doc_, "buffers")) {
      const json* uri = optional(b, "uri");
      // An entry without a URI stands for the whole BIN chunk. Its "byteLength" is not read; range
      // checks use the size of the chunk itself.
      if (!uri) {
        if (!hasBin_) throw Glb3DException("Missing BIN chunk for buffer.");
        buffers_.push_back(bin_);
        continue;
      }
      if (!uri->is_string()) throw GlbFormatError("\"uri\" is not a string.");
      const std::string& text = uri->get_ref<const std::string&>();
      if (text.rfind("data:", 0) != 0) throw Glb3DException("External buffer URIs are not supported (GLB only).");
      owned_.push_back(base64AfterComma(text));
      // The span survives later growth of `owned_`: reallocation moves the inner vectors, and
      // their heap storage stays where it is.
      buffers_.push_back(owned_.back());
    }
  }

  // The bytes of a buffer view: [offset, offset + byteLength) of its buffer.
  std::span<const std::uint8_t> viewBytes(std::int64_t viewIndex) {
    const json& view = entry(arrayOf(doc_, "bufferViews"), viewIndex, "bufferViews");
    const auto buffer = bufferOf(view);
    const std::int64_t offset = intOr(view, "byteOffset", 0);
    const std::int64_t length = requiredInt(view, "byteLength");
    // Both values are non-negative here and below 2^63, so their unsigned sum cannot wrap.
    if (offset < 0 || length < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > buffer.size()) {
      throw std::out_of_range("A buffer view reaches outside its buffer.");
    }
    return buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

  std::span<const std::uint8_t> bufferOf(const json& view) {
    const std::int64_t index = requiredInt(view, "buffer");
    if (index < 0 || static_cast<std::uint64_t>(index) >= buffers_.size()) {
      throw std::out_of_range("A buffer view names a buffer that does not exist.");
    }
    return buffers_[static_cast<std::size_t>(index)];
  }

  void readMaterials() {
    for (const json& m : arrayOf(doc_, "materials")) {
      Material3D mat;
      if (const json* name = optional(m, "name")) {
        if (!name->is_string()) throw GlbFormatError("\"name\" is not a string.");
        mat.name = name->get<std::string>();
      }
      if (const json* pbr = optional(m, "pbrMetallicRoughness")) {
        // The default of 1 applies when the block is present without the factor. With no block at
        // all, the values Material3D starts with remain.
        mat.metallic = numberOr(*pbr, "metallicFactor", 1);
        mat.roughness = numberOr(*pbr, "roughnessFactor", 1);
        const json* factor = optional(*pbr, "baseColorFactor");
        if (isNumberList(factor, 4)) {
          double* channels[4] = {&mat.baseR, &mat.baseG, &mat.baseB, &mat.baseA};
          // Colours are rounded to steps of 1/255: 0.2 becomes 51 and is stored as 51/255. A
          // factor that is not four numbers is passed over.
          for (int i = 0; i < 4; ++i) *channels[i] = lowByte((*factor)[i].get<double>()) / 255.0;
        }
        if (const json* tex = optional(*pbr, "baseColorTexture")) {
          const json& texture = entry(arrayOf(doc_, "textures"), requiredInt(*tex, "index"), "textures");
          // Binds to the entry in the image cache, so two materials with the same image share one
          // pixel block.
          const auto& [image, pixels] = decodedImage(requiredInt(texture, "source"));
          mat.baseColorImage = image;
          mat.baseColorPixels = pixels;
        }
      }
      materials_.push_back(std::move(mat));
    }
  }

  // round(v) keeping its low 8 bits, as a factor of 0..1 written as a byte wraps.
  static int lowByte(double v) {
    // Out-of-range factors wrap: 1.2 gives 306 and then 50, -0.2 gives -51 and then 205. fmod of
    // an infinity is NaN, which counts as 0.
    const double r = std::fmod(std::round(v * 255), 256.0);
    if (std::isnan(r)) return 0;
    return static_cast<int>(r < 0 ? r + 256 : r);
  }

  // Decodes an image on first use and answers later requests from `images_`. The returned
  // reference stays valid as the cache grows, because map entries do not move.
  const std::pair<toolkit::Image, std::shared_ptr<const TexturePixels>>& decodedImage(std::int64_t index) {
    const json& img = entry(arrayOf(doc_, "images"), index, "images");
    if (auto it = images_.find(index); it != images_.end()) return it->second;
    // Declared outside the branch because `bytes` may point into it until decoding is done.
    std::vector<std::uint8_t> dataBytes;
    std::span<const std::uint8_t> bytes;
    const json* uri = optional(img, "uri");
    if (uri && uri->is_string() && uri->get_ref<const std::string&>().rfind("data:", 0) == 0) {
      dataBytes = base64AfterComma(uri->get<std::string>());
      bytes = dataBytes;
    } else {
      const json* view = optional(img, "bufferView");
      // Reached when there is neither a data URI nor a buffer view; an image with another kind of
      // URI is still read if it names a view.
      if (!view) throw Glb3DException("External image URIs are not supported (GLB only).");
      bytes = viewBytes(asInt(*view, "bufferView"));
    }
    toolkit::DecodeOptions options;
    options.maxPixels = GlbLoader::kMaxImagePixels;
    toolkit::DecodedImage decoded = toolkit::decodeImage(bytes, options);
    std::pair<toolkit::Image, std::shared_ptr<const TexturePixels>> out;
    // A null image leaves an empty pair, which is cached like any other, so the decode is not
    // repeated for the next material.
    if (!decoded.image.isNull()) {
      out.first = toolkit::Image::fromStraight(decoded.image.width(), decoded.image.height(), decoded.image.bytes());
      auto pixels = std::make_shared<TexturePixels>();
      pixels->width = out.first.width();
      pixels->height = out.first.height();
      pixels->rgba = out.first.premultipliedBytes();
      if (!pixels->rgba.empty()) out.second = std::move(pixels);
    }
    return images_.emplace(index, std::move(out)).first->second;
  }

  void walkNodes() {
    const json& nodes = arrayOf(doc_, "nodes");
    const json& scenes = arrayOf(doc_, "scenes");
    onPath_.assign(nodes.size(), false);
    // Without scenes, each node in the list starts a walk of its own from the identity. With
    // scenes, just the roots of the chosen one do, index 0 unless "scene" says otherwise.
    if (scenes.empty()) {
      for (std::size_t i = 0; i < nodes.size(); ++i) walk(nodes, static_cast<std::int64_t>(i), kIdentity, 1);
      return;
    }
    const json& scene = entry(scenes, intOr(doc_, "scene", 0), "scenes");
    const json& roots = member(scene, "nodes");
    if (!roots.is_array()) throw GlbFormatError("\"nodes\" of a scene is not a list.");
    for (const json& r : roots) walk(nodes, asInt(r, "nodes"), kIdentity, 1);
  }

  // Visits a node and its subtree depth first, carrying the world matrix down. entry() runs first,
  // so a bad index has thrown before it could reach `onPath_`. Roots have depth 1, so 256 levels
  // pass and the 257th throws, which also bounds the recursion.
  void walk(const json& nodes, std::int64_t index, const Matrix& parent, int depth) {
    const json& node = entry(nodes, index, "nodes");
    if (depth > GlbLoader::kMaxNodeDepth) throw GlbFormatError("The node hierarchy is deeper than 256 levels.");
    if (onPath_[static_cast<std::size_t>(index)]) throw GlbFormatError("A node is its own ancestor.");
    if (++nodeVisits_ > kMaxNodeVisits) throw GlbFormatError("The node hierarchy expands to too many nodes.");
    onPath_[static_cast<std::size_t>(index)] = true;
    const Matrix world = multiply(parent, localMatrix(node));
    if (const json* mesh = optional(node, "mesh")) emitMesh(asInt(*mesh, "mesh"), world);
    for (const json& child : arrayOf(node, "children")) walk(nodes, asInt(child, "children"), world, depth + 1);
    // Cleared on the way out, so the flag marks ancestors and not visited nodes. A node listed by
    // two parents is thus legal and emitted under each.
    onPath_[static_cast<std::size_t>(index)] = false;
  }

  // Adds one Mesh3D per primitive that has positions, transformed by `m`. A mesh used by two nodes
  // is read twice, since each copy has its own world coordinates, and both copies count towards
  // the mesh and vertex limits.
  void emitMesh(std::int64_t index, const Matrix& m) {
    const json& mesh = entry(arrayOf(doc_, "meshes"), index, "meshes");
    const json& primitives = member(mesh, "primitives");
    if (!primitives.is_array()) throw GlbFormatError("\"primitives\" is not a list.");
    for (const json& prim : primitives) {
      // An absent mode passes as triangles, as glTF defines.
      if (const json* mode = optional(prim, "mode"); mode && asInt(*mode, "mode") != 4) {
        throw Glb3DException("Only triangle primitives are supported.");
      }
      const json& attributes = member(prim, "attributes");
      const json* position = optional(attributes, "POSITION");
      if (!position) continue;
      if (meshes_.size() >= GlbLoader::kMaxMeshes) throw GlbFormatError("The model has more than 16384 meshes.");
      Mesh3D out;
      out.positions = readFloats(asInt(*position, "POSITION"), 3, true);
      const std::size_t vertexCount = out.positions.size() / 3;
      for (std::size_t i = 0; i < out.positions.size(); i += 3) {
        // Copied out first, because the three results overwrite the same places. The sums run in
        // double, and the bounds receive them before they are narrowed to float.
        const double x = out.positions[i], y = out.positions[i + 1], z = out.positions[i + 2];
        const double wx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const double wy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const double wz = m[2] * x + m[6] * y + m[10] * z + m[14];
        out.positions[i] = static_cast<float>(wx);
        out.positions[i + 1] = static_cast<float>(wy);
        out.positions[i + 2] = static_cast<float>(wz);
        extend(wx, wy, wz);
      }
      if (const json* normal = optional(attributes, "NORMAL")) {
        out.normals = readFloats(asInt(*normal, "NORMAL"), 3, false);
        for (std::size_t i = 0; i < out.normals.size(); i += 3) {
          const double x = out.normals[i], y = out.normals[i + 1], z = out.normals[i + 2];
          // Directions use the 3x3 part without the translation, which must not affect them. Under
          // a scale of 2 the normal (0, 0, 1) becomes (0, 0, 2), and the division brings it back
          // to unit length; a zero vector stays zero.
          double nx = m[0] * x + m[4] * y + m[8] * z;
          double ny = m[1] * x + m[5] * y + m[9] * z;
          double nz = m[2] * x + m[6] * y + m[10] * z;
          const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
          if (len != 0) {
            nx /= len;
            ny /= len;
            nz /= len;
          }
          out.normals[i] = static_cast<float>(nx);
          out.normals[i + 1] = static_cast<float>(ny);
          out.normals[i + 2] = static_cast<float>(nz);
        }
      }
      if (const json* uv = optional(attributes, "TEXCOORD_0")) out.uvs = readFloats(asInt(*uv, "TEXCOORD_0"), 2, false);
      if (const json* indices = optional(prim, "indices")) {
        out.indices = readIndices(asInt(*indices, "indices"));
      } else {
        // Unindexed vertices are numbered in order, so consumers can always rely on an index list.
        out.indices.resize(vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) out.indices[i] = static_cast<std::uint32_t>(i);
      }
      const std::int64_t material = intOr(prim, "material", -1);
      // -1 stands for "none" until run() replaces it. Values beyond int are treated the same way,
      // as the cast would change them.
      out.materialIndex = material < 0 || material > std::numeric_limits<int>::max() ? -1 : static_cast<int>(material);
      meshes_.push_back(std::move(out));
    }
  }

  void extend(double x, double y, double z) {
    const double p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
      // The first vertex sets both ends on each axis, whatever `bounds_` held. The flag is
      // therefore raised after the loop, not inside it.
      if (!seenVertex_ || p[i] < bounds_.min[i]) bounds_.min[i] = p[i];
      if (!seenVertex_ || p[i] > bounds_.max[i]) bounds_.max[i] = p[i];
    }
    seenVertex_ = true;
  }

  // Reads `count` elements of `n` floats each, packed or interleaved. `countsAsVertices` is set
  // for positions alone, so normals and texture coordinates do not add to the running total.
  std::vector<float> readFloats(std::int64_t accessorIndex, int n, bool countsAsVertices) {
    const json& acc = entry(arrayOf(doc_, "accessors"), accessorIndex, "accessors");
    const std::int64_t type = requiredInt(acc, "componentType");
    if (type != 5126) throw Glb3DException("Unexpected accessor componentType " + std::to_string(type) + " (want float).");
    const std::int64_t count = requiredInt(acc, "count");
    const std::int64_t viewIndex = requiredInt(acc, "bufferView");
    // Checked before the output is allocated, so a huge count in a small file cannot ask for
    // memory. It also keeps the running total far from overflow.
    if (count < 0 || count > GlbLoader::kMaxVertices) throw std::out_of_range("An accessor count is out of range.");
    if (countsAsVertices) {
      vertexTotal_ += count;
      if (vertexTotal_ > GlbLoader::kMaxVertices) throw GlbFormatError("The model has more than 2^26 vertices.");
    }
    const json& view = entry(arrayOf(doc_, "bufferViews"), viewIndex, "bufferViews");
    const auto buffer = bufferOf(view);
    const std::int64_t viewOffset = intOr(view, "byteOffset", 0);
    const std::int64_t stride = intOr(view, "byteStride", n * 4);
    const std::int64_t accOffset = intOr(acc, "byteOffset", 0);
    if (viewOffset < 0 || accOffset < 0 || stride < 0) throw std::out_of_range("An accessor offset or stride is negative.");
    // 128 bits, since two offsets near 2^63 plus a stride times the count could wrap in 64 and
    // slip past the check.
    const auto base = static_cast<unsigned __int128>(viewOffset) + static_cast<unsigned __int128>(accOffset);
    if (count > 0) {
      // The last element needs its own bytes, not a full stride: 3 positions at stride 20 end at 2
      // * 20 + 12 = 52 bytes after the base.
      const auto end = base + static_cast<unsigned __int128>(stride) * static_cast<unsigned __int128>(count - 1) +
                       static_cast<unsigned __int128>(4 * n);
      if (end > buffer.size()) throw std::out_of_range("An accessor reads past the end of its buffer.");
    }
    std::vector<float> out(static_cast<std::size_t>(count) * n);
    const std::uint8_t* p = buffer.data() + static_cast<std::size_t>(base);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = p + static_cast<std::size_t>(stride * i);
      for (int j = 0; j < n; ++j) out[static_cast<std::size_t>(i * n + j)] = readF32(e + 4 * j);
    }
    return out;
  }

  // Widens indices of one, two or four bytes to 32 bits. They are read back to back, with no
  // stride.
  std::vector<std::uint32_t> readIndices(std::int64_t accessorIndex) {
    const json& acc = entry(arrayOf(doc_, "accessors"), accessorIndex, "accessors");
    const std::int64_t count = requiredInt(acc, "count");
    const std::int64_t type = requiredInt(acc, "componentType");
    const std::int64_t viewIndex = requiredInt(acc, "bufferView");
    int size = 0;
    if (type == 5121) size = 1;
    else if (type == 5123) size = 2;
    else if (type == 5125) size = 4;
    else throw Glb3DException("Unsupported index componentType " + std::to_string(type) + ".");
    const json& view = entry(arrayOf(doc_, "bufferViews"), viewIndex, "bufferViews");
    const auto buffer = bufferOf(view);
    const std::int64_t viewOffset = intOr(view, "byteOffset", 0);
    const std::int64_t accOffset = intOr(acc, "byteOffset", 0);
    if (count < 0 || viewOffset < 0 || accOffset < 0) throw std::out_of_range("An index accessor is out of range.");
    const auto end = static_cast<unsigned __int128>(viewOffset) + static_cast<unsigned __int128>(accOffset) +
                     static_cast<unsigned __int128>(count) * static_cast<unsigned __int128>(size);
    // Also limits the allocation below, as each index takes at least one byte of a buffer that
    // exists. Once it has passed, the 64-bit sum of the offsets cannot overflow.
    if (end > buffer.size()) throw std::out_of_range("An index accessor reads past the end of its buffer.");
    std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
    const std::uint8_t* p = buffer.data() + static_cast<std::size_t>(viewOffset + accOffset);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint8_t* e = p + i * size;
      if (size == 1) out[i] = e[0];
      else if (size == 2) out[i] = static_cast<std::uint32_t>(e[0]) | static_cast<std::uint32_t>(e[1]) << 8;
      else out[i] = static_cast<std::uint32_t>(e[0]) | static_cast<std::uint32_t>(e[1]) << 8 |
                    static_cast<std::uint32_t>(e[2]) << 16 | static_cast<std::uint32_t>(e[3]) << 24;
    }
    return out;
  }

  const json& doc_;
  std::span<const std::uint8_t> bin_;
  bool hasBin_;
  std::vector<std::vector<std::uint8_t>> owned_;  // decoded data URIs
  // One span per entry of "buffers", in the same order, so a view's buffer index applies directly.
  std::vector<std::span<const std::uint8_t>> buffers_;
  std::vector<Material3D> materials_;
  std::map<std::int64_t, std::pair<toolkit::Image, std::shared_ptr<const TexturePixels>>> images_;
  std::vector<Mesh3D> meshes_;
  // One flag per node, set while the walk is inside that node's subtree.
  std::vector<bool> onPath_;
  std::int64_t nodeVisits_ = 0;
  // Sum over all emitted primitives, which the limit per accessor does not cover.
  std::int64_t vertexTotal_ = 0;
  Bounds3D bounds_;
  bool seenVertex_ = false;
};

}  // namespace

// The size checks come first because readU32 does none. Of the header only the first word is read;
// chunk ends are checked against the real size of `bytes`.
Scene3D GlbLoader::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxFileBytes) throw Glb3DException("GLB file is larger than 256 MiB.");
  if (bytes.size() < 12) throw Glb3DException("File too small for GLB.");
  if (readU32(bytes, 0) != kMagic) throw Glb3DException("Not a GLB file (bad magic). Only .glb is supported.");
  std::optional<json> doc;
  std::span<const std::uint8_t> bin;
  // Tells an empty BIN chunk from an absent one, which the empty span alone cannot.
  bool hasBin = false;
  std::uint64_t offset = 12;
  // Chunks of other types are stepped over, and a repeated type replaces the earlier one. Fewer
  // than 8 bytes left at the end are ignored.
  while (offset + 8 <= bytes.size()) {
    const std::uint64_t length = readU32(bytes, static_cast<std::size_t>(offset));
    const std::uint32_t type = readU32(bytes, static_cast<std::size_t>(offset + 4));
    const std::uint64_t start = offset + 8;
    // In 64 bits a length near 2^32 cannot wrap round to a small end.
    const std::uint64_t end = start + length;
    if (end > bytes.size()) throw Glb3DException("Truncated GLB chunk.");
    const auto data = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    if (type == kChunkJson) {
      json parsed;
      try {
        parsed = toolkit::parseJsonText<json>(data);
      } catch (const json::parse_error& e) {
        throw GlbFormatError(std::string("Malformed GLB JSON: ") + e.what());
      }
      if (!parsed.is_object()) throw GlbFormatError("The GLB JSON is not an object.");
      doc = std::move(parsed);
    } else if (type == kChunkBin) {
      bin = data;
      hasBin = true;
    }
    // The stated length may leave out the padding: 13 bytes are followed by 3 more. If the last
    // chunk lacks its padding, the offset just passes the end and the loop stops.
    offset = end + (4 - length % 4) % 4;
  }
  if (!doc) throw Glb3DException("GLB has no JSON chunk.");
  // `doc` lives until run() returns, as the Parser's reference to it requires.
  return Parser(*doc, bin, hasBin).run();
}

// The job owns the bytes, so the span that parse() takes stays valid on the worker thread for as
// long as it runs.
QCoro::Task<Scene3D> GlbLoader::load(std::vector<std::uint8_t> bytes) {
  // Named locals: GCC 12 mishandles temporaries inside co_await expressions.
  auto job = [bytes = std::move(bytes)] { return parse(bytes); };
  QCoro::Task<Scene3D> work = toolkit::runOnWorker(std::string("glb load"), std::move(job));
  // An exception from parse() is rethrown here and ends this task too.
  Scene3D scene = co_await std::move(work);
  co_return scene;
}

}  // namespace kestrune::render3d
