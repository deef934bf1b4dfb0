#pragma once

#include <string>

#include "core/text_exception.h"
#include "framewright/com.h"

// Whose error a call reports: the class's registered ProgID becomes the error information's
// source and the interface its GUID.
struct ErrorSource {
  const CLSID& clsid;
  const IID& iid;
};

// Makes description the calling thread's error information and returns hr (DISP_E_EXCEPTION
// for 0).
HRESULT ReportError(const ErrorSource& source, const std::string& description, HRESULT hr);

// How a call fails when its work throws.
struct CallFailure {
  std::string description;
  HRESULT hr;
  // Loads and measurements add the cause the imaging code recorded when it reported the failure
  // (the last-error record) to the description.
  bool withCause = false;
};

// A thrown failure as the caller sees it; `reported` says whether it came from a report of the
// imaging code, which recorded its cause, or is anything else (memory ran out), which has none.
HRESULT ReportThrownFailure(const ErrorSource& source, const CallFailure& failure,
                            bool reported) noexcept;

// A call that went over its memory budget (memory_budget.h), whatever its work made of the
// refusal: the call's own failure, with the limit as its cause (code 9 and the text naming it)
// recorded and added to the description, for loads and edits alike.
HRESULT ReportOverBudget(const ErrorSource& source, const CallFailure& failure) noexcept;

// Runs `work`, which returns the call's HRESULT and reports its own refusals. This is the one
// place where the component catches what the imaging code throws and turns it into the
// caller's error information; nothing a call throws leaves it.
template <typename Work>
HRESULT CatchFailures(const ErrorSource& source, const CallFailure& failure, Work&& work) noexcept {
  try {
    return work();
  } catch (const CTextException&) {
    return ReportThrownFailure(source, failure, true);
  } catch (...) {
    return ReportThrownFailure(source, failure, false);
  }
}

// prefix + file name + suffix as UTF-8, for a description that names a file. The description
// buffers hold 1024 wide characters with the terminator, so a long name is cut to fit.
std::string DescribeFile(const char* prefix, const OLECHAR* filename, const char* suffix);
