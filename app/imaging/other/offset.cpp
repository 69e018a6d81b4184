/*
 * Shifts the pixels of a rectangle by looking up, for each destination pixel, the source pixel it
 * comes from. The two axes are independent, so mapIndex serves both: offsetPixels maps the columns
 * once into a table, then maps one source row per output row. It reads from the input and writes
 * to a separate copy, so no pixel already moved is read again. offsetImage runs this on a worker
 * over its own copy of the bytes.
 */
#include "app/imaging/other/offset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/core/isolate.h"

namespace kestrune {

std::string toString(OffsetUndefined value) {
  switch (value) {
    case OffsetUndefined::transparent:
      return "OffsetUndefined.transparent";
    case OffsetUndefined::repeatEdge:
      return "OffsetUndefined.repeatEdge";
    case OffsetUndefined::wrapAround:
      return "OffsetUndefined.wrapAround";
  }
  return "OffsetUndefined.transparent";
}

namespace {

// The source index of `s` within lo .. hi - 1 by the rule; -1 for a transparent one.
int mapIndex(std::int64_t s, int lo, int hi, OffsetUndefined rule) {
  if (s >= lo && s < hi) return static_cast<int>(s);
  switch (rule) {
    case OffsetUndefined::transparent:
      return -1;
    case OffsetUndefined::repeatEdge:
      return s < lo ? lo : hi - 1;
    case OffsetUndefined::wrapAround: {
      const std::int64_t span = hi - lo;
      // The remainder takes the sign of s - lo, so a negative one is moved up by a span. With lo 1
      // and hi 11, s = 0 gives -1, then 9, hence index 10; s = 11 gives 0, hence index 1.
      std::int64_t m = (s - lo) % span;
      if (m < 0) m += span;
      return static_cast<int>(lo + m);
    }
  }
  return -1;
}

}  // namespace

Bytes offsetPixels(const Bytes& rgba, int width, int height, int dx, int dy, OffsetUndefined rule,
                   OffsetRegion region) {
  Bytes out = rgba;
  // The inner max keeps the bounds of clamp in order when a size is negative.
  const int left = std::clamp(region.left, 0, std::max(width, 0));
  const int right = std::clamp(region.right, 0, std::max(width, 0));
  const int top = std::clamp(region.top, 0, std::max(height, 0));
  const int bottom = std::clamp(region.bottom, 0, std::max(height, 0));
  // Past this point both spans are at least 1, which the table's size and the wrapping remainder
  // in mapIndex rely on.
  if (right - left <= 0 || bottom - top <= 0) return out;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Source columns of the region's columns, worked out once.
  std::vector<int> columns(static_cast<std::size_t>(right - left));
  for (int i = left; i < right; ++i) {
    // Subtracting in 64 bits keeps an extreme dx from overflowing int.
    columns[static_cast<std::size_t>(i - left)] = mapIndex(std::int64_t(i) - dx, left, right, rule);
  }
  for (int j = top; j < bottom; ++j) {
    std::uint8_t* o = out.data() + static_cast<std::size_t>(j) * stride;
    const int sy = mapIndex(std::int64_t(j) - dy, top, bottom, rule);
    // Region bounds are never negative after clamping, so a negative index can only mean
    // transparent, here for the whole row.
    if (sy < 0) {
      std::memset(o + static_cast<std::size_t>(left) * 4, 0, static_cast<std::size_t>(right - left) * 4);
      continue;
    }
    const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(sy) * stride;
    for (int i = left; i < right; ++i) {
      const int sx = columns[static_cast<std::size_t>(i - left)];
      std::uint8_t* p = o + static_cast<std::size_t>(i) * 4;
      if (sx < 0) {
        std::memset(p, 0, 4);
      } else {
        std::memcpy(p, src + static_cast<std::size_t>(sx) * 4, 4);
      }
    }
  }
  return out;
}

QCoro::Task<toolkit::Image> offsetImage(toolkit::Image image, int dx, int dy, OffsetRegion region,
                                        FilterRunContext context, OffsetUndefined rule) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  const int width = image.width(), height = image.height();
  Bytes bytes(pixels, pixels + image.byteCount());
  QCoro::Task<Bytes> job = runIsolated(
      [bytes = std::move(bytes), width, height, dx, dy, rule, region]() {
        return offsetPixels(bytes, width, height, dx, dy, rule, region);
      },
      "offsetImage");
  Bytes result = co_await std::move(job);
  // The job itself is not given the cancel callback, so a cancel raised during it takes effect
  // here and the result is dropped.
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(result));
}

}  // namespace kestrune
