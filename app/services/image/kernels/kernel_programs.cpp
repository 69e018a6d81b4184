/*
 * Lists the fragment programs the GPU kernels draw with and holds each one to the slot counts its
 * kernel declares. An entry given to KernelShaderWrapper becomes part of its load step, which
 * registers the kernel, looks the program up and compares the counts. After that, build makes one
 * shader per draw and fills its slots from the caller's spans, whose lengths must match the same
 * entry.
 */
#include "app/services/image/kernels/kernel_programs.h"

#include <stdexcept>
#include <utility>

#include "toolkit/shaders/blur_directional_kernel.h"
#include "toolkit/shaders/blur_gallery_kernels.h"
#include "toolkit/shaders/distort_kernel.h"
#include "toolkit/shaders/oil_paint_kernel.h"
#include "toolkit/shaders/smart_blur_kernel.h"
#include "toolkit/shaders/smart_sharpen_kernel.h"

namespace kestrune {

namespace {

// Registers the kernel, then refuses a program whose counts are not the table's: kernels set
// exactly the slots the table names.
std::function<void()> checkedRegistration(KernelProgramSpec spec, std::function<void()> registerKernel) {
  // The closure owns its copies because it runs at load time, when the constructor's arguments may
  // be gone.
  return [spec = std::move(spec), registerKernel = std::move(registerKernel)] {
    // Registration has to come before the lookup by asset name. An empty function skips it, and
    // the program must then be registered already.
    if (registerKernel) registerKernel();
    const toolkit::FragmentProgram program = toolkit::FragmentProgram::fromAsset(spec.asset);
    if (program.floatCount() != spec.floatCount || program.samplerCount() != spec.samplerCount) {
      throw toolkit::FragmentProgramError(spec.asset + " reads " + std::to_string(program.floatCount()) +
                                          " floats and " + std::to_string(program.samplerCount()) +
                                          " samplers; its kernels set " + std::to_string(spec.floatCount) +
                                          " and " + std::to_string(spec.samplerCount));
    }
  };
}

// A program's entry, its asset name and counts taken from the kernel's own declaration.
template <typename Program>
KernelProgramSpec entryFor(const char* wrapper) {
  return {Program::kAsset, wrapper, Program::kFloatCount, Program::kSamplerCount};
}

}  // namespace

const std::vector<KernelProgramSpec>& kernelPrograms() {
  // Built on the first call and never changed, so the pointers kernelProgramFor returns stay
  // valid.
  static const std::vector<KernelProgramSpec> programs = {
      entryFor<toolkit::DistortProgram>("DistortShader"),
      entryFor<toolkit::OilPaintProgram>("OilPaintShader"),
      entryFor<toolkit::SmartBlurUniforms>("SmartBlurShader"),
      entryFor<toolkit::DirectionalBlurUniforms>("DirectionalBlurShader"),
      entryFor<toolkit::SmartSharpenUniforms>("SmartSharpenShader"),
      entryFor<toolkit::GallerySpinProgram>("GallerySpinShader"),
      entryFor<toolkit::GalleryLensProgram>("GalleryLensShader"),
  };
  return programs;
}

const KernelProgramSpec* kernelProgramFor(const std::string& asset) {
  for (const auto& p : kernelPrograms()) {
    if (p.asset == asset) return &p;
  }
  return nullptr;
}

// The base class is constructed before spec_, so its arguments must read the parameter and not the
// member.
KernelShaderWrapper::KernelShaderWrapper(const KernelProgramSpec& spec, std::function<void()> registerKernel)
    : ShaderWrapper(spec.wrapper, spec.asset, ShaderLoadRule::loadOnce, false,
                    checkedRegistration(spec, std::move(registerKernel))),
      spec_(spec) {}

std::shared_ptr<toolkit::FragmentShader> KernelShaderWrapper::build(std::span<const double> floats,
                                                                    std::span<const KernelSampler> samplers) const {
  // Checked before the shader is asked for, so wrong counts throw even while the program is not
  // loaded.
  if (static_cast<int>(floats.size()) != spec_.floatCount || static_cast<int>(samplers.size()) != spec_.samplerCount) {
    throw std::invalid_argument(spec_.wrapper + " takes " + std::to_string(spec_.floatCount) + " floats and " +
                                std::to_string(spec_.samplerCount) + " samplers, given " +
                                std::to_string(floats.size()) + " and " + std::to_string(samplers.size()));
  }
  auto shader = newShader();
  if (!shader) return nullptr;
  // A value's place in the span is its slot, so callers must pass floats and samplers in the
  // program's order.
  for (std::size_t i = 0; i < floats.size(); ++i) shader->setFloat(static_cast<int>(i), floats[i]);
  for (std::size_t i = 0; i < samplers.size(); ++i) {
    shader->setImageSampler(static_cast<int>(i), samplers[i].image, samplers[i].filter);
  }
  return shader;
}

}  // namespace kestrune
