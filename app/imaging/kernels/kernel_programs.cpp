/*
 * Holds the table of kernel shader programs and the wrapper that loads one and fills it for a
 * draw. The counts in the table are enforced twice: the registration step handed to the base
 * wrapper compares them with the loaded program, and build compares them with the values a caller
 * passes. A table entry and its shader therefore have to change together, or the kernel stops
 * loading.
 */
#include "app/imaging/kernels/kernel_programs.h"

#include <stdexcept>
#include <utility>

namespace kestrune {

namespace {

// Registers the kernel, then refuses a program whose counts are not the table's: kernels set
// exactly the slots the table names.
std::function<void()> checkedRegistration(KernelProgramSpec spec, std::function<void()> registerKernel) {
  return [spec = std::move(spec), registerKernel = std::move(registerKernel)] {
    // Registration runs before the program is looked up, so that the lookup can find the kernel.
    // An empty function is allowed and skipped.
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

}  // namespace

const std::vector<KernelProgramSpec>& kernelPrograms() {
  // Built on the first call and kept for the rest of the process, so the entry pointers that
  // kernelProgramFor hands out stay valid.
  static const std::vector<KernelProgramSpec> programs = {
      {"shaders/distort.frag", "DistortShader", 22, 3},
      {"shaders/oil_paint.frag", "OilPaintShader", 15, 3},
      {"shaders/smart_blur.frag", "SmartBlurShader", 11, 2},
      {"shaders/blur_directional.frag", "DirectionalBlurShader", 10, 2},
      {"shaders/smart_sharpen.frag", "SmartSharpenShader", 8, 4},
      {"shaders/blur_gallery_spin.frag", "GallerySpinShader", 11, 1},
      {"shaders/blur_gallery_lens.frag", "GalleryLensShader", 18, 8},
  };
  return programs;
}

const KernelProgramSpec* kernelProgramFor(const std::string& asset) {
  for (const auto& p : kernelPrograms()) {
    if (p.asset == asset) return &p;
  }
  return nullptr;
}

// The base is constructed before spec_, so its arguments are taken from the parameter. The
// registration step keeps its own copy of the spec and does not depend on the caller's.
KernelShaderWrapper::KernelShaderWrapper(const KernelProgramSpec& spec, std::function<void()> registerKernel)
    : ShaderWrapper(spec.wrapper, spec.asset, ShaderLoadRule::loadOnce, false,
                    checkedRegistration(spec, std::move(registerKernel))),
      spec_(spec) {}

std::shared_ptr<toolkit::FragmentShader> KernelShaderWrapper::build(std::span<const double> floats,
                                                                    std::span<const KernelSampler> samplers) const {
  // Checked before the shader is requested, so a wrong count throws even while the program is not
  // loaded.
  if (static_cast<int>(floats.size()) != spec_.floatCount || static_cast<int>(samplers.size()) != spec_.samplerCount) {
    throw std::invalid_argument(spec_.wrapper + " takes " + std::to_string(spec_.floatCount) + " floats and " +
                                std::to_string(spec_.samplerCount) + " samplers, given " +
                                std::to_string(floats.size()) + " and " + std::to_string(samplers.size()));
  }
  auto shader = newShader();
  // Null means that the program is not loaded yet; the caller has to load it first and must check
  // for this.
  if (!shader) return nullptr;
  // The position in the span is the slot number, so callers must pass values in the order the
  // shader reads them.
  for (std::size_t i = 0; i < floats.size(); ++i) shader->setFloat(static_cast<int>(i), floats[i]);
  for (std::size_t i = 0; i < samplers.size(); ++i) {
    shader->setImageSampler(static_cast<int>(i), samplers[i].image, samplers[i].filter);
  }
  return shader;
}

}  // namespace kestrune
