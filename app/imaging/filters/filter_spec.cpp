/*
 * Turns the filter model's declarations into values: enumeration names, a default value per
 * parameter kind, validation of curves and kernels, and the mapping from source units to image
 * pixels. A spec gathers its defaults by asking its params one by one, and the resulting complete
 * set is what visibility rules are judged against. The coordinate helpers all go through the same
 * shift by sourceRect and multiplication by scale, so they agree with one another. Nothing here
 * changes a spec, a param or an input.
 */
#include "app/imaging/filters/filter_spec.h"

#include <algorithm>
#include <cmath>

#include "app/core/number_text.h"

namespace kestrune {

std::string toString(ParamUnit value) {
  switch (value) {
    case ParamUnit::plain: return "ParamUnit.plain";
    case ParamUnit::pixels: return "ParamUnit.pixels";
    case ParamUnit::percent: return "ParamUnit.percent";
    case ParamUnit::degrees: return "ParamUnit.degrees";
    case ParamUnit::levels: return "ParamUnit.levels";
  }
  // Reached only by a number cast to the enumeration that matches no enumerator; the first name
  // stands in for it.
  return "ParamUnit.plain";
}

std::string toString(ParamGroupTone value) {
  switch (value) {
    case ParamGroupTone::red: return "ParamGroupTone.red";
    case ParamGroupTone::green: return "ParamGroupTone.green";
    case ParamGroupTone::blue: return "ParamGroupTone.blue";
  }
  return "ParamGroupTone.red";
}

std::string toString(FilterColorSource value) {
  return value == FilterColorSource::foreground ? "FilterColorSource.foreground" : "FilterColorSource.background";
}

std::string toString(AutoToneMode value) { return "AutoToneMode." + autoToneModeName(value); }

std::string paramUnitSuffix(ParamUnit unit) {
  switch (unit) {
    case ParamUnit::pixels: return "px";
    case ParamUnit::percent: return "%";
    case ParamUnit::degrees: return "°";
    case ParamUnit::plain:
    case ParamUnit::levels: return "";
  }
  return "";
}

std::string autoToneModeName(AutoToneMode mode) {
  switch (mode) {
    case AutoToneMode::tone: return "tone";
    case AutoToneMode::contrast: return "contrast";
    case AutoToneMode::color: return "color";
  }
  return "tone";
}

std::optional<AutoToneMode> autoToneModeFromName(const std::string& name) {
  // Searches by the names autoToneModeName gives, so both directions share one spelling. A new
  // mode must be added to this list too, or its stored name will not be read back.
  for (AutoToneMode m : {AutoToneMode::tone, AutoToneMode::contrast, AutoToneMode::color}) {
    if (autoToneModeName(m) == name) return m;
  }
  return std::nullopt;
}

std::string autoToneModeTitle(AutoToneMode mode) {
  switch (mode) {
    case AutoToneMode::tone: return "Auto Tone";
    case AutoToneMode::contrast: return "Auto Contrast";
    case AutoToneMode::color: return "Auto Color";
  }
  return "Auto Tone";
}

bool autoTonePerChannel(AutoToneMode mode) { return mode != AutoToneMode::contrast; }
bool autoToneNeutralize(AutoToneMode mode) { return mode == AutoToneMode::color; }

FilterValuePtr SliderParam::defaultValue(const FilterTargetFacts&) const {
  // The initial number is handed out as it stands, without passing through the fold or a range
  // check.
  return std::make_shared<NumberValue>(initial);
}

FilterValuePtr ChoiceParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<ChoiceValue>(initial);
}

FilterValuePtr ToggleParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<FlagValue>(initial);
}

FilterValuePtr ColorParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<ColorValue>(initial);
}

FilterValuePtr PointParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<PointValue>(initialX, initialY);
}

FilterValuePtr CurveParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<CurveValue>(std::vector<CurvePoint>{{0, 0}, {1, 0}});
}

std::optional<std::string> CurveParam::problemWith(const std::vector<CurvePoint>& points) const {
  // The count comes first because front() and back() at the end need a point to exist.
  if (points.size() < 2 || points.size() > static_cast<std::size_t>(maxPoints)) {
    return id + " needs 2.." + std::to_string(maxPoints) + " points";
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // Written as a negated "inside" test so that NaN, for which every comparison is false, is
    // reported too. The offset and order checks below have the same form for that reason.
    if (!(points[i].y >= 0 && points[i].y <= 1)) return id + " point " + n + " has y outside 0..1";
    if (!(points[i].offset >= -maxOffset && points[i].offset <= maxOffset)) {
      return id + " point " + n + " has offset outside -" + doubleText(maxOffset) + ".." + doubleText(maxOffset);
    }
    // Equal heights are refused as well: y values 0, 0.5, 0.5, 1 fail at the third point.
    if (i > 0 && !(points[i].y > points[i - 1].y)) return id + " points must be sorted by strictly increasing y";
  }
  // With y already known to rise within 0..1, looking at the two ends is enough to show that the
  // curve spans the whole height.
  if (points.front().y != 0 || points.back().y != 1) return id + " must start at y 0 and end at y 1";
  return std::nullopt;
}

FilterValuePtr KernelParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<KernelValue>(initial);
}

std::optional<std::string> KernelParam::problemWith(const std::vector<int>& cells) const {
  const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  if (cells.size() != count) {
    return id + " needs " + std::to_string(count) + " whole numbers (a " + std::to_string(size) + " x " +
           std::to_string(size) + " grid, row by row)";
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] < -maxMagnitude || cells[i] > maxMagnitude) {
      // Cells are numbered from 1 in the message, row by row: index 6 of a 5 x 5 grid is reported
      // as cell 7.
      return id + " cell " + std::to_string(i + 1) + " is " + std::to_string(cells[i]) + ", outside -" +
             std::to_string(maxMagnitude) + ".." + std::to_string(maxMagnitude);
    }
  }
  return std::nullopt;
}

FilterValuePtr ImageParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<ImageRefValue>(std::nullopt);
}

FilterValuePtr BlurPinsParam::defaultValue(const FilterTargetFacts&) const {
  return std::make_shared<BlurPinsValue>(std::vector<BlurPinPtr>{BlurPin::initial()});
}

Point FilterInput::sourceToImage(Point p) const {
  return {(p.x - sourceRect.left) * scale, (p.y - sourceRect.top) * scale};
}

Rect FilterInput::imageFrame() const {
  const Point a = sourceToImage({frameRect.left, frameRect.top});
  const Point b = sourceToImage({frameRect.right, frameRect.bottom});
  // A frame given with its corners swapped maps to swapped corners, so the smaller and larger
  // coordinates are picked again here.
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Point FilterInput::visibleFractionToImage(Point fraction) const {
  // Fractions are not clamped: with visibleRect from 10 to 110, a fraction of 1.25 gives source x
  // 135, beyond the right edge.
  return sourceToImage({visibleRect.left + fraction.x * visibleRect.width(),
                        visibleRect.top + fraction.y * visibleRect.height()});
}

Point FilterInput::contentOriginInImage() const {
  if (contentOrigin) return *contentOrigin;
  // The same point that sourceToImage gives for (0, 0).
  return {-sourceRect.left * scale, -sourceRect.top * scale};
}

bool neverCancelled() { return false; }

std::vector<FilterParamPtr> FilterSpec::visibleParams(const FilterValues& values) const {
  std::vector<FilterParamPtr> out;
  for (const auto& p : params) {
    // Each rule sees the full value set, so a param may depend on one declared after it.
    if (p->isVisible(values)) out.push_back(p);
  }
  return out;
}

FilterValues FilterSpec::defaults() const {
  const FilterTargetFacts none;
  FilterValues::Entries entries;
  for (const auto& p : params) entries[p->id] = p->defaultValue(none);
  return FilterValues(std::move(entries));
}

double foldAngle90(double a) {
  // Both ends are kept as given, so -90 and 90 stay distinct although they name the same line
  // direction.
  if (a >= -90 && a <= 90) return a;
  double m = std::fmod(a, 180.0);
  if (m < 0) m += 180;
  return m > 90 ? m - 180 : m;
}

}  // namespace kestrune
