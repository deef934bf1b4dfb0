#pragma once

// The names `framewright batch --out PATTERN` gives its outputs. A pattern is a path in which
// {dir}, {name}, {stem} and {ext} stand for parts of each input's name:
//
//   input "photos/2021/cat.png":  {dir} photos/2021   {name} cat.png   {stem} cat   {ext} png
//
// {dir} is "." for an input without a folder, so '{dir}/small/{stem}.jpg' works for every input;
// {ext} comes without its dot and is empty when the name has none. Braces stand for nothing else.

#include <optional>
#include <string>
#include <string_view>

namespace fw::command {

// How an output is written, chosen by its extension (without regard to case).
enum class SaveFormat { Jpeg, Bmp, Png, Webp, Avif };

// Whether every brace of `pattern` opens one of the four placeholders; `problem` says what is
// wrong otherwise.
bool CheckOutputPattern(std::string_view pattern, std::string& problem);

// The output name of `input` (a pattern that passed CheckOutputPattern).
std::string ExpandOutputPattern(std::string_view pattern, std::string_view input);

// Jpeg for .jpg and .jpeg, Bmp for .bmp, Png for .png, Webp for .webp, Avif for .avif; null
// for anything else.
std::optional<SaveFormat> SaveFormatOf(std::string_view output);

// The member that saves a picture in `format`: "SaveToFileAsJpeg" and so on.
const char* SaveMemberOf(SaveFormat format);

// The extensions SaveFormatOf knows, for messages: ".jpg, .jpeg, .bmp, .png, .webp or .avif".
extern const char* const kSaveExtensionsText;

}  // namespace fw::command
