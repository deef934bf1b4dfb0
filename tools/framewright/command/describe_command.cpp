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
#include "member_description.h"
#include "object_creation.h"
#include "output.h"
#include "usage.h"

namespace fw::command {

// Takes at most one positional ProgID, and it overrides the one given before the subcommand. An
// argument of two or more characters starting with '-' is an option, so a lone "-" is taken as a
// ProgID. With no ProgID from either place, kDefaultProgId is described.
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
  // GetTypeInfo may succeed yet leave `info` null; the message then reports E_UNEXPECTED so that
  // it still carries a failure code.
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
  // The GUID and the function count are copied out because ReleaseTypeAttr frees the attributes
  // they live in.
  const GUID iid = attributes->guid;
  const uint16_t count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);

  Describer describer(info.get(), *created.module);
  std::string interfaceHelp;
  const std::string interfaceName =
      describer.Documentation(info.get(), DISPID_UNKNOWN, &interfaceHelp);
  std::vector<MemberLine> lines;
  // A member whose description cannot be read is left out of the table; it does not fail the
  // command.
  for (uint32_t i = 0; i < count; ++i) {
    MemberLine line;
    if (describer.Member(i, line)) lines.push_back(std::move(line));
  }

  // The signature column is as wide as the longest signature, and never narrower than its heading
  // (9 characters). Signatures of 5 and 20 characters give a width of 20.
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
    // The DISPID is right-aligned in 6 columns, so -4 prints as "    -4". The kind is padded to
    // 12, the length of "property get".
    std::string row = right(std::to_string(line.id), 6) + "  " + padded(line.kind, 12) + "  " +
                      padded(line.signature, width) + "  " + line.help;
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
  }
  // This must come after every Member call, because those calls record the user-defined types it
  // lists.
  const std::string enumerations = describer.Enumerations();
  if (!enumerations.empty()) text += "\n" + enumerations;
  if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
    PrintError(std::string("cannot write to standard output: ") + std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace fw::command
