/* Framewright: the client header of the automation interface.
 *
 * The two creatable classes (Framewright, InfoRetriever), their interfaces in vtable order, the
 * enumerations, identifiers and failure codes, and the hosting interfaces a web host or a picture
 * consumer meets (page context, Response, picture object). C clients use the *Vtbl structs,
 * C++ clients the classes. */
#ifndef FRAMEWRIGHT_FRAMEWRIGHT_H
#define FRAMEWRIGHT_FRAMEWRIGHT_H

#include "framewright/com.h"

/* Failures reported by the component (customer bit set, facility 0). */
#define FW_E_LOAD_FAILED ((HRESULT)0xE0000201)
#define FW_E_SAVE_FAILED ((HRESULT)0xE0000202)
#define FW_E_ASP_SAVE_FAILED ((HRESULT)0xE0000203)
#define FW_E_RESIZE_FAILED ((HRESULT)0xE0000204)
#define FW_E_NO_PICTURE ((HRESULT)0xE0000205)
#define FW_E_ROTATE_FAILED ((HRESULT)0xE0000206)
#define FW_E_CROP_FAILED ((HRESULT)0xE0000207)
/* A load, edit or save that ran past the object's TimeLimit: HRESULT_FROM_WIN32(ERROR_TIMEOUT). */
#define FW_E_TIMEOUT ((HRESULT)0x800705B4)

/* Enumerations are 32-bit values; any value may be stored (an unknown angle unit means radians). */
#ifdef __cplusplus
#define FW_ENUM(name) enum name : int32_t
#else
#define FW_ENUM(name) enum name
#endif
typedef FW_ENUM(TextAlignments){TA_Left = 0, TA_Center = 1, TA_Right = 2} TextAlignments;
typedef FW_ENUM(AngleUnits){AU_Radians = 0, AU_Degrees = 1} AngleUnits;
typedef FW_ENUM(MediaTypes){MT_Unknown = 0, MT_Image = 1, MT_Video = 2, MT_Audio = 3} MediaTypes;

FW_DEFINE_GUID(LIBID_FRAMEWRIGHTLib, 0x9AA643F1, 0x2968, 0x4148, 0x8E, 0xD2, 0x85, 0xD3, 0xF3, 0xD7, 0x2E, 0x93);
FW_DEFINE_GUID(CLSID_Framewright, 0xC4EF2DBF, 0x971D, 0x4F70, 0xAA, 0xF2, 0x7D, 0xFB, 0xA3, 0xBA, 0xCB, 0x1A);
FW_DEFINE_GUID(CLSID_InfoRetriever, 0x0C0852D8, 0xCEDE, 0x4477, 0x82, 0x90, 0x96, 0x39, 0x69, 0xEF, 0xD9, 0x6C);
FW_DEFINE_GUID(IID_IFramewright, 0x239E2AA6, 0x6664, 0x4958, 0x9D, 0x27, 0xD3, 0xE9, 0x4A, 0x8C, 0xE3, 0xFF);
FW_DEFINE_GUID(IID_IFramewright2, 0xD2AE08B4, 0xE718, 0x42DE, 0xBB, 0x1B, 0x60, 0x6C, 0xBA, 0xD7, 0x3B, 0xB9);
FW_DEFINE_GUID(IID_IInfoRetriever, 0xD248E49F, 0xD387, 0x4334, 0x9F, 0x17, 0xDE, 0x69, 0x82, 0x7E, 0xE2, 0x34);
FW_DEFINE_GUID(IID_IScriptingContext, 0xD97A6DA0, 0xA868, 0x11CF, 0x83, 0xAE, 0x00, 0xB0, 0xC9, 0x0C, 0x2B, 0xD8);
FW_DEFINE_GUID(IID_IResponse, 0xD97A6DA0, 0xA864, 0x11CF, 0x83, 0xBE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8);
FW_DEFINE_GUID(IID_IPictureDisp, 0x7BF80981, 0xBF32, 0x101A, 0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);

/* Exports of the module. */
FW_API HRESULT DllGetClassObject(FW_REFCLSID clsid, FW_REFIID iid, void** object);
FW_API HRESULT DllCanUnloadNow(void);
FW_API HRESULT DllRegisterServer(void);
FW_API HRESULT DllUnregisterServer(void);

#ifdef __cplusplus

struct IPictureDisp;

FW_INTERFACE(IFramewright) : IDispatch {
  FW_METHOD(LoadFromFile)(BSTR filename) FW_PURE;
  FW_METHOD(SaveToFileAsJpeg)(BSTR filename) FW_PURE;
  FW_METHOD(Resize)(int32_t width, int32_t height) FW_PURE;
  FW_METHOD(get_Quality)(int16_t* value) FW_PURE;
  FW_METHOD(put_Quality)(int16_t value) FW_PURE;
  FW_METHOD(get_Height)(int32_t* value) FW_PURE;
  FW_METHOD(get_Width)(int32_t* value) FW_PURE;
  FW_METHOD(get_SmoothFactor)(int16_t* value) FW_PURE;
  FW_METHOD(put_SmoothFactor)(int16_t value) FW_PURE;
  FW_METHOD(get_OptimizationOn)(int32_t* value) FW_PURE;
  FW_METHOD(put_OptimizationOn)(int32_t value) FW_PURE;
  FW_METHOD(OnStartPage)(IUnknown* page) FW_PURE;
  FW_METHOD(OnEndPage)() FW_PURE;
  FW_METHOD(SaveToASPDocumentAsJpeg)() FW_PURE;
  FW_METHOD(SaveToFileAsBmp)(BSTR filename) FW_PURE;
  FW_METHOD(Rotate)(double angle) FW_PURE;
  FW_METHOD(get_BackGroundColor)(int32_t* value) FW_PURE;
  FW_METHOD(put_BackGroundColor)(int32_t value) FW_PURE;
  FW_METHOD(Crop)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) FW_PURE;
  FW_METHOD(FastResize)(int32_t width, int32_t height) FW_PURE;
  FW_METHOD(get_FontColor)(int32_t* value) FW_PURE;
  FW_METHOD(put_FontColor)(int32_t value) FW_PURE;
  FW_METHOD(get_FontAlignment)(TextAlignments* value) FW_PURE;
  FW_METHOD(put_FontAlignment)(TextAlignments value) FW_PURE;
  FW_METHOD(get_FontEscapement)(double* value) FW_PURE;
  FW_METHOD(put_FontEscapement)(double value) FW_PURE;
  FW_METHOD(get_FontOrientation)(double* value) FW_PURE;
  FW_METHOD(put_FontOrientation)(double value) FW_PURE;
  FW_METHOD(get_FontWeight)(int16_t* value) FW_PURE;
  FW_METHOD(put_FontWeight)(int16_t value) FW_PURE;
  FW_METHOD(get_FontName)(BSTR* value) FW_PURE;
  FW_METHOD(put_FontName)(BSTR value) FW_PURE;
  FW_METHOD(get_FontItalicOn)(int32_t* value) FW_PURE;
  FW_METHOD(put_FontItalicOn)(int32_t value) FW_PURE;
  FW_METHOD(get_FontUnderlineOn)(int32_t* value) FW_PURE;
  FW_METHOD(put_FontUnderlineOn)(int32_t value) FW_PURE;
  FW_METHOD(get_FontStrikeOutOn)(int32_t* value) FW_PURE;
  FW_METHOD(put_FontStrikeOutOn)(int32_t value) FW_PURE;
  FW_METHOD(get_FontWidth)(int16_t* value) FW_PURE;
  FW_METHOD(put_FontWidth)(int16_t value) FW_PURE;
  FW_METHOD(get_FontHeight)(int16_t* value) FW_PURE;
  FW_METHOD(put_FontHeight)(int16_t value) FW_PURE;
  FW_METHOD(TextOut)(BSTR text, int32_t x, int32_t y, int16_t opaque) FW_PURE;
  FW_METHOD(get_StartTime)(double* value) FW_PURE;
  FW_METHOD(put_StartTime)(double value) FW_PURE;
  FW_METHOD(get_AngleUnit)(AngleUnits* value) FW_PURE;
  FW_METHOD(put_AngleUnit)(AngleUnits value) FW_PURE;
  FW_METHOD(HighlightedTextOut)(BSTR text, int32_t x, int32_t y, int32_t backgroundColor) FW_PURE;
  FW_METHOD(Flip)(VARIANT_BOOL flipX, VARIANT_BOOL flipY) FW_PURE;
  FW_METHOD(SavePicture)(IPictureDisp** picture) FW_PURE;
  FW_METHOD(get_QuickTimeInstalled)(VARIANT_BOOL* value) FW_PURE;
  FW_METHOD(get_DirectXInstalled)(VARIANT_BOOL* value) FW_PURE;
};

/* IFramewright's members first, unchanged, then the newer ones; the object's default interface.
 * LoadThumbnail loads a picture like LoadFromFile, turned upright (EXIF or TIFF orientation) and
 * fitted inside width x height with its aspect ratio kept (one side equals its bound).
 * TimeLimit is a budget in milliseconds (0, the default, for none): putting it sets the object's
 * deadline to now + the value, and every later load, edit or save that runs past that deadline
 * stops and fails with FW_E_TIMEOUT. A host sets it once per request. Negative values fail with
 * E_INVALIDARG.
 * SaveToFileAsPng writes a lossless PNG (alpha kept when the picture has it), SaveToFileAsWebp a
 * WebP at Quality, SaveToFileAsAvif an AVIF at Quality (Quality keeps JPEG's scale: at the same
 * number both are about as faithful as the JPEG, and smaller); like the JPEG and BMP
 * saves they replace the file only once it is complete. SaveToASPDocumentAs writes the same bytes
 * to the page's Response for format "jpeg" (or "jpg"), "png", "webp" or "avif", in any case;
 * another format fails with E_INVALIDARG.
 * KeepColorProfile (default False): pictures whose file embeds a colour profile other than sRGB
 * are converted to sRGB by LoadThumbnail and, in a copy, by every save; when True the pixels
 * stay as they are and JPEG, PNG, WebP and AVIF files get the profile embedded. BMP files and
 * picture objects carry no profile and are always converted. LoadFromFile never converts.
 * WebpLossless (default False): WebP pictures are written losslessly, every pixel exact, whatever
 * Quality is.
 * SaveToMemory returns the bytes of the file a save would write, for format "jpeg" (or "jpg"),
 * "png", "webp", "avif" or "bmp" in any case, as a VARIANT of type VT_ARRAY | VT_UI1 that the
 * caller clears; another format fails with E_INVALIDARG. */
FW_INTERFACE(IFramewright2) : IFramewright {
  FW_METHOD(LoadThumbnail)(BSTR filename, int32_t width, int32_t height) FW_PURE;
  FW_METHOD(get_TimeLimit)(int32_t* value) FW_PURE;
  FW_METHOD(put_TimeLimit)(int32_t value) FW_PURE;
  FW_METHOD(SaveToFileAsPng)(BSTR filename) FW_PURE;
  FW_METHOD(SaveToFileAsWebp)(BSTR filename) FW_PURE;
  FW_METHOD(SaveToFileAsAvif)(BSTR filename) FW_PURE;
  FW_METHOD(SaveToASPDocumentAs)(BSTR format) FW_PURE;
  FW_METHOD(get_KeepColorProfile)(VARIANT_BOOL* value) FW_PURE;
  FW_METHOD(put_KeepColorProfile)(VARIANT_BOOL value) FW_PURE;
  FW_METHOD(get_WebpLossless)(VARIANT_BOOL* value) FW_PURE;
  FW_METHOD(put_WebpLossless)(VARIANT_BOOL value) FW_PURE;
  FW_METHOD(SaveToMemory)(BSTR format, VARIANT* bytes) FW_PURE;
};

FW_INTERFACE(IInfoRetriever) : IDispatch {
  FW_METHOD(RetrieveInfo)(BSTR filename) FW_PURE;
  FW_METHOD(get_Duration)(double* value) FW_PURE;
  FW_METHOD(get_BitRate)(int32_t* value) FW_PURE;
  FW_METHOD(get_Title)(BSTR* value) FW_PURE;
  FW_METHOD(get_Artist)(BSTR* value) FW_PURE;
  FW_METHOD(get_Author)(BSTR* value) FW_PURE;
  FW_METHOD(get_Album)(BSTR* value) FW_PURE;
  FW_METHOD(get_Genre)(BSTR* value) FW_PURE;
  FW_METHOD(get_Comment)(BSTR* value) FW_PURE;
  FW_METHOD(get_ShortDescr)(BSTR* value) FW_PURE;
  FW_METHOD(get_MediaType)(MediaTypes* value) FW_PURE;
  FW_METHOD(get_Height)(int32_t* value) FW_PURE;
  FW_METHOD(get_Width)(int32_t* value) FW_PURE;
};

/* The Response of a page: BinaryWrite takes a VARIANT holding a byte array (VT_ARRAY | VT_UI1). */
FW_INTERFACE(IResponse) : IDispatch {
  FW_METHOD(BinaryWrite)(VARIANT data) FW_PURE;
};

/* The page context a host hands to OnStartPage. Only the Response is provided here; the other
 * intrinsic objects answer E_NOTIMPL. */
FW_INTERFACE(IScriptingContext) : IDispatch {
  FW_METHOD(get_Request)(IDispatch** request) FW_PURE;
  FW_METHOD(get_Response)(IResponse** response) FW_PURE;
  FW_METHOD(get_Server)(IDispatch** server) FW_PURE;
  FW_METHOD(get_Session)(IDispatch** session) FW_PURE;
  FW_METHOD(get_Application)(IDispatch** application) FW_PURE;
};

/* A picture object: a bitmap the object owns. Handle is opaque and non-zero, Type is 1 (bitmap),
 * Width and Height are in HIMETRIC units at 96 dpi (1 pixel = 2540 / 96). GetDib hands out the
 * packed 32-bit DIB (info header, then rows bottom-up), valid while the object lives. */
FW_INTERFACE(IPictureDisp) : IDispatch {
  FW_METHOD(get_Handle)(uint32_t* handle) FW_PURE;
  FW_METHOD(get_Type)(int16_t* type) FW_PURE;
  FW_METHOD(get_Width)(int32_t* width) FW_PURE;
  FW_METHOD(get_Height)(int32_t* height) FW_PURE;
  FW_METHOD(GetDib)(const uint8_t** dib, uint32_t* size) FW_PURE;
};

#else /* C */

typedef struct IFramewright IFramewright;
typedef struct IFramewright2 IFramewright2;
typedef struct IInfoRetriever IInfoRetriever;
typedef struct IResponse IResponse;
typedef struct IScriptingContext IScriptingContext;
typedef struct IPictureDisp IPictureDisp;

#define FW_GETPUT(T, name, type)               \
  HRESULT (*get_##name)(T * self, type * value); \
  HRESULT (*put_##name)(T * self, type value);
#define FW_GET(T, name, type) HRESULT (*get_##name)(T * self, type * value);

/* IFramewright's entries after IDispatch's, shared by the interfaces derived from it. */
#define FW_IFRAMEWRIGHT_ENTRIES(T)                                                \
    HRESULT (*LoadFromFile)(T* self, BSTR filename);                              \
    HRESULT (*SaveToFileAsJpeg)(T* self, BSTR filename);                          \
    HRESULT (*Resize)(T* self, int32_t width, int32_t height);                    \
    FW_GETPUT(T, Quality, int16_t)                                                \
    FW_GET(T, Height, int32_t)                                                    \
    FW_GET(T, Width, int32_t)                                                     \
    FW_GETPUT(T, SmoothFactor, int16_t)                                           \
    FW_GETPUT(T, OptimizationOn, int32_t)                                         \
    HRESULT (*OnStartPage)(T* self, IUnknown* page);                              \
    HRESULT (*OnEndPage)(T* self);                                                \
    HRESULT (*SaveToASPDocumentAsJpeg)(T* self);                                  \
    HRESULT (*SaveToFileAsBmp)(T* self, BSTR filename);                           \
    HRESULT (*Rotate)(T* self, double angle);                                     \
    FW_GETPUT(T, BackGroundColor, int32_t)                                        \
    HRESULT (*Crop)(T* self, int32_t x1, int32_t y1, int32_t x2, int32_t y2);     \
    HRESULT (*FastResize)(T* self, int32_t width, int32_t height);                \
    FW_GETPUT(T, FontColor, int32_t)                                              \
    FW_GETPUT(T, FontAlignment, TextAlignments)                                   \
    FW_GETPUT(T, FontEscapement, double)                                          \
    FW_GETPUT(T, FontOrientation, double)                                         \
    FW_GETPUT(T, FontWeight, int16_t)                                             \
    FW_GETPUT(T, FontName, BSTR)                                                  \
    FW_GETPUT(T, FontItalicOn, int32_t)                                           \
    FW_GETPUT(T, FontUnderlineOn, int32_t)                                        \
    FW_GETPUT(T, FontStrikeOutOn, int32_t)                                        \
    FW_GETPUT(T, FontWidth, int16_t)                                              \
    FW_GETPUT(T, FontHeight, int16_t)                                             \
    HRESULT (*TextOut)(T* self, BSTR text, int32_t x, int32_t y, int16_t opaque); \
    FW_GETPUT(T, StartTime, double)                                               \
    FW_GETPUT(T, AngleUnit, AngleUnits)                                           \
    HRESULT (*HighlightedTextOut)(T* self, BSTR text, int32_t x, int32_t y,       \
                                  int32_t backgroundColor);                       \
    HRESULT (*Flip)(T* self, VARIANT_BOOL flipX, VARIANT_BOOL flipY);             \
    HRESULT (*SavePicture)(T* self, IPictureDisp** picture);                      \
    FW_GET(T, QuickTimeInstalled, VARIANT_BOOL)                                   \
    FW_GET(T, DirectXInstalled, VARIANT_BOOL)

FW_C_INTERFACE(IFramewright, FW_IDISPATCH_ENTRIES(IFramewright) FW_IFRAMEWRIGHT_ENTRIES(IFramewright));

FW_C_INTERFACE(IFramewright2, FW_IDISPATCH_ENTRIES(IFramewright2) FW_IFRAMEWRIGHT_ENTRIES(IFramewright2)
    HRESULT (*LoadThumbnail)(IFramewright2* self, BSTR filename, int32_t width, int32_t height);
    FW_GETPUT(IFramewright2, TimeLimit, int32_t)
    HRESULT (*SaveToFileAsPng)(IFramewright2* self, BSTR filename);
    HRESULT (*SaveToFileAsWebp)(IFramewright2* self, BSTR filename);
    HRESULT (*SaveToFileAsAvif)(IFramewright2* self, BSTR filename);
    HRESULT (*SaveToASPDocumentAs)(IFramewright2* self, BSTR format);
    FW_GETPUT(IFramewright2, KeepColorProfile, VARIANT_BOOL)
    FW_GETPUT(IFramewright2, WebpLossless, VARIANT_BOOL)
    HRESULT (*SaveToMemory)(IFramewright2* self, BSTR format, VARIANT* bytes););

FW_C_INTERFACE(IInfoRetriever, FW_IDISPATCH_ENTRIES(IInfoRetriever)
    HRESULT (*RetrieveInfo)(IInfoRetriever* self, BSTR filename);
    FW_GET(IInfoRetriever, Duration, double)
    FW_GET(IInfoRetriever, BitRate, int32_t)
    FW_GET(IInfoRetriever, Title, BSTR)
    FW_GET(IInfoRetriever, Artist, BSTR)
    FW_GET(IInfoRetriever, Author, BSTR)
    FW_GET(IInfoRetriever, Album, BSTR)
    FW_GET(IInfoRetriever, Genre, BSTR)
    FW_GET(IInfoRetriever, Comment, BSTR)
    FW_GET(IInfoRetriever, ShortDescr, BSTR)
    FW_GET(IInfoRetriever, MediaType, MediaTypes)
    FW_GET(IInfoRetriever, Height, int32_t)
    FW_GET(IInfoRetriever, Width, int32_t));

FW_C_INTERFACE(IResponse, FW_IDISPATCH_ENTRIES(IResponse)
    HRESULT (*BinaryWrite)(IResponse* self, VARIANT data););

FW_C_INTERFACE(IScriptingContext, FW_IDISPATCH_ENTRIES(IScriptingContext)
    HRESULT (*get_Request)(IScriptingContext* self, IDispatch** request);
    HRESULT (*get_Response)(IScriptingContext* self, IResponse** response);
    HRESULT (*get_Server)(IScriptingContext* self, IDispatch** server);
    HRESULT (*get_Session)(IScriptingContext* self, IDispatch** session);
    HRESULT (*get_Application)(IScriptingContext* self, IDispatch** application););

FW_C_INTERFACE(IPictureDisp, FW_IDISPATCH_ENTRIES(IPictureDisp)
    HRESULT (*get_Handle)(IPictureDisp* self, uint32_t* handle);
    HRESULT (*get_Type)(IPictureDisp* self, int16_t* type);
    HRESULT (*get_Width)(IPictureDisp* self, int32_t* width);
    HRESULT (*get_Height)(IPictureDisp* self, int32_t* height);
    HRESULT (*GetDib)(IPictureDisp* self, const uint8_t** dib, uint32_t* size););

#undef FW_IFRAMEWRIGHT_ENTRIES
#undef FW_GETPUT
#undef FW_GET
#endif /* __cplusplus */
#endif /* FRAMEWRIGHT_FRAMEWRIGHT_H */
