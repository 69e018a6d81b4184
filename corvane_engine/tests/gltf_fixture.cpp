/*
 * Builds a textured, skinned, morphing and animated cube in memory and packs it as a GLB or as a
 * .gltf with its parts beside it. buildModel computes the vertex data and appends it to a Blob,
 * whose returned view and accessor indices are then written into the JSON. The two public builders
 * serialize that JSON and place the binary buffer. The picture is encoded here too, and goes into
 * the buffer, into a data: URI or next to the document. Nothing is kept between calls, so equal
 * arguments give equal bytes, and a test can find the PNG inside the GLB by searching for it.
 */
#include "gltf_fixture.h"

#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace corvane::testing {
namespace {

using nlohmann::json;

// ---- a PNG writer small enough for a 4x4 image: deflate "stored" blocks ----

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  // Inverting on entry and again on return lets an earlier result be passed as crc to continue the
  // sum. With the default 0 the register starts as all ones.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The bracketed subtraction gives all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// The length counts the body alone, while the CRC covers the type and the body. Four characters
// are copied from type, so a literal's closing zero stays out.
void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body) {
  putBigEndian(out, uint32_t(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  putBigEndian(out, crc32(typed.data(), typed.size()));
}

// Expects rgb to hold width * height * 3 bytes, rows from top to bottom without padding; the size
// is not checked.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;  // one filter byte (none) before each row
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
  }
  std::vector<uint8_t> zlib = {0x78, 0x01};
  zlib.push_back(1);  // final stored block
  // A stored block holds its length in 16 bits, low byte first, followed by the complement. The
  // rows must therefore total at most 65535 bytes. The 4x4 picture needs 4 * (1 + 12) = 52,
  // written as 34 00 CB FF.
  const uint16_t len = uint16_t(raw.size());
  zlib.push_back(uint8_t(len));
  zlib.push_back(uint8_t(len >> 8));
  zlib.push_back(uint8_t(~len));
  zlib.push_back(uint8_t(uint16_t(~len) >> 8));
  zlib.insert(zlib.end(), raw.begin(), raw.end());
  // This is the Adler-32 sum that closes a zlib stream. It runs over the uncompressed rows, filter
  // bytes included, and is stored high byte first, unlike the block length above.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(zlib, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", zlib);
  putChunk(png, "IEND", {});
  return png;
}

// ---- the model ----

struct Blob {
  std::vector<uint8_t> bytes;
  json views = json::array();
  json accessors = json::array();

  // Appends the values as one buffer view and returns its index. The start is first padded to four
  // bytes, and the offset is recorded after the padding but before the data, so the padding
  // belongs to no view. A target of 0 leaves the key out, as for animation data and the picture.
  template <class T>
  size_t addView(const std::vector<T>& values, int target = 0) {
    while (bytes.size() % 4) bytes.push_back(0);
    json view = {{"buffer", 0}, {"byteOffset", bytes.size()},
                 {"byteLength", values.size() * sizeof(T)}};
    if (target) view["target"] = target;
    const auto* raw = reinterpret_cast<const uint8_t*>(values.data());
    bytes.insert(bytes.end(), raw, raw + values.size() * sizeof(T));
    views.push_back(view);
    return views.size() - 1;
  }

  // The accessor starts at the first byte of its view, as no byteOffset is written. The caller
  // supplies the count, which is not checked against the view's size. Bounds left null are
  // omitted.
  size_t addAccessor(size_t view, int componentType, size_t count, const char* type,
                     json min = nullptr, json max = nullptr) {
    json accessor = {{"bufferView", view}, {"componentType", componentType},
                     {"count", count}, {"type", type}};
    if (!min.is_null()) accessor["min"] = min;
    if (!max.is_null()) accessor["max"] = max;
    accessors.push_back(accessor);
    return accessors.size() - 1;
  }
};

constexpr int kFloat = 5126;
constexpr int kUnsignedByte = 5121;
constexpr int kUnsignedShort = 5123;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

// The document declares one buffer with the length of bin but no URI. The GLB leaves it so, which
// makes the buffer mean the binary chunk; makeFixtureGltf adds the URI.
struct Model {
  json document;
  std::vector<uint8_t> bin;
};

// Builds the document and its binary buffer; the PNG goes into the buffer unless
// an image URI is given.
Model buildModel(const std::string& imageUri) {
  // Six faces, four corners each: normal, the two in-plane axes (u to the right
  // when the face is seen from outside, v upwards).
  struct Face {
    // For each face u x v = n, which makes the corner order below counter-clockwise from outside.
    // Changing the sign of one axis would turn the face inside out.
    float n[3], u[3], v[3];
  };
  const Face faces[6] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // front: u = x + 0.5
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // back
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // right
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // left
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // top
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // bottom
  };
  std::vector<float> positions, normals, uvs, weights, grow, lift;
  std::vector<uint8_t> joints;
  std::vector<uint16_t> indices;
  const float h = kFixtureHalfExtent;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const Face& f : faces) {
    // Taken before the corners are appended, so it is the index of the face's first vertex: 0, 4,
    // 8 and so on up to 20. Faces share no vertices, because the same cube corner needs another
    // normal and uv on each face.
    const auto base = uint16_t(positions.size() / 3);
    for (const auto& c : corners) {
      float p[3];
      // Front face, corner (1, -1): n + u - v = (1, -1, 1), so the vertex is (h, -h, h).
      for (int k = 0; k < 3; ++k) p[k] = h * (f.n[k] + c[0] * f.u[k] + c[1] * f.v[k]);
      positions.insert(positions.end(), p, p + 3);
      normals.insert(normals.end(), f.n, f.n + 3);
      uvs.push_back((c[0] + 1) * 0.5f);
      uvs.push_back(1.0f - (c[1] + 1) * 0.5f);  // glTF's v runs downwards
      // Vertices in the upper half follow joint 1 and the others joint 0, each with full weight.
      // These numbers index the skin's joint list {2, 3}, so joint 1 is node 3.
      joints.insert(joints.end(), {uint8_t(p[1] > 0 ? 1 : 0), 0, 0, 0});
      weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
      // The first morph target's offset equals the position itself, so weight 1 doubles the cube's
      // size. The second lifts every vertex by 0.5.
      grow.insert(grow.end(), p, p + 3);
      lift.insert(lift.end(), {0.0f, 0.5f, 0.0f});
    }
    // The second face, with base 4, gives 4, 5, 6 and 4, 6, 7. Six faces make 36 indices.
    indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                   uint16_t(base + 2), uint16_t(base + 3)});
  }
  // Matrices are stored column by column, so the translation sits in the last four values. The -h
  // of the second one undoes node 3's translation of h, which leaves the cube undeformed in the
  // rest pose.
  const std::vector<float> inverseBinds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -h, 0, 1};
  const std::vector<float> times = {0.0f, kFixtureAnimationDuration};
  const float s = std::sqrt(0.5f);
  // Quaternions in x, y, z, w order: from no rotation to a quarter turn about z, since sin 45 =
  // cos 45 = s.
  const std::vector<float> rotations = {0, 0, 0, 1, 0, 0, s, s};
  // Two weights per key: (0, 0) at the start and (1, 0.5) at the end. That is why the accessor
  // counts 4 values against 2 times.
  const std::vector<float> morphWeights = {0, 0, 1, 0.5f};

  Blob blob;
  const json lo = {-h, -h, -h}, hi = {h, h, h};
  // The order of these calls fixes the layout the tests depend on. The seven vertex views take 288
  // + 288 + 192 + 96 + 384 + 288 + 288 = 1824 bytes, so the indices start at byte 1824, as view 7
  // and accessor 7. Inserting a view before them moves all three.
  const size_t pos = blob.addAccessor(blob.addView(positions, kArrayBuffer), kFloat,
                                      kFixtureVertexCount, "VEC3", lo, hi);
  const size_t nrm =
      blob.addAccessor(blob.addView(normals, kArrayBuffer), kFloat, kFixtureVertexCount, "VEC3");
  const size_t uv =
      blob.addAccessor(blob.addView(uvs, kArrayBuffer), kFloat, kFixtureVertexCount, "VEC2");
  const size_t jnt = blob.addAccessor(blob.addView(joints, kArrayBuffer), kUnsignedByte,
                                      kFixtureVertexCount, "VEC4");
  const size_t wgt =
      blob.addAccessor(blob.addView(weights, kArrayBuffer), kFloat, kFixtureVertexCount, "VEC4");
  const size_t growAccessor = blob.addAccessor(blob.addView(grow, kArrayBuffer), kFloat,
                                               kFixtureVertexCount, "VEC3", lo, hi);
  const size_t liftAccessor =
      blob.addAccessor(blob.addView(lift, kArrayBuffer), kFloat, kFixtureVertexCount, "VEC3",
                       json{0.0f, 0.5f, 0.0f}, json{0.0f, 0.5f, 0.0f});
  const size_t idx = blob.addAccessor(blob.addView(indices, kElementArrayBuffer), kUnsignedShort,
                                      kFixtureIndexCount, "SCALAR");
  const size_t ibm = blob.addAccessor(blob.addView(inverseBinds), kFloat, 2, "MAT4");
  const size_t timeAccessor = blob.addAccessor(blob.addView(times), kFloat, 2, "SCALAR",
                                               json{0.0f}, json{kFixtureAnimationDuration});
  const size_t rot = blob.addAccessor(blob.addView(rotations), kFloat, 2, "VEC4");
  const size_t mw = blob.addAccessor(blob.addView(morphWeights), kFloat, 4, "SCALAR");

  json image = {{"mimeType", "image/png"}};
  // This has to run before the document is built, because the first case appends a view and the
  // document copies the view list and the buffer's length.
  if (imageUri.empty()) {
    image["bufferView"] = blob.addView(makeFixturePng());
  } else if (imageUri == kEmbedAsDataUri) {
    image["uri"] = dataUri(makeFixturePng(), "image/png");
  } else {
    image["uri"] = imageUri;
  }
  while (blob.bytes.size() % 4) blob.bytes.push_back(0);

  // nlohmann turns a braced list into an object when every item is a pair that starts with a
  // string, and into an array otherwise. The extra braces around single entries, as in scenes or
  // meshes, are what make them arrays of one object.
  json document = {
      {"asset", {{"version", "2.0"}, {"generator", "corvane engine tests"}}},
      {"extensionsUsed", {"KHR_materials_unlit"}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes",
       {{{"name", kFixtureNodeNames[0]}, {"children", {1, 2}}},
        {{"name", kFixtureNodeNames[1]}, {"mesh", 0}, {"skin", 0}},
        {{"name", kFixtureNodeNames[2]}, {"children", {3}}},
        {{"name", kFixtureNodeNames[3]}, {"translation", {0.0f, h, 0.0f}}}}},
      {"meshes",
       {{{"name", kFixtureMeshName},
         {"primitives",
          {{{"attributes",
             {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}, {"JOINTS_0", jnt},
              {"WEIGHTS_0", wgt}}},
            {"indices", idx},
            {"material", 0},
            {"targets", {{{"POSITION", growAccessor}}, {{"POSITION", liftAccessor}}}}}}},
         {"weights", {0.0f, 0.0f}},
         {"extras", {{"targetNames", {kFixtureMorphTargetNames[0], kFixtureMorphTargetNames[1]}}}}}}},
      {"skins", {{{"joints", {2, 3}}, {"inverseBindMatrices", ibm}, {"skeleton", 2}}}},
      {"animations",
       {{{"name", kFixtureAnimationName},
         {"samplers",
          {{{"input", timeAccessor}, {"output", rot}, {"interpolation", "LINEAR"}},
           {{"input", timeAccessor}, {"output", mw}, {"interpolation", "LINEAR"}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", 3}, {"path", "rotation"}}}},
           {{"sampler", 1}, {"target", {{"node", 1}, {"path", "weights"}}}}}}}}},
      {"materials",
       {{{"name", kFixtureMaterialName},
         {"pbrMetallicRoughness",
          {{"baseColorTexture", {{"index", 0}}}, {"metallicFactor", 0.0f},
           {"roughnessFactor", 1.0f}}},
         {"extensions", {{"KHR_materials_unlit", json::object()}}}}}},
      {"textures", {{{"source", 0}, {"sampler", 0}}}},
      {"samplers",
       {{{"magFilter", 9728}, {"minFilter", 9728}, {"wrapS", 33071}, {"wrapT", 33071}}}},
      {"images", {image}},
      {"bufferViews", blob.views},
      {"accessors", blob.accessors},
      {"buffers", {{{"byteLength", blob.bytes.size()}}}},
  };
  return Model{std::move(document), std::move(blob.bytes)};
}

void putLittleEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

}  // namespace

// Each row is the same: two pixels of kLeftColor, then two of kRightColor, so a mirrored texture
// shows up as swapped colours.
std::vector<uint8_t> makeFixturePng() {
  constexpr uint32_t size = 4;
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const auto& c = x < size / 2 ? kLeftColor : kRightColor;
      rgb.insert(rgb.end(), c.begin(), c.end());
    }
  }
  return encodePng(size, size, rgb);
}

// The JSON is padded with spaces, which a parser ignores, before any length is written, because
// GLB chunks must end on four bytes; buildModel has already padded the binary part. The total
// covers the 12-byte header and both 8-byte chunk headers.
std::vector<uint8_t> makeFixtureGlb() {
  Model model = buildModel("");
  std::string text = model.document.dump();
  while (text.size() % 4) text.push_back(' ');
  std::vector<uint8_t> glb;
  putLittleEndian(glb, 0x46546C67);  // "glTF"
  putLittleEndian(glb, 2);
  putLittleEndian(glb, uint32_t(12 + 8 + text.size() + 8 + model.bin.size()));
  putLittleEndian(glb, uint32_t(text.size()));
  putLittleEndian(glb, 0x4E4F534A);  // "JSON"
  glb.insert(glb.end(), text.begin(), text.end());
  putLittleEndian(glb, uint32_t(model.bin.size()));
  putLittleEndian(glb, 0x004E4942);  // "BIN\0"
  glb.insert(glb.end(), model.bin.begin(), model.bin.end());
  return glb;
}

// An empty imageUri puts the picture into the buffer and leaves png empty. With any other value
// png holds the bytes, even when they are also embedded in the JSON.
FixtureGltf makeFixtureGltf(const std::string& binUri, const std::string& imageUri) {
  Model model = buildModel(imageUri);
  // The data: URI is made from model.bin, so this must come before the bytes are moved out below.
  model.document["buffers"][0]["uri"] =
      binUri == kEmbedAsDataUri ? dataUri(model.bin, "application/octet-stream") : binUri;
  const std::string text = model.document.dump();
  FixtureGltf out;
  out.json.assign(text.begin(), text.end());
  out.bin = std::move(model.bin);
  if (!imageUri.empty()) out.png = makeFixturePng();
  return out;
}

// Base64 turns three bytes into four characters of six bits each. Empty input gives the bare
// prefix.
std::string dataUri(const std::vector<uint8_t>& bytes, const char* mime) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = std::string("data:") + mime + ";base64,";
  size_t i = 0;
  // Comparing i + 2 with the size avoids subtracting from an unsigned size, which would wrap for
  // fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
  }
  // One byte left gives two characters and two signs of padding: 0x4D becomes "TQ==". Two bytes
  // left give three characters and one. A length divisible by three enters neither branch.
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint32_t(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace corvane::testing
