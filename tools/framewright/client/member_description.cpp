/*
 * Describer describes an object's members from its type information. Member builds one line per
 * function description: the kind, a signature and the parameter types. TypeName names each type,
 * and it records every user-defined type it meets in m_enums. Enumerations lists the values of the
 * recorded types, so it shows only the types met by the Member calls made before it.
 */
#include "member_description.h"

#include <algorithm>

#include "com_ptr.h"
#include "core/utf.h"

namespace fw::command {

std::string Describer::Documentation(ITypeInfo* info, DISPID id, std::string* help) {
  ModuleString name(m_module);
  ModuleString helpString(m_module);
  // With DISPID_UNKNOWN the documentation is that of the type itself, which gives the type's own
  // name. On failure the result is empty and `help` is left untouched.
  if (FAILED(info->GetDocumentation(id, name.out(), helpString.out(), nullptr, nullptr))) {
    return {};
  }
  if (help != nullptr) *help = helpString.Utf8();
  return name.Utf8();
}

std::string Describer::TypeName(const TYPEDESC& type) {
  switch (type.vt) {
    case VT_I2:
      return "short";
    case VT_I4:
      return "long";
    case VT_INT:
      return "int";
    case VT_I8:
      return "hyper";
    case VT_UI1:
      return "unsigned char";
    case VT_R4:
      return "float";
    case VT_R8:
      return "double";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_BSTR:
      return "BSTR";
    case VT_VARIANT:
      return "VARIANT";
    case VT_UNKNOWN:
      return "IUnknown*";
    case VT_DISPATCH:
      return "IDispatch*";
    case VT_HRESULT:
      return "HRESULT";
    case VT_VOID:
      return "void";
    case VT_USERDEFINED: {
      // Each reference is recorded once, in the order first met, and Enumerations lists them in
      // that order.
      if (std::find(m_enums.begin(), m_enums.end(), type.hreftype) == m_enums.end()) {
        m_enums.push_back(type.hreftype);
      }
      ComPtr<ITypeInfo> referenced;
      if (SUCCEEDED(m_info->GetRefTypeInfo(type.hreftype, referenced.out())) && referenced) {
        const std::string name = Documentation(referenced.get(), DISPID_UNKNOWN);
        if (!name.empty()) return name;
      }
      // Used when the referenced type cannot be loaded or has no name.
      return "user-defined type " + std::to_string(type.hreftype);
    }
    default:
      // Any other type shows as its VARTYPE number.
      return "type " + std::to_string(type.vt);
  }
}

bool Describer::Member(uint32_t index, MemberLine& line) {
  FUNCDESC* function = nullptr;
  if (FAILED(m_info->GetFuncDesc(index, &function)) || function == nullptr) return false;
  line.id = function->memid;
  std::string name = Documentation(m_info, function->memid, &line.help);

  // The names of the member and of its [in] parameters, in that order.
  std::vector<BSTR> names(static_cast<size_t>(function->cParams) + 1, nullptr);
  uint32_t count = 0;
  // The return value of GetNames is not checked, so on failure `count` stays 0 and no names are
  // taken.
  m_info->GetNames(function->memid, names.data(), static_cast<uint32_t>(names.size()), &count);
  std::vector<std::string> parameterNames;
  for (uint32_t i = 0; i < count && i < names.size(); ++i) {
    // Every returned BSTR is wrapped, so it is freed even when its name goes unused.
    ModuleString owned(m_module, names[i]);
    // The name from GetNames is used when GetDocumentation gave none.
    if (i == 0 && name.empty()) name = owned.Utf8();
    if (i > 0) parameterNames.push_back(owned.Utf8());
  }

  std::string result = "void";
  std::vector<std::string> parameters;
  for (int16_t i = 0; i < function->cParams; ++i) {
    const ELEMDESC& parameter = function->lprgelemdescParam[i];
    const std::string type = TypeName(parameter.tdesc);
    // The [retval] parameter becomes the result type and is left out of the list and of
    // line.parameters. A get with one long [retval] reads "long Width".
    if ((parameter.wParamFlags & PARAMFLAG_FRETVAL) != 0) {
      result = type;
      continue;
    }
    const size_t position = parameters.size();
    // `position` counts only the parameters kept, so names pair with non-retval parameters by
    // order; a parameter with no name left shows its type alone.
    parameters.push_back(position < parameterNames.size() ? type + " " + parameterNames[position]
                                                          : type);
    line.parameters.push_back(parameter.tdesc.vt);
  }

  switch (function->invkind) {
    case INVOKE_PROPERTYGET:
      line.kind = "property get";
      line.signature = result + " " + name;
      break;
    case INVOKE_PROPERTYPUT:
      // The value's type only: the name of a put accessor's parameter is not told apart
      // from its get accessor's by DISPID.
      line.kind = "property put";
      // A put with no parameters shows its type as "?".
      line.signature = name + " = " +
                       (function->cParams > 0 ? TypeName(function->lprgelemdescParam[0].tdesc)
                                              : std::string("?"));
      break;
    default: {
      line.kind = "method";
      std::string list;
      for (const std::string& parameter : parameters) {
        if (!list.empty()) list += ", ";
        list += parameter;
      }
      line.signature = result + " " + name + "(" + list + ")";
      break;
    }
  }
  line.name = name;
  m_info->ReleaseFuncDesc(function);
  return true;
}

std::string Describer::Enumerations() {
  std::string text;
  for (const uint32_t reference : m_enums) {
    ComPtr<ITypeInfo> info;
    if (FAILED(m_info->GetRefTypeInfo(reference, info.out())) || !info) continue;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)) || attributes == nullptr) continue;
    // The count is copied before the attributes are released.
    const uint16_t count = attributes->cVars;
    info->ReleaseTypeAttr(attributes);
    text += "enum " + Documentation(info.get(), DISPID_UNKNOWN) + ":";
    for (uint32_t i = 0; i < count; ++i) {
      VARDESC* variable = nullptr;
      if (FAILED(info->GetVarDesc(i, &variable)) || variable == nullptr) continue;
      // The name belongs to the VARDESC and goes with it.
      const std::string valueName =
          variable->name != nullptr
              ? Utf8FromUtf16({variable->name, m_module.sysStringLen(variable->name)})
              : std::string();
      // The first value follows the colon after a space and the others after commas, as in "enum
      // Name: A = 0, B = 1".
      text += (i == 0 ? " " : ", ") + valueName + " = " + std::to_string(variable->value);
      info->ReleaseVarDesc(variable);
    }
    text += "\n";
  }
  return text;
}

}  // namespace fw::command
