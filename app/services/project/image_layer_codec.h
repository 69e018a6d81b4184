#pragma once
// The records of the pixel-image kinds: still image layers and animated image layers, both of
// type "image" (an animated one also holds an "animated" object), with their entries: the
// encoded image, the mask, the liquify meshes, the poster and the animation file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/layers/image/face_sliders.h"
#include "app/services/project/layer_serialization.h"

namespace kestrune::project {

// "image": ImageLayer and AnimatedImageLayer (one reader for both).
LayerKindCodec imageLayerCodec();
LayerKindCodec animatedImageLayerCodec();

// The width and height in a PNG's IHDR: none for fewer than 24 bytes or bytes that do not begin
// with the PNG signature.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngPixelSize(std::span<const std::uint8_t> bytes);

// "gif" for bytes longer than two that begin with "GIF", else "webp".
std::string animatedFileExtension(std::span<const std::uint8_t> bytes);

// The "faceLiquify" object: "signs" 2, "selectedFaceId", "faces" by decimal face id with all
// sixteen sliders.
nlohmann::ordered_json faceLiquifyToJson(const ImageLayerFaceLiquify& faces);
// None for an absent value. A record without "signs" stored the opposite sign: its values are
// negated. Values are held to -1..1; faces whose sliders are all 0 are dropped; entries with
// keys that are not decimal integers or values that are not objects are skipped. An older
// "sliders" object stands for the selected face. A result without faces and selected face 0 is
// none. Throws LayerTypeError for a value that is not an object or a key of the wrong type.
std::optional<ImageLayerFaceLiquify> faceLiquifyFromJson(const nlohmann::ordered_json* value);

}  // namespace kestrune::project
