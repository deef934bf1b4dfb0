/*
 * Splits an input path into its folder, name, stem and extension, and checks and expands --out
 * patterns from those parts. It also maps an output's extension to a save format, and that format
 * to the name of its save member. CheckOutputPattern is meant to run first: ExpandOutputPattern
 * reports nothing and copies any brace that opens no placeholder as text.
 */
#include "output_pattern.h"

#include "core/ascii_case.h"

namespace fw::command {
namespace {

struct NameParts {
  std::string_view dir;
  std::string_view name;
  std::string_view stem;
  std::string_view ext;
};

// Only the last '/' and the last '.' count: "photos/2021/cat.png" gives dir "photos/2021", name
// "cat.png", stem "cat", ext "png", and "a.tar.gz" gives stem "a.tar", ext "gz". "cat." gives stem
// "cat" and an empty ext.
NameParts SplitName(std::string_view input) {
  NameParts parts;
  const size_t slash = input.rfind('/');
  if (slash == std::string_view::npos) {
    parts.dir = ".";
    parts.name = input;
  } else {
    // "/cat.png" lies in "/", not in "".
    parts.dir = slash == 0 ? input.substr(0, 1) : input.substr(0, slash);
    parts.name = input.substr(slash + 1);
  }
  // A leading dot marks a hidden file, not an extension: ".profile" has the stem ".profile".
  const size_t dot = parts.name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.stem = parts.name;
  } else {
    parts.stem = parts.name.substr(0, dot);
    parts.ext = parts.name.substr(dot + 1);
  }
  return parts;
}

struct SaveExtension {
  std::string_view extension;
  SaveFormat format;
};

// Matched without regard to case, so "CAT.JPG" and "cat.jpeg" both give Jpeg.
constexpr SaveExtension kSaveExtensions[] = {
    {"jpg", SaveFormat::Jpeg}, {"jpeg", SaveFormat::Jpeg}, {"bmp", SaveFormat::Bmp},
    {"png", SaveFormat::Png},  {"webp", SaveFormat::Webp}, {"avif", SaveFormat::Avif},
};

// The placeholder that starts at `at` (which holds '{'), or null.
const std::string_view* PlaceholderAt(std::string_view pattern, size_t at) {
  static constexpr std::string_view kPlaceholders[] = {"{dir}", "{name}", "{stem}", "{ext}"};
  for (const std::string_view& placeholder : kPlaceholders) {
    // substr stops at the pattern's end, so a '{' close to the end just fails to match. The
    // returned pointer is into a static array and stays valid.
    if (pattern.substr(at, placeholder.size()) == placeholder) return &placeholder;
  }
  return nullptr;
}

}  // namespace

bool CheckOutputPattern(std::string_view pattern, std::string& problem) {
  if (pattern.empty()) {
    problem = "--out needs a pattern";
    return false;
  }
  for (size_t at = 0; at < pattern.size(); ++at) {
    // Closing braces of placeholders are skipped by the step below, so any '}' reached here has no
    // opening brace.
    if (pattern[at] == '}') {
      problem = "'}' without '{' in --out '" + std::string(pattern) + "'";
      return false;
    }
    if (pattern[at] != '{') continue;
    const std::string_view* placeholder = PlaceholderAt(pattern, at);
    if (placeholder == nullptr) {
      // Reports the text up to the next '}', or to the end: for "{size}.jpg" the message names
      // '{size}'.
      const size_t end = pattern.find('}', at);
      const std::string_view unknown =
          end == std::string_view::npos ? pattern.substr(at) : pattern.substr(at, end - at + 1);
      problem = "unknown placeholder '" + std::string(unknown) +
                "' in --out (use {dir}, {name}, {stem} or {ext})";
      return false;
    }
    // Minus one because the loop's ++at moves past the placeholder's last brace.
    at += placeholder->size() - 1;
  }
  return true;
}

std::string ExpandOutputPattern(std::string_view pattern, std::string_view input) {
  const NameParts parts = SplitName(input);
  std::string output;
  for (size_t at = 0; at < pattern.size();) {
    const std::string_view* placeholder = pattern[at] == '{' ? PlaceholderAt(pattern, at) : nullptr;
    if (placeholder == nullptr) {
      output += pattern[at++];
      continue;
    }
    // Drops the braces: "{stem}" gives "stem".
    const std::string_view which = placeholder->substr(1, placeholder->size() - 2);
    output += which == "dir"    ? parts.dir
              : which == "name" ? parts.name
              : which == "stem" ? parts.stem
                                : parts.ext;
    at += placeholder->size();
  }
  return output;
}

std::optional<SaveFormat> SaveFormatOf(std::string_view output) {
  const size_t slash = output.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? output : output.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // As in SplitName, a name whose only dot comes first, like ".png", has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  for (const SaveExtension& known : kSaveExtensions) {
    if (EqualsIgnoringAsciiCase(ext, known.extension)) return known.format;
  }
  return std::nullopt;
}

const char* SaveMemberOf(SaveFormat format) {
  switch (format) {
    case SaveFormat::Jpeg:
      return "SaveToFileAsJpeg";
    case SaveFormat::Bmp:
      return "SaveToFileAsBmp";
    case SaveFormat::Png:
      return "SaveToFileAsPng";
    case SaveFormat::Webp:
      return "SaveToFileAsWebp";
    case SaveFormat::Avif:
      return "SaveToFileAsAvif";
  }
  // Reached only by a value outside the enumerators.
  return "SaveToFileAsJpeg";
}

const char* const kSaveExtensionsText = ".jpg, .jpeg, .bmp, .png, .webp or .avif";

}  // namespace fw::command
