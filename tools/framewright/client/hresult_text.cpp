/*
 * Turns failure codes into text for messages. A fixed table of COM, automation and component codes
 * is searched in order, with a generic sentence for any other code, and HResultHex gives the
 * code's hexadecimal form.
 */
#include "hresult_text.h"

#include <cstdio>

#include "framewright/framewright.h"

namespace fw::command {
namespace {

struct Entry {
  HRESULT code;
  const char* text;
};

// Each code appears once, so the linear search finds at most one entry. Codes not listed here get
// the generic text from HResultText.
constexpr Entry kTexts[] = {
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_FAIL, "Unspecified error."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_OUTOFMEMORY, "Out of memory."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {E_ACCESSDENIED, "Access is denied."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation."},
    {CLASS_E_CLASSNOTAVAILABLE, "The module cannot supply the requested class."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {REGDB_E_WRITEREGDB, "Could not write to the registry."},
    {REGDB_E_READREGDB, "Could not read the registry."},
    {CO_E_CLASSSTRING, "Invalid class string."},
    {CO_E_DLLNOTFOUND, "The module of the class was not found."},
    {CO_E_ERRORINDLL, "Error in the module of the class."},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_NONAMEDARGS, "No named arguments."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_ARRAYISLOCKED, "Memory is locked."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
    {TYPE_E_LIBNOTREGISTERED, "Library not registered."},
    {TYPE_E_CANTLOADLIBRARY, "Error loading the type library."},
    {FW_E_LOAD_FAILED, "The picture could not be loaded."},
    {FW_E_SAVE_FAILED, "The picture could not be saved."},
    {FW_E_ASP_SAVE_FAILED, "The picture could not be written to the page."},
    {FW_E_RESIZE_FAILED, "The picture could not be resized."},
    {FW_E_NO_PICTURE, "No picture is loaded."},
    {FW_E_ROTATE_FAILED, "The picture could not be rotated."},
    {FW_E_CROP_FAILED, "The picture could not be cropped."},
};

}  // namespace

std::string HResultText(HRESULT hr) {
  for (const Entry& entry : kTexts) {
    if (entry.code == hr) return entry.text;
  }
  // Any success code not in the table, S_OK included, reads "Success."; any failure code not in it
  // reads "Unknown error."
  return SUCCEEDED(hr) ? "Success." : "Unknown error.";
}

std::string HResultHex(HRESULT hr) {
  char text[16];
  // The cast prints a failure code, negative as an HRESULT, as its bit pattern, and %08X pads with
  // zeros to eight digits. "0x", eight digits and the terminator fit in 16 bytes.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

}  // namespace fw::command
