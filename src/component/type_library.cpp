/*
 * Builds the static type-library description for the module: two dual interfaces for the picture
 * object, one for the info object, three enumerations and the two classes that expose them. The
 * Method, Get and Put helpers turn a DISPID, name, help text, parameters and invoker into a
 * MemberDesc with the matching invoke kind, and FW_PROPERTY expands to a Get followed by a Put.
 * IFramewright2 is built by copying IFramewright's member list and appending the newer members, so
 * the older interface stays a prefix of the newer one. kFramewright must stay defined above
 * kFramewright2, because both are dynamically initialised in definition order and the second reads
 * the first's members. The exported functions at the end return references to these
 * namespace-scope constants.
 */
#include "component/type_library.h"

#include "automation/invoker.h"
#include "framewright/framewright.h"

namespace {

using fw::InvokerFor;
using fw::MemberDesc;
using fw::ParamDesc;

// Shared by all three interfaces: each is marked dual, automation-compatible and dispatchable, so
// clients can call through the vtable or by DISPID.
constexpr uint16_t kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
// Stands for "no result": methods without a return value and every put entry carry this empty name
// with VT_EMPTY.
constexpr ParamDesc kNone{"", VT_EMPTY};

// Every get entry names its result "pVal". enumName is passed through unchanged, and members pass
// names that match the EnumDesc entries below, such as "TextAlignments" for FontAlignment.
ParamDesc Value(VARTYPE type, const char* enumName = nullptr) {
  return {"pVal", type, enumName};
}
// The counterpart of Value for put entries: their single parameter is always named "newVal".
ParamDesc NewValue(VARTYPE type, const char* enumName = nullptr) {
  return {"newVal", type, enumName};
}

// Builds an INVOKE_FUNC entry. params is moved into the descriptor. result defaults to kNone;
// among the shown members only SavePicture and SaveToMemory pass a result.
MemberDesc Method(DISPID id, const char* name, const char* help, std::vector<ParamDesc> params,
                  fw::Invoker invoke, ParamDesc result = kNone) {
  return {id, name, INVOKE_FUNC, help, std::move(params), result, invoke};
}

// A get entry takes no parameters and reports the property's type as its result.
MemberDesc Get(DISPID id, const char* name, const char* help, ParamDesc type, fw::Invoker invoke) {
  return {id, name, INVOKE_PROPERTYGET, help, {}, type, invoke};
}

// A put entry has the property's type as its one parameter and no result, the reverse of Get.
MemberDesc Put(DISPID id, const char* name, const char* help, ParamDesc type, fw::Invoker invoke) {
  return {id, name, INVOKE_PROPERTYPUT, help, {type}, kNone, invoke};
}

// A property with both accessors; the put entry follows the get entry in the vtable.
#define FW_PROPERTY(id, name, help, type, ...)                                             \
  Get(id, #name, help, Value(type, ##__VA_ARGS__), InvokerFor<&IFramewright::get_##name>), \
      Put(id, #name, help, NewValue(type, ##__VA_ARGS__), InvokerFor<&IFramewright::put_##name>)

// Members appear in vtable order, and a get and its put share one DISPID. DISPID 17 is skipped.
// Height and Width have only get entries. StartTime is written out as separate Get and Put calls,
// so each accessor keeps its own help string, while the other read-write properties go through
// FW_PROPERTY.
const fw::InterfaceDesc kFramewright = {
    "IFramewright",
    IID_IFramewright,
    "IFramewright Interface",
    kDualFlags,
    {
        Method(1, "LoadFromFile", "method LoadFromFile - loads picture of any supported format",
               {{"filename", VT_BSTR}}, InvokerFor<&IFramewright::LoadFromFile>),
        Method(2, "SaveToFileAsJpeg", "method SaveToFileAsJpeg - saves picture to Jpeg file",
               {{"filename", VT_BSTR}}, InvokerFor<&IFramewright::SaveToFileAsJpeg>),
        Method(3, "Resize", "method Resize - set new size to previously loaded picture",
               {{"Width", VT_I4}, {"Height", VT_I4}}, InvokerFor<&IFramewright::Resize>),
        FW_PROPERTY(4, Quality, "property Quality - quality of output Jpeg file [0 - 100]", VT_I2),
        Get(5, "Height", "property Height - height of picture (XSize)", Value(VT_I4),
            InvokerFor<&IFramewright::get_Height>),
        Get(6, "Width", "property Width - width of  picture (YSize)", Value(VT_I4),
            InvokerFor<&IFramewright::get_Width>),
        FW_PROPERTY(
            7, SmoothFactor,
            "property SmoothFactor -  smoothing factor of output Jpeg file [0 - 100] (0 for "
            "turn off)",
            VT_I2),
        FW_PROPERTY(8, OptimizationOn,
                    "property OptimizationOn - determines whether generation of optimal Huffmann "
                    "coding tables enabled",
                    VT_I4),
        Method(9, "OnStartPage", "Standart ASP Method OnStartPage", {{"piUnk", VT_UNKNOWN}},
               InvokerFor<&IFramewright::OnStartPage>),
        Method(10, "OnEndPage", "Standart ASP Method OnEndPage", {},
               InvokerFor<&IFramewright::OnEndPage>),
        Method(
            11, "SaveToASPDocumentAsJpeg",
            "method SaveToASPDocumentAsJpeg - saves file to ASP document stream. You mustn't use "
            "Response.BinaryWrite method",
            {}, InvokerFor<&IFramewright::SaveToASPDocumentAsJpeg>),
        Method(12, "SaveToFileAsBmp", "method SaveToFileAsBmp - saves picture to BMP file",
               {{"filename", VT_BSTR}}, InvokerFor<&IFramewright::SaveToFileAsBmp>),
        Method(13, "Rotate", "method Rotate - rotates picture on specified angle",
               {{"angle", VT_R8}}, InvokerFor<&IFramewright::Rotate>),
        FW_PROPERTY(14, BackGroundColor,
                    "property BackGroundColor - 4-byte coded color (Red, Green,Blue,Alpha)", VT_I4),
        Method(15, "Crop", "method Crop - cuts picture in given rectange",
               {{"x1", VT_I4}, {"y1", VT_I4}, {"x2", VT_I4}, {"y2", VT_I4}},
               InvokerFor<&IFramewright::Crop>),
        Method(16, "FastResize", "method FastResize - fast resize algorithm but with worse quality",
               {{"Width", VT_I4}, {"Height", VT_I4}}, InvokerFor<&IFramewright::FastResize>),
        FW_PROPERTY(18, FontColor,
                    "property FontColor - color of the output text (for current picture)", VT_I4),
        FW_PROPERTY(19, FontAlignment,
                    "property FontAlignment - defines alignment type (TA_Left, TA_Center, "
                    "TA_Right) for the output text",
                    VT_I4, "TextAlignments"),
        FW_PROPERTY(20, FontEscapement,
                    "property FontEscapement - determines angle of text output in the radians",
                    VT_R8),
        FW_PROPERTY(21, FontOrientation,
                    "property FontOrientation - determines angle of characters of output text the "
                    "radians",
                    VT_R8),
        FW_PROPERTY(22, FontWeight,
                    "property FontWeight - defines thickness of the text. Value is in range "
                    "[0-1000]",
                    VT_I2),
        FW_PROPERTY(23, FontName, "property FontName - name of the font", VT_BSTR),
        FW_PROPERTY(24, FontItalicOn,
                    "property FontItalicOn - turns on/off italic style for output text", VT_I4),
        FW_PROPERTY(25, FontUnderlineOn,
                    "property FontUnderlineOn - turns on/off underline style for output text",
                    VT_I4),
        FW_PROPERTY(26, FontStrikeOutOn,
                    "property FontStrikeOutOn - turns on/off strikeout style for output text",
                    VT_I4),
        FW_PROPERTY(27, FontWidth, "property FontWidth - character average width", VT_I2),
        FW_PROPERTY(28, FontHeight, "property FontHeight - height of the characters", VT_I2),
        Method(29, "TextOut",
               "method TextOut - draws a text on the picture in the specified spot with specified "
               "opaque",
               {{"Text", VT_BSTR}, {"X", VT_I4}, {"Y", VT_I4}, {"Opaque", VT_I2}},
               InvokerFor<&IFramewright::TextOut>),
        Get(30, "StartTime",
            "property StartTime - specifies the time of frame that You want to get from file",
            Value(VT_R8), InvokerFor<&IFramewright::get_StartTime>),
        Put(30, "StartTime",
            "property StartTime - specifies the time of frame that You went to get from file",
            NewValue(VT_R8), InvokerFor<&IFramewright::put_StartTime>),
        FW_PROPERTY(31, AngleUnit,
                    "property AngleUnit - specifies how to interpret the angles - as degrees or "
                    "radians.",
                    VT_I4, "AngleUnits"),
        Method(32, "HighlightedTextOut",
               "method HighlightedTextOut - Draws text in the rectangle filled with given color",
               {{"Text", VT_BSTR}, {"X", VT_I4}, {"Y", VT_I4}, {"BackGroundColor", VT_I4}},
               InvokerFor<&IFramewright::HighlightedTextOut>),
        Method(33, "Flip", "method Flip - flips the image by specified axis",
               {{"FlipX", VT_BOOL}, {"FlipY", VT_BOOL}}, InvokerFor<&IFramewright::Flip>),
        Method(34, "SavePicture",
               "Saves the image to the IPictureDisp (for example PictureBox.Picture in VB)", {},
               InvokerFor<&IFramewright::SavePicture>, {"Picture", VT_DISPATCH}),
        Get(35, "QuickTimeInstalled",
            "property QuickTimeInstalled - specifies if the necessary version of QuickTime "
            "installed",
            Value(VT_BOOL), InvokerFor<&IFramewright::get_QuickTimeInstalled>),
        Get(36, "DirectXInstalled",
            "property DirectXInstalled - specifies if the necessary version of DirectX installed",
            Value(VT_BOOL), InvokerFor<&IFramewright::get_DirectXInstalled>),
    },
};

#undef FW_PROPERTY

// IFramewright's members with their DISPIDs unchanged, then the newer ones from DISPID 37 on
// (17 stays unused: it may have meant something to an older client). The order is the vtable's.
std::vector<MemberDesc> Framewright2Members() {
  // The copy keeps every IFramewright entry, with its DISPID and position, at the front of the
  // list. Appending only after it is what lets a client holding IFramewright use the first part of
  // the same vtable. Inserting or reordering here would shift the older interface's slots.
  std::vector<MemberDesc> members = kFramewright.members;
  // The newer members start at DISPID 37, above IFramewright's highest, 36, so no DISPID is shared
  // between the old and new parts.
  members.push_back(Method(37, "LoadThumbnail",
                           "method LoadThumbnail - loads picture upright and fitted inside Width x "
                           "Height, aspect ratio kept",
                           {{"filename", VT_BSTR}, {"Width", VT_I4}, {"Height", VT_I4}},
                           InvokerFor<&IFramewright2::LoadThumbnail>));
  // One help string serves both TimeLimit accessors, so the get and put entries cannot drift
  // apart.
  const char* timeLimitHelp =
      "property TimeLimit - time allowed in milliseconds, counted from this assignment, for the "
      "loads, edits and saves that follow (0 for no limit)";
  // The get entry goes before the put under the same DISPID 38, matching the order FW_PROPERTY
  // produces for the older properties.
  members.push_back(
      Get(38, "TimeLimit", timeLimitHelp, Value(VT_I4), InvokerFor<&IFramewright2::get_TimeLimit>));
  members.push_back(Put(38, "TimeLimit", timeLimitHelp, NewValue(VT_I4),
                        InvokerFor<&IFramewright2::put_TimeLimit>));
  // Each Save-to-file method takes only a filename. Format-specific settings come from properties:
  // Quality and WebpLossless for WebP, and Quality for AVIF.
  members.push_back(Method(39, "SaveToFileAsPng",
                           "method SaveToFileAsPng - saves picture to PNG file (lossless, alpha "
                           "kept)",
                           {{"filename", VT_BSTR}}, InvokerFor<&IFramewright2::SaveToFileAsPng>));
  members.push_back(Method(40, "SaveToFileAsWebp",
                           "method SaveToFileAsWebp - saves picture to WebP file with Quality "
                           "(lossless when WebpLossless is True)",
                           {{"filename", VT_BSTR}}, InvokerFor<&IFramewright2::SaveToFileAsWebp>));
  members.push_back(Method(41, "SaveToFileAsAvif",
                           "method SaveToFileAsAvif - saves picture to AVIF file with Quality",
                           {{"filename", VT_BSTR}}, InvokerFor<&IFramewright2::SaveToFileAsAvif>));
  // Format is a plain BSTR. The accepted words appear only in the help text, and nothing in this
  // descriptor restricts the value.
  members.push_back(Method(42, "SaveToASPDocumentAs",
                           "method SaveToASPDocumentAs - saves file to ASP document stream in "
                           "Format (\"jpeg\", \"png\", \"webp\" or \"avif\"). You mustn't use "
                           "Response.BinaryWrite method",
                           {{"Format", VT_BSTR}}, InvokerFor<&IFramewright2::SaveToASPDocumentAs>));
  // Shared by both KeepColorProfile accessors at DISPID 43, as with TimeLimit.
  const char* keepProfileHelp =
      "property KeepColorProfile - keep the picture's colour profile and embed it in the saved "
      "file instead of converting to sRGB (False by default; BMP files are always sRGB)";
  members.push_back(Get(43, "KeepColorProfile", keepProfileHelp, Value(VT_BOOL),
                        InvokerFor<&IFramewright2::get_KeepColorProfile>));
  members.push_back(Put(43, "KeepColorProfile", keepProfileHelp, NewValue(VT_BOOL),
                        InvokerFor<&IFramewright2::put_KeepColorProfile>));
  // Shared by both WebpLossless accessors at DISPID 44, the last property pair before
  // SaveToMemory.
  const char* webpLosslessHelp =
      "property WebpLossless - write WebP pictures losslessly, every pixel exact, whatever "
      "Quality is (False by default)";
  members.push_back(Get(44, "WebpLossless", webpLosslessHelp, Value(VT_BOOL),
                        InvokerFor<&IFramewright2::get_WebpLossless>));
  members.push_back(Put(44, "WebpLossless", webpLosslessHelp, NewValue(VT_BOOL),
                        InvokerFor<&IFramewright2::put_WebpLossless>));
  // One of the two methods that declare a result: the encoded bytes come back in a VT_VARIANT
  // named "Bytes", not through a file or stream.
  members.push_back(Method(45, "SaveToMemory",
                           "method SaveToMemory - returns the picture encoded in Format "
                           "(\"jpeg\", \"png\", \"webp\", \"avif\" or \"bmp\") as a byte "
                           "array",
                           {{"Format", VT_BSTR}}, InvokerFor<&IFramewright2::SaveToMemory>,
                           {"Bytes", VT_VARIANT}));
  // Returns by value. The list is moved into kFramewright2 when it is initialised, once per
  // module.
  return members;
}

// Initialised at load time by calling Framewright2Members. That call reads kFramewright.members,
// which is already constructed only because kFramewright is defined earlier in this unit.
const fw::InterfaceDesc kFramewright2 = {
    "IFramewright2", IID_IFramewright2,     "IFramewright2 Interface",
    kDualFlags,      Framewright2Members(),
};

// Every info member is a get with an empty help string.
MemberDesc InfoGet(DISPID id, const char* name, ParamDesc type, fw::Invoker invoke) {
  return Get(id, name, "", type, invoke);
}

// The DISPIDs here are not in list order: RetrieveInfo is 41, the getters run 31–40, then 44 and
// 45, and 42 and 43 are unused. MediaType refers to the MediaTypes enumeration by name.
const fw::InterfaceDesc kInfoRetriever = {
    "IInfoRetriever",
    IID_IInfoRetriever,
    "IInfoRetriever Interface",
    kDualFlags,
    {
        Method(41, "RetrieveInfo", "", {{"filename", VT_BSTR}},
               InvokerFor<&IInfoRetriever::RetrieveInfo>),
        InfoGet(31, "Duration", Value(VT_R8), InvokerFor<&IInfoRetriever::get_Duration>),
        InfoGet(32, "BitRate", Value(VT_I4), InvokerFor<&IInfoRetriever::get_BitRate>),
        InfoGet(33, "Title", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_Title>),
        InfoGet(34, "Artist", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_Artist>),
        InfoGet(35, "Author", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_Author>),
        InfoGet(36, "Album", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_Album>),
        InfoGet(37, "Genre", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_Genre>),
        InfoGet(38, "Comment", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_Comment>),
        InfoGet(39, "ShortDescr", Value(VT_BSTR), InvokerFor<&IInfoRetriever::get_ShortDescr>),
        InfoGet(40, "MediaType", Value(VT_I4, "MediaTypes"),
                InvokerFor<&IInfoRetriever::get_MediaType>),
        InfoGet(44, "Height", Value(VT_I4), InvokerFor<&IInfoRetriever::get_Height>),
        InfoGet(45, "Width", Value(VT_I4), InvokerFor<&IInfoRetriever::get_Width>),
    },
};

// The numbers are the values scripts pass to FontAlignment: 0 for left, 1 for centre, 2 for right.
const fw::EnumDesc kTextAlignments = {"TextAlignments",
                                      {{"TA_Left", 0}, {"TA_Center", 1}, {"TA_Right", 2}}};
// AngleUnit's values: 0 means angles are taken as radians, 1 as degrees.
const fw::EnumDesc kAngleUnits = {"AngleUnits", {{"AU_Radians", 0}, {"AU_Degrees", 1}}};
// The values MediaType reports, with 0 for an unrecognised medium.
const fw::EnumDesc kMediaTypes = {
    "MediaTypes", {{"MT_Unknown", 0}, {"MT_Image", 1}, {"MT_Video", 2}, {"MT_Audio", 3}}};

// IFramewright2 is the default: what a script reaches by name and what the object's type
// information describes. Clients that ask for IFramewright get the same vtable's first part.
const fw::CoclassDesc kFramewrightClass = {"Framewright",
                                           CLSID_Framewright,
                                           "Framewright Class",
                                           &kFramewright2,
                                           {&kFramewright2, &kFramewright}};
// The info object has one interface, which is also its default.
const fw::CoclassDesc kInfoRetrieverClass = {"InfoRetriever",
                                             CLSID_InfoRetriever,
                                             "InfoRetriever Class",
                                             &kInfoRetriever,
                                             {&kInfoRetriever}};

// Version 1.0 with locale 1033. All three interfaces are listed, including IFramewright, which is
// not the picture class's default, along with the two classes and three enumerations.
const fw::TypeLibraryDesc kLibrary = {
    "FRAMEWRIGHTLib",
    LIBID_FRAMEWRIGHTLib,
    1,
    0,
    1033,
    "Tessarine Framewright 1.0 Type Library",
    {&kFramewrightClass, &kInfoRetrieverClass},
    {&kFramewright, &kFramewright2, &kInfoRetriever},
    {&kTextAlignments, &kAngleUnits, &kMediaTypes},
};

}  // namespace

// The returned references point to namespace-scope objects that live as long as the module, so
// callers may keep them.
const fw::TypeLibraryDesc& FramewrightTypeLibrary() {
  return kLibrary;
}
const fw::InterfaceDesc& FramewrightInterface() {
  return kFramewright;
}
const fw::InterfaceDesc& Framewright2Interface() {
  return kFramewright2;
}
const fw::InterfaceDesc& InfoRetrieverInterface() {
  return kInfoRetriever;
}
