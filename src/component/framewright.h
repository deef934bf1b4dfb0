#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automation/com_object.h"
#include "bitmap/bitmap_operation.h"
#include "bitmap/dib_bitmap.h"
#include "bitmap/mem_bitmap.h"
#include "component/dual_interface.h"
#include "component/report_error.h"
#include "core/time_limit.h"
#include "decoders/thumbnail_geometry.h"
#include "encoders/jpeg_encoder.h"
#include "framewright/framewright.h"

// The wide string in the narrow encoding (UTF-8 here); nothing for a null string or one with
// a zero inside.
std::optional<std::string> ConvertToAnsi(BSTR text);

// The properties whose accessors only read and store a value of the object, one line each; their
// accessors are declared from these lists in the class and defined from them in framewright.cpp.
// FontName (a string the object owns and hands out copies of) and TimeLimit (checked, and it
// starts a deadline) have accessors written out. The type information (type_library.cpp)
// describes the same properties with their DISPIDs and texts, among the methods in the vtable's
// order; it names every accessor through the interface, and a property missing here leaves the
// class abstract, so the lists cannot drift apart unnoticed.
//
// Settings that a get and a put answer with S_FALSE (also a success) while no picture is loaded:
// X(name, type, member, what a put stores of `value`, what a get reads of the member).
// clang-format off
#define FRAMEWRIGHT_PICTURE_SETTINGS(X)                                   \
  X(Quality,         int16_t, m_quality,         ClampPercent, AsIs)      \
  X(SmoothFactor,    int16_t, m_smoothFactor,    ClampPercent, AsIs)      \
  X(OptimizationOn,  int32_t, m_optimize,        IsNonZero,    OneOrZero) \
  X(BackGroundColor, int32_t, m_backgroundColor, AsIs,         AsIs)

// The other settings, answered with S_OK; the same columns.
#define FRAMEWRIGHT_SETTINGS(X)                                                           \
  X(FontColor,        int32_t,        m_fontColor,        AsIs,          AsIs)            \
  X(FontAlignment,    TextAlignments, m_fontAlignment,    AsIs,          AsIs)            \
  X(FontEscapement,   double,         m_fontEscapement,   AngleToTenths, AngleFromTenths) \
  X(FontOrientation,  double,         m_fontOrientation,  AngleToTenths, AngleFromTenths) \
  X(FontWeight,       int16_t,        m_fontWeight,       AsIs,          AsIs)            \
  X(FontItalicOn,     int32_t,        m_fontItalic,       AsIs,          AsIs)            \
  X(FontUnderlineOn,  int32_t,        m_fontUnderline,    AsIs,          AsIs)            \
  X(FontStrikeOutOn,  int32_t,        m_fontStrikeOut,    AsIs,          AsIs)            \
  X(FontWidth,        int16_t,        m_fontWidth,        AsIs,          AsIs)            \
  X(FontHeight,       int16_t,        m_fontHeight,       AsIs,          AsIs)            \
  X(StartTime,        double,         m_startTime,        AsIs,          AsIs)            \
  X(AngleUnit,        AngleUnits,     m_angleUnit,        AsIs,          AsIs)            \
  X(KeepColorProfile, VARIANT_BOOL,   m_keepColorProfile, IsTrue,        VariantBool)     \
  X(WebpLossless,     VARIANT_BOOL,   m_webpLossless,     IsTrue,        VariantBool)

// Properties that can only be read: X(name, type, the value a get reads, what it answers).
#define FRAMEWRIGHT_READ_ONLY_PROPERTIES(X)                                                \
  X(Height,             int32_t,      m_picture ? m_picture->Height() : 0, PictureState()) \
  X(Width,              int32_t,      m_picture ? m_picture->Width() : 0,  PictureState()) \
  X(QuickTimeInstalled, VARIANT_BOOL, VariantBool(m_quickTimeAvailable),   S_OK)           \
  X(DirectXInstalled,   VARIANT_BOOL, VariantBool(m_directXAvailable),     S_OK)
// clang-format on

// The Framewright object: one picture and the settings its load, save and editing methods read.
// One object serves one call at a time.
class CFramewright final : public fw::ComObject,
                           public DualInterface<IFramewright2>,
                           public ISupportErrorInfo {
 public:
  // A new object with a reference count of 0; the caller queries it for an interface.
  explicit CFramewright(IUnknown* outer);
  ~CFramewright() override;

  // IUnknown, for every interface of the object.
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

  // IFramewright
  HRESULT LoadFromFile(BSTR filename) override;
  HRESULT SaveToFileAsJpeg(BSTR filename) override;
  HRESULT Resize(int32_t width, int32_t height) override;
  HRESULT OnStartPage(IUnknown* page) override;
  HRESULT OnEndPage() override;
  HRESULT SaveToASPDocumentAsJpeg() override;
  HRESULT SaveToFileAsBmp(BSTR filename) override;
  HRESULT Rotate(double angle) override;
  HRESULT Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  HRESULT FastResize(int32_t width, int32_t height) override;
  HRESULT get_FontName(BSTR* value) override;
  HRESULT put_FontName(BSTR value) override;
  HRESULT TextOut(BSTR text, int32_t x, int32_t y, int16_t opaque) override;
  HRESULT HighlightedTextOut(BSTR text, int32_t x, int32_t y, int32_t backgroundColor) override;
  HRESULT Flip(VARIANT_BOOL flipX, VARIANT_BOOL flipY) override;
  HRESULT SavePicture(IPictureDisp** picture) override;

  // IFramewright2
  HRESULT LoadThumbnail(BSTR filename, int32_t width, int32_t height) override;
  HRESULT get_TimeLimit(int32_t* value) override;
  HRESULT put_TimeLimit(int32_t value) override;
  HRESULT SaveToFileAsPng(BSTR filename) override;
  HRESULT SaveToFileAsWebp(BSTR filename) override;
  HRESULT SaveToFileAsAvif(BSTR filename) override;
  HRESULT SaveToASPDocumentAs(BSTR format) override;
  HRESULT SaveToMemory(BSTR format, VARIANT* bytes) override;
  // The other accessors, of the properties listed above the class, are declared at its end.

 protected:
  IUnknown* FindInterface(const IID& iid) override;
  const fw::InterfaceDesc& Description() const override { return Framewright2Interface(); }

 private:
  // Success while a picture is loaded, S_FALSE (also a success) while none is.
  HRESULT PictureState() const { return m_picture ? S_OK : S_FALSE; }
  // Angles are kept in tenths of a degree and converted with the unit in force.
  int32_t AngleToTenths(double value) const;
  double AngleFromTenths(int32_t tenths) const;
  // LoadFromFile, and LoadThumbnail when a box is given: the picture is then turned upright and
  // fitted inside the box.
  HRESULT Load(BSTR filename, const fw::PictureSize* thumbnailBox);
  enum class SaveFormat { Jpeg, Bmp, Png, Webp, Avif };
  HRESULT SaveToFile(BSTR filename, SaveFormat format);
  HRESULT SaveToASPDocument(SaveFormat format);
  // The format a name stands for ("jpeg" or "jpg", "png", "webp", "avif", and "bmp" where
  // withBmp), in any case; none for another name.
  static std::optional<SaveFormat> FormatNamed(BSTR name, bool withBmp);
  // The picture encoded in `format` into a byte array (VT_ARRAY | VT_UI1) in `bytes`, or the
  // failure described with `failure`.
  HRESULT EncodeToBytes(SaveFormat format, const char* failure, HRESULT hr, VARIANT& bytes);
  // An encoder for the format, configured from the object's settings; null when memory is short.
  std::unique_ptr<CImageEncoder> MakeEncoder(SaveFormat format) const;
  // The name an encoding into memory goes by in traces and texts.
  static const char* MemoryName(SaveFormat format);
  HRESULT RunOperation(CBitmapOperation& operation, const char* failure, HRESULT hr);
  HRESULT ResizeWith(CBitmapOperation& operation, int32_t width, int32_t height);
  void ConfigureJpeg(CJPEGEncoder& encoder) const;
  // The picture as a save writes it: the picture itself, or a copy converted to sRGB (made in
  // converted) when it carries a profile other than sRGB that the output does not keep. Kept
  // are RGB profiles when KeepColorProfile is True and the format embeds one (embedsProfile).
  const CImageBitmap& PictureForSave(std::optional<CMemBitmap>& converted,
                                     bool embedsProfile = true) const;
  HRESULT Fail(const std::string& description, HRESULT hr);
  // Runs a load's, edit's or save's work under the object's deadline: a call that starts after
  // it fails at once, and work that a progress point stopped fails with the time limit's text,
  // whatever the layers in between made of the stop. The work runs within the memory budget of
  // the settings too, and a call that went over it fails with the limit named.
  template <typename Work>
  HRESULT RunTimed(const CallFailure& failure, Work&& work);
  bool DeadlinePassed() const;
  HRESULT FailTimeLimit();

  IResponse* m_response = nullptr;
  bool m_pageStarted = false;
  int16_t m_fontWidth = 7;
  int16_t m_fontHeight = 12;
  TextAlignments m_fontAlignment = TA_Left;
  AngleUnits m_angleUnit = AU_Radians;
  int32_t m_fontStrikeOut = 0;
  int32_t m_fontUnderline = 0;
  int32_t m_fontItalic = 0;
  BSTR m_fontName = nullptr;
  int16_t m_fontWeight = 400;
  int32_t m_fontOrientation = 0;
  int32_t m_fontEscapement = 0;
  int32_t m_fontColor = 0;
  bool m_quickTimeAvailable = false;
  bool m_directXAvailable = false;
  bool m_optimize = true;
  std::unique_ptr<CMemBitmap> m_picture;
  std::unique_ptr<CDibBitmap> m_pictureCopy;
  int16_t m_quality = 100;
  int16_t m_smoothFactor = 50;
  int32_t m_backgroundColor = 0;
  double m_startTime = -1.0;
  // TimeLimit as put, and the deadline it set (none while it is 0).
  int32_t m_timeLimit = 0;
  std::optional<fw::Deadline> m_deadline;
  // Whether pictures keep their colour profile instead of being converted to sRGB.
  bool m_keepColorProfile = false;
  bool m_webpLossless = false;

 public:
  // IFramewright and IFramewright2: the accessors of the properties listed above the class.
#define FW_DECLARE_ACCESSORS(name, type, ...) \
  HRESULT get_##name(type* value) override;   \
  HRESULT put_##name(type value) override;
#define FW_DECLARE_GET(name, type, ...) HRESULT get_##name(type* value) override;
  FRAMEWRIGHT_PICTURE_SETTINGS(FW_DECLARE_ACCESSORS)
  FRAMEWRIGHT_SETTINGS(FW_DECLARE_ACCESSORS)
  FRAMEWRIGHT_READ_ONLY_PROPERTIES(FW_DECLARE_GET)
#undef FW_DECLARE_ACCESSORS
#undef FW_DECLARE_GET
};
