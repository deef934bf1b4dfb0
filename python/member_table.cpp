/*
 * Answers questions about an object's members from the lines its type information yields, and
 * builds that table through command::Describer. Every query is a linear scan of `lines`, matching
 * each line by DISPID and by its kind text, "method", "property put" or another accessor kind.
 */
#include "member_table.h"

#include <algorithm>

#include "com_ptr.h"

namespace fw::python {

uint16_t MemberTable::ReadFlags(DISPID id) const {
  // Stays 0 when no line has the DISPID.
  uint16_t flags = 0;
  for (const command::MemberLine& line : lines) {
    if (line.id != id) continue;
    // A property accessor wins over a method of the same DISPID.
    if (line.kind != "method") return DISPATCH_PROPERTYGET;
    // A method line does not return at once, because a property line with the same DISPID later in
    // the list still wins.
    flags = DISPATCH_METHOD;
  }
  return flags;
}

std::vector<VARTYPE> MemberTable::ParameterTypes(DISPID id, uint16_t flags) const {
  // Any flags other than exactly DISPATCH_PROPERTYPUT, including the combined get-or-method read,
  // take the method's line.
  const char* kind = flags == DISPATCH_PROPERTYPUT ? "property put" : "method";
  for (const command::MemberLine& line : lines) {
    if (line.id == id && line.kind == kind) return line.parameters;
  }
  // Empty when no line of that DISPID has the kind looked for.
  return {};
}

std::vector<std::string> MemberTable::Names() const {
  std::vector<std::string> names;
  for (const command::MemberLine& line : lines) {
    // The linear search keeps first-seen order, so a property with both get and put lines is named
    // once.
    if (std::find(names.begin(), names.end(), line.name) == names.end()) {
      names.push_back(line.name);
    }
  }
  return names;
}

std::string MemberTable::Documentation(DISPID id) const {
  std::string text;
  if (id == DISPID_UNKNOWN) {
    text = interfaceName;
    if (!interfaceHelp.empty()) text += ": " + interfaceHelp;
    text +=
        "\n\nAttributes read and write properties; methods are called with positional "
        "arguments.\n";
  }
  for (const command::MemberLine& line : lines) {
    if (id != DISPID_UNKNOWN && line.id != id) continue;
    // A property's get and put share their help; it is shown once, after the last of them.
    text += "\n" + line.signature;
    if (line.kind != "method") text += "    (" + line.kind + ")";
    // Only the next line is compared, so help is merged just for adjacent lines of one DISPID.
    const bool sameHelpFollows =
        &line != &lines.back() && (&line + 1)->id == line.id && (&line + 1)->help == line.help;
    if (!line.help.empty() && !sameHelpFollows) text += "\n    " + line.help + "\n";
  }
  if (id == DISPID_UNKNOWN && !enumerations.empty()) text += "\n" + enumerations;
  // Drops the newline the first appended line began with, as when only one member is documented.
  if (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

MemberTable ReadMemberTable(IDispatch* object, const command::ModuleRuntime& module) {
  MemberTable table;
  command::ComPtr<ITypeInfo> info;
  // An object without type information gives an empty table with `known` left false.
  if (FAILED(object->GetTypeInfo(0, 0, info.out())) || !info) return table;
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes)) || attributes == nullptr) return table;
  const uint16_t count = attributes->cFuncs;
  // Only the function count is needed, so the attributes are released at once.
  info->ReleaseTypeAttr(attributes);

  command::Describer describer(info.get(), module);
  table.interfaceName = describer.Documentation(info.get(), DISPID_UNKNOWN, &table.interfaceHelp);
  // Members the describer does not describe are skipped, so `lines` may hold fewer entries than
  // cFuncs.
  for (uint32_t i = 0; i < count; ++i) {
    command::MemberLine line;
    if (describer.Member(i, line)) table.lines.push_back(std::move(line));
  }
  table.enumerations = describer.Enumerations();
  table.known = true;
  return table;
}

}  // namespace fw::python
