#pragma once
// The settled render of exports and bakes: a render that was made while bevel fields, traced
// outlines or other resources (a shader program, a lookup texture, a pattern) were still
// missing is discarded and done again once they have landed, so the image shows every effect.
//
// It waits at most 10 seconds in all for resources that do not land and renders at most 6
// attempts (each rendering twice when outlines were missing); a resource whose load failed is
// no reason to try again. What is still missing at the end is drawn without and logged. UI
// thread only.
#include <QCoroTask>

#include <chrono>

#include "app/services/effects/stroke_contour_cache.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class BevelFieldCache;

struct SettledRenderCaches {
  BevelFieldCache* bevelFields = nullptr;        // BevelFieldCache::instance() when none
  StrokeContourCache* strokeContours = nullptr;  // StrokeContourCache::instance() when none
  std::chrono::milliseconds totalLimit{10'000};  // all waits of one call together
};

inline constexpr int kSettledRenderAttempts = 6;

// Runs render until nothing it needed is missing, nothing more can land, the attempts or the
// time are used up; returns the last result. Every result that is not returned goes to discard.
// A failing render fails with its error.
QCoro::Task<toolkit::Image> renderSettled(SettledRender render, DiscardRender discard,
                                          SettledRenderCaches caches = {});

}  // namespace kestrune
