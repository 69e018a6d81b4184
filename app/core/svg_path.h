#pragma once
// SVG path data ("d" attributes) to toolkit paths: a lenient parser that draws everything up
// to the first thing it cannot read, a bounded cache of parsed paths, and view-box fitting.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas/path.h"

namespace kestrune {

struct SvgPathToken {
  char command = 0;  // a letter, or 0 for a number
  double number = 0;
  bool isCommand() const { return command != 0; }
  bool operator==(const SvgPathToken&) const = default;
};

// Commands and numbers up to the first character that cannot be read.
std::vector<SvgPathToken> tokenizeSvgPath(std::string_view data);

// A new even-odd path; never fails on malformed data.
toolkit::Path parseSvgPath(std::string_view data);

class SvgPathCache {
 public:
  // The shared parse of exactly this text; callers must not change it. The cache is emptied
  // completely when a new text arrives while it holds 512 entries.
  static std::shared_ptr<const toolkit::Path> parse(const std::string& data);
  static void clear();
  static size_t size();
  static constexpr size_t kCapacity = 512;
};

// Uniform scale and centring of the view box (0, 0, w, h) into `target`; none without a
// positive width and height.
std::optional<toolkit::Matrix4> svgFitTransform(toolkit::Size viewBox, const toolkit::Rect& target);
toolkit::Path fitSvgPath(const toolkit::Path& path, toolkit::Size viewBox, const toolkit::Rect& target);

}  // namespace kestrune
