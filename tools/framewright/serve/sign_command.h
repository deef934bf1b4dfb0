#pragma once

// framewright sign: signs request targets for a server that holds a signing key. It runs in the
// framewright-serve program because the signature is the server's own code (url_signature.h) and
// needs libcrypto, which only that program links.

#include <string>
#include <vector>

namespace fw::command {

// The arguments after "sign"; returns the exit status.
int SignCommand(const std::vector<std::string>& arguments);

}  // namespace fw::command
