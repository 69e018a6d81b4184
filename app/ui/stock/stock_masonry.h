#pragma once
#include "app/online/stock/stock_photo.h"

namespace kestrune {

// Width over height when both are at least 1, else 0.75.
double stockPhotoAspect(const StockPhoto& photo);

}  // namespace kestrune
