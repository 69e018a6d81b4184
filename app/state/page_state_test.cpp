#include "app/state/page_state.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

PageState page(double w, double h) {
  PageState p;
  p.document.canvasSize = {w, h};
  return p;
}

TEST(PerPageCanvasSize, PagesDifferTable) {
  struct Case {
    std::vector<PageState> pages;
    bool differ;
  };
  const Case cases[] = {
      {{}, false},
      {{page(100, 50)}, false},
      {{page(100, 50), page(100, 50), page(100, 50)}, false},
      {{page(100, 50), page(100, 50), page(100, 51)}, true},
      {{page(100, 50), page(99.999, 50)}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(PerPageCanvasSize::pagesDiffer(c.pages), c.differ) << c.pages.size();
  EXPECT_EQ(PageState{}.document.canvasSize, (CanvasSize{1920, 1080}));
}

}  // namespace
}  // namespace kestrune
