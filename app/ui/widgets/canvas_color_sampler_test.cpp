// The canvas colour sampler's newest flatten.
#include "app/ui/widgets/canvas_color_sampler.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Holds every flatten open until the test completes it, so a test decides in which order refreshes
// finish. Entry i of flattens and of names belongs to the same refresh.
class CanvasColorSamplerTest : public ::testing::Test {
 protected:
  // The lambda uses members declared below it, which works because it first runs on a refresh,
  // after the fixture is built.
  CanvasColorSampler sampler{[this](EditorDocumentState state) -> QCoro::Task<toolkit::Image> {
    toolkit::Completer<toolkit::Image> done("flatten");
    // The stored copy shares its result with done, so completing it resumes the await below.
    flattens.push_back(done);
    names.push_back(state.name);
    co_return co_await done.future();
  }};
  std::deque<toolkit::Completer<toolkit::Image>> flattens;
  std::vector<std::string> names;

  static EditorDocumentState named(const std::string& name) {
    EditorDocumentState state;
    state.name = name;
    return state;
  }
  static toolkit::Image pixel(std::uint8_t red) {
    return toolkit::Image::fromStraight(1, 1, std::vector<std::uint8_t>{red, 0, 0, 255});
  }
  void pump() { ASSERT_TRUE(toolkit::testing::pumpUntilSettled()); }
};

// Generation 2 finishes first and is kept. When generation 1 arrives it no longer matches the
// counter, so red stays 200 and does not become 10.
TEST_F(CanvasColorSamplerTest, AStaleFlattenIsDroppedEvenWhenItFinishesLast) {
  sampler.refreshComposite(named("first"));
  sampler.refreshComposite(named("second"));
  EXPECT_EQ(sampler.generation(), 2u);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
  flattens[1].complete(pixel(200));
  pump();
  ASSERT_TRUE(sampler.composite());
  EXPECT_EQ(sampler.composite()->generation, 2u);
  flattens[0].complete(pixel(10));
  pump();
  EXPECT_EQ(sampler.composite()->generation, 2u);
  EXPECT_EQ(sampler.composite()->rgba, (std::vector<std::uint8_t>{200, 0, 0, 255}));
}

TEST_F(CanvasColorSamplerTest, FailuresAndEmptyImagesAreSwallowedAndKeepTheLastComposite) {
  sampler.refreshComposite(named("a"));
  // The first pixel is blue at alpha 128: premultiplied, its blue byte would be about 128 instead
  // of 255.
  flattens[0].complete(toolkit::Image::fromStraight(2, 1, std::vector<std::uint8_t>{0, 0, 255, 128, 0, 255, 0, 255}));
  pump();
  ASSERT_TRUE(sampler.composite());
  EXPECT_EQ(sampler.composite()->width, 2);
  EXPECT_EQ(sampler.composite()->rgba[2], 255);  // straight, not premultiplied
  // Refresh b fails and c yields no bytes, so the composite keeps generation 1 although three
  // refreshes were started.
  sampler.refreshComposite(named("b"));
  flattens[1].completeError(std::make_exception_ptr(std::runtime_error("paint failed")));
  sampler.refreshComposite(named("c"));
  flattens[2].complete(toolkit::Image());
  pump();
  EXPECT_EQ(sampler.composite()->generation, 1u);
}

}  // namespace
}  // namespace kestrune
