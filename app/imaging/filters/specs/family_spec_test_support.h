#pragma once

#include <QCoroTask>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/filters/specs/family_kernels.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {

// The filter in `specs` with the id `id`; a test asking for one the family lacks fails loudly.
template <typename Specs>
const FilterSpec& specById(const Specs& specs, const std::string& id) {
  for (const auto& s : specs) {
    if (s->id == id) return *s;
  }
  throw std::logic_error("no filter " + id);
}

// The whole image as the filter's input: source, visible and frame rectangles all the image at `scale`.
inline FilterInput wholeImageInput(toolkit::Image image, double scale) {
  FilterInput input;
  input.image = std::move(image);
  input.scale = scale;
  input.sourceRect = {0, 0, input.image.width() / scale, input.image.height() / scale};
  input.visibleRect = input.sourceRect;
  input.frameRect = input.sourceRect;
  return input;
}

inline FilterValuePtr numberValue(double v) { return std::make_shared<NumberValue>(v); }
inline FilterValuePtr choiceValue(std::string id) { return std::make_shared<ChoiceValue>(std::move(id)); }

// The filter's default values with some of them replaced.
inline FilterValues withValues(const FilterSpec& spec,
                               std::initializer_list<std::pair<std::string, FilterValuePtr>> changes) {
  FilterValues values = spec.defaults();
  for (const auto& [id, value] : changes) values = values.with(id, value);
  return values;
}

inline std::vector<std::string> paramIdsOf(const FilterSpec& spec) {
  std::vector<std::string> ids;
  for (const auto& p : spec.params) ids.push_back(p->id);
  return ids;
}

// A listed filter's id, title, whether it is adjustable and its params in declared order.
inline void expectDeclared(const FilterSpec& spec, const std::string& id, const std::string& title, bool adjustable,
                           const std::vector<std::string>& params) {
  EXPECT_EQ(spec.id, id);
  EXPECT_EQ(spec.title, title) << id;
  EXPECT_EQ(spec.adjustable, adjustable) << id;
  EXPECT_TRUE(spec.listed) << id;
  EXPECT_EQ(paramIdsOf(spec), params) << id;
}

// The filter's margin with its default values, or that it has no margin rule.
inline void expectDefaultOutset(const FilterSpec& spec, std::optional<double> outset) {
  if (!outset) {
    EXPECT_FALSE(spec.outset) << spec.id;
    return;
  }
  ASSERT_TRUE(spec.outset) << spec.id;
  const std::optional<double> seen = spec.outset(spec.defaults());
  ASSERT_TRUE(seen) << spec.id;
  EXPECT_DOUBLE_EQ(*seen, *outset) << spec.id;
}

// While it lives a test may replace entries of familyKernels() to see what the runs pass; the
// real kernels are back when it goes.
struct KernelSeam {
  KernelSeam() = default;
  KernelSeam(const KernelSeam&) = delete;
  KernelSeam& operator=(const KernelSeam&) = delete;
  ~KernelSeam() { familyKernels() = FamilyKernels::real(); }
  FamilyKernels& operator*() const { return familyKernels(); }
  FamilyKernels* operator->() const { return &familyKernels(); }
};

// What a replaced kernel answers: the image it was given.
inline QCoro::Task<toolkit::Image> answerImage(toolkit::Image image) { co_return image; }

// 64 x 64 (or w x h) opaque pixels made in code: ramps in red and green, a checker in blue, a
// bright square and a half-transparent band, so that every kernel changes something.
inline toolkit::Image familyPicture(int w = 64, int h = 64) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      const bool square = x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
      const int a = y >= h - 8 ? 128 : 255;
      const int r = square ? 250 : (x * 200) / w + 20;
      const int g = square ? 240 : (y * 180) / h + 30;
      const int b = ((x / 8 + y / 8) % 2) ? 210 : 40;
      p[0] = static_cast<std::uint8_t>(r * a / 255);
      p[1] = static_cast<std::uint8_t>(g * a / 255);
      p[2] = static_cast<std::uint8_t>(b * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(px));
}

// The family picture as the input of a layer whose content starts at `origin` in the image.
inline FilterInput contentAt(Point origin, double scale) {
  FilterInput input = wholeImageInput(familyPicture(), scale);
  input.contentOrigin = origin;
  return input;
}

// One real run of a filter: a new image of the input's size, the input untouched.
inline toolkit::Image runAndCheckFresh(const FilterSpec& spec, const FilterInput& input, const FilterValues& values) {
  const std::vector<std::uint8_t> before = input.image.premultipliedBytes();
  toolkit::Image out = toolkit::testing::await(spec.run(input, values, FilterRunContext{}));
  if (out.width() != input.image.width() || out.height() != input.image.height()) {
    throw std::logic_error(spec.id + " answered another size");
  }
  if (out.sharesPixelsWith(input.image)) throw std::logic_error(spec.id + " answered its input");
  if (input.image.premultipliedBytes() != before) throw std::logic_error(spec.id + " changed its input");
  return out;
}

}  // namespace kestrune
