#include "app/services/color/cmyk_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// Profiles and transforms belong to one lcms2 context per transform, so a transform made on a
// worker can be used on the UI thread afterwards; a bad profile is reported to nobody.
struct ContextCloser {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformCloser {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ContextPtr = std::unique_ptr<_cmsContext_struct, ContextCloser>;
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformCloser>;

double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// sRGB to Lab D50, shared by every gamut check (lcms2 transforms are safe to use from
// several threads; this one keeps no cache).
cmsHTRANSFORM srgbToLab() {
  static const TransformPtr transform = [] {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    TransformPtr t(cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                      cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return t;
  }();
  return transform.get();
}

}  // namespace

struct CmykTransform::Handles {
  ContextPtr context;
  TransformPtr toCmyk;
  TransformPtr toRgb;
};

CmykTransform::CmykTransform(CmykIntent intent, std::unique_ptr<Handles> handles)
    : intent_(intent), handles_(std::move(handles)) {}

CmykTransform::~CmykTransform() {
  if (!handles_) return;
  // The transforms before their context.
  handles_->toCmyk.reset();
  handles_->toRgb.reset();
  handles_->context.reset();
}

std::shared_ptr<const CmykTransform> CmykTransform::create(std::span<const std::uint8_t> profileBytes,
                                                           CmykIntent intent) {
  if (profileBytes.empty()) return nullptr;
  auto handles = std::make_unique<Handles>();
  handles->context.reset(cmsCreateContext(nullptr, nullptr));
  cmsContext ctx = handles->context.get();
  if (!ctx) return nullptr;
  cmsSetLogErrorHandlerTHR(ctx, nullptr);
  ProfilePtr cmyk(cmsOpenProfileFromMemTHR(ctx, profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size())));
  if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return nullptr;
  const cmsProfileClassSignature cls = cmsGetDeviceClass(cmyk.get());
  if (cls != cmsSigOutputClass && cls != cmsSigDisplayClass && cls != cmsSigColorSpaceClass) return nullptr;
  ProfilePtr srgb(cmsCreate_sRGBProfileTHR(ctx));
  if (!srgb) return nullptr;
  const cmsUInt32Number lcmsIntent =
      intent == CmykIntent::perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
  cmsUInt32Number flags = cmsFLAGS_NOCACHE;
  if (intent == CmykIntent::relativeColorimetric) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
  handles->toCmyk.reset(
      cmsCreateTransformTHR(ctx, srgb.get(), TYPE_RGB_DBL, cmyk.get(), TYPE_CMYK_DBL, lcmsIntent, flags));
  handles->toRgb.reset(
      cmsCreateTransformTHR(ctx, cmyk.get(), TYPE_CMYK_DBL, srgb.get(), TYPE_RGB_DBL, lcmsIntent, flags));
  if (!handles->toCmyk || !handles->toRgb) return nullptr;
  return std::shared_ptr<const CmykTransform>(new CmykTransform(intent, std::move(handles)));
}

void CmykTransform::rgbToCmyk(double red, double green, double blue, double out[4]) const {
  const double in[3] = {clamp01(red), clamp01(green), clamp01(blue)};
  double inks[4] = {0, 0, 0, 0};
  cmsDoTransform(handles_->toCmyk.get(), in, inks, 1);
  // lcms2 gives ink amounts in percent.
  for (int i = 0; i < 4; ++i) out[i] = clamp01(inks[i] / 100.0);
}

void CmykTransform::cmykToRgb(double c, double m, double y, double k, double out[3]) const {
  const double in[4] = {clamp01(c) * 100.0, clamp01(m) * 100.0, clamp01(y) * 100.0, clamp01(k) * 100.0};
  double rgb[3] = {0, 0, 0};
  cmsDoTransform(handles_->toRgb.get(), in, rgb, 1);
  for (int i = 0; i < 3; ++i) out[i] = clamp01(rgb[i]);
}

CieLab srgbToLabD50(double red, double green, double blue) {
  const double in[3] = {clamp01(red), clamp01(green), clamp01(blue)};
  cmsCIELab lab{0, 0, 0};
  cmsDoTransform(srgbToLab(), in, &lab, 1);
  return CieLab{lab.L, lab.a, lab.b};
}

double ciede2000(const CieLab& x, const CieLab& y) {
  const cmsCIELab a{x.l, x.a, x.b};
  const cmsCIELab b{y.l, y.a, y.b};
  return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
}

CmykGamutResult cmykGamutCheck(const CmykTransform& transform, double red, double green, double blue) {
  double inks[4];
  transform.rgbToCmyk(red, green, blue, inks);
  for (double& ink : inks) ink = std::round(ink * 255.0) / 255.0;
  CmykGamutResult result;
  transform.cmykToRgb(inks[0], inks[1], inks[2], inks[3], result.printable.data());
  const CieLab original = srgbToLabD50(red, green, blue);
  const CieLab printable = srgbToLabD50(result.printable[0], result.printable[1], result.printable[2]);
  result.outOfGamut = ciede2000(original, printable) > 5.0;
  return result;
}

}  // namespace kestrune
