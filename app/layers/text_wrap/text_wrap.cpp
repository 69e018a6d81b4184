/*
 * Turns wrap specs into their stored JSON and back, and hashes them. The two name functions are
 * the vocabulary of both directions: toJson writes the names they return, and fromJson finds an
 * enumerator by comparing against them, so renaming one changes the stored form. Reading is
 * lenient about everything but the mode, without which there is no spec.
 */
#include "app/layers/text_wrap/text_wrap.h"

#include "app/core/color/color.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

const char* textWrapModeName(TextWrapMode mode) {
  switch (mode) {
    case TextWrapMode::boundingBox: return "boundingBox";
    case TextWrapMode::contour: return "contour";
    case TextWrapMode::jumpObject: return "jumpObject";
  }
  // Reached only by a value that is none of the enumerators.
  return "boundingBox";
}

std::string toString(TextWrapMode mode) { return std::string("TextWrapMode.") + textWrapModeName(mode); }

const char* textWrapSideName(TextWrapSide side) {
  switch (side) {
    case TextWrapSide::both: return "both";
    case TextWrapSide::left: return "left";
    case TextWrapSide::right: return "right";
    case TextWrapSide::largest: return "largest";
  }
  return "both";
}

std::string toString(TextWrapSide side) { return std::string("TextWrapSide.") + textWrapSideName(side); }

// The edges replace the offset as a set of four; they are not added to it.
WrapInsets TextWrap::resolvedOffsets() const { return edges.value_or(WrapInsets{offset, offset, offset, offset}); }

Json TextWrap::toJson() const {
  Json j;
  j["mode"] = textWrapModeName(mode);
  j["offset"] = offset;
  // Stored top first, while WrapInsets starts with left: insets 1, 2, 3, 4 are written as [2, 1,
  // 4, 3].
  if (edges) j["edges"] = Json::array({edges->top, edges->left, edges->bottom, edges->right});
  if (side != TextWrapSide::both) j["side"] = textWrapSideName(side);
  return j;
}

std::optional<TextWrap> TextWrap::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto m = value.find("mode");
  if (m == value.end() || !m->is_string()) return std::nullopt;
  std::optional<TextWrapMode> mode;
  // A new enumerator has to join this list too, or its name would be written but not read back.
  for (TextWrapMode candidate : {TextWrapMode::boundingBox, TextWrapMode::contour, TextWrapMode::jumpObject}) {
    if (m->get<std::string>() == textWrapModeName(candidate)) mode = candidate;
  }
  if (!mode) return std::nullopt;
  const auto o = value.find("offset");
  const double offset = o != value.end() && o->is_number() ? o->get<double>() : 12.0;
  std::optional<WrapInsets> edges;
  if (const auto e = value.find("edges"); e != value.end() && e->is_array() && e->size() == 4) {
    bool numbers = true;
    // One item that is not a number discards all four, so the offset applies rather than a
    // half-filled set.
    for (const Json& item : *e) numbers = numbers && item.is_number();
    if (numbers) {
      // Undoes the stored order for left, top, right, bottom, hence the indexes 1, 0, 3, 2.
      edges = WrapInsets{(*e)[1].get<double>(), (*e)[0].get<double>(), (*e)[3].get<double>(), (*e)[2].get<double>()};
    }
  }
  TextWrapSide side = TextWrapSide::both;
  if (const auto s = value.find("side"); s != value.end() && s->is_string()) {
    for (TextWrapSide candidate : {TextWrapSide::both, TextWrapSide::left, TextWrapSide::right, TextWrapSide::largest}) {
      if (s->get<std::string>() == textWrapSideName(candidate)) side = candidate;
    }
  }
  return TextWrap(*mode, offset, edges, side);
}

}  // namespace kestrune

// Mixes in the same fields that operator== compares, so equal specs hash alike.
std::size_t std::hash<kestrune::TextWrap>::operator()(const kestrune::TextWrap& wrap) const noexcept {
  using kestrune::hash_util::hashCombine;
  std::size_t seed = 0;
  hashCombine(seed, std::size_t(wrap.mode));
  hashCombine(seed, std::hash<double>{}(wrap.offset));
  if (wrap.edges) {
    hashCombine(seed, std::hash<double>{}(wrap.edges->left));
    hashCombine(seed, std::hash<double>{}(wrap.edges->top));
    hashCombine(seed, std::hash<double>{}(wrap.edges->right));
    hashCombine(seed, std::hash<double>{}(wrap.edges->bottom));
  } else {
    // A fixed marker for absent edges, which are not equal to edges that merely repeat the offset.
    hashCombine(seed, 0x5eed);
  }
  hashCombine(seed, std::size_t(wrap.side));
  return seed;
}
