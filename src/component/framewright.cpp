/*
 * Implements the Framewright automation object, which holds at most one decoded picture in
 * m_picture. LoadFromFile or LoadThumbnail fills the picture, and the save, edit and text methods
 * then read it or change it in place. Loads, file and memory saves, edits and text drawing run
 * through RunTimed, which applies the deadline set by TimeLimit and the settings' memory budget
 * and reports failures through Fail under one error source. Saves pass the picture through
 * PictureForSave, which converts it to sRGB unless its profile is kept, and then hand it to an
 * encoder that MakeEncoder configures from the stored settings. OnStartPage must come before the
 * ASP saves, which write through the page's Response object.
 */
#include "component/framewright.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "automation/picture.h"
#include "automation/safe_array.h"
#include "automation/unicode.h"
#include "bitmap/blend_operation.h"
#include "bitmap/color_profile.h"
#include "bitmap/crop_operation.h"
#include "bitmap/fast_resize_operation.h"
#include "bitmap/flip_operation.h"
#include "bitmap/resize_operation.h"
#include "bitmap/rotate_operation.h"
#include "bitmap/text_operation.h"
#include "component/module.h"
#include "component/report_error.h"
#include "core/ascii_case.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "decoders/auto_decoder.h"
#include "encoders/avif_encoder.h"
#include "encoders/bmp_encoder.h"
#include "encoders/png_encoder.h"
#include "encoders/webp_encoder.h"
#include "media/availability.h"

namespace {

// The error source that every Fail, CatchFailures and ReportOverBudget call in this file reports
// under.
const ErrorSource kErrors{CLSID_Framewright, IID_IFramewright};

// Values above 100 become 100; there is no lower bound.
int16_t ClampPercent(int16_t value) {
  return value > 100 ? int16_t{100} : value;
}

// Writes value through out and answers hr, so a getter can return S_FALSE and still fill in its
// result; a null out gives E_POINTER and writes nothing.
template <typename T>
HRESULT Read(T* out, T value, HRESULT hr = S_OK) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return hr;
}

// How the properties' values are stored and read back (the lists in framewright.h).
constexpr auto AsIs = [](auto value) { return value; };
// IsNonZero and OneOrZero store any non-zero number as true and read it back as 1, so putting 5
// and then getting the property gives 1.
constexpr auto IsNonZero = [](int32_t value) { return value != 0; };
constexpr auto OneOrZero = [](bool value) { return int32_t{value ? 1 : 0}; };
// IsTrue treats any value other than VARIANT_FALSE as true, and VariantBool reads it back as
// VARIANT_TRUE, so a put of 1 reads back as -1.
constexpr auto IsTrue = [](VARIANT_BOOL value) { return value != VARIANT_FALSE; };
constexpr auto VariantBool = [](bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; };

}  // namespace

// Holds a module lock for the object's life, released in the destructor. The font name starts as
// an allocated empty string rather than null. QuickTime and DirectShow availability are probed
// only here, and every later load reuses the two flags.
CFramewright::CFramewright(IUnknown* outer) : fw::ComObject(outer) {
  ModuleLock();
  m_fontName = SysAllocString(u"");
  m_quickTimeAvailable = IsQuickTimeAvailable();
  m_directXAvailable = IsDirectShowAvailable();
}

// Frees the picture, its DIB copy and the font name, and releases any Response still held because
// OnEndPage was never called, then drops the module lock taken in the constructor.
CFramewright::~CFramewright() {
  m_picture.reset();
  m_quickTimeAvailable = false;
  m_pictureCopy.reset();
  SysFreeString(m_fontName);
  if (m_response != nullptr) m_response->Release();
  ModuleUnlock();
}

// All three IUnknown methods forward to the fw::ComObject base, which was given the outer unknown
// at construction.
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
  // One vtable serves both interfaces: IFramewright's entries are IFramewright2's first ones.
  if (iid == IID_IFramewright2 || iid == IID_IFramewright || iid == IID_IDispatch) {
    return static_cast<IFramewright2*>(this);
  }
  if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

// Only the two Framewright interfaces claim error info; IDispatch and any other interface answer
// S_FALSE.
HRESULT CFramewright::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IFramewright || iid == IID_IFramewright2 ? S_OK : S_FALSE;
}

// Passes the description and hr to ReportError under kErrors and returns its answer, so methods
// can simply return Fail(...).
HRESULT CFramewright::Fail(const std::string& description, HRESULT hr) {
  return ReportError(kErrors, description, hr);
}

// The time limit: one deadline per object, shared by every call until the next assignment.

HRESULT CFramewright::get_TimeLimit(int32_t* value) {
  return Read(value, m_timeLimit);
}

HRESULT CFramewright::put_TimeLimit(int32_t value) {
  // A negative value is rejected and leaves the old limit and deadline in place.
  if (value < 0) {
    return Fail(
        "Can't set the time limit: pass 0 for no limit or a positive number of "
        "milliseconds.",
        E_INVALIDARG);
  }
  m_timeLimit = value;
  // Each assignment restarts the clock. Putting 5000 gives every later call the same end point,
  // five seconds after this put, and putting 0 clears the deadline.
  m_deadline.reset();
  if (value > 0) m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(value);
  return S_OK;
}

// Colour profiles: converted to sRGB by LoadThumbnail and the saves unless kept.

const CImageBitmap& CFramewright::PictureForSave(std::optional<CMemBitmap>& converted,
                                                 bool embedsProfile) const {
  // Callers must have checked that m_picture is loaded. converted is filled only when a conversion
  // is needed, and the returned reference may point into it, so it must outlive the use of the
  // result.
  const std::vector<uint8_t>& profile = m_picture->ColorProfile();
  // Our writers put out RGB pixels, which only an RGB profile describes.
  const bool kept = m_keepColorProfile && embedsProfile &&
                    fw::ColorProfileSpace(profile) == fw::ProfileSpace::kRgb;
  // Example: an RGB profile that is not sRGB, with KeepColorProfile True, is kept for PNG but
  // converted for BMP, where embedsProfile is false.
  if (kept || fw::IsSrgbEquivalent(profile)) return *m_picture;
  converted.emplace();
  converted->CopyFrom(*m_picture, 0);
  fw::ConvertToSrgb(*converted);
  return *converted;
}

// False while no deadline is set, so a TimeLimit of 0 never times out.
bool CFramewright::DeadlinePassed() const {
  return m_deadline && std::chrono::steady_clock::now() >= *m_deadline;
}

HRESULT CFramewright::FailTimeLimit() {
  return Fail(fw::kTimeLimitText, FW_E_TIMEOUT);
}

template <typename Work>
HRESULT CFramewright::RunTimed(const CallFailure& failure, Work&& work) {
  // Checked before any work, so a call made after the deadline fails without touching the picture.
  if (DeadlinePassed()) return FailTimeLimit();
  // Both scopes exist before the work starts, so the deadline and the budget cover everything it
  // calls; they are checked afterwards, so a time-out or an overrun replaces whatever hr the work
  // produced.
  const fw::TimeLimitScope scope(m_deadline);
  const fw::MemoryBudgetScope budget(fw::MemoryBudgetOfSettings());
  const HRESULT hr = CatchFailures(kErrors, failure, std::forward<Work>(work));
  // The time-out is checked before the budget, so a call that did both reports the time limit.
  if (scope.Expired()) return FailTimeLimit();
  return budget.Exceeded() ? ReportOverBudget(kErrors, failure) : hr;
}

// The accessors of the properties listed in framewright.h, in the order of the lists.
#define FW_DEFINE_ACCESSORS(name, type, member, stored, read, answer) \
  HRESULT CFramewright::get_##name(type* value) {                     \
    return Read<type>(value, read(member), answer);                   \
  }                                                                   \
  HRESULT CFramewright::put_##name(type value) {                      \
    member = stored(value);                                           \
    return answer;                                                    \
  }
// A picture setting answers PictureState(), so with no picture loaded Quality and the others still
// store and read their values but return S_FALSE.
#define FW_DEFINE_PICTURE_SETTING(...) FW_DEFINE_ACCESSORS(__VA_ARGS__, PictureState())
#define FW_DEFINE_SETTING(...) FW_DEFINE_ACCESSORS(__VA_ARGS__, S_OK)
// For a read-only property, read is a whole expression; with no picture, for example, Height reads
// 0 and answers S_FALSE.
#define FW_DEFINE_GET(name, type, read, answer)   \
  HRESULT CFramewright::get_##name(type* value) { \
    return Read<type>(value, read, answer);       \
  }
// Each list entry expands into its accessors here, while the header declares them from the same
// lists, so the declarations and the definitions stay in step.
FRAMEWRIGHT_PICTURE_SETTINGS(FW_DEFINE_PICTURE_SETTING)
FRAMEWRIGHT_SETTINGS(FW_DEFINE_SETTING)
FRAMEWRIGHT_READ_ONLY_PROPERTIES(FW_DEFINE_GET)
#undef FW_DEFINE_ACCESSORS
#undef FW_DEFINE_PICTURE_SETTING
#undef FW_DEFINE_SETTING
#undef FW_DEFINE_GET

// The font's name: the object keeps its own copy and hands out copies of it.
HRESULT CFramewright::get_FontName(BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = SysAllocStringLen(m_fontName, SysStringLen(m_fontName));
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}
HRESULT CFramewright::put_FontName(BSTR value) {
  // A null value has length 0 and is stored as an empty string. The copy is made before the old
  // name is freed, so a failed allocation leaves the name unchanged.
  BSTR copy = SysAllocStringLen(value, SysStringLen(value));
  if (copy == nullptr) return E_OUTOFMEMORY;
  SysFreeString(m_fontName);
  m_fontName = copy;
  return S_OK;
}

// Degrees are multiplied by 10 and radians by 1800/pi, so 45 degrees stores 450, and 1 radian
// gives about 572.96, stored as 572.
int32_t CFramewright::AngleToTenths(double value) const {
  const double tenths =
      m_angleUnit == AU_Degrees ? 10.0 * value : 1800.0 * value / std::numbers::pi;
  // Truncation toward zero; values beyond the 32-bit range saturate instead of being undefined.
  if (std::isnan(tenths)) return 0;
  // The bounds are the exact doubles of -2^31 and 2^31, so 1e10 stores INT32_MAX and -1e10 stores
  // INT32_MIN.
  if (!(tenths > -2147483648.0)) return INT32_MIN;
  if (!(tenths < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(tenths);
}

// Radians come back from the stored tenths, so the 572 stored for 1 radian reads back as about
// 0.998.
double CFramewright::AngleFromTenths(int32_t tenths) const {
  if (m_angleUnit == AU_Degrees) return static_cast<double>(tenths / 10);
  return tenths * std::numbers::pi / 1800.0;
}

// Loading and saving.

std::optional<std::string> ConvertToAnsi(BSTR text) {
  // A null BSTR gives no text, which Load and the saves report as their failure.
  if (text == nullptr) return std::nullopt;
  // A zero inside the string would silently shorten the name to another file's.
  const uint32_t length = SysStringLen(text);
  if (std::find(text, text + length, u'\0') != text + length) return std::nullopt;
  return fw::Utf8FromBstr(text);
}

HRESULT CFramewright::LoadFromFile(BSTR filename) {
  return Load(filename, nullptr);
}

HRESULT CFramewright::LoadThumbnail(BSTR filename, int32_t width, int32_t height) {
  // Checked before Load runs, so a bad box leaves any loaded picture in place.
  if (width < 1 || height < 1) {
    return Fail("Can't load thumbnail: width and height must be at least 1.", E_INVALIDARG);
  }
  const fw::PictureSize box{width, height};
  return Load(filename, &box);
}

HRESULT CFramewright::Load(BSTR filename, const fw::PictureSize* thumbnailBox) {
  const std::optional<std::string> name = ConvertToAnsi(filename);
  const CallFailure failure{DescribeFile("Can't load picture from file: ", filename, ". "),
                            FW_E_LOAD_FAILED, true};
  // The old picture is dropped before anything else, so any failed load, even one with an unusable
  // name, leaves no picture, and later calls fail with FW_E_NO_PICTURE.
  m_picture.reset();
  if (!name) return Fail(failure.description, failure.hr);

  const HRESULT hr = RunTimed(failure, [&] {
    m_picture = std::make_unique<CMemBitmap>();
    CAutoDecoder decoder;
    decoder.SetStartTime(m_startTime);
    decoder.SetQuickTimeAvailable(m_quickTimeAvailable);
    decoder.SetDirectXAvailable(m_directXAvailable);
    if (thumbnailBox != nullptr) decoder.SetThumbnailBox(*thumbnailBox);
    ClearLastError();
    decoder.DecodeFile(name->c_str(), *m_picture, 32, nullptr);
    // A picture of at most one pixel counts as no picture. A DCT-reduced decode is never
    // reduced to one pixel, so this judges the picture itself.
    if (m_picture->Width() <= 1 && m_picture->Height() <= 1) {
      return Fail(failure.description, failure.hr);
    }
    // For a thumbnail, MakeThumbnail is given the shape the decoder produced, so it can fit the
    // decoded picture, which may be reduced, into the box.
    if (thumbnailBox != nullptr) {
      fw::MakeThumbnail(*m_picture, decoder.DecodedShape(*m_picture), *thumbnailBox);
      // On the fitted picture, so that it costs the thumbnail's pixels, not the file's.
      if (!m_keepColorProfile) fw::ConvertToSrgb(*m_picture);
    }
    return S_OK;
  });
  // Any failure, including the one-pixel check and a time-out, discards the partly built picture.
  if (FAILED(hr)) m_picture.reset();
  return hr;
}

void CFramewright::ConfigureJpeg(CJPEGEncoder& encoder) const {
  // The stored 16-bit settings are handed over as unsigned numbers.
  encoder.SetQuality(static_cast<uint16_t>(m_quality));
  encoder.SetSmoothing(static_cast<uint16_t>(m_smoothFactor));
  encoder.SetOptimize(m_optimize);
}

// Each encoder is allocated with nothrow new, so short memory gives null; SaveToFile reports that
// as FW_E_SAVE_FAILED, and EncodeToBytes reports it as E_OUTOFMEMORY.
std::unique_ptr<CImageEncoder> CFramewright::MakeEncoder(SaveFormat format) const {
  // The stored 16-bit quality is handed over as an unsigned number, as for JPEG.
  const auto quality = static_cast<uint16_t>(m_quality);
  switch (format) {
    case SaveFormat::Jpeg: {
      std::unique_ptr<CJPEGEncoder> encoder(new (std::nothrow) CJPEGEncoder);
      if (encoder) ConfigureJpeg(*encoder);
      return encoder;
    }
    case SaveFormat::Bmp:
      return std::unique_ptr<CImageEncoder>(new (std::nothrow) CBMPEncoder);
    case SaveFormat::Png:
      return std::unique_ptr<CImageEncoder>(new (std::nothrow) CPNGEncoder);
    case SaveFormat::Webp: {
      std::unique_ptr<CWebPEncoder> encoder(new (std::nothrow) CWebPEncoder);
      if (encoder) {
        encoder->SetQuality(quality);
        encoder->SetLossless(m_webpLossless);
      }
      return encoder;
    }
    case SaveFormat::Avif: {
      std::unique_ptr<CAVIFEncoder> encoder(new (std::nothrow) CAVIFEncoder);
      if (encoder) encoder->SetQuality(quality);
      return encoder;
    }
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

const char* CFramewright::MemoryName(SaveFormat format) {
  switch (format) {
    case SaveFormat::Jpeg:
      return "~~~~.jpg";
    case SaveFormat::Bmp:
      return "~~~~.bmp";
    case SaveFormat::Png:
      return "~~~~.png";
    case SaveFormat::Webp:
      return "~~~~.webp";
    case SaveFormat::Avif:
      return "~~~~.avif";
  }
  return "~~~~";
}

// The picture is checked first, so with no picture loaded even a bad filename reports
// FW_E_NO_PICTURE.
HRESULT CFramewright::SaveToFile(BSTR filename, SaveFormat format) {
  if (!m_picture) {
    return Fail("You are trying to save to file, but picture didn't loaded", FW_E_NO_PICTURE);
  }
  const std::string description = DescribeFile("Can't save picture to file: ", filename, "");
  const std::optional<std::string> name = ConvertToAnsi(filename);
  if (!name) return Fail(description, FW_E_SAVE_FAILED);
  return RunTimed({description, FW_E_SAVE_FAILED}, [&] {
    const std::unique_ptr<CImageEncoder> encoder = MakeEncoder(format);
    // This check runs inside the timed work, so a deadline that has already passed is reported
    // before a missing encoder.
    if (!encoder) return Fail(description, FW_E_SAVE_FAILED);
    // A BMP file carries no profile, so its pixels are always sRGB.
    std::optional<CMemBitmap> converted;
    // converted lives until the encoding returns, which the reference returned by PictureForSave
    // may need.
    encoder->EncodeToFile(name->c_str(), PictureForSave(converted, format != SaveFormat::Bmp));
    return S_OK;
  });
}

// Each SaveToFileAs method is SaveToFile with a fixed format.
HRESULT CFramewright::SaveToFileAsJpeg(BSTR filename) {
  return SaveToFile(filename, SaveFormat::Jpeg);
}
HRESULT CFramewright::SaveToFileAsBmp(BSTR filename) {
  return SaveToFile(filename, SaveFormat::Bmp);
}
HRESULT CFramewright::SaveToFileAsPng(BSTR filename) {
  return SaveToFile(filename, SaveFormat::Png);
}
HRESULT CFramewright::SaveToFileAsWebp(BSTR filename) {
  return SaveToFile(filename, SaveFormat::Webp);
}
HRESULT CFramewright::SaveToFileAsAvif(BSTR filename) {
  return SaveToFile(filename, SaveFormat::Avif);
}

// The page's scripting context is released at once. Its Response is kept, with its reference,
// until OnEndPage, the next OnStartPage or destruction.
HRESULT CFramewright::OnStartPage(IUnknown* page) {
  if (page == nullptr) return E_POINTER;
  IScriptingContext* context = nullptr;
  HRESULT hr = page->QueryInterface(IID_IScriptingContext, reinterpret_cast<void**>(&context));
  // On either failure, any Response held from an earlier page is kept.
  if (hr < 0) return hr;
  IResponse* response = nullptr;
  hr = context->get_Response(&response);
  context->Release();
  if (hr < 0) return hr;
  if (m_response != nullptr) m_response->Release();
  m_response = response;
  m_pageStarted = true;
  return S_OK;
}

// Always succeeds; afterwards the ASP saves answer E_FAIL until the next OnStartPage.
HRESULT CFramewright::OnEndPage() {
  m_pageStarted = false;
  if (m_response != nullptr) {
    m_response->Release();
    m_response = nullptr;
  }
  return S_OK;
}

HRESULT CFramewright::SaveToASPDocumentAsJpeg() {
  return SaveToASPDocument(SaveFormat::Jpeg);
}

std::optional<CFramewright::SaveFormat> CFramewright::FormatNamed(BSTR name, bool withBmp) {
  static constexpr struct {
    std::string_view name;
    SaveFormat format;
  } kFormats[] = {{"jpeg", SaveFormat::Jpeg}, {"jpg", SaveFormat::Jpeg},  {"png", SaveFormat::Png},
                  {"webp", SaveFormat::Webp}, {"avif", SaveFormat::Avif}, {"bmp", SaveFormat::Bmp}};
  const std::optional<std::string> text = ConvertToAnsi(name);
  for (const auto& known : kFormats) {
    if (known.format == SaveFormat::Bmp && !withBmp) continue;
    // Matching ignores ASCII case, so "JPG" and "Jpeg" both give Jpeg, while "bmp" gives none when
    // withBmp is false.
    if (text && fw::EqualsIgnoringAsciiCase(*text, known.name)) return known.format;
  }
  return std::nullopt;
}

// Accepts the four names other than BMP; only SaveToMemory takes "bmp".
HRESULT CFramewright::SaveToASPDocumentAs(BSTR format) {
  if (const std::optional<SaveFormat> known = FormatNamed(format, false)) {
    return SaveToASPDocument(*known);
  }
  return Fail(
      "Can't save picture to ASP document stream: pass \"jpeg\", \"png\", \"webp\" or "
      "\"avif\" as the format.",
      E_INVALIDARG);
}

HRESULT CFramewright::EncodeToBytes(SaveFormat format, const char* failure, HRESULT hr,
                                    VARIANT& bytes) {
  // The encoder is made before RunTimed, so short memory gives a plain E_OUTOFMEMORY, with no
  // error text and no deadline check.
  const std::unique_ptr<CImageEncoder> encoder = MakeEncoder(format);
  if (!encoder) return E_OUTOFMEMORY;
  return RunTimed(CallFailure{failure, hr}, [&] {
    std::optional<CMemBitmap> converted;
    encoder->EncodeToMemory(MemoryName(format),
                            PictureForSave(converted, format != SaveFormat::Bmp));
    SAFEARRAY* array =
        fw::ByteArray(encoder->GetMemData(), static_cast<size_t>(encoder->GetMemSize()));
    // bytes is filled in only on success, so the caller's VariantClear frees exactly the array
    // that was made.
    if (array == nullptr) return Fail(failure, hr);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = array;
    return S_OK;
  });
}

HRESULT CFramewright::SaveToASPDocument(SaveFormat format) {
  if (!m_picture) {
    return Fail("You are trying to save to ASP document stream, but picture didn't loaded",
                FW_E_NO_PICTURE);
  }
  // Without a started page the answer is a bare E_FAIL, with no error text.
  if (!m_pageStarted || m_response == nullptr) return E_FAIL;
  VARIANT bytes;
  VariantInit(&bytes);
  const HRESULT hr = EncodeToBytes(format, "Can't save picture to ASP document stream",
                                   FW_E_ASP_SAVE_FAILED, bytes);
  if (SUCCEEDED(hr)) m_response->BinaryWrite(bytes);  // its result is not looked at
  // Runs whether or not encoding succeeded; on success it frees the array after BinaryWrite.
  VariantClear(&bytes);
  return hr;
}

HRESULT CFramewright::SaveToMemory(BSTR format, VARIANT* bytes) {
  if (bytes == nullptr) return E_POINTER;
  // Initialised first, so the caller gets an empty VARIANT on every failure path.
  VariantInit(bytes);
  // The format is checked before the picture, unlike the other saves, so an unknown name is
  // reported even when no picture is loaded.
  const std::optional<SaveFormat> known = FormatNamed(format, true);
  if (!known) {
    return Fail(
        "Can't save picture to memory: pass \"jpeg\", \"png\", \"webp\", \"avif\" or "
        "\"bmp\" as the format.",
        E_INVALIDARG);
  }
  if (!m_picture) {
    return Fail("You are trying to save to memory, but picture didn't loaded", FW_E_NO_PICTURE);
  }
  return EncodeToBytes(*known, "Can't save picture to memory", FW_E_SAVE_FAILED, *bytes);
}

HRESULT CFramewright::SavePicture(IPictureDisp** picture) {
  if (picture == nullptr) return E_POINTER;
  *picture = nullptr;
  if (!m_picture) {
    return Fail("Cannot save the image to Picture, because it is not loaded!", FW_E_NO_PICTURE);
  }
  // One copy of the pixels: short enough to run whole once it has started.
  if (DeadlinePassed()) return FailTimeLimit();
  // Any previous copy is dropped first. After success m_pictureCopy stays alive, since its bitmap
  // handle is passed on to the picture object.
  m_pictureCopy.reset();
  std::vector<uint8_t> dib;
  // Any exception while copying or exporting discards the copy and becomes E_OUTOFMEMORY, with no
  // error text.
  try {
    // A picture object carries no profile, so its pixels are always sRGB.
    std::optional<CMemBitmap> converted;
    m_pictureCopy = std::make_unique<CDibBitmap>(PictureForSave(converted, false));
    const fw::HeapBlock block = m_pictureCopy->ExportGlobalDib();
    // The exported block carries the size estimate's spare bytes after the rows.
    const size_t used = 40 + size_t(m_pictureCopy->RowStride()) * size_t(m_pictureCopy->Height());
    // The copied length is the header plus the rows, and std::min keeps it inside the block if the
    // block is shorter.
    dib.assign(block.data(), block.data() + std::min(used, block.size()));
  } catch (...) {
    m_pictureCopy.reset();
    return E_OUTOFMEMORY;
  }
  const CDibBitmap::Handle handle = m_pictureCopy->GetHBITMAP();
  if (handle == 0) {
    m_pictureCopy.reset();
    return Fail(std::string("Cannot get handle to the image. If you see this message, please "
                            "contact ") +
                    kSupportAddress,
                E_FAIL);
  }
  *picture = fw::CreatePictureObject(std::move(dib), m_pictureCopy->Width(),
                                     m_pictureCopy->Height(), static_cast<uint32_t>(handle));
  return *picture != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Editing: each method checks its arguments and the picture, then runs one operation in place.

HRESULT CFramewright::RunOperation(CBitmapOperation& operation, const char* failure, HRESULT hr) {
  // Operations write into a temporary that replaces the picture only when complete, so a stopped
  // edit leaves the picture as it was.
  return RunTimed({failure, hr}, [&] {
    operation.RunInPlace(*m_picture);
    return S_OK;
  });
}

// Zero sizes are rejected before the picture check, so they fail with E_INVALIDARG even with no
// picture loaded; negative sizes are passed on to the operation.
HRESULT CFramewright::ResizeWith(CBitmapOperation& operation, int32_t width, int32_t height) {
  if (width == 0 || height == 0) {
    return Fail("Cannot resize to width or height = 0. Pass non-zero values to this method!",
                E_INVALIDARG);
  }
  if (!m_picture)
    return Fail("You are trying to resize, but picture didn't loaded", FW_E_NO_PICTURE);
  return RunOperation(operation, "Can't resize the picture", FW_E_RESIZE_FAILED);
}

HRESULT CFramewright::Resize(int32_t width, int32_t height) {
  CResizeOperation operation(width, height);
  return ResizeWith(operation, width, height);
}

HRESULT CFramewright::FastResize(int32_t width, int32_t height) {
  CFastResizeOperation operation(width, height, 0.5);
  return ResizeWith(operation, width, height);
}

HRESULT CFramewright::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A bad rectangle is reported with HRESULT 0, which becomes DISP_E_EXCEPTION.
  const char* badParameters = "Can't crop the picture (bad parameters)";
  // The checks run in this order: an empty or reversed rectangle, then a missing picture, then the
  // bounds. For example, (0,0,10,10) on an 8x8 picture fails at the bounds because x2 > 8, while
  // x2 = 8 is allowed.
  if (!(x1 < x2 && y1 < y2)) return Fail(badParameters, 0);
  if (!m_picture) return Fail("You are trying to crop, but picture didn't loaded", FW_E_NO_PICTURE);
  if (x2 > m_picture->Width() || y2 > m_picture->Height() || x1 < 0 || y1 < 0) {
    return Fail(badParameters, 0);
  }
  CCropOperation operation(x1, x2, y1, y2);
  return RunOperation(operation, "Can't crop the picture", FW_E_CROP_FAILED);
}

HRESULT CFramewright::Rotate(double angle) {
  // Degrees are converted here, so 90 with AU_Degrees becomes pi/2; radians pass through
  // unchanged.
  const double radians = m_angleUnit == AU_Degrees ? angle * std::numbers::pi / 180.0 : angle;
  if (!m_picture)
    return Fail("You are trying to rotate, but picture didn't loaded", FW_E_NO_PICTURE);
  // BackGroundColor holds red in its low byte; a pixel holds blue there.
  const auto colour = static_cast<uint32_t>(m_backgroundColor);
  // Swaps the low and third bytes and keeps the other two: 0x00112233 (red 0x33, green 0x22, blue
  // 0x11) becomes 0x00332211.
  const uint32_t background = ((colour >> 16) & 0xFFu) | (colour & 0xFF00u) |
                              ((colour & 0xFFu) << 16) | (colour & 0xFF000000u);
  CRotateOperation operation(radians, background);
  return RunOperation(operation, "Can't rotate the picture", FW_E_ROTATE_FAILED);
}

HRESULT CFramewright::Flip(VARIANT_BOOL flipX, VARIANT_BOOL flipY) {
  if (!m_picture) return Fail("You are trying to flip, but picture isn't loaded", FW_E_NO_PICTURE);
  // Any non-zero value counts as true, so VARIANT_TRUE and 1 both flip.
  CFlipOperation operation(flipX != 0, flipY != 0);
  return RunOperation(operation, "Can't flip the picture", E_FAIL);
}

// Text: drawn with the object's font settings, the text and face name as UTF-8.

namespace {

constexpr const char* kTextFailed = "Cannot draw the text on the picture";
constexpr const char* kTextWithoutPicture =
    "You are trying to draw text on the nonexistent picture!";

// The length of the UTF-8 text in bytes, capped at INT32_MAX so the cast cannot wrap.
int32_t ByteLength(const std::string& text) {
  return static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
}

}  // namespace

HRESULT CFramewright::TextOut(BSTR text, int32_t x, int32_t y, int16_t opaque) {
  if (!m_picture) return Fail(kTextWithoutPicture, FW_E_NO_PICTURE);
  return RunTimed({kTextFailed, E_FAIL}, [&] {
    // Drawn on a copy first, which is then mixed into the picture at the caller's opacity.
    CMemBitmap copy;
    copy.CopyFrom(*m_picture, 32);
    // A font name that cannot be converted draws with an empty face name instead of failing.
    const std::string face = ConvertToAnsi(m_fontName).value_or("");
    const std::optional<std::string> ansi = ConvertToAnsi(text);
    // A null text, or one with a zero inside, fails inside the timed work, leaving the picture
    // untouched.
    if (!ansi) return Fail(kTextFailed, E_FAIL);
    CTextOperation operation(ansi->c_str(), x, y, ByteLength(*ansi), m_fontAlignment,
                             static_cast<uint32_t>(m_fontColor), false, 0);
    operation.SetFont(m_fontWidth, m_fontHeight, m_fontEscapement, m_fontOrientation, m_fontWeight,
                      face.c_str(), m_fontItalic, m_fontUnderline, m_fontStrikeOut);
    operation.RunInPlace(copy);
    // The blend writes into the picture itself: once begun it runs to the end.
    fw::CheckTimeLimit();
    // Only the low byte counts: 256 acts as 0.
    const CBlendOperation blend(0, 0, static_cast<uint8_t>(opaque & 0xFF));
    blend.Blend(copy, *m_picture);
    return S_OK;
  });
}

HRESULT CFramewright::HighlightedTextOut(BSTR text, int32_t x, int32_t y, int32_t backgroundColor) {
  if (!m_picture) return Fail(kTextWithoutPicture, FW_E_NO_PICTURE);
  return RunTimed({kTextFailed, E_FAIL}, [&] {
    const std::string face = ConvertToAnsi(m_fontName).value_or("");
    const std::optional<std::string> ansi = ConvertToAnsi(text);
    if (!ansi) return Fail(kTextFailed, E_FAIL);
    // The box takes the argument's colour, not the BackGroundColor property.
    CTextOperation operation(ansi->c_str(), x, y, ByteLength(*ansi), m_fontAlignment,
                             static_cast<uint32_t>(m_fontColor), true,
                             static_cast<uint32_t>(backgroundColor));
    operation.SetFont(m_fontWidth, m_fontHeight, m_fontEscapement, m_fontOrientation, m_fontWeight,
                      face.c_str(), m_fontItalic, m_fontUnderline, m_fontStrikeOut);
    // Drawn straight onto the picture, with no copy and no blend, so the text and its box are
    // fully opaque.
    operation.RunInPlace(*m_picture);
    return S_OK;
  });
}
