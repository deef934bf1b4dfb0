// framewright info: what an InfoRetriever measures in each file, as a table or as JSON.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "core/utf.h"
#include "dispatch_client.h"
#include "info_json.h"
#include "object_creation.h"
#include "output.h"
#include "statement.h"
#include "usage.h"

namespace fw::command {
namespace {

constexpr const char* kInfoProgId = "Tessarine.InfoRetriever";

struct FileInfo {
  std::string file;
  std::string error;  // empty when the file was measured
  std::vector<InfoProperty> properties;
};

// The media types by name, for people; JSON keeps the numbers.
std::string MediaTypeName(const std::string& number) {
  if (number == "1") return "image";
  if (number == "2") return "video";
  if (number == "3") return "audio";
  if (number == "0") return "unknown";
  return number;
}

// RetrieveInfo on one file, then every property.
FileInfo Measure(DispatchClient& client, const std::string& file) {
  FileInfo info{file, {}, {}};
  const std::optional<std::u16string> wide = Utf16FromUtf8Strict(file);
  if (!wide) {
    info.error = file + ": the name is not valid UTF-8";
    return info;
  }
  Statement call;
  call.name = "RetrieveInfo";
  call.kind = StatementKind::Call;
  Value name;
  name.kind = Value::Kind::Text;
  name.text = *wide;
  call.values.push_back(name);
  std::string printed;
  Failure failure;
  if (!client.Execute(call, printed, failure)) {
    info.error = FailureMessage(failure);
    return info;
  }
  if (!ReadInfoProperties(client, info.properties, failure)) info.error = FailureMessage(failure);
  return info;
}

// Characters, not bytes, decide how wide a cell is on a terminal.
size_t DisplayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A cell of the table: control characters (a tab or a line break inside a tag) would break its
// lines, and one long comment would push every column after it off the screen, so long texts
// end in "..." (the JSON form has them whole).
std::string Cell(std::string text) {
  constexpr size_t kLongest = 40;
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  if (DisplayWidth(text) <= kLongest) return text;
  size_t end = 0;
  for (size_t characters = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == kLongest - 3) {
      break;
    }
  }
  return text.substr(0, end) + "...";
}

// Durations to the millisecond.
std::string Seconds(const std::string& text) {
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.3f", std::strtod(text.c_str(), nullptr));
  return rounded;
}

// One row per measured file, the columns padded to their widest cell.
std::string Table(const std::vector<FileInfo>& files) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> heading = {"File"};
  heading.insert(heading.end(), std::begin(kInfoProperties), std::end(kInfoProperties));
  rows.push_back(heading);
  for (const FileInfo& info : files) {
    if (!info.error.empty()) continue;
    std::vector<std::string> row = {info.file};
    for (size_t i = 0; i < kInfoPropertyCount; ++i) {
      const std::string& text = info.properties[i].text;
      const std::string_view name = kInfoProperties[i];
      row.push_back(name == "MediaType"  ? MediaTypeName(text)
                    : name == "Duration" ? Seconds(text)
                                         : Cell(text));
    }
    rows.push_back(row);
  }
  std::vector<size_t> widths(heading.size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size())
        line.append(widths[i] + 2 - std::min(widths[i], DisplayWidth(row[i])), ' ');
    }
    table += line + "\n";
  }
  return table;
}

// An array with one object per file: its properties, or the failure.
std::string Json(const std::vector<FileInfo>& files) {
  std::string json = "[";
  for (size_t f = 0; f < files.size(); ++f) {
    const FileInfo& info = files[f];
    json += f == 0 ? "\n  {" : ",\n  {";
    json += JsonString("File") + ": " + JsonString(info.file);
    if (!info.error.empty()) {
      json += ", " + JsonString("Error") + ": " + JsonString(info.error);
    }
    if (!info.properties.empty()) json += ", " + InfoJsonMembers(info.properties);
    json += "}";
  }
  json += files.empty() ? "]\n" : "\n]\n";
  return json;
}

}  // namespace

int InfoCommand(const std::vector<std::string>& arguments) {
  bool json = false;
  bool optionsEnded = false;
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      return ShowHelp("info");
    } else if (argument == "--json") {
      json = true;
    } else {
      return UsageError("info", "unknown option '" + argument + "'");
    }
  }
  if (files.empty()) return UsageError("info", "no files given");

  CreatedObject created;
  std::string detail;
  if (const HRESULT hr = CreateObject(kInfoProgId, created, detail); FAILED(hr)) {
    return CreationFailed(kInfoProgId, hr, detail);
  }
  DispatchClient client(created.object.get(), *created.module);
  std::vector<FileInfo> measured;
  int status = 0;
  for (const std::string& file : files) {
    measured.push_back(Measure(client, file));
    if (!measured.back().error.empty()) {
      PrintError(measured.back().error);
      status = 1;
    }
  }
  const bool anyMeasured = std::any_of(measured.begin(), measured.end(),
                                       [](const FileInfo& info) { return info.error.empty(); });
  if (json || anyMeasured) {
    if (const int error = WriteAll(STDOUT_FILENO, json ? Json(measured) : Table(measured));
        error != 0) {
      PrintError(std::string("cannot write to standard output: ") + std::strerror(error));
      return 1;
    }
  }
  return status;
}

}  // namespace fw::command
