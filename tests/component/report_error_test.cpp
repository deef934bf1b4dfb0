// The component's one place where thrown failures become the caller's error information.
#include "component/report_error.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "automation/bstr.h"
#include "automation/unicode.h"
#include "core/last_error.h"
#include "core/report.h"
#include "framewright/framewright.h"

namespace {

const ErrorSource kSource{CLSID_Framewright, IID_IFramewright};

// The description of the thread's error information, which reading takes away.
std::string TakeDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return "(none)";
  BSTR description = nullptr;
  info->GetDescription(&description);
  info->Release();
  fw::Bstr owned(description);
  return fw::Utf8FromBstr(owned.get());
}

TEST(CatchFailures, ReportedFailuresAddTheirRecordedCauseWhenAsked) {
  struct Case {
    const char* name;
    bool withCause;
    const char* description;
  };
  const Case cases[] = {
      {"with its cause", true, "Can't load picture from file: a.bmp. File not found."},
      {"without it", false, "Can't load picture from file: a.bmp. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HRESULT hr = CatchFailures(
        kSource, {"Can't load picture from file: a.bmp. ", FW_E_LOAD_FAILED, c.withCause}, [] {
          ReportFailure(4, "Opening a.bmp failed");
          return S_OK;
        });
    EXPECT_EQ(hr, FW_E_LOAD_FAILED);
    EXPECT_EQ(TakeDescription(), c.description);
  }
}

// Only a report of the imaging code has a cause: a stale record from an earlier failure on the
// thread does not describe memory running out.
TEST(CatchFailures, OtherExceptionsHaveNoCause) {
  SetLastError(4, 0, "an earlier failure");
  const HRESULT hr =
      CatchFailures(kSource, {"Can't save picture to file: b.jpg", FW_E_SAVE_FAILED, true},
                    []() -> HRESULT { throw std::bad_alloc(); });
  EXPECT_EQ(hr, FW_E_SAVE_FAILED);
  EXPECT_EQ(TakeDescription(), "Can't save picture to file: b.jpg");
}

TEST(CatchFailures, WhatTheWorkReturnsIsTheResult) {
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(CatchFailures(kSource, {"unused", E_FAIL}, [] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(CatchFailures(kSource, {"unused", E_FAIL}, [] { return E_INVALIDARG; }), E_INVALIDARG);
  EXPECT_EQ(TakeDescription(), "(none)");
}

TEST(CatchFailures, HresultZeroBecomesAnException) {
  EXPECT_EQ(CatchFailures(kSource, {"Can't crop the picture", 0},
                          []() -> HRESULT { throw CTextException(7, "bad"); }),
            DISP_E_EXCEPTION);
  EXPECT_EQ(TakeDescription(), "Can't crop the picture");
}

}  // namespace
