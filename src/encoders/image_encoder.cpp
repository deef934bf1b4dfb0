#include "encoders/image_encoder.h"

#include "core/report.h"
#include "core/trace.h"
#include "encoders/file_sink.h"

int64_t CImageEncoder::EstimateOutputSize(const CImageBitmap& bitmap) {
  const int64_t storage = bitmap.StorageSize();
  if (storage > 19999) return static_cast<int64_t>(static_cast<double>(storage) * 1.2);
  return storage + 4096;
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
  sink.Close();
}

void CImageEncoder::EncodeToMemory(const char* name, const CImageBitmap& bitmap) {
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
