#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/image_bitmap.h"

// ICC colour profiles of pictures, through Little CMS 2: which profiles a picture may keep, which
// of them are sRGB in all but name, and the conversion of a bitmap's pixels to sRGB.
//
// Profiles come from files, so they are untrusted: longer than kMaxColorProfileBytes, not usable
// by Little CMS, or not describing the kind of pixels the file holds, they are dropped (the
// picture is then taken as sRGB, as if it had none).
namespace fw {

// Real profiles are a few hundred bytes to a few hundred kilobytes (large ones carry 3D tables).
constexpr size_t kMaxColorProfileBytes = size_t{4} << 20;

// The colour space of the pixels a profile describes, from its header.
enum class ProfileSpace {
  kNone,   // no profile, or too short to have a header
  kRgb,    // 'RGB '
  kGrey,   // 'GRAY'
  kOther,  // CMYK, Lab and the rest: not converted here
};

// Reads the header field only; no Little CMS involved.
ProfileSpace ColorProfileSpace(const std::vector<uint8_t>& profile);

// What a decoder keeps of the profile its file carried for pixels of the given kind (kRgb for
// colour samples, kGrey for grey ones): the profile itself when it is within the size cap,
// describes that kind of pixels and either is sRGB-equivalent or gives Little CMS a transform to
// sRGB; otherwise nothing. The transform is kept for the conversion.
std::vector<uint8_t> UsableColorProfile(std::vector<uint8_t> profile, ProfileSpace pixels);

// True for no profile, and for one whose conversion to sRGB would change no 8-bit sample by more
// than about one step: a matrix/curve profile with sRGB's colorants and tone curves within a
// small tolerance (the sRGB profiles phones and cameras embed, whatever their name or version).
// Remembered per profile, so that asking again costs a hash of its bytes.
bool IsSrgbEquivalent(const std::vector<uint8_t>& profile);

// Converts the pixels to sRGB with the perceptual intent and clears the profile. 32-bit bitmaps
// have their blue, green and red converted (alpha is left as it is); 1 and 8-bit bitmaps have
// their colour table converted. With a grey profile each of blue, green and red goes through the
// profile's grey levels, so colour drawn on a grey picture stays colour. An sRGB-equivalent profile
// is cleared without touching pixels. A profile of another colour space (CMYK, Lab), or one Little
// CMS cannot turn into a transform, is dropped and the pixels stay as they are: they were made
// without it and nothing better can be done with them. Checks the time limit between rows.
void ConvertToSrgb(CImageBitmap& bitmap);

// Converts `count` CIE L*a*b* pixels relative to D50 (the white of L*a*b* TIFF pictures and of
// Little CMS's L*a*b* profiles), in the 16-bit ICC version 2 encoding (three values per pixel:
// L* 0-100 over 0-0xFF00, a* and b* as v / 256 - 128), to sRGB blue, green and red in the first
// three bytes of `count` 4-byte pixels; their fourth bytes are left as they are. Colours outside
// sRGB are clipped. The perceptual intent, as in ConvertToSrgb. Returns false, converting
// nothing, when Little CMS cannot make the transform.
bool ConvertLabToSrgb(const uint16_t* lab, uint8_t* bgra, size_t count);

}  // namespace fw
