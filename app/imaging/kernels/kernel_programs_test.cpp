/*
 * Checks the program table against a second written copy, then takes the wrapper through loading,
 * building and failing with a tiny kernel registered here. Loading goes through the same readiness
 * check that turns a failed load into a FilterRefusal, so the failure tests see the message a user
 * would get and read the cause from the wrapper.
 */
#include "app/imaging/kernels/kernel_programs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/imaging/filters/filter_engine_support.h"
#include "toolkit/testing/test_support.h"

// A stand-in program with two floats and one sampler: float 0 as red, float 1 as alpha.
TOOLKIT_FRAGMENT_KERNEL(countsKernel, "shaders/test_counts.frag", 2, 1) {
  return {in.uniform(0), 0, 0, in.uniform(1)};
}

namespace kestrune {
namespace {

using toolkit::testing::await;

class TestWrapper : public KernelShaderWrapper {
 public:
  // Passes no registration function, so the load goes straight to comparing the counts.
  explicit TestWrapper(const KernelProgramSpec& spec) : KernelShaderWrapper(spec, {}) {}
};

// The lambdas hold the wrapper by reference, so it must outlive the task; the callers here await
// it at once.
QCoro::Task<void> ready(ShaderWrapper& wrapper) {
  QCoro::Task<void> checking =
      ensureShaderReady([&wrapper] { return wrapper.isLoaded(); }, [&wrapper] { return wrapper.preload(); });
  co_await std::move(checking);
}

// The refusal carries one general message whatever went wrong, so the cause has to be checked
// through loadError.
void expectRefusal(ShaderWrapper& wrapper) {
  try {
    await(ready(wrapper));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not start - try again");
  }
}

TEST(KernelPrograms, TheSevenProgramsAndTheirCounts) {
  struct Row {
    const char* asset;
    const char* wrapper;
    int floats, samplers;
  };
  const Row rows[] = {
      {"shaders/distort.frag", "DistortShader", 22, 3},
      {"shaders/oil_paint.frag", "OilPaintShader", 15, 3},
      {"shaders/smart_blur.frag", "SmartBlurShader", 11, 2},
      {"shaders/blur_directional.frag", "DirectionalBlurShader", 10, 2},
      {"shaders/smart_sharpen.frag", "SmartSharpenShader", 8, 4},
      {"shaders/blur_gallery_spin.frag", "GallerySpinShader", 11, 1},
      {"shaders/blur_gallery_lens.frag", "GalleryLensShader", 18, 8},
  };
  ASSERT_EQ(kernelPrograms().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const KernelProgramSpec& p = kernelPrograms()[i];
    EXPECT_EQ(p.asset, rows[i].asset);
    EXPECT_EQ(p.wrapper, rows[i].wrapper);
    EXPECT_EQ(p.floatCount, rows[i].floats);
    EXPECT_EQ(p.samplerCount, rows[i].samplers);
    // Compares addresses: the lookup must answer the table's own entry, not an equal copy.
    EXPECT_EQ(kernelProgramFor(p.asset), &p);
  }
  EXPECT_EQ(kernelProgramFor("shaders/high_pass.frag"), nullptr);
}

TEST(KernelShaderWrapperTest, LoadsAProgramWithTheTableCountsAndBuildsItsDraw) {
  TestWrapper wrapper({"shaders/test_counts.frag", "TestCounts", 2, 1});
  // The counts are right here, so the null comes from the program not being loaded and not from
  // the argument check.
  EXPECT_EQ(wrapper.build(std::vector<double>{0.5, 1}, std::vector<KernelSampler>(1)), nullptr);  // not loaded
  await(ready(wrapper));
  const auto image = toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 255});
  const std::vector<KernelSampler> samplers{{image, toolkit::SamplerFilter::nearest}};
  const auto shader = wrapper.build(std::vector<double>{0.5, 1}, samplers);
  ASSERT_TRUE(shader);
  EXPECT_FLOAT_EQ(shader->floatAt(0), 0.5f);
  EXPECT_FLOAT_EQ(shader->floatAt(1), 1.0f);
  // The shader must refer to the same pixel store as the image it was given.
  EXPECT_TRUE(shader->samplerAt(0).image().sharesPixelsWith(image));
  EXPECT_EQ(shader->samplerAt(0).filter(), toolkit::SamplerFilter::nearest);
  // One float too few, then no sampler: both must throw although the program is loaded by now.
  EXPECT_THROW(wrapper.build(std::vector<double>{0.5}, samplers), std::invalid_argument);
  EXPECT_THROW(wrapper.build(std::vector<double>{0.5, 1}, {}), std::invalid_argument);
}

TEST(KernelShaderWrapperTest, CountsOtherThanTheTablesFailTheLoadForGood) {
  // The spec claims 3 floats while the kernel declares 2, so the load itself has to fail, before
  // any draw is built.
  TestWrapper wrapper({"shaders/test_counts.frag", "TestCounts", 3, 1});
  expectRefusal(wrapper);
  EXPECT_TRUE(wrapper.loadFailed());
  EXPECT_NE(wrapper.loadError().find("shaders/test_counts.frag reads 2 floats and 1 samplers"), std::string::npos)
      << wrapper.loadError();
  // A second attempt must be refused as well, as the failure is remembered.
  expectRefusal(wrapper);
  TestWrapper missing({"shaders/no_such_program.frag", "Missing", 1, 0});
  expectRefusal(missing);
}

TEST(KernelShaderWrapperTest, AnInjectedFailingLoaderRefusesPermanently) {
  TestWrapper wrapper({"shaders/test_counts.frag", "TestCounts", 2, 1});
  int loads = 0;
  // Replaces the loader with one that counts its calls and fails each time.
  wrapper.resetForTesting([&](const std::string& asset) -> toolkit::FragmentProgram {
    ++loads;
    throw std::runtime_error("cannot read " + asset);
  });
  expectRefusal(wrapper);
  expectRefusal(wrapper);
  // Two refusals but a single load: the second answer comes from the stored failure, without
  // trying the loader again.
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace kestrune
