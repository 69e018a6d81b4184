#pragma once
// Applies a smart object's smart-filter entries, in order, to a raster of its content. Filters
// that draw beyond the content get a padded working image first; the padding an image carries
// lives in the padding side table (smart_filter_outset.h). An entry that fails is skipped and
// listed, the others go on with the last good image. UI thread only; the run waits for GPU-like
// work and, for auto tone, a worker with its own copy of the pixels.
#include <QCoroTask>

#include <set>
#include <stdexcept>
#include <string>

#include "app/core/insertion_ordered_map.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/services/smart_object/smart_filter_outset.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// An internal failure of an entry; its text form is "Bad state: " + message.
class SmartFilterStateError : public std::logic_error {
 public:
  explicit SmartFilterStateError(const std::string& message) : std::logic_error("Bad state: " + message) {}
};

// A padded image passes 16384 pixels a side or 2^28 pixels in all: the entry is skipped.
inline constexpr int kSmartFilterMaxSide = 16384;
inline constexpr long long kSmartFilterMaxPixels = 1LL << 28;

struct SmartFilterRunResult {
  toolkit::Image image;  // a new image the caller owns, with its padding in the side table
  InsertionOrderedMap<std::string, std::string> failures;  // entry id -> reason, in entry order

  std::set<std::string> failedIds() const;
};

// Runs the enabled entries over `image` (read, never released). `scopeKey` names the
// tone-curve strip the adjust entries keep ("smart-filter:" + layer id). When no entry made an
// image the result is a copy of the input with the input's padding.
QCoro::Task<SmartFilterRunResult> runSmartFilters(toolkit::Image image, toolkit::Size contentSize, std::string scopeKey,
                                                  SmartFilterList entries);

// One entry: a new image with its padding, or the entry's failure.
QCoro::Task<toolkit::Image> applySmartFilterEntry(toolkit::Image image, toolkit::Size contentSize,
                                                  SmartFilterEntryPtr entry, std::string scopeKey);

// A new image grown by the insets (each side's pixels rounded to the nearest whole pixel),
// `image` copied at (left, top) and transparent elsewhere.
QCoro::Task<toolkit::Image> _pad(toolkit::Image image, Insets insets);
// A new image with the same pixels.
QCoro::Task<toolkit::Image> _copy(toolkit::Image image);

}  // namespace kestrune
