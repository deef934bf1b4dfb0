// Signing request targets and checking them, against MACs computed by OpenSSL's own command:
//   printf %s "$message" | openssl dgst -sha256 -hmac "$key" -binary |
//       basenc --base64url | tr -d '=\n'
// (OpenSSL 3.0.19; for the key with a NUL byte, -mac HMAC -macopt hexkey:610062 in place of
// -hmac). Each MAC below names the message it was computed from.
#include "url_signature.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using fw::command::CheckSignature;
using fw::command::ReadSigningKey;
using fw::command::SignatureCheck;
using fw::command::SignTarget;

const std::string kKey = "k3y-for-tests";
// "/photos/cat.png"
const std::string kCat = "wQKQIbL-4E6xBcnfbU26gs9zronVl-33C3BwD6Gv6J8";
// "/photos/cat.png?Resize=320,240&Quality=80"
const std::string kCatResized = "LAyPjt9CpYXgftoEmyMcj14b7j6gHmM8EmWq7_LLqCw";
// "/my%20trips/caf%C3%A9.png?TextOut=%22Hi%22,10,10,255"
const std::string kEncoded = "eZY4y6wZpzVRtmVsXvipV40VUOVVwftttBkk-UFOwVA";
// "/a.png?sigma=1&Sig=2"
const std::string kLookalikes = "25MUrGIRBw4AQdhsU3ZYgWn85N15YHzlfZ5MDX_BTII";
// "/photos/cat.png" under the three-byte key "a\0b"
const std::string kCatNulKey = "gnkHLMq0ypzCVIugaYrjKprVAmiPBkgXoNFWDuP6oF8";

TEST(UrlSignatureTest, SignAppendsTheMacOfThePathAndTheRestOfTheQuery) {
  struct Case {
    std::string target;
    std::string expected;
  } cases[] = {
      {"/photos/cat.png", "/photos/cat.png?sig=" + kCat},
      {"/photos/cat.png?", "/photos/cat.png?sig=" + kCat},
      {"/photos/cat.png?Resize=320,240&Quality=80",
       "/photos/cat.png?Resize=320,240&Quality=80&sig=" + kCatResized},
      // An old signature, wherever it stands, is dropped and the new one goes last.
      {"/photos/cat.png?Resize=320,240&sig=stale&Quality=80",
       "/photos/cat.png?Resize=320,240&Quality=80&sig=" + kCatResized},
      {"/photos/cat.png?sig=" + kCat, "/photos/cat.png?sig=" + kCat},
      // The bytes as sent, not %-decoded.
      {"/my%20trips/caf%C3%A9.png?TextOut=%22Hi%22,10,10,255",
       "/my%20trips/caf%C3%A9.png?TextOut=%22Hi%22,10,10,255&sig=" + kEncoded},
      // Only a parameter named exactly "sig" is the signature.
      {"/a.png?sigma=1&Sig=2", "/a.png?sigma=1&Sig=2&sig=" + kLookalikes},
  };
  for (const Case& c : cases) EXPECT_EQ(SignTarget(kKey, c.target), c.expected) << c.target;
  EXPECT_EQ(SignTarget(std::string_view("a\0b", 3), "/photos/cat.png"),
            "/photos/cat.png?sig=" + kCatNulKey);
  EXPECT_EQ(SignTarget("", "/photos/cat.png"), "");
}

TEST(UrlSignatureTest, UnsignedTargetDropsEverySigAndItsSeparator) {
  struct Case {
    std::string target;
    std::string expected;
  } cases[] = {
      {"/a.png", "/a.png"},
      {"/a.png?", "/a.png"},
      {"/a.png?sig=x", "/a.png"},
      {"/a.png?sig=x&Width", "/a.png?Width"},
      {"/a.png?Width&sig=x&Height", "/a.png?Width&Height"},
      {"/a.png?Width&sig=x", "/a.png?Width"},
      {"/a.png?sig&Width&sig=y&sig=", "/a.png?Width"},
      // Everything else is kept byte for byte, empty parameters too.
      {"/a%3F.png?&Width&&sig=x&", "/a%3F.png?&Width&&"},
      {"/a.png?Sig=1&sigma=2&x=sig=3", "/a.png?Sig=1&sigma=2&x=sig=3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::command::UnsignedTarget(c.target), c.expected) << c.target;
  }
}

TEST(UrlSignatureTest, CheckTellsValidMissingAndWrong) {
  std::string changedLast = kCat;
  changedLast.back() = '9';  // also a non-canonical spelling of the same 32 bytes
  std::string changedFirst = kCatResized;
  changedFirst.front() = 'M';
  const std::string resized = "/photos/cat.png?Resize=320,240&Quality=80";
  struct Case {
    std::string target;
    SignatureCheck expected;
  } cases[] = {
      {"/photos/cat.png?sig=" + kCat, SignatureCheck::Valid},
      {resized + "&sig=" + kCatResized, SignatureCheck::Valid},
      {"/photos/cat.png?sig=" + kCatResized + "&Resize=320,240&Quality=80", SignatureCheck::Valid},
      {"/photos/cat.png?Resize=320,240&sig=" + kCatResized + "&Quality=80", SignatureCheck::Valid},
      {"/my%20trips/caf%C3%A9.png?TextOut=%22Hi%22,10,10,255&sig=" + kEncoded,
       SignatureCheck::Valid},
      {"/a.png?sigma=1&sig=" + kLookalikes + "&Sig=2", SignatureCheck::Valid},

      {"/photos/cat.png", SignatureCheck::Missing},
      {"/photos/cat.png?", SignatureCheck::Missing},
      {resized, SignatureCheck::Missing},
      {"/a.png?sigma=1&Sig=2", SignatureCheck::Missing},

      // One character changed.
      {"/photos/cat.png?sig=" + changedLast, SignatureCheck::Wrong},
      {resized + "&sig=" + changedFirst, SignatureCheck::Wrong},
      // Replayed on another path, with another query, or with the parameters reordered.
      {"/photos/dog.png?Resize=320,240&Quality=80&sig=" + kCatResized, SignatureCheck::Wrong},
      {"/photos/cat.png?Quality=5&sig=" + kCat, SignatureCheck::Wrong},
      {"/photos/cat.png?Quality=80&Resize=320,240&sig=" + kCatResized, SignatureCheck::Wrong},
      {"/my trips/café.png?TextOut=\"Hi\",10,10,255&sig=" + kEncoded, SignatureCheck::Wrong},
      // Twice, even when both are right; a bare "sig" counts.
      {resized + "&sig=" + kCatResized + "&sig=" + kCatResized, SignatureCheck::Wrong},
      {"/photos/cat.png?sig&sig=" + kCat, SignatureCheck::Wrong},
      // Malformed: empty, bare, cut short, too long, padded, in the other base64 alphabet.
      {"/photos/cat.png?sig=", SignatureCheck::Wrong},
      {"/photos/cat.png?sig", SignatureCheck::Wrong},
      {"/photos/cat.png?sig=" + kCat.substr(0, 42), SignatureCheck::Wrong},
      {"/photos/cat.png?sig=" + kCat + "A", SignatureCheck::Wrong},
      {"/photos/cat.png?sig=" + kCat + "=", SignatureCheck::Wrong},
      {resized + "&sig=LAyPjt9CpYXgftoEmyMcj14b7j6gHmM8EmWq7/LLqCw", SignatureCheck::Wrong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSignature(kKey, c.target), c.expected) << c.target;
  }
  // The same target under another key, and under none.
  EXPECT_EQ(CheckSignature("k3y-for-test", "/photos/cat.png?sig=" + kCat), SignatureCheck::Wrong);
  EXPECT_EQ(CheckSignature("", "/photos/cat.png?sig=" + kCat), SignatureCheck::Wrong);
  EXPECT_EQ(CheckSignature(std::string_view("a\0b", 3), "/photos/cat.png?sig=" + kCatNulKey),
            SignatureCheck::Valid);
  EXPECT_EQ(CheckSignature("a", "/photos/cat.png?sig=" + kCatNulKey), SignatureCheck::Wrong);
}

class SigningKeyTest : public fwtest::TempFolderTest {};

TEST_F(SigningKeyTest, TheKeyIsTheFileWithoutOneTrailingNewline) {
  struct Case {
    std::string contents;
    std::string key;
  } cases[] = {
      {"k3y-for-tests\n", "k3y-for-tests"},
      {"k3y-for-tests\r\n", "k3y-for-tests"},
      {"k3y-for-tests", "k3y-for-tests"},
      {"k3y-for-tests\n\n", "k3y-for-tests\n"},
      {" k3y for tests ", " k3y for tests "},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {std::string(4096, 'x'), std::string(4096, 'x')},
  };
  for (const Case& c : cases) {
    std::string key;
    std::string problem;
    EXPECT_TRUE(ReadSigningKey(Write("key", c.contents), key, problem)) << problem;
    EXPECT_EQ(key, c.key);
  }
  // A key written with echo signs as the key itself.
  std::string key;
  std::string problem;
  ASSERT_TRUE(ReadSigningKey(Write("echoed", "k3y-for-tests\n"), key, problem)) << problem;
  EXPECT_EQ(SignTarget(key, "/photos/cat.png"), "/photos/cat.png?sig=" + kCat);
}

TEST_F(SigningKeyTest, UnusableKeyFilesAreRefused) {
  struct Case {
    std::string path;
    std::string problem;
  } cases[] = {
      {Write("empty", ""), "holds no key"},
      {Write("newline", "\n"), "holds no key"},
      {Write("crlf", "\r\n"), "holds no key"},
      {Write("large", std::string(4097, 'x')), "is larger than 4096 bytes"},
      {Write("large-with-newline", std::string(4096, 'x') + "\n"), "is larger than 4096 bytes"},
      {(m_dir / "missing").string(), "cannot read the signing key file"},
      {m_dir.string(), "cannot read the signing key file"},
  };
  for (const Case& c : cases) {
    std::string key = "unchanged";
    std::string problem;
    EXPECT_FALSE(ReadSigningKey(c.path, key, problem)) << c.path;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.path), std::string::npos) << problem;
    EXPECT_EQ(key, "unchanged");
  }
}

}  // namespace
