#pragma once

// Which HTTP status fits a failure of the component, so that a client can tell a missing
// picture from a bad request and from a picture the component cannot read.

#include <string_view>

#include "framewright/framewright.h"

namespace fw::command {

// Every failure below that ran past the object's TimeLimit answers 503: the server is out of time
// for the request; neither the file nor the statement is at fault.

// A failed LoadFromFile, by the cause its description ends with: 404 for a missing file, 403
// when it may not be read, 415 for a format that is not recognised or not supported, 422 for a
// recognised file that cannot be read (damaged, too large, a decoder's failure), 500 otherwise
// (the system failed to read the file).
int LoadFailureStatus(std::string_view description);

// A failed statement: 400 when the call itself is wrong (unknown member, wrong arguments, a
// zero size, a bad crop rectangle), 501 for a member that is not available, 422 when the edit
// failed on this picture.
int StatementFailureStatus(HRESULT code);

// A failure of the calls the server makes itself (setting the time limit, saving into the
// response): 500.
int ServerFailureStatus(HRESULT code);

}  // namespace fw::command
