/*
 * Implements the InfoRetriever object: RetrieveInfo measures a named file and keeps the results in
 * members that the property getters return. Measuring goes through a CAutoDecoder with an
 * InfoMeasurer attached; it classifies the file and fills width, height, duration, bit rate and
 * media type. For audio files the first ID3 tag then fills the text fields. All work runs within a
 * memory budget and under CatchFailures, so a thrown failure becomes the caller's error
 * information.
 */
#include "component/info_retriever.h"

#include <optional>

#include "automation/unicode.h"
#include "component/framewright.h"
#include "component/info_measurer.h"
#include "component/module.h"
#include "component/report_error.h"
#include "core/last_error.h"
#include "core/media_type.h"
#include "core/memory_budget.h"
#include "core/utf.h"
#include "decoders/auto_decoder.h"
#include "media/availability.h"
#include "media/id3_content.h"
#include "media/id3_tag_list.h"
#include "media/id3_text.h"
#include "media/media_services.h"

namespace {

// Errors are reported with the InfoRetriever class and interface as their source.
const ErrorSource kErrors{CLSID_InfoRetriever, IID_IInfoRetriever};

// The imaging code's media types are handed to callers as they are.
constexpr bool SameMediaType(fw::MediaType ours, MediaTypes theirs) {
  return static_cast<int32_t>(ours) == static_cast<int32_t>(theirs);
}
// Measure casts the decoder's media type straight to MediaTypes, which is only right while these
// values agree.
static_assert(SameMediaType(fw::kMediaUnknown, MT_Unknown) &&
              SameMediaType(fw::kMediaImage, MT_Image) &&
              SameMediaType(fw::kMediaVideo, MT_Video) && SameMediaType(fw::kMediaAudio, MT_Audio));

// The text fields hold this many bytes, terminator included; longer tag texts are cut at a
// character boundary.
constexpr size_t kTagFieldCapacity = 50;  // Title, Artist, Author, Album, Genre
constexpr size_t kCommentCapacity = 200;
constexpr size_t kShortDescrCapacity = 100;

constexpr const char kUnknown[] = "Unknown";

// A null out pointer gives E_POINTER; otherwise the value is copied out.
template <typename T>
HRESULT Read(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

CInfoRetriever::CInfoRetriever(IUnknown* outer) : fw::ComObject(outer) {
  // Counts the object toward the module's lifetime, and the destructor undoes this. Availability
  // is probed once, here, and reused for every RetrieveInfo.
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
  // IDispatch is answered with the IInfoRetriever pointer, because the interface is dual.
  if (iid == IID_IInfoRetriever || iid == IID_IDispatch) return static_cast<IInfoRetriever*>(this);
  if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

HRESULT CInfoRetriever::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == IID_IInfoRetriever ? S_OK : S_FALSE;
}

HRESULT CInfoRetriever::Fail(const std::string& description, HRESULT hr) {
  return ReportError(kErrors, description, hr);
}

// Restores every result to its starting state: numbers 0, media type unknown, and each text the
// word Unknown.
void CInfoRetriever::Reset() {
  m_mediaType = MT_Unknown;
  m_duration = 0.0;
  m_width = m_height = m_bitRate = 0;
  for (std::string* field :
       {&m_title, &m_artist, &m_author, &m_album, &m_genre, &m_comment, &m_shortDescr}) {
    *field = kUnknown;
  }
}

HRESULT CInfoRetriever::RetrieveInfo(BSTR filename) {
  const std::optional<std::string> name = ConvertToAnsi(filename);
  // The final true asks for the recorded cause to be added to the description when the work throws
  // a reported failure.
  const CallFailure failure{DescribeFile("Can't read information from file: ", filename, ". "),
                            FW_E_LOAD_FAILED, true};
  // A name that cannot be converted fails before Reset, so the previous results stay.
  if (!name) return Fail(failure.description, failure.hr);
  Reset();
  // Measuring reads the whole file, and a picture's measure may decode part of it: both within
  // the memory budget of a load.
  const fw::MemoryBudgetScope budget(fw::MemoryBudgetOfSettings());
  const HRESULT hr = CatchFailures(kErrors, failure, [&] {
    Measure(*name);
    if (m_mediaType == MT_Audio) ReadTags(*name);
    return S_OK;
  });
  // Even a successful measurement is discarded when the budget was exceeded: the results are reset
  // and the over-budget failure is reported.
  if (!budget.Exceeded()) return hr;
  Reset();
  return ReportOverBudget(kErrors, failure);
}

void CInfoRetriever::Measure(const std::string& name) {
  fw::InfoMeasurer measurer;
  CAutoDecoder decoder;
  decoder.SetQuickTimeAvailable(m_quickTimeAvailable);
  decoder.SetDirectXAvailable(m_directXAvailable);
  decoder.SetMediaMeasurer(&measurer);
  // Clears the last-error record so that a cause recorded after a failure belongs to this
  // measurement.
  ClearLastError();
  int32_t mediaType = fw::kMediaUnknown;
  // The decoder writes straight into the members. The media type goes through an int32_t and is
  // cast back, as the static_assert above allows.
  decoder.ReadFileInfo(name.c_str(), m_width, m_height, m_duration, m_bitRate, mediaType);
  m_mediaType = static_cast<MediaTypes>(mediaType);
}

void CInfoRetriever::ReadTags(const std::string& name) {
  const std::optional<fw::Id3TagList> tags = fw::TagListFromFile(name.c_str());
  if (!tags) return;
  // Only the first tag counts: the ID3v2 tag when the file has one, even without usable frames.
  const fw::Id3Tag& tag = tags->front();
  const auto text = [&tag](int item, std::string& field) {
    if (const auto parsed = fw::ParseTextContent(fw::TagGetContent(tag, item, 0))) {
      // One byte below capacity leaves room for the terminator, so a title is cut to at most 49
      // bytes. A field whose frame is missing or cannot be parsed keeps Unknown.
      field = fw::CutUtf8(parsed->text, kTagFieldCapacity - 1);
    }
  };
  text(fw::kId3Artist, m_artist);
  // Author is filled from the artist frame as well.
  text(fw::kId3Artist, m_author);
  text(fw::kId3Title, m_title);
  text(fw::kId3Album, m_album);
  text(fw::kId3Genre, m_genre);
  if (const auto comment = fw::ParseCommentContent(fw::TagGetContent(tag, fw::kId3Comment, 0))) {
    m_comment = fw::CutUtf8(comment->text, kCommentCapacity - 1);
    // The short description is set only when the comment frame carries a description.
    if (comment->description) {
      m_shortDescr = fw::CutUtf8(*comment->description, kShortDescrCapacity - 1);
    }
  }
}

HRESULT CInfoRetriever::Text(const std::string& field, BSTR* value) {
  // A null out pointer gives E_POINTER; otherwise *value is cleared first, so a failing call hands
  // back no string.
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  // A tag may hold bytes that are not UTF-8 (a frame that claims UTF-8 and is not): such a text
  // has no faithful wide form.
  if (!fw::IsValidUtf8(field)) return E_FAIL;
  *value = fw::BstrFromUtf8(field);
  // A null result from the conversion is reported as running out of memory.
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
