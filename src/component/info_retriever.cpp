#include "component/info_retriever.h"

#include "automation/unicode.h"
#include "component/module.h"
#include "component/report_error.h"
#include "media/availability.h"

namespace {

template <typename T>
HRESULT Read(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

CInfoRetriever::CInfoRetriever(IUnknown* outer) : fw::ComObject(outer) {
  ModuleLock();
  m_quickTimeAvailable = IsQuickTimeAvailable();
  m_directXAvailable = IsDirectShowAvailable();
}

CInfoRetriever::~CInfoRetriever() {
  m_quickTimeAvailable = false;
  m_directXAvailable = false;
  ModuleUnlock();
}

HRESULT CInfoRetriever::QueryInterface(const IID& iid, void** object) {
  return ForwardQueryInterface(iid, object);
}
ULONG CInfoRetriever::AddRef() {
  return ForwardAddRef();
}
ULONG CInfoRetriever::Release() {
  return ForwardRelease();
}

IUnknown* CInfoRetriever::FindInterface(const IID& iid) {
  if (iid == IID_IInfoRetriever || iid == IID_IDispatch) return static_cast<IInfoRetriever*>(this);
  if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

HRESULT CInfoRetriever::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IInfoRetriever ? S_OK : S_FALSE;
}

HRESULT CInfoRetriever::RetrieveInfo(BSTR) {
  return ReportError(CLSID_InfoRetriever,
                     std::string("RetrieveInfo is not available in this version of the component"),
                     IID_IInfoRetriever, E_NOTIMPL);
}

HRESULT CInfoRetriever::Text(const std::string& field, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = fw::BstrFromUtf8(field);
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CInfoRetriever::get_Duration(double* value) {
  return Read(value, m_duration);
}
HRESULT CInfoRetriever::get_BitRate(int32_t* value) {
  return Read(value, m_bitRate);
}
HRESULT CInfoRetriever::get_Title(BSTR* value) {
  return Text(m_title, value);
}
HRESULT CInfoRetriever::get_Artist(BSTR* value) {
  return Text(m_artist, value);
}
HRESULT CInfoRetriever::get_Author(BSTR* value) {
  return Text(m_author, value);
}
HRESULT CInfoRetriever::get_Album(BSTR* value) {
  return Text(m_album, value);
}
HRESULT CInfoRetriever::get_Genre(BSTR* value) {
  return Text(m_genre, value);
}
HRESULT CInfoRetriever::get_Comment(BSTR* value) {
  return Text(m_comment, value);
}
HRESULT CInfoRetriever::get_ShortDescr(BSTR* value) {
  return Text(m_shortDescr, value);
}
HRESULT CInfoRetriever::get_MediaType(MediaTypes* value) {
  return Read(value, m_mediaType);
}
HRESULT CInfoRetriever::get_Height(int32_t* value) {
  return Read(value, m_height);
}
HRESULT CInfoRetriever::get_Width(int32_t* value) {
  return Read(value, m_width);
}
