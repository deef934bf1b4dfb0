/*
 * Serves IDispatch from an interface description. GetIDsOfNames matches names case-insensitively
 * against members and their parameters. Invoke picks the member for a DISPID and call flags,
 * checks named and positional arguments, and converts them into a ConvertedArguments buffer. It
 * then calls the member's invoke function and moves the returned value into the caller's result. A
 * failing member's HRESULT becomes DISP_E_EXCEPTION, with details taken from the thread's error
 * information.
 */
#include "automation/dispatcher.h"

#include <vector>

#include "core/ascii_case.h"

namespace fw {
namespace {

// Frees the converted arguments whatever happens.
class ConvertedArguments {
 public:
  // Each slot is initialised so the destructor can clear slots that were never filled when
  // conversion stops early.
  explicit ConvertedArguments(size_t count) : m_values(count) {
    for (VARIANT& v : m_values) VariantInit(&v);
  }
  ~ConvertedArguments() {
    for (VARIANT& v : m_values) VariantClear(&v);
  }
  ConvertedArguments(const ConvertedArguments&) = delete;
  ConvertedArguments& operator=(const ConvertedArguments&) = delete;
  VARIANT* data() { return m_values.data(); }
  VARIANT& operator[](size_t i) { return m_values[i]; }

 private:
  std::vector<VARIANT> m_values;
};

const MemberDesc* FindMember(const InterfaceDesc& description, DISPID id, uint16_t flags) {
  const MemberDesc* found = nullptr;
  for (const MemberDesc& member : description.members) {
    if (member.id != id) continue;
    // A put matches only a PROPERTYPUT member; any other member with that id is skipped.
    if ((flags & DISPATCH_PROPERTYPUT) != 0) {
      if (member.kind == INVOKE_PROPERTYPUT) return &member;
      continue;
    }
    // Scripting hosts call a property get with METHOD | PROPERTYGET.
    if (member.kind == INVOKE_FUNC && (flags & DISPATCH_METHOD) != 0) return &member;
    if (member.kind == INVOKE_PROPERTYGET && (flags & DISPATCH_PROPERTYGET) != 0) return &member;
    // With METHOD alone, a property get is only a fallback: a function with the same id later in
    // the list is still preferred.
    if (member.kind == INVOKE_PROPERTYGET && (flags & DISPATCH_METHOD) != 0) found = &member;
  }
  return found;
}

void FillException(EXCEPINFO* exception, HRESULT hr) {
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  exception->scode = hr;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->GetHelpFile(&exception->bstrHelpFile);
    info->GetHelpContext(&exception->dwHelpContext);
    info->Release();
  }
}

}  // namespace

bool NameEquals(const OLECHAR* wide, std::string_view ascii) {
  if (wide == nullptr) return false;
  size_t i = 0;
  for (; wide[i] != 0; ++i) {
    // Characters above 0x7F never match, so only ASCII letters fold: L"NAME" equals "Name", while
    // a longer or shorter wide name fails the length checks.
    if (i >= ascii.size() || wide[i] > 0x7F) return false;
    if (ToAsciiLower(static_cast<char>(wide[i])) != ToAsciiLower(ascii[i])) return false;
  }
  return i == ascii.size();
}

HRESULT DispatchGetIDsOfNames(const InterfaceDesc& description, OLECHAR** names, uint32_t count,
                              DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_POINTER;
  if (count == 0) return S_OK;
  // All ids are preset, so the caller sees DISPID_UNKNOWN everywhere when the member name itself
  // is not found.
  for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MemberDesc* member = nullptr;
  for (const MemberDesc& candidate : description.members) {
    if (NameEquals(names[0], candidate.name)) {
      member = &candidate;
      break;
    }
  }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  HRESULT hr = S_OK;
  for (uint32_t i = 1; i < count; ++i) {
    for (size_t p = 0; p < member->params.size(); ++p) {
      // A parameter's DISPID is its zero-based position, so the second parameter gets 1.
      if (NameEquals(names[i], member->params[p].name)) ids[i] = static_cast<DISPID>(p);
    }
    // The remaining names are still tried after a miss, so every known one gets its id while the
    // call reports DISP_E_UNKNOWNNAME.
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(const InterfaceDesc& description, IDispatch* object, DISPID id,
                       const IID& iid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, uint32_t* argumentError) {
  if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_INVALIDARG;
  const MemberDesc* member = FindMember(description, id, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;

  // Only a property put names its one argument, and only as DISPID_PROPERTYPUT.
  const bool put = member->kind == INVOKE_PROPERTYPUT;
  if (put ? params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
                params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT
          : params->cNamedArgs != 0) {
    return put ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
  }
  const size_t count = member->params.size();
  if (params->cArgs != count) return DISP_E_BADPARAMCOUNT;
  if (count > 0 && params->rgvarg == nullptr) return E_INVALIDARG;

  // Arguments arrive last first.
  ConvertedArguments arguments(count);
  for (size_t i = 0; i < count; ++i) {
    // With three parameters, parameter 0 is read from rgvarg[2], and a failure there reports
    // position 2 through argumentError.
    const size_t position = count - 1 - i;
    const HRESULT hr =
        VariantChangeType(&arguments[i], &params->rgvarg[position], 0, member->params[i].type);
    // Conversion failures are returned as VariantChangeType gives them, not as DISP_E_EXCEPTION.
    if (hr < 0) {
      if (argumentError != nullptr) *argumentError = static_cast<uint32_t>(position);
      return hr;
    }
  }

  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = member->invoke(object, arguments.data(), &value);
  if (hr < 0) {
    FillException(exception, hr);
    return DISP_E_EXCEPTION;
  }
  if (member->result.type != VT_EMPTY) {
    // A VARIANT result says its own type; every other result has the declared one.
    if (member->result.type != VT_VARIANT) value.vt = member->result.type;
    if (result != nullptr) {
      // The caller's previous result is cleared first so that anything it held is freed before
      // being overwritten.
      VariantClear(result);
      *result = value;  // hands over ownership
    } else {
      VariantClear(&value);
    }
  }
  return S_OK;
}

}  // namespace fw
