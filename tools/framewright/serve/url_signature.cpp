#include "url_signature.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fw::command {
namespace {

constexpr std::string_view kSignatureName = "sig";
constexpr size_t kMacBytes = 32;        // SHA-256
constexpr size_t kSignatureChars = 43;  // 32 bytes in base64url without padding

// A request target cut into the message that is signed and the signatures it carries.
struct SignedParts {
  std::string message;
  // The value of each `sig` parameter; a bare "sig" without '=' gives an empty value, which
  // can never match.
  std::vector<std::string_view> signatures;
};

bool IsSignatureParameter(std::string_view parameter) {
  return parameter == kSignatureName ||
         (parameter.size() > kSignatureName.size() && parameter.starts_with(kSignatureName) &&
          parameter[kSignatureName.size()] == '=');
}

SignedParts SplitTarget(std::string_view target) {
  SignedParts parts;
  const size_t question = target.find('?');
  parts.message = std::string(target.substr(0, question));
  if (question == std::string_view::npos) return parts;

  // Parameters are kept byte for byte, empty ones included, so that the message is exactly what
  // the client sent apart from the signature.
  std::string rest;
  bool first = true;
  std::string_view query = target.substr(question + 1);
  for (;;) {
    const size_t ampersand = query.find('&');
    const std::string_view parameter = query.substr(0, ampersand);
    if (IsSignatureParameter(parameter)) {
      parts.signatures.push_back(parameter == kSignatureName
                                     ? std::string_view()
                                     : parameter.substr(kSignatureName.size() + 1));
    } else {
      if (!first) rest += '&';
      rest += parameter;
      first = false;
    }
    if (ampersand == std::string_view::npos) break;
    query.remove_prefix(ampersand + 1);
  }
  if (!rest.empty()) parts.message += "?" + rest;
  return parts;
}

std::string Base64UrlWithoutPadding(const unsigned char* bytes, size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  text.reserve((size * 4 + 2) / 3);
  for (size_t i = 0; i < size; i += 3) {
    const size_t left = size - i;
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    if (left > 1) text += kAlphabet[(group >> 6) & 63];
    if (left > 2) text += kAlphabet[group & 63];
  }
  return text;
}

// The signature of `message`, or empty when the MAC cannot be computed.
std::string Signature(std::string_view key, std::string_view message) {
  if (key.empty() || key.size() > static_cast<size_t>(INT_MAX)) return {};
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macSize = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
           &macSize) == nullptr ||
      macSize != kMacBytes) {
    return {};
  }
  return Base64UrlWithoutPadding(mac, macSize);
}

std::string ReadProblem(const std::string& path, int error) {
  return "cannot read the signing key file " + path + ": " + std::strerror(error);
}

}  // namespace

bool ReadSigningKey(const std::string& path, std::string& key, std::string& problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = ReadProblem(path, errno);
    return false;
  }
  // Read one byte past the limit at most: enough to tell that the file is too large, and a
  // device or pipe that never ends cannot make us read on.
  std::string bytes;
  char buffer[1024];
  int error = 0;
  while (bytes.size() <= kMaxSigningKeyBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (error != 0) {
    problem = ReadProblem(path, error);
    return false;
  }
  if (bytes.size() > kMaxSigningKeyBytes) {
    problem = "the signing key file " + path + " is larger than " +
              std::to_string(kMaxSigningKeyBytes) + " bytes";
    return false;
  }
  if (bytes.ends_with("\r\n")) {
    bytes.resize(bytes.size() - 2);
  } else if (bytes.ends_with('\n')) {
    bytes.pop_back();
  }
  if (bytes.empty()) {
    problem = "the signing key file " + path + " holds no key";
    return false;
  }
  key = std::move(bytes);
  return true;
}

std::string UnsignedTarget(std::string_view target) {
  return SplitTarget(target).message;
}

std::string SignTarget(std::string_view key, std::string_view target) {
  const SignedParts parts = SplitTarget(target);
  const std::string signature = Signature(key, parts.message);
  if (signature.empty()) return {};
  const char separator = parts.message.find('?') == std::string::npos ? '?' : '&';
  return parts.message + separator + std::string(kSignatureName) + "=" + signature;
}

SignatureCheck CheckSignature(std::string_view key, std::string_view rawTarget) {
  const SignedParts parts = SplitTarget(rawTarget);
  if (parts.signatures.empty()) return SignatureCheck::Missing;
  if (parts.signatures.size() != 1) return SignatureCheck::Wrong;
  const std::string_view given = parts.signatures.front();
  if (given.size() != kSignatureChars) return SignatureCheck::Wrong;
  const std::string expected = Signature(key, parts.message);
  if (expected.size() != kSignatureChars) return SignatureCheck::Wrong;
  return CRYPTO_memcmp(expected.data(), given.data(), kSignatureChars) == 0 ? SignatureCheck::Valid
                                                                            : SignatureCheck::Wrong;
}

}  // namespace fw::command
