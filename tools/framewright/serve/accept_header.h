#pragma once

// The Accept header of a request, read as far as choosing a picture format needs: whether it
// lists one exact media type as acceptable.

#include <string_view>

namespace fw::command {

// True when `accept` names `mediaType` ("image/webp") itself, compared without regard to case,
// with a weight above zero. The header is a comma list of media ranges, each with parameters
// after ';' ("image/webp;q=0.9"); spaces may surround the commas and semicolons. A weight of
// zero means "not acceptable", and it wins over any other member naming the same type.
// Wildcards ("image/*", "*/*") do not count: browsers send "*/*" whatever they decode, so only
// a type named outright says that the client takes it. A member whose weight is malformed is
// ignored.
bool AcceptListsMediaType(std::string_view accept, std::string_view mediaType);

}  // namespace fw::command
