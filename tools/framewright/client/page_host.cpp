#include "page_host.h"

#include <cerrno>

#include "automation/page_context.h"
#include "hresult_text.h"
#include "output.h"

namespace fw::command {

HRESULT ResponseOutput::Write(const uint8_t* data, size_t size) {
  // After a failure nothing more is written: the output would have a hole.
  if (m_error != 0) return E_FAIL;
  if (m_buffer != nullptr) {
    // The call comes from inside the module: nothing may be thrown back into it.
    try {
      m_buffer->append(reinterpret_cast<const char*>(data), size);
    } catch (...) {
      m_error = ENOMEM;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  m_error = WriteAll(m_fd, data, size);
  return m_error == 0 ? S_OK : E_FAIL;
}

bool PageHost::Start(DispatchClient& client, ResponseOutput& output, Failure& failure) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = client.IdOf("OnStartPage", id);
  if (hr == DISP_E_UNKNOWNNAME) return true;
  if (FAILED(hr)) {
    failure = {"OnStartPage", HResultText(hr), hr};
    return false;
  }
  // The array BinaryWrite receives is the object's, so its module's runtime locks it.
  const ModuleRuntime& module = client.module();
  ComPtr<IScriptingContext> context(fw::CreatePageContext(
      [&output](const uint8_t* data, size_t size) { return output.Write(data, size); },
      {module.safeArrayAccessData, module.safeArrayUnaccessData}));
  if (!context) {
    failure = {"OnStartPage", HResultText(E_OUTOFMEMORY), E_OUTOFMEMORY};
    return false;
  }
  if (!client.CallMethod("OnStartPage", id, context.get(), failure)) return false;
  m_started = true;
  return true;
}

bool PageHost::End(DispatchClient& client, Failure& failure) {
  if (!m_started) return true;
  m_started = false;
  DISPID id = DISPID_UNKNOWN;
  if (const HRESULT hr = client.IdOf("OnEndPage", id); FAILED(hr)) {
    failure = {"OnEndPage", HResultText(hr), hr};
    return false;
  }
  return client.CallMethod("OnEndPage", id, nullptr, failure);
}

}  // namespace fw::command
