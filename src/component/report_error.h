#pragma once

#include <string>

#include "framewright/com.h"

// Makes description the calling thread's error information, with the interface as its GUID and
// the class's registered ProgID as its source, and returns hr (DISP_E_EXCEPTION for 0).
HRESULT ReportError(const CLSID& clsid, const OLECHAR* description, const IID& iid, HRESULT hr);
HRESULT ReportError(const CLSID& clsid, const std::string& description, const IID& iid, HRESULT hr);

// prefix + file name + suffix as UTF-8, for a description that names a file. The description
// buffers hold 1024 wide characters with the terminator, so a long name is cut to fit.
std::string DescribeFile(const char* prefix, const OLECHAR* filename, const char* suffix);
