#pragma once

// How the query of a picture request becomes statements: "?fit=160x120&Resize=320,240&Quality=75"
// is a thumbnail load into 160 x 120, then the call `Resize 320,240` and the assignment
// `Quality = 75`. Whether a name is a method or a property is the object's to say; everything
// else is decided here, before and without the object, so the server refuses a malformed query
// without making one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitted_sizes.h"
#include "picture_format.h"
#include "statement.h"

namespace fw::command {

// Why a query is refused: the HTTP status and one line of text for the client.
struct QueryRefusal {
  int status = 400;
  std::string text;
};

// The query split into its parameters, with a leading fit=WxH taken off as the thumbnail box
// and format= (anywhere, once) as the format of the answer.
struct PictureQuery {
  std::optional<FittedSize> fit;
  RequestedFormat format;  // none: auto
  std::vector<std::pair<std::string, std::string>> parameters;
};

// The largest side fit= accepts.
constexpr int32_t kMaxFitSide = 16384;

// False with `refusal` set for a bad %-escape, more than `maxStatements` parameters, a fit
// that is malformed or does not stand first, or a format that is unknown or given twice.
bool ReadPictureQuery(std::string_view query, size_t maxStatements, PictureQuery& parsed,
                      QueryRefusal& refusal);

// format= among the decoded query pairs (matched exactly as written, like fit): false with
// `refusal` set when its value is unknown or it is given twice.
bool FindRequestedFormat(const std::vector<std::pair<std::string, std::string>>& pairs,
                         RequestedFormat& requested, QueryRefusal& refusal);

enum class MemberKind { Missing, Method, Property };

// What the object makes of a member name (which is matched without regard to case).
using MemberLookup = std::function<MemberKind(const std::string& name)>;

// One parameter as a statement: a method is called with the value as its argument list, a
// property is set to the value (or read, without one). False with `refusal` set for a name that
// is no plain member name, one a request may not use, one the object lacks, or a value that
// does not parse.
bool ParameterStatement(const std::string& name, const std::string& value,
                        const MemberLookup& lookup, Statement& statement, QueryRefusal& refusal);

}  // namespace fw::command
