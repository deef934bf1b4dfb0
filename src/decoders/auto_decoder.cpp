/*
 * Picks a decoder for an input by its content, then by video and then audio probing, and routes
 * decoding and measuring to the member decoder for that format. Detect records the source name and
 * the probe flags, which the video decoder and the media measurer reuse later, so DecodeSource and
 * Measure both call it first. DecodeSource also sets thumbnail and orientation options before
 * decoding, and records the media type and the format that DecodedShape reads afterwards.
 * ReadFileInfo opens a file and measures it, turning any failure into an unrecognized-type failure
 * with all outputs reset.
 */
#include "decoders/auto_decoder.h"

#include <cstdlib>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/text_exception.h"
#include "core/trace.h"
#include "decoders/file_source.h"
#include "decoders/lzw_notice.h"
#include "media/media_probe.h"

namespace {

[[noreturn]] void ReportNotCompiled() {
  ReportFailure(ERR_UNSUPPORTED_FORMAT, "Library not compiled for this file type.");
}

// A DOS EPS file names the offset of its TIFF preview at byte 20; the TIFF decoder then reads
// from there to the end of the input.
void MoveToEpsPreview(CDataSource& source) {
  // Reads the little-endian 32-bit value stored at bytes 20 to 23 of the peeked header.
  const uint32_t offset = fw::GetLE32(source.PeekBytes(30) + 20);
  // An offset beyond the remaining bytes fails with end of file instead of skipping past the end;
  // an offset equal to Remaining leaves nothing for the TIFF decoder.
  if (offset > static_cast<uint32_t>(source.Remaining())) {
    ReportFailure(ERR_END_OF_FILE, "EPS preview starts beyond the end of the file.");
  }
  source.TakeBytes(static_cast<int32_t>(offset));
}

}  // namespace

void CAutoDecoder::SetMediaServices(const fw::MediaServices* services) {
  m_services = services;
  // The video decoder gets the same services, so probing and decoding use one set.
  m_video.SetMediaServices(services);
}

const fw::MediaServices& CAutoDecoder::Services() const {
  // Without services of its own, it uses the process-wide ones.
  return m_services != nullptr ? *m_services : fw::GetMediaServices();
}

int CAutoDecoder::ProbeVideo(const char* name) {
  // Stores the flags of the paths that can open the file; zero flags mean no path, and the probe
  // returns -1.
  m_probeFlags = fw::ProbeVideoPaths(Services(), name, m_quickTimeAvailable, m_directXAvailable);
  return m_probeFlags != 0 ? static_cast<int>(ImageFormat::Video) : -1;
}

int CAutoDecoder::ProbeAudio(const char* name) {
  m_probeFlags = fw::ProbeAudioPaths(Services(), name, m_directXAvailable);
  return m_probeFlags != 0 ? static_cast<int>(ImageFormat::Audio) : -1;
}

ImageFormat CAutoDecoder::Detect(CDataSource& source) {
  m_sourceName = source.GetName();
  // Content detection sees only the first kDetectionBytes, together with the name and the size.
  const ImageFormat picture =
      DetectFormat(m_sourceName.c_str(), source.PeekBytes(kDetectionBytes), source.Size());
  if (picture != ImageFormat::Unknown) return picture;
  // Video is probed before audio, and each probe overwrites m_probeFlags, so the flags left behind
  // are those of the last probe that ran.
  if (ProbeVideo(m_sourceName.c_str()) >= 0) return ImageFormat::Video;
  if (ProbeAudio(m_sourceName.c_str()) >= 0) return ImageFormat::Audio;
  return ImageFormat::Unknown;
}

void CAutoDecoder::DecodeSource(CDataSource& source, CImageBitmap& bitmap, int bpp) {
  const ImageFormat format = Detect(source);
  // Reset before decoding, so a decoder that throws leaves the media type unknown and DecodedShape
  // on its default case.
  m_mediaType = fw::kMediaUnknown;
  m_decodedFormat = ImageFormat::Unknown;
  if (format == ImageFormat::Unknown) ReportFailure(ERR_UNRECOGNIZED_TYPE, "Unknown file type.");
  Trace(2, "%s", FormatTraceText(format));
  // Only a JPEG file is reduced: the JPEG picture inside a PICT file must keep its full size.
  m_jpeg.SetThumbnailBox(format == ImageFormat::JPEG ? m_thumbnailBox : fw::PictureSize{});
  m_webp.SetThumbnailBox(m_thumbnailBox);
  // PNG reads its orientation only when a thumbnail box with both sides at least 1 is set.
  m_png.SetReadOrientation(m_thumbnailBox.width >= 1 && m_thumbnailBox.height >= 1);
  switch (format) {
    case ImageFormat::BMP:
      m_bmp.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::TGA:
      m_tga.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::TIFF:
      m_tiff.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::EPS:
      // Moves the source to the preview first, so the TIFF decoder starts reading there.
      MoveToEpsPreview(source);
      m_tiff.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::JPEG:
      m_jpeg.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::PICT:
      m_pict.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::PNG:
      m_png.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::WebP:
      // Always 32 bits: WebP pictures have no palette form.
      m_webp.DecodeSource(source, bitmap, 32);
      break;
    case ImageFormat::WMF:
    case ImageFormat::EMF:
      m_wmf.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::PCX:
      m_pcx.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::PGM:
      m_pgm.DecodeSource(source, bitmap, bpp);
      break;
    case ImageFormat::Video:
      m_video.SetStartTime(m_startTime);
      // The video decoder receives the probe flags where the other decoders take a bit depth.
      m_video.DecodeSource(source, bitmap, static_cast<int>(m_probeFlags));
      m_mediaType = fw::kMediaVideo;
      m_decodedFormat = format;
      // Returns early, so the video media type is not overwritten with kMediaImage below.
      return;
    case ImageFormat::GIF:
      // Per the settings, GIF is refused with the LZW notice unless FRAMEWRIGHT_DECODE_LZW is 1.
      if (!fw::GetSettings().decodeLzw) ReportLZWNotice();
      m_gif.DecodeSource(source, bitmap, bpp);
      break;
    default:
      // Formats whose decoders are not part of this build, and audio files.
      ReportNotCompiled();
  }
  // Reached only after a decoder has returned; a failure throws before this point.
  m_mediaType = fw::kMediaImage;
  m_decodedFormat = format;
}

fw::DecodedShape CAutoDecoder::DecodedShape(const CImageBitmap& decoded) const {
  switch (m_decodedFormat) {
    case ImageFormat::JPEG:
      // JPEG and WebP report the full size and reduction from their decoders, because a thumbnail
      // box may have shrunk the decoded bitmap.
      return {m_jpeg.FullSize(), m_jpeg.Reduction(), m_jpeg.Orientation(), true};
    case ImageFormat::WebP:
      return {m_webp.FullSize(), m_webp.Reduction(), m_webp.Orientation()};
    case ImageFormat::PNG:
      return {{decoded.Width(), decoded.Height()}, 1, m_png.Orientation()};
    case ImageFormat::TIFF:
      return {{decoded.Width(), decoded.Height()}, 1, m_tiff.Orientation()};
    default:
      // Orientation 1 and the bitmap's own size for every other format, and for video or a failed
      // decode.
      return {{decoded.Width(), decoded.Height()}, 1, 1};
  }
}

void CAutoDecoder::Measure(CDataSource& source, int32_t& width, int32_t& height, double& duration,
                           int32_t& bitRate, int32_t& mediaType) {
  // Detect sets m_sourceName and m_probeFlags, which MeasureVideo and MeasureAudio rely on.
  const ImageFormat format = Detect(source);
  if (format == ImageFormat::Unknown) ReportFailure(ERR_UNRECOGNIZED_TYPE, "Unknown file type.");
  const bool metafile = format == ImageFormat::WMF || format == ImageFormat::EMF;
  Trace(2, "%s", metafile ? "EMF/WEMF file recognized.\n" : FormatTraceText(format));
  // BMP, TGA, PGM and GIF headers that fail their checks make the measurement fail; for the
  // other formats a header that cannot be read measures 0 x 0.
  switch (format) {
    case ImageFormat::BMP: {
      const CBMPDecoder::Headers headers = CBMPDecoder::ReadHeaders(source);
      width = headers.width;
      // The header's height is signed, so -480 measures 480.
      height = std::abs(headers.height);
      break;
    }
    case ImageFormat::TGA: {
      const CTGADecoder::Header header = CTGADecoder::ReadHeader(source);
      width = header.width;
      height = header.height;
      break;
    }
    case ImageFormat::PGM: {
      const CPGMDecoder::Header header = CPGMDecoder::ReadHeader(source);
      width = header.width;
      height = header.height;
      break;
    }
    case ImageFormat::GIF:
      m_gif.MeasureSize(source, width, height);
      break;
    case ImageFormat::PCX:
      try {
        const CPCXDecoder::Header header = CPCXDecoder::ReadHeader(source);
        width = header.width;
        height = header.height;
      } catch (const CTextException&) {
        width = height = 0;
      }
      break;
    case ImageFormat::TIFF:
      m_tiff.MeasureSize(source, width, height);
      break;
    case ImageFormat::EPS:
      try {
        // Either a preview offset beyond the end or a failing TIFF measurement gives 0 x 0.
        MoveToEpsPreview(source);
        m_tiff.MeasureSize(source, width, height);
      } catch (const CTextException&) {
        width = height = 0;
      }
      break;
    case ImageFormat::JPEG:
      m_jpeg.MeasureSize(source, width, height);
      break;
    case ImageFormat::PICT:
      CPICTDecoder::MeasureFrame(source, width, height);
      break;
    case ImageFormat::PNG:
      m_png.MeasureSize(source, width, height);
      break;
    case ImageFormat::WebP:
      // An animation measures as its canvas.
      CWebPDecoder::MeasureSize(source, width, height);
      break;
    case ImageFormat::WMF:
    case ImageFormat::EMF:
      // A metafile whose header cannot be read measures 0 x 0.
      if (!CWMFDecoder::MeasureSize(source, width, height)) width = height = 0;
      break;
    case ImageFormat::Video:
      // The bitRate output receives what MeasureVideo writes as the frame rate.
      MeasureVideo(width, height, duration, bitRate);
      mediaType = fw::kMediaVideo;
      return;
    case ImageFormat::Audio:
      // Width and height are left as the caller passed them.
      MeasureAudio(duration, bitRate);
      mediaType = fw::kMediaAudio;
      return;
    default:
      ReportNotCompiled();
  }
  mediaType = fw::kMediaImage;
}

// A media measurement that finds nothing is no failure: the values stay 0.
void CAutoDecoder::MeasureVideo(int32_t& width, int32_t& height, double& duration,
                                int32_t& frameRate) {
  // Without a measurer, or when it finds nothing, all four values are set to 0.
  if (m_measurer == nullptr || !m_measurer->GetVideoInfo(m_sourceName.c_str(), m_probeFlags, width,
                                                         height, duration, frameRate)) {
    width = height = frameRate = 0;
    duration = 0.0;
  }
}

void CAutoDecoder::MeasureAudio(double& duration, int32_t& bitRate) {
  if (m_measurer == nullptr ||
      !m_measurer->GetAudioInfo(m_sourceName.c_str(), m_probeFlags, duration, bitRate)) {
    bitRate = 0;
    duration = 0.0;
  }
}

void CAutoDecoder::ReadFileInfo(const char* path, int32_t& width, int32_t& height, double& duration,
                                int32_t& bitRate, int32_t& mediaType) {
  // Outputs are zeroed first, so an audio file keeps width and height at 0.
  width = height = bitRate = 0;
  mediaType = fw::kMediaUnknown;
  duration = 0.0;
  // A null path becomes an empty name.
  const std::string name = path != nullptr ? path : "";
  Trace(1, "--- Reading file's %s information. ---\n", name.c_str());
  try {
    CFileSource source;
    // A nonzero code from OpenFile becomes the failure code, but the catch below replaces it with
    // ERR_UNRECOGNIZED_TYPE.
    if (const int code = source.OpenFile(name.c_str())) {
      ReportFailureF(code, "Opening %s failed", name.c_str());
    }
    Measure(source, width, height, duration, bitRate, mediaType);
    source.Close();
  } catch (...) {
    width = height = bitRate = 0;
    mediaType = fw::kMediaUnknown;
    duration = 0.0;
    ReportFailureF(ERR_UNRECOGNIZED_TYPE, "Opening %s failed", name.c_str());
  }
}
