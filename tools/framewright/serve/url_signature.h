#pragma once

// Signed request targets: a server that holds a key answers only the targets signed with it, so
// links made by the site cannot be edited into other requests (another picture, another size).
//
// The signed message is the request target exactly as the client sends it, not %-decoded: the
// path, then "?" and the query with every `sig` parameter and its '&' separator taken out, or the
// path alone when nothing else remains. The signature is the HMAC-SHA256 of that message under
// the key, written as 43 characters of base64url without padding, and travels as the parameter
// `sig`, which signing puts last.

#include <string>
#include <string_view>

namespace fw::command {

// Key files larger than this are refused: a key is a short secret, not a document.
inline constexpr size_t kMaxSigningKeyBytes = 4096;

// Reads the key from `path`: the file's bytes without one trailing "\n" or "\r\n" (keys are
// usually written with echo). An unreadable file, an empty key or a file over
// kMaxSigningKeyBytes is refused with `problem` set to a sentence naming the file.
bool ReadSigningKey(const std::string& path, std::string& key, std::string& problem);

// `target` (a path starting with '/', with or without a query) with "sig=<signature>" as its last
// parameter; a `sig` it already has is dropped first, so a signed target can be signed again.
// Empty only when the MAC cannot be computed (an empty key).
std::string SignTarget(std::string_view key, std::string_view target);

// `target` without its `sig` parameters: the message that is signed, and what a server that has
// checked the signature goes on to answer (the signature is no statement for the picture).
std::string UnsignedTarget(std::string_view target);

enum class SignatureCheck {
  Valid,
  Missing,  // no `sig` parameter at all
  Wrong,    // a `sig` that does not match, is malformed, or appears more than once
};

// Checks the raw request target of a request against `key`. The given and the computed
// signatures are compared in constant time.
SignatureCheck CheckSignature(std::string_view key, std::string_view rawTarget);

}  // namespace fw::command
