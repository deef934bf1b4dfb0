/*
 * Declares CInfoRetriever, a COM object whose IInfoRetriever interface is dual over IDispatch and
 * which supports error information. Its IUnknown methods forward to the fw::ComObject base, which
 * is built with an outer unknown for aggregation. RetrieveInfo fills the private result members
 * and the get_ methods read them back.
 */
#pragma once

#include <cstdint>
#include <string>

#include "automation/com_object.h"
#include "component/dual_interface.h"
#include "framewright/framewright.h"

// The InfoRetriever object: measures a file and keeps what it found for the property getters.
class CInfoRetriever final : public fw::ComObject,
                             public DualInterface<IInfoRetriever>,
                             public ISupportErrorInfo {
 public:
  explicit CInfoRetriever(IUnknown* outer);
  ~CInfoRetriever() override;

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

  HRESULT RetrieveInfo(BSTR filename) override;
  HRESULT get_Duration(double* value) override;
  HRESULT get_BitRate(int32_t* value) override;
  HRESULT get_Title(BSTR* value) override;
  HRESULT get_Artist(BSTR* value) override;
  HRESULT get_Author(BSTR* value) override;
  HRESULT get_Album(BSTR* value) override;
  HRESULT get_Genre(BSTR* value) override;
  HRESULT get_Comment(BSTR* value) override;
  HRESULT get_ShortDescr(BSTR* value) override;
  HRESULT get_MediaType(MediaTypes* value) override;
  HRESULT get_Height(int32_t* value) override;
  HRESULT get_Width(int32_t* value) override;

 protected:
  IUnknown* FindInterface(const IID& iid) override;
  const fw::InterfaceDesc& Description() const override { return InfoRetrieverInterface(); }

 private:
  static HRESULT Text(const std::string& field, BSTR* value);
  void Reset();
  void Measure(const std::string& name);
  void ReadTags(const std::string& name);
  HRESULT Fail(const std::string& description, HRESULT hr);

  // Results of the last RetrieveInfo; these starting values match what Reset restores.
  MediaTypes m_mediaType = MT_Unknown;
  double m_duration = 0.0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bitRate = 0;
  std::string m_title = "Unknown";
  std::string m_artist = "Unknown";
  std::string m_author = "Unknown";
  std::string m_album = "Unknown";
  std::string m_genre = "Unknown";
  std::string m_comment = "Unknown";
  std::string m_shortDescr = "Unknown";
  // Set once by the constructor and passed to the decoder on each measurement.
  bool m_quickTimeAvailable = false;
  bool m_directXAvailable = false;
};
