#pragma once
// The resolution of showcase exports: the short side of the exported frame in pixels, and
// the wire name that the preferences and the MCP render tool use.
#include <string>
#include <string_view>

namespace kestrune {

class ShowcaseExportResolution {
 public:
  enum Value { p1080, p4k };

  constexpr ShowcaseExportResolution(Value value = p1080) : value_(value) {}  // NOLINT: a value
  constexpr operator Value() const { return value_; }                         // NOLINT: switchable

  // The resolution whose wire name is `wire`; p1080 for any other text.
  static ShowcaseExportResolution fromWire(std::string_view wire);

  // 1080 or 2160.
  int shortSide() const { return value_ == p4k ? 2160 : 1080; }
  // "1080p" or "4k".
  std::string wireName() const { return value_ == p4k ? "4k" : "1080p"; }

 private:
  Value value_;
};

}  // namespace kestrune
