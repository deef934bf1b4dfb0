#pragma once

// The members of an interface as its type information tells them: names, kinds, signatures in
// the interface's own types, help strings and the enumerations they use. `framewright describe`
// prints them; the Python extension lists them for dir() and help().

#include <string>
#include <vector>

#include "module_runtime.h"

namespace fw::command {

struct MemberLine {
  DISPID id;
  std::string name;
  std::string kind;  // "method", "property get" or "property put"
  std::string signature;
  std::string help;
  std::vector<VARTYPE> parameters;  // the types of the [in] parameters, in order
};

class Describer {
 public:
  Describer(ITypeInfo* info, const ModuleRuntime& module) : m_info(info), m_module(module) {}

  // The name of member `id` (DISPID_UNKNOWN: of the interface) and its help, "" on failure.
  std::string Documentation(ITypeInfo* info, DISPID id, std::string* help = nullptr);

  // The spelling of a type, enumerations by name (remembered for Enumerations).
  std::string TypeName(const TYPEDESC& type);

  // The member at `index` of the type information; false when it cannot be read.
  bool Member(uint32_t index, MemberLine& line);

  // "enum Name: A = 0, B = 1" for each enumeration the members used, in order of first use.
  std::string Enumerations();

 private:
  ITypeInfo* m_info;
  const ModuleRuntime& m_module;
  std::vector<uint32_t> m_enums;
};

}  // namespace fw::command
