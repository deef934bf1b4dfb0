#include "bitmap/color_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/time_limit.h"
#include "core/trace.h"

// Threads: objects on several threads convert at once, and they share one Little CMS context
// and the cached transforms. The context is made once and never changed (no plugins), which
// Little CMS allows to be shared. A transform keeps one piece of mutable state, its one-pixel
// cache; transforms made with cmsFLAGS_NOCACHE have none, and Little CMS documents that flag as
// what makes a transform usable from several threads at once. The cache of transforms below is
// guarded by a mutex and hands out shared pointers, so a transform evicted while another thread
// converts with it lives until that thread is done.
namespace fw {

namespace {

// Header: the declared size in bytes 0-3, the data colour space in bytes 16-19.
constexpr size_t kHeaderBytes = 128;
constexpr size_t kColourSpaceOffset = 16;

// How far a profile may stray from sRGB and still count as sRGB. Colorants are PCS XYZ (D50) as
// stored in s15Fixed16: the sRGB profiles in circulation agree with Little CMS's to about 0.0005,
// and at 0.0015 the conversion would move no channel by more than about one 8-bit step. Curves
// are compared in encoded values: the profile's curve followed by sRGB's inverse must give back
// every input within one step.
constexpr double kColorantTolerance = 0.0015;
constexpr double kCurveTolerance = 1.0 / 255.0;
// The number of different profiles whose transforms are kept. A server sees few: sRGB, Display
// P3, Adobe RGB and a handful of camera ones.
constexpr size_t kCachedProfiles = 8;

void LogLibraryError(cmsContext, cmsUInt32Number code, const char* text) {
  Trace(3, "Little CMS error %u: %s\n", code, text != nullptr ? text : "");
}

cmsContext Context() {
  static const cmsContext context = [] {
    const cmsContext made = cmsCreateContext(nullptr, nullptr);
    if (made != nullptr) cmsSetLogErrorHandlerTHR(made, LogLibraryError);
    return made;
  }();
  return context;
}

// Closes a profile when the scope ends.
struct ProfileHandle {
  explicit ProfileHandle(cmsHPROFILE opened) : handle(opened) {}
  ~ProfileHandle() {
    if (handle != nullptr) cmsCloseProfile(handle);
  }
  ProfileHandle(const ProfileHandle&) = delete;
  ProfileHandle& operator=(const ProfileHandle&) = delete;
  cmsHPROFILE handle;
};

cmsHPROFILE OpenProfile(const std::vector<uint8_t>& profile) {
  if (profile.size() < kHeaderBytes || profile.size() > kMaxColorProfileBytes) return nullptr;
  return cmsOpenProfileFromMemTHR(Context(), profile.data(),
                                  static_cast<cmsUInt32Number>(profile.size()));
}

// The colour-space field of a profile's header, four bytes from the file: compared as a number,
// never turned into Little CMS's enumeration, which holds only the spaces it knows.
ProfileSpace SpaceOf(uint32_t signature) {
  if (signature == static_cast<uint32_t>(cmsSigRgbData)) return ProfileSpace::kRgb;
  if (signature == static_cast<uint32_t>(cmsSigGrayData)) return ProfileSpace::kGrey;
  return ProfileSpace::kOther;
}

// What sRGB-equivalent profiles are compared with: Little CMS's own sRGB profile's colorants,
// and the inverse of sRGB's tone curve (IEC 61966-2-1, the parametric curve of type 4). Read
// into plain values once, so that threads share nothing of Little CMS's that it might change.
struct SrgbReference {
  SrgbReference() {
    const ProfileHandle srgb(cmsCreate_sRGBProfileTHR(Context()));
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    bool complete = srgb.handle != nullptr;
    for (int i = 0; i < 3 && complete; ++i) {
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.handle, tags[i]));
      if (xyz == nullptr) complete = false;
      if (xyz != nullptr) colorants[i] = *xyz;
    }
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    inverseCurve = cmsBuildParametricToneCurve(Context(), -4, parameters);
    usable = complete && inverseCurve != nullptr;
  }
  bool usable = false;
  cmsCIEXYZ colorants[3] = {};
  cmsToneCurve* inverseCurve = nullptr;
};

const SrgbReference& Srgb() {
  static const SrgbReference reference;
  return reference;
}

bool CurveIsSrgb(cmsHPROFILE profile, cmsTagSignature tag) {
  const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
  if (curve == nullptr) return false;
  for (int i = 0; i <= 255; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    const float back = cmsEvalToneCurveFloat(Srgb().inverseCurve, cmsEvalToneCurveFloat(curve, x));
    if (!(std::fabs(back - x) <= kCurveTolerance)) return false;
  }
  return true;
}

bool ColorantIsSrgb(cmsHPROFILE profile, cmsTagSignature tag, const cmsCIEXYZ& srgb) {
  const auto* ours = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
  if (ours == nullptr) return false;
  return std::fabs(ours->X - srgb.X) <= kColorantTolerance &&
         std::fabs(ours->Y - srgb.Y) <= kColorantTolerance &&
         std::fabs(ours->Z - srgb.Z) <= kColorantTolerance;
}

// Profiles with tables for the perceptual intent are converted through those tables, whatever
// their colorants say, so only plain matrix/curve profiles are compared.
bool ProfileIsSrgb(cmsHPROFILE profile, ProfileSpace space) {
  if (!Srgb().usable) return false;
  if (cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) return false;
  if (space == ProfileSpace::kGrey) return CurveIsSrgb(profile, cmsSigGrayTRCTag);
  if (space != ProfileSpace::kRgb || !cmsIsMatrixShaper(profile)) return false;
  const cmsCIEXYZ* srgb = Srgb().colorants;
  return ColorantIsSrgb(profile, cmsSigRedColorantTag, srgb[0]) &&
         ColorantIsSrgb(profile, cmsSigGreenColorantTag, srgb[1]) &&
         ColorantIsSrgb(profile, cmsSigBlueColorantTag, srgb[2]) &&
         CurveIsSrgb(profile, cmsSigRedTRCTag) && CurveIsSrgb(profile, cmsSigGreenTRCTag) &&
         CurveIsSrgb(profile, cmsSigBlueTRCTag);
}

// What the cache knows about one profile.
struct ProfileConversion {
  ProfileConversion() = default;
  ProfileConversion(const ProfileConversion&) = delete;
  ProfileConversion& operator=(const ProfileConversion&) = delete;
  ~ProfileConversion() {
    if (transform != nullptr) cmsDeleteTransform(transform);
  }

  std::vector<uint8_t> profile;
  size_t hash = 0;
  ProfileSpace space = ProfileSpace::kNone;
  bool srgb = false;
  // RGB profiles: to sRGB, 32-bit blue, green, red and a fourth byte the transform leaves alone;
  // null for an sRGB-equivalent profile and for one that cannot be converted.
  cmsHTRANSFORM transform = nullptr;
  // Grey profiles: sRGB's grey level for each level of the profile. Grey maps to grey, so the
  // table applies to blue, green and red alike, which also keeps any colour an edit drew on
  // the grey picture. Empty when there is none.
  std::vector<uint8_t> greyLevels;

  bool Converts() const { return transform != nullptr || !greyLevels.empty(); }
};

// The grey profile's 256 levels through Little CMS, taken from the green of the sRGB result.
std::vector<uint8_t> GreyLevels(cmsHPROFILE grey, cmsHPROFILE srgb) {
  const cmsHTRANSFORM transform = cmsCreateTransformTHR(
      Context(), grey, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (transform == nullptr) return {};
  uint8_t in[256];
  uint8_t out[3 * 256];
  for (int i = 0; i < 256; ++i) in[i] = static_cast<uint8_t>(i);
  cmsDoTransform(transform, in, out, 256);
  cmsDeleteTransform(transform);
  std::vector<uint8_t> levels(256);
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = out[3 * i + 1];
  return levels;
}

std::shared_ptr<const ProfileConversion> Examine(const std::vector<uint8_t>& bytes, size_t hash) {
  auto conversion = std::make_shared<ProfileConversion>();
  conversion->profile = bytes;
  conversion->hash = hash;
  const ProfileHandle profile(OpenProfile(bytes));
  if (profile.handle == nullptr) return conversion;
  conversion->space = SpaceOf(static_cast<uint32_t>(cmsGetColorSpace(profile.handle)));
  if (conversion->space != ProfileSpace::kRgb && conversion->space != ProfileSpace::kGrey) {
    return conversion;
  }
  conversion->srgb = ProfileIsSrgb(profile.handle, conversion->space);
  if (conversion->srgb) return conversion;
  // A profile of our own for each transform: profiles read their tags lazily, so one shared
  // between threads would change under them.
  const ProfileHandle srgb(cmsCreate_sRGBProfileTHR(Context()));
  if (srgb.handle == nullptr) return conversion;
  if (conversion->space == ProfileSpace::kGrey) {
    conversion->greyLevels = GreyLevels(profile.handle, srgb.handle);
  } else {
    conversion->transform =
        cmsCreateTransformTHR(Context(), profile.handle, TYPE_BGRA_8, srgb.handle, TYPE_BGRA_8,
                              INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  }
  if (!conversion->Converts()) {
    Trace(2, "The picture's colour profile cannot be converted to sRGB; it is ignored.\n");
  }
  return conversion;
}

// The most recently used first.
class ConversionCache {
 public:
  std::shared_ptr<const ProfileConversion> Find(const std::vector<uint8_t>& profile) {
    const size_t hash = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(profile.data()), profile.size()));
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (auto found = TakeFront(profile, hash)) return found;
    }
    // Examined outside the lock: building a transform takes a while, and other threads may
    // meanwhile use the transforms already here.
    std::shared_ptr<const ProfileConversion> made = Examine(profile, hash);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (auto found = TakeFront(profile, hash)) return found;
    m_entries.push_front(made);
    if (m_entries.size() > kCachedProfiles) m_entries.pop_back();
    return made;
  }

 private:
  // Called with the mutex held.
  std::shared_ptr<const ProfileConversion> TakeFront(const std::vector<uint8_t>& profile,
                                                     size_t hash) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if ((*it)->hash == hash && (*it)->profile == profile) {
        m_entries.splice(m_entries.begin(), m_entries, it);
        return m_entries.front();
      }
    }
    return nullptr;
  }

  std::mutex m_mutex;
  std::list<std::shared_ptr<const ProfileConversion>> m_entries;
};

ConversionCache& Cache() {
  static ConversionCache cache;
  return cache;
}

// Rows per time-limit check: a few milliseconds of work on wide pictures.
constexpr int32_t kRowsPerCheck = 64;

// Blue, green and red of `count` 4-byte pixels or colour table entries; the fourth byte stays.
void ConvertPixels(const ProfileConversion& conversion, uint8_t* pixels, size_t count) {
  if (conversion.transform != nullptr) {
    cmsDoTransform(conversion.transform, pixels, pixels, static_cast<cmsUInt32Number>(count));
    return;
  }
  const uint8_t* levels = conversion.greyLevels.data();
  for (size_t i = 0; i < count; ++i) {
    uint8_t* pixel = pixels + 4 * i;
    pixel[0] = levels[pixel[0]];
    pixel[1] = levels[pixel[1]];
    pixel[2] = levels[pixel[2]];
  }
}

void ConvertRows(CImageBitmap& bitmap, const ProfileConversion& conversion) {
  const auto width = static_cast<size_t>(bitmap.Width());
  BitmapLock lock(bitmap, true, true);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    if (y % kRowsPerCheck == 0) CheckTimeLimit();
    ConvertPixels(conversion, bitmap.Row(y), width);
  }
}

// L*a*b* to sRGB, made once and shared by all threads (no cache, see above). Little CMS's usual
// optimisation samples this conversion into a grid, which leaves white at 254/255/254 and strays
// by several steps near black; evaluated in full it stays within one step of the CIE formulas,
// at about 7 million pixels a second, which L*a*b* pictures (rare, and mostly print masters)
// can afford.
cmsHTRANSFORM LabTransform() {
  static const cmsHTRANSFORM transform = []() -> cmsHTRANSFORM {
    const ProfileHandle lab(cmsCreateLab4ProfileTHR(Context(), nullptr));
    const ProfileHandle srgb(cmsCreate_sRGBProfileTHR(Context()));
    if (lab.handle == nullptr || srgb.handle == nullptr) return nullptr;
    return cmsCreateTransformTHR(Context(), lab.handle, TYPE_LabV2_16, srgb.handle, TYPE_BGRA_8,
                                 INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  }();
  return transform;
}

}  // namespace

ProfileSpace ColorProfileSpace(const std::vector<uint8_t>& profile) {
  if (profile.size() < kHeaderBytes) return ProfileSpace::kNone;
  const uint8_t* field = profile.data() + kColourSpaceOffset;
  return SpaceOf((uint32_t{field[0]} << 24) | (uint32_t{field[1]} << 16) |
                 (uint32_t{field[2]} << 8) | uint32_t{field[3]});
}

std::vector<uint8_t> UsableColorProfile(std::vector<uint8_t> profile, ProfileSpace pixels) {
  if (profile.empty()) return {};
  if (ColorProfileSpace(profile) != pixels) {
    Trace(2, "The picture's colour profile does not fit its pixels; it is ignored.\n");
    return {};
  }
  // Little CMS opens a profile whose tags are damaged and fails only when it reads them, so a
  // profile counts as usable once it has been recognised as sRGB or has given a transform. The
  // cache keeps the result for the conversion that may follow.
  const std::shared_ptr<const ProfileConversion> conversion = Cache().Find(profile);
  if (conversion->space != pixels || (!conversion->srgb && !conversion->Converts())) {
    Trace(2, "The picture's colour profile is damaged or too large; it is ignored.\n");
    return {};
  }
  return profile;
}

bool IsSrgbEquivalent(const std::vector<uint8_t>& profile) {
  return profile.empty() || Cache().Find(profile)->srgb;
}

void ConvertToSrgb(CImageBitmap& bitmap) {
  if (bitmap.ColorProfile().empty()) return;
  const std::shared_ptr<const ProfileConversion> conversion = Cache().Find(bitmap.ColorProfile());
  if (conversion->Converts()) {
    if (bitmap.BitsPerPixel() == 32) {
      ConvertRows(bitmap, *conversion);
    } else if (const int entries = CImageBitmap::PaletteEntries(bitmap.BitsPerPixel());
               entries > 0 && bitmap.Palette() != nullptr) {
      ConvertPixels(*conversion, bitmap.Palette(), static_cast<size_t>(entries));
    }
  }
  bitmap.SetColorProfile({});
}

bool ConvertLabToSrgb(const uint16_t* lab, uint8_t* bgra, size_t count) {
  const cmsHTRANSFORM transform = LabTransform();
  if (transform == nullptr) return false;
  // Little CMS counts pixels in 32 bits.
  constexpr size_t kLargestRun = size_t{1} << 30;
  for (size_t done = 0; done < count;) {
    const size_t run = std::min(count - done, kLargestRun);
    cmsDoTransform(transform, lab + 3 * done, bgra + 4 * done, static_cast<cmsUInt32Number>(run));
    done += run;
  }
  return true;
}

}  // namespace fw
