#pragma once

// The declarative description of an automation type library: interfaces with their members in
// vtable order, enumerations and classes. The dispatcher, the type information handed to clients
// and the registration all read this one table.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "framewright/com.h"

namespace fw {

struct ParamDesc {
  const char* name;
  VARTYPE type;                    // VT_I2, VT_I4, VT_R8, VT_BOOL, VT_BSTR, VT_UNKNOWN, VT_DISPATCH
  const char* enumName = nullptr;  // the enumeration a VT_I4 value belongs to, if any
};

// Calls the member through the interface's vtable with arguments already converted to the
// declared parameter types (in declaration order); stores a returned value into result.
using Invoker = HRESULT (*)(IDispatch* object, const VARIANT* arguments, VARIANT* result);

struct MemberDesc {
  DISPID id;
  const char* name;
  INVOKEKIND kind;
  const char* help;
  std::vector<ParamDesc> params;  // the [in] parameters
  ParamDesc result;               // the [out, retval] value; type VT_EMPTY when there is none
  Invoker invoke;
};

struct InterfaceDesc {
  const char* name;
  IID iid;
  const char* help;
  uint16_t typeFlags;
  std::vector<MemberDesc> members;  // vtable order, after the seven IDispatch entries
};

struct EnumDesc {
  const char* name;
  std::vector<std::pair<const char*, int32_t>> values;
};

struct CoclassDesc {
  const char* name;
  CLSID clsid;
  const char* help;
  const InterfaceDesc* defaultInterface;
  std::vector<const InterfaceDesc*> interfaces;  // every one the class implements, default first
};

struct TypeLibraryDesc {
  const char* name;
  GUID libid;
  uint16_t majorVersion;
  uint16_t minorVersion;
  LCID lcid;
  const char* help;
  std::vector<const CoclassDesc*> coclasses;
  std::vector<const InterfaceDesc*> interfaces;
  std::vector<const EnumDesc*> enums;
};

// Case-insensitive comparison of a UTF-16 name with an ASCII one, as dispatch by name requires.
bool NameEquals(const OLECHAR* wide, std::string_view ascii);

}  // namespace fw
