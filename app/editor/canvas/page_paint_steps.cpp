/*
 * Keeps one process-wide set of paint steps and swaps it for a scope, so nested scopes must end in
 * reverse order.
 */
#include "app/editor/canvas/page_paint_steps.h"

#include <utility>

namespace kestrune {

PagePaintSteps& pagePaintSteps() {
  static PagePaintSteps steps;
  return steps;
}

ScopedPagePaintSteps::ScopedPagePaintSteps(PagePaintSteps steps) : previous_(std::move(pagePaintSteps())) {
  pagePaintSteps() = std::move(steps);
}

ScopedPagePaintSteps::~ScopedPagePaintSteps() { pagePaintSteps() = std::move(previous_); }

}  // namespace kestrune
