#pragma once
// Small ICC profiles made with lcms2 for tests: CMYK output profiles (a coarse CLUT from a
// naive CMYK <-> Lab mapping, written as "mft2" in version 2 and as "mAB "/"mBA " in version 4,
// with a Lab or an XYZ PCS) and an sRGB profile; and a writer of hand-built profile bytes.
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

inline std::vector<std::uint8_t> savedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

struct CmykProfileOptions {
  double version = 2.1;  // 4.x: "mAB " and "mBA " tags
  cmsColorSpaceSignature pcs = cmsSigLabData;
  int tint = 0;              // shifts a* of the inks (changes the content and its hash)
  double inkScale = 1.0;     // 0: the B2A lays no ink at all, so its black is the paper
  bool intent0Only = false;  // only A2B0 and B2A0
  bool shaped = false;       // version 4: curves and a matrix around each CLUT
  std::string description = "Test CMYK";
};

namespace cmyk_fixture {

struct Cargo {
  CmykProfileOptions options;
};

inline void encodePcs(const CmykProfileOptions& o, const cmsCIELab& lab, cmsUInt16Number out[3]) {
  if (o.pcs == cmsSigXYZData) {
    cmsCIEXYZ xyz;
    cmsLab2XYZ(nullptr, &xyz, &lab);
    cmsFloat2XYZEncoded(out, &xyz);
  } else if (o.version >= 4) {
    cmsFloat2LabEncoded(out, &lab);
  } else {
    cmsFloat2LabEncodedV2(out, &lab);
  }
}

inline cmsCIELab decodePcs(const CmykProfileOptions& o, const cmsUInt16Number in[3]) {
  cmsCIELab lab;
  if (o.pcs == cmsSigXYZData) {
    cmsCIEXYZ xyz;
    cmsXYZEncoded2Float(&xyz, in);
    cmsXYZ2Lab(nullptr, &lab, &xyz);
  } else if (o.version >= 4) {
    cmsLabEncoded2Float(&lab, in);
  } else {
    cmsLabEncoded2FloatV2(&lab, in);
  }
  return lab;
}

inline cmsInt32Number toPcs(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const CmykProfileOptions& o = static_cast<Cargo*>(cargo)->options;
  const double k = in[3] / 65535.0;
  const double l = (1 - k) * (1 - (in[0] + in[1] + in[2]) / (3 * 65535.0));
  const cmsCIELab lab{l * 100, (in[1] - in[0]) / 65535.0 * 50 + o.tint, (in[2] - in[1]) / 65535.0 * 50};
  encodePcs(o, lab, out);
  return 1;
}

inline cmsInt32Number fromPcs(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const CmykProfileOptions& o = static_cast<Cargo*>(cargo)->options;
  const cmsCIELab lab = decodePcs(o, in);
  double v = std::min(1.0, std::max(0.0, 1 - lab.L / 100)) * o.inkScale;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>(v * 65535 * 0.8);
  out[3] = static_cast<cmsUInt16Number>(v * 65535 * 0.2);
  return 1;
}

// n curves of one ICC parametric type (lcms2 numbers them from 1).
inline cmsStage* curves(int n, int iccType, std::vector<double> params) {
  std::vector<cmsToneCurve*> c(n);
  for (auto& curve : c) curve = cmsBuildParametricToneCurve(nullptr, iccType + 1, params.data());
  cmsStage* stage = cmsStageAllocToneCurves(nullptr, n, c.data());
  for (auto* curve : c) cmsFreeToneCurve(curve);
  return stage;
}

inline cmsStage* mildMatrix() {
  const double m[9] = {0.9, 0.05, 0, 0, 0.9, 0.05, 0.05, 0, 0.9};
  const double offset[3] = {0.02, 0.01, 0.03};
  return cmsStageAllocMatrix(nullptr, 3, 3, m, offset);
}

}  // namespace cmyk_fixture

inline std::vector<std::uint8_t> makeCmykProfile(const CmykProfileOptions& options) {
  using namespace cmyk_fixture;
  Cargo cargo{options};
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, options.version);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, options.pcs);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", options.description.c_str());
  cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);

  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clutA = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clutA, toPcs, &cargo, 0);
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* clutB = cmsStageAllocCLut16bit(nullptr, 5, 3, 4, nullptr);
  cmsStageSampleCLut16bit(clutB, fromPcs, &cargo, 0);
  if (options.shaped) {
    // A: an sRGB-like type 3; M: plain gamma (type 0); B: type 4 with an offset.
    cmsPipelineInsertStage(a2b, cmsAT_END, curves(4, 3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}));
    cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
    cmsPipelineInsertStage(a2b, cmsAT_END, curves(3, 0, {1.1}));
    cmsPipelineInsertStage(a2b, cmsAT_END, mildMatrix());
    cmsPipelineInsertStage(a2b, cmsAT_END, curves(3, 4, {1.2, 0.9, 0.05, 0.5, 0.1, 0.02, 0.01}));
    cmsPipelineInsertStage(b2a, cmsAT_END, curves(3, 2, {0.9, 0.98, 0.0, 0.01}));
    cmsPipelineInsertStage(b2a, cmsAT_END, mildMatrix());
    cmsPipelineInsertStage(b2a, cmsAT_END, curves(3, 1, {1.3, 1.0, 0.0}));
    cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
    cmsPipelineInsertStage(b2a, cmsAT_END, curves(4, 0, {0.8}));
  } else if (options.version >= 4) {
    // The version 4 types hold curves on both sides of a CLUT: identities here.
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  } else {
    cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
    cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
  }
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigBToA0Tag, b2a);
  if (!options.intent0Only) {
    cmsWriteTag(p, cmsSigAToB1Tag, a2b);
    cmsWriteTag(p, cmsSigBToA1Tag, b2a);
  }
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  return savedProfile(p);
}

// A version 2 CMYK output profile with a Lab PCS; `tint` changes its content (and so its hash).
inline std::vector<std::uint8_t> makeCmykProfile(int tint = 0) {
  CmykProfileOptions options;
  options.tint = tint;
  return makeCmykProfile(options);
}

// lcms2's sRGB profile, written as version 2 unless told otherwise.
inline std::vector<std::uint8_t> makeRgbProfile(double version = 2.1) {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(p, version);
  return savedProfile(p);
}

// Hand-built profile bytes: big-endian numbers appended, or put at a position.
struct IccWriter {
  std::vector<std::uint8_t> bytes;

  IccWriter& u8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  IccWriter& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  IccWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  IccWriter& s15(double v) { return u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0))); }
  IccWriter& sig(const std::string& s) {
    for (char c : s) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  IccWriter& append(const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  IccWriter& padTo4() {
    while (bytes.size() % 4) u8(0);
    return *this;
  }
  void putU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  std::size_t size() const { return bytes.size(); }
};

// A "curv" curve of the given entries (none: the identity; one: a gamma in 8.8).
inline std::vector<std::uint8_t> curvTag(const std::vector<std::uint32_t>& entries) {
  IccWriter w;
  w.sig("curv").u32(0).u32(static_cast<std::uint32_t>(entries.size()));
  for (auto e : entries) w.u16(e);
  return w.bytes;
}

// A "para" curve of one function type and its parameters.
inline std::vector<std::uint8_t> paraTag(int type, const std::vector<double>& params) {
  IccWriter w;
  w.sig("para").u32(0).u16(type).u16(0);
  for (double p : params) w.s15(p);
  return w.bytes;
}

// A profile of the given tags, each placed after the directory on a 4-byte boundary.
inline std::vector<std::uint8_t> buildProfile(const std::string& colorSpace, const std::string& pcs,
                                              const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& tags) {
  IccWriter w;
  w.bytes.assign(128, 0);
  for (int i = 0; i < 4; ++i) {
    w.bytes[16 + i] = static_cast<std::uint8_t>(colorSpace[i]);
    w.bytes[20 + i] = static_cast<std::uint8_t>(pcs[i]);
    w.bytes[36 + i] = static_cast<std::uint8_t>("acsp"[i]);
  }
  w.u32(static_cast<std::uint32_t>(tags.size()));
  std::uint32_t at = static_cast<std::uint32_t>(132 + 12 * tags.size());
  for (const auto& [sig, data] : tags) {
    w.sig(sig).u32(at).u32(static_cast<std::uint32_t>(data.size()));
    at += static_cast<std::uint32_t>((data.size() + 3) / 4 * 4);
  }
  for (const auto& [sig, data] : tags) w.append(data).padTo4();
  w.putU32(0, static_cast<std::uint32_t>(w.size()));
  return w.bytes;
}

}  // namespace kestrune::testing
