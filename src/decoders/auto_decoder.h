#pragma once

#include <cstdint>
#include <string>

#include "core/media_type.h"
#include "decoders/bmp_decoder.h"
#include "decoders/gif_decoder.h"
#include "decoders/image_decoder.h"
#include "decoders/image_format.h"
#include "decoders/jpeg_decoder.h"
#include "decoders/pcx_decoder.h"
#include "decoders/pgm_decoder.h"
#include "decoders/pict_decoder.h"
#include "decoders/png_decoder.h"
#include "decoders/tga_decoder.h"
#include "decoders/thumbnail.h"
#include "decoders/tiff_decoder.h"
#include "decoders/webp_decoder.h"
#include "decoders/wmf_decoder.h"
#include "media/media_measurer.h"
#include "media/media_services.h"
#include "media/video_decoder.h"

// Names the format of an input (the leading bytes, where they show no signature a metafile
// extension, then the media probes; see DetectFormat) and hands it to that format's decoder.
// ReadFileInfo only measures.
class CAutoDecoder : public CImageDecoder {
 public:
  // What the last decode produced (a fw::MediaType): nothing yet, a picture or a video frame.
  int32_t MediaType() const { return m_mediaType; }
  uint32_t ProbeFlags() const { return m_probeFlags; }
  void SetStartTime(double seconds) { m_startTime = seconds; }
  void SetQuickTimeAvailable(bool available) { m_quickTimeAvailable = available; }
  void SetDirectXAvailable(bool available) { m_directXAvailable = available; }
  // The media services the probes and the frame paths use; null (the default) means the
  // process-wide FFmpeg ones. Tests hand in fakes.
  void SetMediaServices(const fw::MediaServices* services);
  // Who measures video and audio files for ReadFileInfo; without one they measure as 0.
  void SetMediaMeasurer(fw::MediaMeasurer* measurer) { m_measurer = measurer; }

  void DecodeSource(CDataSource& source, CImageBitmap& bitmap, int bpp) override;

  // Thumbnails: a JPEG picture may then be decoded at a reduced DCT scale for this box
  // (CJPEGDecoder::SetThumbnailBox), a WebP picture scaled down by libwebp
  // (CWebPDecoder::SetThumbnailBox), and JPEG, WebP and PNG pictures have their EXIF orientation
  // read. Off (0 x 0) by default.
  void SetThumbnailBox(fw::PictureSize box) { m_thumbnailBox = box; }
  // The last decoded picture as a thumbnail needs it (`decoded` is the bitmap the decode filled):
  // the orientation is the EXIF orientation of a JPEG, WebP or PNG picture (read only with a
  // thumbnail box), what a TIFF picture's Orientation tag leaves to do, 1 for everything else.
  fw::DecodedShape DecodedShape(const CImageBitmap& decoded) const;

  // Measures a file: picture width and height, or duration and bit rate of media files, and the
  // media type (a fw::MediaType: picture, video or audio). Every output starts at 0 (the media
  // type unknown); every failure is reported as "Opening %s failed" under code 8.
  void ReadFileInfo(const char* path, int32_t& width, int32_t& height, double& duration,
                    int32_t& bitRate, int32_t& mediaType);

  // Whether the named file is a video or an audio file the media services can open; set the
  // probe flags and return the format number (14 or 13), or -1.
  int ProbeVideo(const char* name);
  int ProbeAudio(const char* name);

 private:
  ImageFormat Detect(CDataSource& source);
  void Measure(CDataSource& source, int32_t& width, int32_t& height, double& duration,
               int32_t& bitRate, int32_t& mediaType);
  const fw::MediaServices& Services() const;
  void MeasureVideo(int32_t& width, int32_t& height, double& duration, int32_t& frameRate);
  void MeasureAudio(double& duration, int32_t& bitRate);

  uint32_t m_probeFlags = 0;
  ImageFormat m_decodedFormat = ImageFormat::Unknown;
  fw::PictureSize m_thumbnailBox;
  int32_t m_mediaType = fw::kMediaUnknown;
  double m_startTime = -1.0;
  bool m_quickTimeAvailable = false;
  bool m_directXAvailable = false;
  CBMPDecoder m_bmp;
  CTGADecoder m_tga;
  CTIFFDecoder m_tiff;
  CJPEGDecoder m_jpeg;
  CPICTDecoder m_pict{&m_jpeg};  // embedded JPEG pictures go to m_jpeg
  CPNGDecoder m_png;
  CWMFDecoder m_wmf;
  CPCXDecoder m_pcx;
  CPGMDecoder m_pgm;
  CGIFDecoder m_gif;
  CWebPDecoder m_webp;
  CVideoDecoder m_video;
  std::string m_sourceName;
  const fw::MediaServices* m_services = nullptr;
  fw::MediaMeasurer* m_measurer = nullptr;
};
