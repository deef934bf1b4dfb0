#include "decoders/image_decoder.h"

#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/report.h"
#include "core/system_error.h"
#include "core/text_exception.h"
#include "core/trace.h"
#include "decoders/file_source.h"
#include "decoders/mem_source.h"

namespace {

[[noreturn]] void ReportDecoderError() {
  const int32_t systemError = LastSystemError();
  ReportFailure(systemError >= ERR_INVALID_DATA ? systemError : ERR_INVALID_DATA, "Decoder error.",
                LastError().detail);
}

bool PassesUnchanged(const CTextException& failure) {
  return failure.GetCode() == ERR_DETAILED || failure.GetCode() == ERR_IMAGE_TOO_LARGE;
}

}  // namespace

void CImageDecoder::DecodeFile(const char* path, CImageBitmap& bitmap, int bpp,
                               CProgressListener* notifier) {
  m_name = path != nullptr ? path : "";
  Trace(1, "--- Decoding file %s. ---\n", m_name.c_str());
  SetLastSystemError(0);
  CFileSource source(notifier);
  if (const int code = source.OpenFile(m_name.c_str())) {
    ReportFailureF(code, "Opening %s failed", m_name.c_str());
  }
  DecodeOpenedSource(source, bitmap, bpp);
}

void CImageDecoder::DecodeMemory(const void* data, size_t size, CImageBitmap& bitmap, int bpp) {
  Trace(1, "--- Decoding from memory at %p. ---\n", data);
  SetLastSystemError(0);
  CMemSource source;
  if (const int code = source.OpenMemory(data, size)) {
    ReportFailureF(code, "Reading from memory at %p failed", data);
  }
  DecodeOpenedSource(source, bitmap, bpp);
}

void CImageDecoder::DecodeOpenedSource(CDataSource& source, CImageBitmap& bitmap, int bpp) {
  DecodeSource(source, bitmap, bpp);
  source.Close();
}

void CImageDecoder::DecodeSource(CDataSource& source, CImageBitmap& bitmap, int bpp) {
  fw::HeapBlock auxiliary;
  // Decoders that find a profile set it; a picture without one must not keep the last one's.
  bitmap.SetColorProfile({});
  try {
    DecodeBody(bitmap, auxiliary, bpp, source);
  } catch (const CTextException& failure) {
    auxiliary.Release();
    // A block the budget refused shows up as whatever its user made of it (out of memory, a
    // damaged file): the cause is the budget, unless code 9 says so already.
    if (failure.GetCode() != ERR_IMAGE_TOO_LARGE) fw::CheckMemoryLimit();
    if (PassesUnchanged(failure)) throw;
    ReportDecoderError();
  } catch (...) {
    auxiliary.Release();
    fw::CheckMemoryLimit();
    ReportDecoderError();
  }
  // A decoder that carried on without what the budget refused has not decoded the picture.
  fw::CheckMemoryLimit();
}

void CImageDecoder::DecodeBody(CImageBitmap&, fw::HeapBlock&, int&, CDataSource&) {}
