/*
 * Turns still and animated image layers into JSON records with their asset entries, and turns such
 * records back into layers. A writer starts from the common record, adds its own keys, gathers
 * encoded bytes in an AssetMap and hands both to finishedLayerJson. Reading has one entrance for
 * both kinds: it looks up the picture, counts its pixels, tries the animated form and falls back
 * to a still image. Buffers held by several layers are stored under one entry name through
 * sharedEntry, and liquify grids decoded from the same entries are shared through the current
 * decode table when there is one.
 */
#include "app/services/project/image_layer_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/services/liquify/liquify_field_to_mesh.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_entry_names.h"
#include "app/services/project/picture_codec_support.h"
#include "app/services/project/shared_entries.h"
#include "toolkit/raster/image_header.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

// A stored liquify grid whose bytes do not fit its header is a format error of the layer.
template <typename Read>
auto liquifyRead(Read&& read) -> decltype(read()) {
  try {
    return translatingValueErrors(read);
  } catch (const LiquifyMeshStateError& error) {
    throw LayerFormatError(error.what());
  }
}

// --- still image

LayerJson writeImage(const EditorLayer& layer) {
  // The cast is unchecked, so the codec must be given the layer kind it was made for.
  const auto& image = static_cast<const ImageLayer&>(layer);
  const ImageLayerFields& f = image.fields();
  Json r = baseToJson(image, "image");
  // Layers of one picture name one entry.
  const auto [ref, picture] =
      sharedEntry(layerEntryName("assets/", image.id, "_" + safeFileNamePart(image.fileName())),
                  image.sourceBytes().get(), "picture", image.sourceBytes(), [&] { return entryBytes(image.sourceBytes()); });
  // The returned name may have been formed from another layer's id when that layer holds the same
  // picture, so the record and the AssetMap must both use ref rather than a name rebuilt from this
  // layer.
  r["assetRef"] = ref;
  r["sourceWidth"] = image.sourceWidth();
  r["sourceHeight"] = image.sourceHeight();
  r["fileName"] = image.fileName();
  r["cornerTopLeft"] = f.cornerTopLeft;
  r["cornerTopRight"] = f.cornerTopRight;
  r["cornerBottomLeft"] = f.cornerBottomLeft;
  r["cornerBottomRight"] = f.cornerBottomRight;
  r["isCornerRadiusLinked"] = f.isCornerRadiusLinked;
  writeCornerStyles(r, f.cornerStyleTopLeft, f.cornerStyleTopRight, f.cornerStyleBottomLeft, f.cornerStyleBottomRight);
  const ImageAdjustments& adjustments = image.adjustments();
  // Either condition is enough to write the object: a look record has to be stored even if the
  // values themselves are at identity. When the key is left out, the reader puts
  // ImageAdjustments::identity() in its place.
  if (!adjustments.isIdentityWithLevels() || adjustments.hasLookRecord()) r["adjustments"] = adjustments.toJson();
  if (f.cropRect) r["cropRect"] = storedRectList(*f.cropRect);
  if (f.elementRef) r["elementRef"] = f.elementRef->toJson();
  AssetMap assets;
  // The picture goes in ahead of the mask and the grids, and the round-trip test expects it as the
  // first entry.
  assets.add(ref, picture);
  if (f.mask) writeLayerMask(r, assets, image.id, *f.mask);
  // A mesh at rest is left out, so it comes back as a null mesh and not as an identity grid.
  if (const LiquifyMesh* mesh = image.liquifyMesh(); mesh && !mesh->isZero()) {
    // Layers of one grid name its entries once.
    const auto grid = mesh->toBytes();
    const auto face = mesh->toFaceBytes();
    const auto [meshRef, gridBytes] = sharedEntry(LiquifyMesh::assetRefForLayer(image.id), grid.data(), "mesh",
                                                  f.liquifyMesh, [&] { return entryBytes(grid); });
    // The face grid is optional within a mesh. Without one, the header gets no face reference and
    // the map gets no face entry.
    std::optional<std::pair<std::string, AssetBytes>> faceEntry;
    if (face) {
      faceEntry = sharedEntry(LiquifyMesh::faceAssetRefForLayer(image.id), face->data(), "face", f.liquifyMesh,
                              [&] { return entryBytes(*face); });
    }
    r["liquifyMesh"] = mesh->toJson(meshRef, faceEntry ? std::optional(faceEntry->first) : std::nullopt);
    assets.add(meshRef, gridBytes);
    if (faceEntry) assets.add(faceEntry->first, faceEntry->second);
  }
  if (const ImageLayerFaceLiquify* faces = image.faceLiquify(); faces && !faces->isEmpty()) {
    r["faceLiquify"] = faceLiquifyToJson(*faces);
  }
  return finishedLayerJson(std::move(r), image, std::move(assets));
}

// A grid decoded from its entries by `decode`; every record of the document that names the
// same entries with the same header shares it.
std::shared_ptr<const LiquifyMesh> sharedMesh(const AssetBytes& bytes, const AssetBytes& face, const Json& header,
                                              const char* kind, const std::function<LiquifyMesh()>& decode) {
  // Decodes the grid and pairs it with a size: the vertex count, doubled when there is a face
  // grid. A 256 by 256 grid gives 65536, or 131072 with a face. The factors are widened before the
  // product so that it is formed in 64 bits.
  const auto made = [&]() -> std::pair<std::shared_ptr<const LiquifyMesh>, std::uint64_t> {
    auto mesh = std::make_shared<const LiquifyMesh>(liquifyRead(decode));
    const std::uint64_t vertices = std::uint64_t(mesh->gridW()) * std::uint64_t(mesh->gridH());
    return {mesh, face ? 2 * vertices : vertices};
  };
  SharedEntryDecodes* shared = currentEntryDecodes();
  // With no decode table in force the grid is decoded for this one caller and shared with nobody;
  // the size is dropped.
  if (!shared) return made().first;
  // The key holds everything besides the grid bytes that affects the result. The kind keeps a mesh
  // and an older field over the same bytes apart, the face buffer counts by its address (so equal
  // bytes in two buffers do not match), and the dumped header separates other grid sizes. An
  // ordered_json dumps its keys in stored order, so the same header in another order is another
  // key.
  const std::string how = std::string(kind) + "|" + std::to_string(reinterpret_cast<std::uintptr_t>(face.get())) + "|" +
                          header.dump();
  return shared->shared<LiquifyMesh>(bytes, how, made);
}

// Reads the current "liquifyMesh" object or, failing that, converts the older "liquify" field. The
// newer key wins outright: if its grid entry is missing the result is null, and "liquify" is not
// tried.
std::shared_ptr<const LiquifyMesh> liquifyMeshFrom(const Json& record, const AssetLookup& lookup) {
  if (const Json* stored = object(record, "liquifyMesh")) {
    const AssetBytes bytes = lookup(requiredString(*stored, "assetRef"));
    // A missing grid costs the layer its mesh but does not fail the record, unlike a missing
    // picture in readImage. Returning here also means the face entry is not looked up.
    if (!bytes) return nullptr;
    AssetBytes face;
    // A face reference that is not a string is passed over, and one whose entry is missing leaves
    // face null; in both cases the mesh is decoded without a face grid.
    if (const Json* faceRef = present(*stored, "faceAssetRef"); faceRef && faceRef->is_string()) {
      face = lookup(faceRef->get<std::string>());
    }
    return sharedMesh(bytes, face, *stored, "mesh", [&] {
      return LiquifyMesh::fromJson(*stored, bytesView(bytes), face ? std::optional(bytesView(face)) : std::nullopt);
    });
  }
  if (const Json* field = object(record, "liquify")) {
    const AssetBytes bytes = lookup(requiredString(*field, "assetRef"));
    if (!bytes) return nullptr;
    AssetBytes face;
    if (auto faceRef = optionalString(*field, "faceAssetRef")) face = lookup(*faceRef);
    return sharedMesh(bytes, face, *field, "field", [&] {
      // The face bytes come before the grid bytes here, the reverse of the order
      // LiquifyMesh::fromJson takes.
      return LiquifyFieldToMesh::fromFieldJson(*field, face ? std::optional(bytesView(face)) : std::nullopt,
                                                bytesView(bytes));
    });
  }
  return nullptr;
}

std::int64_t requiredInteger(const Json& record, const char* key) {
  const Json* v = present(record, key);
  // A number stored with a fraction part is refused and not rounded: 4.5 fails, and so does 4.0,
  // which the JSON library holds as a float. The fallback 0 below is therefore not used for an
  // absent key.
  if (!v || !v->is_number_integer()) typeError(key, "an integer");
  return integer(record, key, 0);
}

// Builds the still layer field by field. A key of the wrong type throws, while absent optional
// keys take the defaults given here, which have to agree with what writeImage leaves out. The
// picture bytes are passed on undecoded, and the source size is taken from the record.
EditorLayerPtr readStillImage(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup,
                              AssetBytes bytes) {
  ImageLayerFields f;
  if (auto mask = maskFromJson(record, lookup)) f.mask = std::make_shared<const LayerMask>(std::move(*mask));
  f.liquifyMesh = liquifyMeshFrom(record, lookup);
  const std::int64_t sourceWidth = requiredInteger(record, "sourceWidth");
  const std::int64_t sourceHeight = requiredInteger(record, "sourceHeight");
  std::string fileName = requiredString(record, "fileName");
  f.cornerTopLeft = number(record, "cornerTopLeft", 0);
  f.cornerTopRight = number(record, "cornerTopRight", 0);
  f.cornerBottomLeft = number(record, "cornerBottomLeft", 0);
  f.cornerBottomRight = number(record, "cornerBottomRight", 0);
  f.isCornerRadiusLinked = boolean(record, "isCornerRadiusLinked", true);
  // Style names are read leniently: an unknown name such as "scalloped", or a value that is no
  // string, gives the round style instead of an error.
  f.cornerStyleTopLeft = cornerStyleFromName(valueOrNull(record, "cornerStyleTopLeft"));
  f.cornerStyleTopRight = cornerStyleFromName(valueOrNull(record, "cornerStyleTopRight"));
  f.cornerStyleBottomLeft = cornerStyleFromName(valueOrNull(record, "cornerStyleBottomLeft"));
  f.cornerStyleBottomRight = cornerStyleFromName(valueOrNull(record, "cornerStyleBottomRight"));
  if (const Json* adjustments = object(record, "adjustments")) {
    f.adjustments = translatingValueErrors([&] { return ImageAdjustments::fromJson(*adjustments); });
  } else {
    f.adjustments = ImageAdjustments::identity();
  }
  if (const Json* crop = present(record, "cropRect")) {
    // The length is checked before the list is turned into a rectangle, so [1, 2, 3] is a type
    // error of the record.
    if (!crop->is_array() || crop->size() != 4) typeError("cropRect", "a list of four numbers");
    f.cropRect = rectFromStoredList(*crop);
  }
  if (auto faces = faceLiquifyFromJson(present(record, "faceLiquify"))) {
    f.faceLiquify = std::make_shared<const ImageLayerFaceLiquify>(std::move(*faces));
  }
  if (auto warp = warpFromJson(record)) f.warp = std::make_shared<const WarpSpec>(std::move(*warp));
  if (auto puppet = puppetFromJson(record)) f.puppet = std::make_shared<const PuppetSpec>(std::move(*puppet));
  f.distortQuad = distortQuadFromJson(record);
  if (const Json* perspective = present(record, "perspectiveWarp")) {
    // The parser may give no spec without throwing; the field then stays unset.
    if (auto spec = translatingValueErrors([&] { return PerspectiveWarpSpec::fromJson(*perspective); })) {
      f.perspectiveWarp = std::make_shared<const PerspectiveWarpSpec>(std::move(*spec));
    }
  }
  f.elementRef = ElementRef::fromJson(valueOrNull(record, "elementRef"));
  // The list names the keys that belong to this kind of record, as opposed to unknown keys, which
  // travel with the layer and are written back. "animated" is among them because a record whose
  // animation cannot be used is also read here.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"assetRef", "sourceWidth", "sourceHeight", "fileName", "cornerTopLeft", "cornerTopRight", "cornerBottomLeft",
       "cornerBottomRight", "isCornerRadiusLinked", "cornerStyleTopLeft", "cornerStyleTopRight",
       "cornerStyleBottomLeft", "cornerStyleBottomRight", "adjustments", "cropRect", "elementRef", "mask",
       "liquifyMesh", "liquify", "faceLiquify", "animated"});
  return std::make_shared<const ImageLayer>(std::move(common), std::move(bytes), sourceWidth, sourceHeight,
                                            std::move(fileName), std::move(f));
}

// --- animated image

LayerJson writeAnimatedImage(const EditorLayer& layer) {
  const auto& animated = static_cast<const AnimatedImageLayer&>(layer);
  const AnimatedImageFields& f = animated.fields();
  // Both byte buffers are made once up front, since each is needed more than once: for its entry,
  // and for the poster's size or the animation's file extension.
  const AssetBytes poster = entryBytes(f.posterBytes);
  const AssetBytes animation = entryBytes(f.animationBytes);
  const std::string posterRef = sharedEntry(layerEntryName("assets/", animated.id, "_poster.png"), f.posterBytes.get(),
                                            "poster", f.posterBytes, [&] { return poster; })
                                    .first;
  const std::string animationRef =
      sharedEntry(layerEntryName("assets/", animated.id, "_anim." + animatedFileExtension(bytesView(animation))),
                  f.animationBytes.get(), "animation", f.animationBytes, [&] { return animation; })
          .first;
  Json r = baseToJson(animated, "image");
  r["assetRef"] = posterRef;
  // The stored size is the poster's own pixel size if it has a PNG header. Otherwise the layer
  // bounds stand in, rounded half away from zero: 99.5 by 20.4 is stored as 100 by 20.
  if (auto size = pngPixelSize(bytesView(poster))) {
    r["sourceWidth"] = size->first;
    r["sourceHeight"] = size->second;
  } else {
    const Rect b = animated.bounds();
    r["sourceWidth"] = static_cast<std::int64_t>(std::llround(b.width()));
    r["sourceHeight"] = static_cast<std::int64_t>(std::llround(b.height()));
  }
  // The still reader requires a file name, so this fixed one lets the record be read as a still
  // poster when the animation is unusable.
  r["fileName"] = "poster.png";
  Json a = Json::object();
  a["assetRef"] = animationRef;
  a["durationsMs"] = f.durationsMs;
  // Values equal to the reader's defaults (frame 0, speed 1, playing) are left out. Changing a
  // default on one side only would change what existing records mean.
  if (f.posterFrame != 0) a["posterFrame"] = f.posterFrame;
  if (f.speed != 1) a["speed"] = f.speed;
  if (!f.playing) a["playing"] = false;
  r["animated"] = std::move(a);
  if (f.elementRef) r["elementRef"] = f.elementRef->toJson();
  AssetMap assets;
  assets.add(posterRef, poster);
  assets.add(animationRef, animation);
  return finishedLayerJson(std::move(r), animated, std::move(assets));
}

// The animated layer of a record whose "animated" object names a present animation and at least
// one duration; null otherwise (the record then reads as a still image of its poster).
EditorLayerPtr readAnimatedImage(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup,
                                 const AssetBytes& poster) {
  const Json& animated = valueOrNull(record, "animated");
  if (!animated.is_object()) return nullptr;
  AssetBytes animation;
  if (const Json* ref = present(animated, "assetRef"); ref && ref->is_string()) {
    animation = lookup(ref->get<std::string>());
  }
  std::vector<int> durations;
  // The qualifier is needed: the variable being declared is also called list and hides the
  // function.
  if (const Json* list = layer_record::list(animated, "durationsMs")) {
    for (const Json& d : *list) {
      if (!d.is_number()) continue;
      const double ms = d.get<double>();
      if (!std::isfinite(ms)) continue;
      // The value is clamped before the cast because converting a double outside the range of int
      // is undefined. Unusable entries are skipped without failing the record, so [100, "x", 40.6]
      // gives 100 and 41.
      durations.push_back(static_cast<int>(std::clamp(std::round(ms), double(std::numeric_limits<int>::min()),
                                                      double(std::numeric_limits<int>::max()))));
    }
  }
  if (!animation || durations.empty()) return nullptr;
  AnimatedImageFields f;
  f.animationBytes = std::move(animation);
  f.posterBytes = poster;
  f.durationsMs = std::move(durations);
  f.posterFrame = truncatedNumber(animated, "posterFrame", 0);
  f.speed = number(animated, "speed", 1);
  f.playing = boolean(animated, "playing", true);
  f.elementRef = ElementRef::fromJson(valueOrNull(record, "elementRef"));
  LayerCommon common = layerCommonFromRecord(record, base,
                                             {"assetRef", "sourceWidth", "sourceHeight", "fileName", "animated",
                                              "elementRef"});
  return translatingValueErrors(
      [&] { return std::make_shared<const AnimatedImageLayer>(std::move(common), std::move(f)); });
}

EditorLayerPtr readImage(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  const std::string ref = requiredString(record, "assetRef");
  AssetBytes bytes = lookup(ref);
  // A layer cannot exist without its picture, so this is an error and not a null result; the tests
  // show the dispatch then keeping the record as it was stored.
  if (!bytes) throw MissingLayerAssetError("Missing asset: " + ref);
  // The picture decodes when it is painted: its pixels count against the document's budget now,
  // once however many layers name it. Bytes that are no picture decode to nothing.
  if (SharedEntryDecodes* shared = currentEntryDecodes()) {
    std::uint64_t pixels = 0;
    try {
      const toolkit::ImageHeaderSize size = toolkit::readImageHeaderSize(bytesView(bytes));
      // Only the header is read here. Widening first matters: 65536 by 65536 is 4294967296 pixels,
      // which does not fit in 32 bits. If the header cannot be read, pixels stays 0 and the entry
      // is still counted.
      pixels = std::uint64_t(size.width) * std::uint64_t(size.height);
    } catch (const toolkit::RasterError&) {
    }
    shared->countOnce(bytes, "picture", pixels);
  }
  // The animated reader takes the bytes by const reference, so they are still whole when it
  // returns null and the still reader takes them over.
  if (EditorLayerPtr animated = readAnimatedImage(record, base, lookup, bytes)) return animated;
  return readStillImage(record, base, lookup, std::move(bytes));
}

// The sixteen sliders of a stored object, negated for the older sign and held to -1..1.
FaceSliders slidersFrom(const Json& object, bool negate) {
  FaceSliders sliders;
  for (FaceSliderKey key : allFaceSliderKeys()) {
    const char* name = faceSliderKeyName(key);
    const Json* v = present(object, name);
    if (!v) continue;
    if (!v->is_number()) typeError(name, "a number");
    const double value = v->get<double>();
    // setBy returns a changed copy, so its result has to be assigned back. The sign is turned
    // before the value is handed over to be held to its range. Sliders absent from the object keep
    // their initial value.
    sliders = sliders.setBy(key, negate ? -value : value);
  }
  return sliders;
}

std::optional<std::int64_t> decimalId(const std::string& key) {
  std::int64_t id = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data(), end, id);
  // The whole key must be consumed: "7", "-3" and "007" are accepted, while "3x", "+3", " 3" and a
  // number too large for 64 bits are not.
  if (key.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> pngPixelSize(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  // The 24 bytes are the signature (8), the first chunk's length and type (4 each), then width at
  // 16 and height at 20. Checking the size first keeps the reads below in bounds.
  if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return std::nullopt;
  const auto be32 = [&](std::size_t at) {
    // Each byte is widened to unsigned before the shift, since a byte of 128 or more moved up by
    // 24 would not fit in a signed int. The bytes 0, 0, 1, 44 give 256 + 44 = 300.
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
  };
  return std::pair{be32(16), be32(20)};
}

std::string animatedFileExtension(std::span<const std::uint8_t> bytes) {
  return bytes.size() > 2 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' ? "gif" : "webp";
}

Json faceLiquifyToJson(const ImageLayerFaceLiquify& faces) {
  Json out = Json::object();
  // The reader takes the absence of this key as the older sign, so it must be written with every
  // object or the sliders would come back negated.
  out["signs"] = 2;
  out["selectedFaceId"] = faces.selectedFaceId();
  Json byId = Json::object();
  for (const auto& [id, sliders] : faces.faces()) {
    Json values = Json::object();
    for (FaceSliderKey key : allFaceSliderKeys()) values[faceSliderKeyName(key)] = sliders.valueOf(key);
    byId[std::to_string(id)] = std::move(values);
  }
  out["faces"] = std::move(byId);
  return out;
}

std::optional<ImageLayerFaceLiquify> faceLiquifyFromJson(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_object()) typeError("faceLiquify", "an object");
  const Json* signs = present(*value, "signs");
  if (signs && !signs->is_number()) typeError("signs", "a number");
  // Presence alone decides the sign; the number itself is not compared with 2.
  const bool negate = signs == nullptr;
  std::int64_t selected = 0;
  if (const Json* v = present(*value, "selectedFaceId")) {
    if (!v->is_number()) typeError("selectedFaceId", "a number");
    selected = json_read::truncatedInteger(*v);
  }
  ImageLayerFaceLiquify::Faces faces;
  // A "faces" object takes precedence over the older "sliders". If "faces" is there but is no
  // object, "sliders" is still tried.
  if (const Json* byId = present(*value, "faces"); byId && byId->is_object()) {
    for (auto it = byId->begin(); it != byId->end(); ++it) {
      const auto id = decimalId(it.key());
      if (!id || !it.value().is_object()) continue;
      FaceSliders sliders = slidersFrom(it.value(), negate);
      if (!sliders.isZero()) faces.emplace_back(*id, sliders);
    }
  } else if (const Json* sliders = present(*value, "sliders"); sliders && sliders->is_object()) {
    FaceSliders read = slidersFrom(*sliders, negate);
    // The selected id must have been read by now, as it names the face: {"selectedFaceId": 5,
    // "sliders": {"mouthCurl": -0.5}} has no "signs", so face 5 gets 0.5.
    if (!read.isZero()) faces.emplace_back(selected, read);
  }
  ImageLayerFaceLiquify result(std::move(faces), selected);
  // A selected id other than 0 is enough to keep the result, even with every face dropped.
  if (result.isEmpty()) return std::nullopt;
  return result;
}

// Both kinds are stored with type "image", so each codec carries the same reader and either may
// return the other kind of layer. Only the writers differ.
LayerKindCodec imageLayerCodec() { return LayerKindCodec{readImage, writeImage}; }
LayerKindCodec animatedImageLayerCodec() { return LayerKindCodec{readImage, writeAnimatedImage}; }

}  // namespace kestrune::project
