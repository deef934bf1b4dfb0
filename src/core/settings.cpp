#include "core/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/ascii_case.h"

namespace fw {
namespace {

// The environment's text for a setting; null when it is unset.
const char* Value(const char* name) {
  return std::getenv(name);
}

std::string Range(int64_t low, int64_t high) {
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// A whole number from the environment: unset or empty keeps the default without complaint;
// anything but plain decimal digits within [low, high] keeps it too, and is a problem.
int64_t Number(const char* name, int64_t fallback, int64_t low, int64_t high,
               std::vector<SettingProblem>& problems) {
  const char* text = Value(name);
  if (text == nullptr || *text == '\0') return fallback;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  const bool digits = std::strspn(text, "0123456789") == std::strlen(text);
  if (!digits || errno != 0 || *end != '\0' || value < low || value > high) {
    problems.push_back({name, text, Range(low, high), std::to_string(fallback)});
    return fallback;
  }
  return value;
}

// A switch: "1" on, "0" or empty off; anything else, "yes" or "true" included, is a problem and
// leaves it off, so that a typo never turns on behaviour a deployment did not ask for.
bool Switch(const char* name, std::vector<SettingProblem>& problems) {
  const char* text = Value(name);
  if (text == nullptr || *text == '\0' || std::strcmp(text, "0") == 0) return false;
  if (std::strcmp(text, "1") == 0) return true;
  problems.push_back({name, text, "1 (on) or 0 (off)", "0"});
  return false;
}

// The media services: a comma list of the four names; a name we do not know makes the whole list
// a problem, and all four stay on.
void MediaServices(Settings& settings) {
  constexpr const char* kName = "FRAMEWRIGHT_MEDIA_SERVICES";
  const char* text = Value(kName);
  if (text == nullptr) return;
  bool avi = false, graph = false, quickTime = false, detector = false;
  std::string name;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      bool known = true;
      if (name == "avi") {
        avi = true;
      } else if (name == "graph") {
        graph = true;
      } else if (name == "quicktime") {
        quickTime = true;
      } else if (name == "mediadet") {
        detector = true;
      } else {
        known = name.empty();
      }
      if (!known) {
        settings.problems.push_back(
            {kName, text, "a comma list of avi, graph, quicktime and mediadet", "all four"});
        return;
      }
      name.clear();
      if (*p == '\0') break;
    } else if (*p != ' ' && *p != '\t') {
      name += ToAsciiLower(*p);
    }
  }
  settings.mediaAvi = avi;
  settings.mediaGraph = graph;
  settings.mediaQuickTime = quickTime;
  settings.mediaDetector = detector;
}

// Written straight to the trace file: Trace itself reads the settings, which are being made.
bool TraceProblems(const Settings& settings) {
  if (settings.problems.empty() || settings.traceFile.empty()) return true;
  if (std::FILE* file = std::fopen(settings.traceFile.c_str(), "a")) {
    for (const SettingProblem& problem : settings.problems) {
      const std::string line =
          problem.Text() + "; the default, " + problem.fallback + ", is used.\n";
      std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
  }
  return true;
}

}  // namespace

std::string SettingProblem::Text() const {
  return name + "=" + value + " is not " + accepted;
}

Settings ReadSettings() {
  Settings settings;
  std::vector<SettingProblem>& problems = settings.problems;
  settings.traceLevel = static_cast<int>(Number("FRAMEWRIGHT_TRACE_LEVEL", 0, 0, 3, problems));
  if (const char* file = Value("FRAMEWRIGHT_TRACE_FILE")) settings.traceFile = file;
  settings.maxPixels =
      Number("FRAMEWRIGHT_MAX_PIXELS", settings.maxPixels, 1, kLargestMaxPixels, problems);
  settings.maxMemory =
      Number("FRAMEWRIGHT_MAX_MEMORY", settings.maxMemory, 1, kLargestMaxMemory, problems);
  settings.decodeLzw = Switch("FRAMEWRIGHT_DECODE_LZW", problems);
  MediaServices(settings);
  return settings;
}

const Settings& GetSettings() {
  static const Settings settings = ReadSettings();
  static const bool traced = TraceProblems(settings);
  (void)traced;
  return settings;
}

}  // namespace fw
