/*
 * Shared encoding flow: the output capacity comes from OutputCapacity (by default
 * EstimateOutputSize) before the sink is opened, then Encode hands the bitmap to the format's
 * EncodeBody. A file sink is committed only when encoding returns, while a memory sink is kept in
 * m_memSink for GetMemSize and GetMemData.
 */
#include "encoders/image_encoder.h"

#include "core/report.h"
#include "core/trace.h"
#include "encoders/file_sink.h"

int64_t CImageEncoder::EstimateOutputSize(const CImageBitmap& bitmap) {
  const int64_t storage = bitmap.StorageSize();
  // An embedded colour profile comes on top of the pixels, with its markers' or chunk's framing:
  // a thumbnail can be smaller than its profile.
  const auto profile = static_cast<int64_t>(bitmap.ColorProfile().size());
  // For a 3144-byte profile the framing allowance is 3144/64 + 1024 = 1073 bytes.
  const int64_t framing = profile > 0 ? profile / 64 + 1024 : 0;
  // 20000 bytes of storage give 24000 plus the profile terms; 1000 give 5096.
  if (storage > 19999) {
    return static_cast<int64_t>(static_cast<double>(storage) * 1.2) + profile + framing;
  }
  return storage + 4096 + profile + framing;
}

int64_t CImageEncoder::OutputCapacity(const CImageBitmap& bitmap) const {
  return EstimateOutputSize(bitmap);
}

void CImageEncoder::EncodeToFile(const char* path, const CImageBitmap& bitmap) {
  CFileSink sink;
  Trace(1, "--- Encoding file %s. ---\n", path);
  if (const int code = sink.Open(path, OutputCapacity(bitmap))) {
    ReportFailureF(code, "Opening %s failed", path);
  }
  Encode(bitmap, sink);
  // Reached only when Encode returned; when it throws, the sink's destructor discards the
  // temporary file.
  sink.Close();
}

void CImageEncoder::EncodeToMemory(const char* name, const CImageBitmap& bitmap) {
  // Replacing the sink frees the previous output, so earlier GetMemData pointers become invalid.
  m_memSink = std::make_unique<CMemSink>();
  Trace(1, "--- Encoding file %s. ---\n", name);
  if (const int code = m_memSink->Open(name, OutputCapacity(bitmap))) {
    ReportFailureF(code, "Opening %s failed", name);
  }
  Encode(bitmap, *m_memSink);
}

void CImageEncoder::Encode(const CImageBitmap& bitmap, CDataSink& sink) {
  EncodeBody(bitmap, sink);
}

int64_t CImageEncoder::GetMemSize() const {
  return m_memSink ? m_memSink->Written() : 0;
}

const uint8_t* CImageEncoder::GetMemData() const {
  return m_memSink ? m_memSink->GetData() : nullptr;
}
