#pragma once

// Colour profiles made with Little CMS, and Little CMS's own conversions and colour differences,
// as the independent references for recognising and converting profiles.

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fwtest {

// The profile's bytes; closes it.
inline std::vector<uint8_t> SaveProfile(cmsHPROFILE profile) {
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

// sRGB's tone curve (IEC 61966-2-1).
inline cmsToneCurve* SrgbToneCurve() {
  const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

// A matrix/curve RGB profile: primaries as xy, D65 white, the same curve on each channel (taken).
inline std::vector<uint8_t> RgbProfile(double rx, double ry, double gx, double gy, double bx,
                                       double by, cmsToneCurve* curve, double version = 4.3,
                                       const char* description = nullptr) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{rx, ry, 1.0}, {gx, gy, 1.0}, {bx, by, 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (profile == nullptr) return {};
  cmsSetProfileVersion(profile, version);
  if (description != nullptr) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
  }
  return SaveProfile(profile);
}

// Display P3: the P3 primaries, D65 white and sRGB's tone curve.
inline std::vector<uint8_t> DisplayP3Profile() {
  return RgbProfile(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, SrgbToneCurve(), 4.3, "Display P3");
}

// sRGB built the way a camera's firmware might: sRGB's primaries and curve in a version 2
// profile of its own, whose bytes differ from Little CMS's built-in sRGB profile.
inline std::vector<uint8_t> SrgbLookalikeProfile() {
  return RgbProfile(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, SrgbToneCurve(), 2.1, "sRGB IEC61966-2.1");
}

// sRGB's primaries with a plain gamma curve: close to sRGB, but not it.
inline std::vector<uint8_t> GammaRgbProfile(double gamma) {
  return RgbProfile(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, cmsBuildGamma(nullptr, gamma));
}

// A grey profile with the given curve (taken), D65 white.
inline std::vector<uint8_t> GreyProfile(cmsToneCurve* curve) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsHPROFILE profile = cmsCreateGrayProfile(&white, curve);
  cmsFreeToneCurve(curve);
  return SaveProfile(profile);
}

// A CMYK profile: Little CMS's ink-limiting device link (CMYK to CMYK), the one CMYK profile it
// makes by itself. Real enough for Little CMS to open, which is all the cases with CMYK need.
inline std::vector<uint8_t> CmykProfile() {
  return SaveProfile(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
}

// sRGB bytes (red, green, blue) of colours given in the profile's space, through Little CMS's
// floating-point path with the perceptual intent, each channel clipped to the sRGB range as the
// integer paths clip it.
inline std::vector<uint8_t> ToSrgb(const std::vector<uint8_t>& profile,
                                   const std::vector<uint8_t>& rgb) {
  cmsHPROFILE source =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  std::vector<uint8_t> out(rgb.size());
  std::vector<double> values(rgb.begin(), rgb.end());
  for (double& v : values) v /= 255.0;
  if (transform != nullptr) {
    cmsDoTransform(transform, values.data(), values.data(),
                   static_cast<cmsUInt32Number>(rgb.size() / 3));
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>(std::lround(std::clamp(values[i], 0.0, 1.0) * 255.0));
    }
    cmsDeleteTransform(transform);
  }
  cmsCloseProfile(source);
  cmsCloseProfile(srgb);
  return out;
}

// CIE ΔE (1976) between two sRGB colours, red, green, blue.
inline double SrgbDeltaE(const uint8_t* a, const uint8_t* b) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM transform =
      cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCIELab labs[2] = {};
  cmsDoTransform(transform, a, &labs[0], 1);
  cmsDoTransform(transform, b, &labs[1], 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return cmsDeltaE(&labs[0], &labs[1]);
}

}  // namespace fwtest
