/*
 * Takes a smart object's raster through its enabled filter entries one after another, each working
 * on the image that the last successful one left. The loop hands an entry to a dispatcher, which
 * picks the filter, auto tone or adjustment route by the entry's dynamic type; the filter route
 * alone may enlarge the image. Each of the three routes ends by recording its output's padding,
 * because the next filter entry reads it to find where the content lies and how many pixels one
 * content unit has. Failures travel as exceptions up to the loop, which turns them into text and
 * goes on.
 */
#include "app/services/smart_object/smart_filter_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "app/core/log.h"
#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/filters/filter_registry.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/services/adjustment/adjustment_bake.h"
#include "app/services/adjustment/auto_tone.h"
#include "toolkit/async/worker.h"

namespace kestrune {

namespace {

const Log& runnerLog() {
  static const Log log("smartFilters");
  return log;
}

// What a failure says: the log line's text form and the reason listed for the entry.
struct FailureText {
  std::string textForm;
  std::string reason;
};

// Rethrows the stored exception to sort it by type. Only a refusal has two texts: the log gets its
// what(), the entry just its message. The last handler takes whatever else was thrown, so no
// failure of an entry can end the run from here.
FailureText failureTextOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FilterRefusal& refusal) {
    return {refusal.what(), refusal.message()};
  } catch (const std::string& thrown) {
    return {thrown, thrown};
  } catch (const std::exception& other) {
    return {other.what(), other.what()};
  } catch (...) {
    return {"unknown error", "unknown error"};
  }
}

// The 1e-9 keeps floating-point noise from adding a pixel: 5.0000000001 gives 5, while 5.2 gives
// 6. Negative values become 0.
double ceilPixels(double v) { return std::max(0.0, std::ceil(v - 1e-9)); }

// The entry is borrowed: applySmartFilterEntry holds the shared pointer in its own frame until
// this task is done. The same goes for adjustEntry and filterEntry.
QCoro::Task<toolkit::Image> autoToneEntry(toolkit::Image image, const AutoToneSmartEntry& entry) {
  if (image.isNull() || !image.premultipliedData()) throw SmartFilterStateError("could not read pixels");
  AutoToneRequest request;
  request.pixels = image.premultipliedBytes();
  request.width = image.width();
  request.height = image.height();
  request.perChannel = autoTonePerChannel(entry.mode());
  request.neutralize = autoToneNeutralize(entry.mode());
  request.clipFraction = 0.0025;
  const int width = image.width(), height = image.height();
  // The request moves into the closure, so the worker reads its own bytes and never the image
  // handle.
  QCoro::Task<toolkit::Image> toning = toolkit::runOnWorker("auto tone", [request = std::move(request), width, height] {
    return toolkit::Image::fromPremultiplied(width, height, computeAutoToneRgba(request));
  });
  toolkit::Image out = co_await std::move(toning);
  // The toned image is a new one without a padding record. Its size is unchanged, so the input's
  // padding still fits.
  setSmartFilterPadding(out, smartFilterPaddingOf(image));
  co_return out;
}

QCoro::Task<toolkit::Image> adjustEntry(toolkit::Image image, const AdjustSmartEntry& entry, std::string scopeKey) {
  QCoro::Task<std::optional<toolkit::Image>> grading = gradeImageForBake(entry.adjustments(), std::move(scopeKey), image);
  std::optional<toolkit::Image> graded = co_await std::move(grading);
  if (!graded) throw SmartFilterStateError("adjustment shader unavailable");
  setSmartFilterPadding(*graded, smartFilterPaddingOf(image));
  co_return std::move(*graded);
}

QCoro::Task<toolkit::Image> filterEntry(toolkit::Image input, toolkit::Size contentSize, const FilterSmartEntry& entry) {
  const FilterSpecPtr spec = filterSpecById(entry.specId());
  if (!spec) throw SmartFilterStateError("unknown filter " + entry.specId());
  const Insets p = smartFilterPaddingOf(input);
  // Pixels per content unit, measured without the padding: 42 pixels with 5 on each side over 16
  // units give 32 / 16 = 2. Dividing the full width would make the scale grow with each padded
  // entry.
  const double c = contentSize.width > 0 ? (input.width() - p.left - p.right) / contentSize.width : 1;

  // Each side pads by whole pixels, and neither one entry nor all of them together pad a side
  // by more than the content's longer side.
  const double cap = ceilPixels(std::max(contentSize.width, contentSize.height) * c);
  const Insets want = smartFilterEntryOutset(entry, contentSize) * c;
  // The smaller of the rounded-up wish and the room left on that side. With a cap of 32, a wish of
  // 202 gets 32 the first time and 0 once 32 are there.
  const auto side = [cap](double wanted, double already) {
    return std::min(ceilPixels(wanted), std::max(0.0, cap - already));
  };
  const Insets o{side(want.left, p.left), side(want.top, p.top), side(want.right, p.right), side(want.bottom, p.bottom)};
  const double paddedWidth = input.width() + o.left + o.right;
  const double paddedHeight = input.height() + o.top + o.bottom;
  // Checked before the padded buffer is allocated; the throw makes the loop skip the entry.
  if (paddedWidth > kSmartFilterMaxSide || paddedHeight > kSmartFilterMaxSide ||
      paddedWidth * paddedHeight > static_cast<double>(kSmartFilterMaxPixels)) {
    throw SmartFilterStateError("padded image too large");
  }

  toolkit::Image working = input;
  if (!o.isZero()) {
    QCoro::Task<toolkit::Image> padding = _pad(input, o);
    working = co_await std::move(padding);
  }
  // Total padding in pixels, old plus new. Dividing by the scale turns it into content units for
  // the rectangles below, while contentOrigin stays in pixels: 11 pixels at scale 2 put the
  // content at 5.5 units.
  const Insets t = p + o;
  FilterInput filterInput;
  filterInput.image = working;
  filterInput.scale = c;
  filterInput.sourceRect = {0, 0, working.width() / c, working.height() / c};
  const Rect content{t.left / c, t.top / c, t.left / c + contentSize.width, t.top / c + contentSize.height};
  filterInput.visibleRect = content;
  filterInput.frameRect = content;
  filterInput.contentOrigin = Point{t.left, t.top};

  // The failure is kept until the padded copy has been released, so success and failure both pass
  // the release below.
  std::exception_ptr failure;
  toolkit::Image out;
  try {
    QCoro::Task<toolkit::Image> running = spec->run(std::move(filterInput), entry.values(), FilterRunContext{});
    out = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // Without new padding, working is the input itself, which belongs to the caller and must not be
  // released here.
  if (!working.sharesPixelsWith(input)) releaseSmartFilterImage(working);
  if (failure) std::rethrow_exception(failure);
  setSmartFilterPadding(out, t);
  co_return out;
}

}  // namespace

std::set<std::string> SmartFilterRunResult::failedIds() const {
  std::set<std::string> ids;
  for (const auto& [id, reason] : failures) ids.insert(id);
  return ids;
}

QCoro::Task<toolkit::Image> _pad(toolkit::Image image, Insets insets) {
  const int left = static_cast<int>(std::lround(insets.left)), top = static_cast<int>(std::lround(insets.top));
  // Left and right are summed before rounding, so 1.4 and 1.4 add 3 pixels, of which the left side
  // gets 1.
  const int width = image.width() + static_cast<int>(std::lround(insets.left + insets.right));
  const int height = image.height() + static_cast<int>(std::lround(insets.top + insets.bottom));
  QCoro::Task<toolkit::Image> padding = toolkit::runOnWorker("smart filter padding", [image, left, top, width, height] {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
    const std::uint8_t* src = image.premultipliedData();
    // Cuts each row at the new right edge in case a negative right inset shrinks the image; the
    // loop condition does the same for the bottom.
    const int rowPixels = std::min(image.width(), width - left);
    for (int y = 0; src && rowPixels > 0 && y < image.height() && y + top < height; ++y) {
      std::memcpy(&out[(static_cast<std::size_t>(y + top) * width + left) * 4],
                  src + static_cast<std::size_t>(y) * image.width() * 4, static_cast<std::size_t>(rowPixels) * 4);
    }
    return toolkit::Image::fromPremultiplied(width, height, std::move(out));
  });
  co_return co_await std::move(padding);
}

QCoro::Task<toolkit::Image> _copy(toolkit::Image image) {
  QCoro::Task<toolkit::Image> copying = toolkit::runOnWorker("smart filter copy", [image] {
    return toolkit::Image::fromPremultiplied(image.width(), image.height(), image.premultipliedBytes());
  });
  co_return co_await std::move(copying);
}

// An entry of a type that none of the casts matches reaches the throw at the end, which the run
// lists like any other failure.
QCoro::Task<toolkit::Image> applySmartFilterEntry(toolkit::Image image, toolkit::Size contentSize,
                                                  SmartFilterEntryPtr entry, std::string scopeKey) {
  if (const auto* filter = dynamic_cast<const FilterSmartEntry*>(entry.get())) {
    QCoro::Task<toolkit::Image> running = filterEntry(std::move(image), contentSize, *filter);
    co_return co_await std::move(running);
  }
  if (const auto* tone = dynamic_cast<const AutoToneSmartEntry*>(entry.get())) {
    QCoro::Task<toolkit::Image> toning = autoToneEntry(std::move(image), *tone);
    co_return co_await std::move(toning);
  }
  if (const auto* adjust = dynamic_cast<const AdjustSmartEntry*>(entry.get())) {
    QCoro::Task<toolkit::Image> grading = adjustEntry(std::move(image), *adjust, std::move(scopeKey));
    co_return co_await std::move(grading);
  }
  throw SmartFilterStateError("an entry this build cannot read");
}

QCoro::Task<SmartFilterRunResult> runSmartFilters(toolkit::Image image, toolkit::Size contentSize, std::string scopeKey,
                                                  SmartFilterList entries) {
  SmartFilterRunResult result;
  // Sharing pixels with the caller's image is the ownership mark from here on: such a current
  // image is only borrowed, and any other was made by this run.
  toolkit::Image current = image;
  const FilterRunContext context;
  for (const SmartFilterEntryPtr& entry : entries) {
    if (!entry->enabled()) continue;
    if (context.isCancelled()) break;
    std::exception_ptr failure;
    toolkit::Image next;
    try {
      QCoro::Task<toolkit::Image> applying = applySmartFilterEntry(current, contentSize, entry, scopeKey);
      next = co_await std::move(applying);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      const FailureText text = failureTextOf(failure);
      runnerLog().debug("Smart filter " + entry->id() + " skipped - " + text.textForm);
      // Entries with the same id share one slot, so the later reason replaces the earlier one.
      result.failures[entry->id()] = text.reason;
      continue;
    }
    // Runs only after the next image exists, as a failing entry must leave the current one usable.
    if (!current.sharesPixelsWith(image)) releaseSmartFilterImage(current);
    current = std::move(next);
  }
  // True when no entry produced an image. The result has to be the caller's own, so it is copied,
  // and the padding is set again because a new image has none.
  if (current.sharesPixelsWith(image)) {
    QCoro::Task<toolkit::Image> copying = _copy(image);
    current = co_await std::move(copying);
    setSmartFilterPadding(current, smartFilterPaddingOf(image));
  }
  result.image = std::move(current);
  co_return result;
}

}  // namespace kestrune
