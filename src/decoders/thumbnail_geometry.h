#pragma once

#include <cstdint>

// The arithmetic of a thumbnail: the size a picture is fitted to and how far a JPEG picture may
// be reduced while it is decoded. Orientations are numbered as EXIF and TIFF number them (1-8);
// 5 to 8 turn the picture by a quarter, so its width and height change places.
namespace fw {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Whether turning a picture upright by this orientation exchanges its width and height.
bool SwapsSides(int orientation);

// The size of an upright picture whose stored size is `stored`.
PictureSize UprightSize(PictureSize stored, int orientation);

// The picture fitted inside box with its aspect ratio kept: one side equals its bound, the other
// is at most its bound. A picture smaller than the box is enlarged. Both sizes at least 1.
PictureSize FitInside(PictureSize picture, PictureSize box);

// The picture fitted inside box as a picture of stored size `stored` turned upright by
// `orientation` gives it, turned back to the stored sides: what a reduced decode of the stored
// picture has to cover.
PictureSize FittedStoredSize(PictureSize stored, int orientation, PictureSize box);

// The largest DCT reduction (8, 4 or 2; 1 for none) of a JPEG picture of stored size `stored`
// whose result, turned upright, is still at least twice the picture fitted inside box in both
// directions (libvips keeps the same margin): the rest of the way is left to the thumbnail
// resampler. A reduction to a single pixel is never chosen: that would turn a picture into what
// counts as none.
int DctReduction(PictureSize stored, int orientation, PictureSize box);

}  // namespace fw
