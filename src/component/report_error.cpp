#include "component/report_error.h"

#include "automation/bstr.h"
#include "automation/unicode.h"
#include "core/compose_error_text.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/utf.h"

namespace {

// A failure reported with HRESULT 0 reaches the caller as DISP_E_EXCEPTION.
HRESULT FailureCode(HRESULT hr) {
  return hr == 0 ? DISP_E_EXCEPTION : hr;
}

void SetErrorInformation(const ErrorSource& source, const OLECHAR* description) {
  ICreateErrorInfo* create = nullptr;
  if (CreateErrorInfo(&create) >= 0 && create != nullptr) {
    create->SetGUID(source.iid);
    OLECHAR* progId = nullptr;
    if (ProgIDFromCLSID(source.clsid, &progId) >= 0 && progId != nullptr) {
      create->SetSource(progId);
      CoTaskMemFree(progId);
    }
    create->SetDescription(description);
    IErrorInfo* info = nullptr;
    if (create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)) >= 0) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
}

// What the imaging code recorded when it reported the failure; nothing when it recorded none.
std::string RecordedCause() {
  const LastErrorRecord& cause = LastError();
  if (cause.code == 0) return {};
  return ComposeErrorText(cause.code, static_cast<int32_t>(cause.detail), cause.text);
}

}  // namespace

HRESULT ReportError(const ErrorSource& source, const std::string& description, HRESULT hr) {
  fw::Bstr wide(fw::BstrFromUtf8(description));
  SetErrorInformation(source, wide.get());
  return FailureCode(hr);
}

HRESULT ReportThrownFailure(const ErrorSource& source, const CallFailure& failure,
                            bool reported) noexcept {
  try {
    if (!failure.withCause || !reported)
      return ReportError(source, failure.description, failure.hr);
    return ReportError(source, failure.description + RecordedCause(), failure.hr);
  } catch (...) {
    // Only memory can run out here; the call still fails, without a description.
    return FailureCode(failure.hr);
  }
}

HRESULT ReportOverBudget(const ErrorSource& source, const CallFailure& failure) noexcept {
  try {
    SetLastError(ERR_IMAGE_TOO_LARGE, 0, fw::MemoryLimitText().c_str());
    // A load's description ends ready for its cause; an edit's is a sentence of its own.
    const char* separator = failure.withCause ? "" : ". ";
    return ReportError(source, failure.description + separator + RecordedCause(), failure.hr);
  } catch (...) {
    return FailureCode(failure.hr);
  }
}

std::string DescribeFile(const char* prefix, const OLECHAR* filename, const char* suffix) {
  constexpr size_t kDescriptionUnits = 1023;
  std::u16string name;
  if (filename != nullptr) name = filename;
  const size_t room = kDescriptionUnits - std::char_traits<char>::length(prefix) -
                      std::char_traits<char>::length(suffix);
  if (name.size() > room) {
    name.resize(room);
    // Never leave half of a surrogate pair at the cut.
    if (!name.empty() && fw::IsHighSurrogate(name.back())) name.pop_back();
  }
  return std::string(prefix) + fw::Utf8FromOleString(name.c_str()) + suffix;
}
