#include "component/framewright.h"

#include <cmath>
#include <numbers>

#include "automation/unicode.h"
#include "component/module.h"
#include "component/report_error.h"
#include "media/availability.h"

namespace {

// Values above 100 become 100; there is no lower bound.
int16_t ClampPercent(int16_t value) {
  return value > 100 ? int16_t{100} : value;
}

template <typename T>
HRESULT Read(T* out, T value, HRESULT hr = S_OK) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return hr;
}

}  // namespace

CFramewright::CFramewright(IUnknown* outer) : fw::ComObject(outer) {
  ModuleLock();
  m_fontName = SysAllocString(u"");
  m_quickTimeAvailable = IsQuickTimeAvailable();
  m_directXAvailable = IsDirectShowAvailable();
}

CFramewright::~CFramewright() {
  m_picture.reset();
  m_quickTimeAvailable = false;
  m_pictureCopy.reset();
  SysFreeString(m_fontName);
  if (m_response != nullptr) m_response->Release();
  ModuleUnlock();
}

HRESULT CFramewright::QueryInterface(const IID& iid, void** object) {
  return ForwardQueryInterface(iid, object);
}
ULONG CFramewright::AddRef() {
  return ForwardAddRef();
}
ULONG CFramewright::Release() {
  return ForwardRelease();
}

IUnknown* CFramewright::FindInterface(const IID& iid) {
  if (iid == IID_IFramewright || iid == IID_IDispatch) return static_cast<IFramewright*>(this);
  if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

HRESULT CFramewright::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IFramewright ? S_OK : S_FALSE;
}

HRESULT CFramewright::Fail(const std::string& description, HRESULT hr) {
  return ReportError(CLSID_Framewright, description, IID_IFramewright, hr);
}

HRESULT CFramewright::NotAvailableYet(const char* member) {
  return Fail(std::string(member) + " is not available in this version of the component",
              E_NOTIMPL);
}

// Picture settings: readable and writable at any time, S_FALSE while no picture is loaded.
HRESULT CFramewright::get_Quality(int16_t* value) {
  return Read(value, m_quality, PictureState());
}
HRESULT CFramewright::put_Quality(int16_t value) {
  m_quality = ClampPercent(value);
  return PictureState();
}
HRESULT CFramewright::get_SmoothFactor(int16_t* value) {
  return Read(value, m_smoothFactor, PictureState());
}
HRESULT CFramewright::put_SmoothFactor(int16_t value) {
  m_smoothFactor = ClampPercent(value);
  return PictureState();
}
HRESULT CFramewright::get_OptimizationOn(int32_t* value) {
  return Read(value, int32_t{m_optimize ? 1 : 0}, PictureState());
}
HRESULT CFramewright::put_OptimizationOn(int32_t value) {
  m_optimize = value != 0;
  return PictureState();
}
HRESULT CFramewright::get_BackGroundColor(int32_t* value) {
  return Read(value, m_backgroundColor, PictureState());
}
HRESULT CFramewright::put_BackGroundColor(int32_t value) {
  m_backgroundColor = value;
  return PictureState();
}
HRESULT CFramewright::get_Height(int32_t* value) {
  return Read(value, m_picture ? m_picture->Height() : 0, PictureState());
}
HRESULT CFramewright::get_Width(int32_t* value) {
  return Read(value, m_picture ? m_picture->Width() : 0, PictureState());
}

// Font settings, stored as given.
HRESULT CFramewright::get_FontColor(int32_t* value) {
  return Read(value, m_fontColor);
}
HRESULT CFramewright::put_FontColor(int32_t value) {
  m_fontColor = value;
  return S_OK;
}
HRESULT CFramewright::get_FontAlignment(TextAlignments* value) {
  return Read(value, m_fontAlignment);
}
HRESULT CFramewright::put_FontAlignment(TextAlignments value) {
  m_fontAlignment = value;
  return S_OK;
}
HRESULT CFramewright::get_FontWeight(int16_t* value) {
  return Read(value, m_fontWeight);
}
HRESULT CFramewright::put_FontWeight(int16_t value) {
  m_fontWeight = value;
  return S_OK;
}
HRESULT CFramewright::get_FontItalicOn(int32_t* value) {
  return Read(value, m_fontItalic);
}
HRESULT CFramewright::put_FontItalicOn(int32_t value) {
  m_fontItalic = value;
  return S_OK;
}
HRESULT CFramewright::get_FontUnderlineOn(int32_t* value) {
  return Read(value, m_fontUnderline);
}
HRESULT CFramewright::put_FontUnderlineOn(int32_t value) {
  m_fontUnderline = value;
  return S_OK;
}
HRESULT CFramewright::get_FontStrikeOutOn(int32_t* value) {
  return Read(value, m_fontStrikeOut);
}
HRESULT CFramewright::put_FontStrikeOutOn(int32_t value) {
  m_fontStrikeOut = value;
  return S_OK;
}
HRESULT CFramewright::get_FontWidth(int16_t* value) {
  return Read(value, m_fontWidth);
}
HRESULT CFramewright::put_FontWidth(int16_t value) {
  m_fontWidth = value;
  return S_OK;
}
HRESULT CFramewright::get_FontHeight(int16_t* value) {
  return Read(value, m_fontHeight);
}
HRESULT CFramewright::put_FontHeight(int16_t value) {
  m_fontHeight = value;
  return S_OK;
}

HRESULT CFramewright::get_FontName(BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = SysAllocStringLen(m_fontName, SysStringLen(m_fontName));
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}
HRESULT CFramewright::put_FontName(BSTR value) {
  BSTR copy = SysAllocStringLen(value, SysStringLen(value));
  if (copy == nullptr) return E_OUTOFMEMORY;
  SysFreeString(m_fontName);
  m_fontName = copy;
  return S_OK;
}

int32_t CFramewright::AngleToTenths(double value) const {
  const double tenths =
      m_angleUnit == AU_Degrees ? 10.0 * value : 1800.0 * value / std::numbers::pi;
  // Truncation toward zero; values beyond the 32-bit range saturate instead of being undefined.
  if (std::isnan(tenths)) return 0;
  if (!(tenths > -2147483648.0)) return INT32_MIN;
  if (!(tenths < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(tenths);
}

double CFramewright::AngleFromTenths(int32_t tenths) const {
  if (m_angleUnit == AU_Degrees) return static_cast<double>(tenths / 10);
  return tenths * std::numbers::pi / 1800.0;
}

HRESULT CFramewright::get_FontEscapement(double* value) {
  return Read(value, AngleFromTenths(m_fontEscapement));
}
HRESULT CFramewright::put_FontEscapement(double value) {
  m_fontEscapement = AngleToTenths(value);
  return S_OK;
}
HRESULT CFramewright::get_FontOrientation(double* value) {
  return Read(value, AngleFromTenths(m_fontOrientation));
}
HRESULT CFramewright::put_FontOrientation(double value) {
  m_fontOrientation = AngleToTenths(value);
  return S_OK;
}

HRESULT CFramewright::get_StartTime(double* value) {
  return Read(value, m_startTime);
}
HRESULT CFramewright::put_StartTime(double value) {
  m_startTime = value;
  return S_OK;
}
HRESULT CFramewright::get_AngleUnit(AngleUnits* value) {
  return Read(value, m_angleUnit);
}
HRESULT CFramewright::put_AngleUnit(AngleUnits value) {
  m_angleUnit = value;
  return S_OK;
}

HRESULT CFramewright::get_QuickTimeInstalled(VARIANT_BOOL* value) {
  return Read(value, m_quickTimeAvailable ? VARIANT_TRUE : VARIANT_FALSE);
}
HRESULT CFramewright::get_DirectXInstalled(VARIANT_BOOL* value) {
  return Read(value, m_directXAvailable ? VARIANT_TRUE : VARIANT_FALSE);
}

// Methods whose work arrives with later versions.
HRESULT CFramewright::LoadFromFile(BSTR) {
  return NotAvailableYet("LoadFromFile");
}
HRESULT CFramewright::SaveToFileAsJpeg(BSTR) {
  return NotAvailableYet("SaveToFileAsJpeg");
}
HRESULT CFramewright::SaveToFileAsBmp(BSTR) {
  return NotAvailableYet("SaveToFileAsBmp");
}
HRESULT CFramewright::OnStartPage(IUnknown*) {
  return NotAvailableYet("OnStartPage");
}
HRESULT CFramewright::OnEndPage() {
  return NotAvailableYet("OnEndPage");
}
HRESULT CFramewright::SaveToASPDocumentAsJpeg() {
  return NotAvailableYet("SaveToASPDocumentAsJpeg");
}
HRESULT CFramewright::SavePicture(IPictureDisp** picture) {
  if (picture != nullptr) *picture = nullptr;
  return NotAvailableYet("SavePicture");
}
HRESULT CFramewright::Resize(int32_t, int32_t) {
  return NotAvailableYet("Resize");
}
HRESULT CFramewright::FastResize(int32_t, int32_t) {
  return NotAvailableYet("FastResize");
}
HRESULT CFramewright::Rotate(double) {
  return NotAvailableYet("Rotate");
}
HRESULT CFramewright::Crop(int32_t, int32_t, int32_t, int32_t) {
  return NotAvailableYet("Crop");
}
HRESULT CFramewright::Flip(VARIANT_BOOL, VARIANT_BOOL) {
  return NotAvailableYet("Flip");
}
HRESULT CFramewright::TextOut(BSTR, int32_t, int32_t, int16_t) {
  return NotAvailableYet("TextOut");
}
HRESULT CFramewright::HighlightedTextOut(BSTR, int32_t, int32_t, int32_t) {
  return NotAvailableYet("HighlightedTextOut");
}
