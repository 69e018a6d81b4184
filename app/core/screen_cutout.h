#pragma once
// The cut-outs of phone screens: what a device's screen leaves out at its top. The 3D device
// layer answers one from its catalog id; the device art draws them.
namespace kestrune {

// Index order; written by name where stored.
enum class ScreenCutout { none, island, punchHole, duoCover };

}  // namespace kestrune
