// fw::CreatePageContext, linked from the automation library, reads the bytes of BinaryWrite with
// SafeArrayAccessData and SafeArrayUnaccessData. The array comes from the object's module, so
// these two names are defined here as calls into that module; defining them also keeps the
// linker from taking the library's own copy of the SAFEARRAY code, and any other part of it
// that ever needed that copy would now fail to link instead of slipping in unnoticed.

#include "framewright/com.h"
#include "module_runtime.h"

using fw::command::ObjectModule;

FW_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  const auto* module = ObjectModule();
  return module != nullptr ? module->safeArrayAccessData(array, data) : E_UNEXPECTED;
}

FW_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  const auto* module = ObjectModule();
  return module != nullptr ? module->safeArrayUnaccessData(array) : E_UNEXPECTED;
}
