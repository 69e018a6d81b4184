/*
 * Builds whole ICC profiles in memory and returns them as bytes. The CMYK one samples two small
 * formulas, ink to Lab and Lab to ink, into lookup tables and stores each table under two tags;
 * the RGB one is lcms2's own sRGB. Both end in savedProfile, which also closes the handle.
 */
#pragma once
// Small ICC profiles made with lcms2 for tests: a CMYK output profile (a coarse CLUT from a
// naive CMYK <-> Lab mapping) and an RGB one.
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace kestrune::testing {

// Takes over the handle and closes it. The first save has no buffer and only measures the size;
// the second fills the bytes.
inline std::vector<std::uint8_t> savedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// A CMYK output profile; `tint` changes its content (and so its hash).
inline std::vector<std::uint8_t> makeCmykProfile(int tint = 0) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  // lcms2 wants a plain function pointer, so the lambda captures nothing and the tint arrives
  // through cargo. Full cyan alone gives L* 66.7, a* -50 + tint, b* 0.
  auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
    const int t = *static_cast<int*>(cargo);
    const double k = in[3] / 65535.0;
    const double l = (1 - k) * (1 - (in[0] + in[1] + in[2]) / (3 * 65535.0));
    cmsCIELab lab{l * 100, (in[1] - in[0]) / 65535.0 * 50 + t, (in[2] - in[1]) / 65535.0 * 50};
    cmsFloat2LabEncoded(out, &lab);
    return 1;
  };
  auto fromLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    // Only lightness decides the inks: L* 50 gives v 0.5, so 0.4 of each colour and 0.1 black.
    const double v = 1 - lab.L / 100;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>(v * 65535 * 0.8);
    out[3] = static_cast<cmsUInt16Number>(v * 65535 * 0.2);
    return 1;
  };
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clutA = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clutA, toLab, &tint, 0);
  cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* clutB = cmsStageAllocCLut16bit(nullptr, 5, 3, 4, nullptr);
  cmsStageSampleCLut16bit(clutB, fromLab, nullptr, 0);
  cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigBToA0Tag, b2a);
  cmsWriteTag(p, cmsSigAToB1Tag, a2b);
  cmsWriteTag(p, cmsSigBToA1Tag, b2a);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // cmsWriteTag stores its own copies, so the pipelines can go before the profile is saved.
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  return savedProfile(p);
}

inline std::vector<std::uint8_t> makeRgbProfile() { return savedProfile(cmsCreate_sRGBProfile()); }

}  // namespace kestrune::testing
