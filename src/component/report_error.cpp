#include "component/report_error.h"

#include "automation/bstr.h"
#include "automation/unicode.h"

HRESULT ReportError(const CLSID& clsid, const OLECHAR* description, const IID& iid, HRESULT hr) {
  ICreateErrorInfo* create = nullptr;
  if (CreateErrorInfo(&create) >= 0 && create != nullptr) {
    create->SetGUID(iid);
    OLECHAR* progId = nullptr;
    if (ProgIDFromCLSID(clsid, &progId) >= 0 && progId != nullptr) {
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
  return hr == 0 ? DISP_E_EXCEPTION : hr;
}

HRESULT ReportError(const CLSID& clsid, const std::string& description, const IID& iid,
                    HRESULT hr) {
  fw::Bstr wide(fw::BstrFromUtf8(description));
  return ReportError(clsid, wide.get(), iid, hr);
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
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
  }
  return std::string(prefix) + fw::Utf8FromOleString(name.c_str()) + suffix;
}
