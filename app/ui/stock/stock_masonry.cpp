/*
 * Derives a photo's aspect ratio without ever dividing by a zero height.
 */
#include "app/ui/stock/stock_masonry.h"

namespace kestrune {

double stockPhotoAspect(const StockPhoto& photo) {
  if (photo.width >= 1 && photo.height >= 1) return double(photo.width) / double(photo.height);
  return 0.75;
}

}  // namespace kestrune
