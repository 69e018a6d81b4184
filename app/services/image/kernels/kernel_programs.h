#pragma once
// The fragment programs of the GPU kernels and the contract each must meet: the asset name, the
// wrapper that holds it and how many float uniforms and image samplers the kernels set. The
// programs are C++ kernels registered under their asset names by the kernel that draws with
// them; the name and the counts are the kernel's own (the program or uniform struct in its
// header), so the table only names the wrapper. A program whose registered counts differ from
// its entry fails to load, and a failed load is final (every later run refuses with
// kFilterCouldNotStart).
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/services/image/shader_wrappers.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {

struct KernelProgramSpec {
  std::string asset;    // "shaders/distort.frag"
  std::string wrapper;  // "DistortShader"
  int floatCount = 0;
  int samplerCount = 0;
};

// The seven programs: distort, oil paint, smart blur, directional blur, smart sharpen, gallery
// spin and gallery lens.
const std::vector<KernelProgramSpec>& kernelPrograms();
// The entry of an asset, or null.
const KernelProgramSpec* kernelProgramFor(const std::string& asset);

// Banded programs read the band's top image row from this float slot.
inline constexpr int kBandTopSlot = 2;

struct KernelSampler {
  toolkit::Image image;
  toolkit::SamplerFilter filter = toolkit::SamplerFilter::linear;
};

// The wrapper of one kernel program (load once): its load registers the kernel, finds the
// program and checks its counts against the table.
class KernelShaderWrapper : public ShaderWrapper {
 public:
  const KernelProgramSpec& program() const { return spec_; }

  // A new shader with every float and sampler of one draw set, or none while the program is
  // not loaded. Counts other than the table's are an std::invalid_argument.
  std::shared_ptr<toolkit::FragmentShader> build(std::span<const double> floats,
                                                 std::span<const KernelSampler> samplers) const;

 protected:
  // `registerKernel` registers the program's kernel; `spec` must be an entry of kernelPrograms
  // (or a test's own).
  KernelShaderWrapper(const KernelProgramSpec& spec, std::function<void()> registerKernel);

 private:
  KernelProgramSpec spec_;
};

}  // namespace kestrune
