// framewright describe: the object's interface as its type information tells it.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "automation/guid.h"
#include "commands.h"
#include "core/utf.h"
#include "dispatch_client.h"
#include "hresult_text.h"
#include "object_creation.h"
#include "output.h"
#include "usage.h"

namespace fw::command {
namespace {

// One row of the describe table: the DISPID, the kind ("property get", "property put" or
// "method"), the signature and the help string.
struct MemberLine {
  DISPID id;
  std::string kind;
  std::string signature;
  std::string help;
};

// Turns the FUNCDESCs of one ITypeInfo into table rows and records each user-defined type their
// signatures use, which Enumerations then lists. Member must therefore be called for every
// function before Enumerations. The ITypeInfo pointer and the module reference are not owned;
// DescribeCommand keeps both alive for as long as the describer lives.
class Describer {
 public:
  Describer(ITypeInfo* info, const ModuleRuntime& module) : m_info(info), m_module(module) {}

  // The interface's name and help, "" on failure.
  std::string Documentation(ITypeInfo* info, DISPID id, std::string* help = nullptr) {
    ModuleString name(m_module);
    ModuleString helpString(m_module);
    // With DISPID_UNKNOWN as the member id, the call asks for the type's own name and help rather
    // than a member's. On failure `*help` is left as it was.
    if (FAILED(info->GetDocumentation(id, name.out(), helpString.out(), nullptr, nullptr))) {
      return {};
    }
    if (help != nullptr) *help = helpString.Utf8();
    return name.Utf8();
  }

  // Gives IDL-like names for the basic VARTYPEs. Pointers, arrays and other types fall to the
  // default case, so VT_PTR (26) prints as "type 26".
  std::string TypeName(const TYPEDESC& type) {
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
        // Each referenced hreftype is recorded once, in the order it is first used, whether or not
        // it names an enumeration.
        if (std::find(m_enums.begin(), m_enums.end(), type.hreftype) == m_enums.end()) {
          m_enums.push_back(type.hreftype);
        }
        ComPtr<ITypeInfo> referenced;
        // Prefers the referenced type's own name. If it cannot be resolved, the number is shown
        // instead, such as "user-defined type 12".
        if (SUCCEEDED(m_info->GetRefTypeInfo(type.hreftype, referenced.out())) && referenced) {
          const std::string name = Documentation(referenced.get(), DISPID_UNKNOWN);
          if (!name.empty()) return name;
        }
        return "user-defined type " + std::to_string(type.hreftype);
      }
      default:
        return "type " + std::to_string(type.vt);
    }
  }

  // Fills `line` from the function at `index`. It returns false only when the FUNCDESC cannot be
  // fetched, and the caller then skips that member.
  bool Member(uint32_t index, MemberLine& line) {
    FUNCDESC* function = nullptr;
    if (FAILED(m_info->GetFuncDesc(index, &function)) || function == nullptr) return false;
    line.id = function->memid;
    std::string name = Documentation(m_info, function->memid, &line.help);

    // The names of the member and of its [in] parameters, in that order.
    std::vector<BSTR> names(static_cast<size_t>(function->cParams) + 1, nullptr);
    // `count` starts at 0, so if GetNames writes nothing, no names are read. Its HRESULT is not
    // checked.
    uint32_t count = 0;
    m_info->GetNames(function->memid, names.data(), static_cast<uint32_t>(names.size()), &count);
    std::vector<std::string> parameterNames;
    for (uint32_t i = 0; i < count && i < names.size(); ++i) {
      ModuleString owned(m_module, names[i]);
      // The first name is used as the member name only when GetDocumentation gave none.
      if (i == 0 && name.empty()) name = owned.Utf8();
      if (i > 0) parameterNames.push_back(owned.Utf8());
    }

    std::string result = "void";
    std::vector<std::string> parameters;
    // A FRETVAL parameter sets the result type and is left out of the list. Names are matched by
    // position among the remaining parameters; with too few names, a parameter shows only its
    // type.
    for (int16_t i = 0; i < function->cParams; ++i) {
      const ELEMDESC& parameter = function->lprgelemdescParam[i];
      const std::string type = TypeName(parameter.tdesc);
      if ((parameter.wParamFlags & PARAMFLAG_FRETVAL) != 0) {
        result = type;
        continue;
      }
      const size_t position = parameters.size();
      parameters.push_back(position < parameterNames.size() ? type + " " + parameterNames[position]
                                                            : type);
    }

    switch (function->invkind) {
      case INVOKE_PROPERTYGET:
        line.kind = "property get";
        // For example "long Count", built from the retval type, or "void Count" when there is
        // none.
        line.signature = result + " " + name;
        break;
      case INVOKE_PROPERTYPUT:
        // The value's type only: the name of a put accessor's parameter is not told apart
        // from its get accessor's by DISPID.
        line.kind = "property put";
        // For example "Count = long". It shows "?" when the accessor has no parameters.
        line.signature = name + " = " +
                         (function->cParams > 0 ? TypeName(function->lprgelemdescParam[0].tdesc)
                                                : std::string("?"));
        break;
      default: {
        // Every other invoke kind is printed as a method, for example "void Save(BSTR path)".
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
    // Released only after every read, including lprgelemdescParam at the property-put case,
    // because the parameter descriptions belong to the FUNCDESC.
    m_info->ReleaseFuncDesc(function);
    return true;
  }

  // "enum Name: A = 0, B = 1" for each enumeration the members used, in order of first use.
  std::string Enumerations() {
    // References whose type info or attributes cannot be fetched are skipped without a message.
    // Each listed type gives one line, such as "enum Mode: A = 0, B = 1".
    std::string text;
    for (const uint32_t reference : m_enums) {
      ComPtr<ITypeInfo> info;
      if (FAILED(m_info->GetRefTypeInfo(reference, info.out())) || !info) continue;
      TYPEATTR* attributes = nullptr;
      if (FAILED(info->GetTypeAttr(&attributes)) || attributes == nullptr) continue;
      // Copied out before ReleaseTypeAttr frees the attributes.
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
        // The first value follows the colon after a space; each later one follows ", ". A VARDESC
        // that cannot be fetched is skipped.
        text += (i == 0 ? " " : ", ") + valueName + " = " + std::to_string(variable->value);
        info->ReleaseVarDesc(variable);
      }
      text += "\n";
    }
    return text;
  }

 private:
  ITypeInfo* m_info;
  const ModuleRuntime& m_module;
  // The hreftypes recorded by TypeName, in order of first use; Enumerations reads them in that
  // order.
  std::vector<uint32_t> m_enums;
};

}  // namespace

// At most one positional ProgID, which replaces the one given before the subcommand. A lone "-" is
// not an option and counts as the ProgID. With neither, kDefaultProgId is used.
int DescribeCommand(const std::vector<std::string>& arguments, const std::string& object) {
  std::string progId = object;
  bool positional = false;
  for (const std::string& argument : arguments) {
    if (argument == "-h" || argument == "--help") return ShowHelp("describe");
    if (argument.size() > 1 && argument[0] == '-') {
      return UsageError("describe", "unknown option '" + argument + "'");
    }
    if (positional) return UsageError("describe", "more than one ProgID given");
    positional = true;
    progId = argument;
  }
  if (progId.empty()) progId = kDefaultProgId;

  CreatedObject created;
  std::string detail;
  if (const HRESULT hr = CreateObject(progId, created, detail); FAILED(hr)) {
    return CreationFailed(progId, hr, detail);
  }
  ComPtr<ITypeInfo> info;
  // A call that succeeds but leaves `info` null is reported with E_UNEXPECTED, so the message
  // still names a failure code.
  if (const HRESULT hr = created.object->GetTypeInfo(0, 0, info.out()); FAILED(hr) || !info) {
    PrintError(FailureMessage(
        {progId, HResultText(FAILED(hr) ? hr : E_UNEXPECTED), FAILED(hr) ? hr : E_UNEXPECTED}));
    return 1;
  }
  TYPEATTR* attributes = nullptr;
  if (const HRESULT hr = info->GetTypeAttr(&attributes); FAILED(hr) || attributes == nullptr) {
    PrintError(FailureMessage({progId, HResultText(hr), hr}));
    return 1;
  }
  // Both values are copied out before the attributes are released.
  const GUID iid = attributes->guid;
  const uint16_t count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);

  Describer describer(info.get(), *created.module);
  std::string interfaceHelp;
  const std::string interfaceName =
      describer.Documentation(info.get(), DISPID_UNKNOWN, &interfaceHelp);
  std::vector<MemberLine> lines;
  // Members that fail to describe are dropped from the table rather than ending the command.
  for (uint32_t i = 0; i < count; ++i) {
    MemberLine line;
    if (describer.Member(i, line)) lines.push_back(std::move(line));
  }

  // The width is at least the heading's 9 characters, and otherwise that of the longest signature.
  size_t width = std::string("signature").size();
  for (const MemberLine& line : lines) width = std::max(width, line.signature.size());
  const auto padded = [](std::string text, size_t size) {
    if (text.size() < size) text.append(size - text.size(), ' ');
    return text;
  };
  const auto right = [](std::string text, size_t size) {
    if (text.size() < size) text.insert(0, size - text.size(), ' ');
    return text;
  };

  std::string text = progId + " (" + created.module->path + ")\n";
  text += "interface " + interfaceName + " " + GuidToString(iid);
  if (!interfaceHelp.empty()) text += ": " + interfaceHelp;
  text += "\n\n";
  text += "DISPID  " + padded("kind", 12) + "  " + padded("signature", width) + "  help\n";
  for (const MemberLine& line : lines) {
    std::string row = right(std::to_string(line.id), 6) + "  " + padded(line.kind, 12) + "  " +
                      padded(line.signature, width) + "  " + line.help;
    // Removes the padding left at the end of a row whose help string is empty.
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
  }
  // Called last because the Member calls above record the types it lists.
  const std::string enumerations = describer.Enumerations();
  if (!enumerations.empty()) text += "\n" + enumerations;
  if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
    PrintError(std::string("cannot write to standard output: ") + std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace fw::command
