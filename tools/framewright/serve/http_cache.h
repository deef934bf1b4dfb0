#pragma once

// What the server needs to let browsers and proxies keep thumbnails: an entity tag that names
// exactly one rendering of one file, HTTP dates both ways, and the answer to a conditional
// request, decided before any picture is opened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::command {

// A file as the kernel sees it: when any of these changes, the bytes may have changed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // since 1970; saturates for times a 64-bit nanosecond count can't hold
  bool operator==(const FileIdentity&) const = default;
};

// Null unless the path names a regular file (symbolic links followed, as an open would).
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The same of a file already open.
std::optional<FileIdentity> IdentityOfOpenFile(int fd);

// What an entity tag says of a file's bytes: their length and their 128-bit digest (XXH3), the
// same on every host that holds the same bytes, whatever disk, inode or time they have there.
struct FileContent {
  uint64_t size = 0;
  uint64_t digestHigh = 0;
  uint64_t digestLow = 0;
  bool operator==(const FileContent&) const = default;
};

// The modification time in whole seconds for Last-Modified, never later than `nowSeconds`: a
// file stamped in the future would otherwise keep every client's copy "newer" than any edit.
int64_t LastModifiedSeconds(const FileIdentity& identity, int64_t nowSeconds);

// The decoded query pairs, in request order, written back with one %-encoding (everything but
// unreserved characters escaped, upper-case hex, always "name=value"), so that differently
// encoded requests for the same statements give the same text. A pair named exactly "sig" is
// left out: a signature says who may ask, not what the picture is.
std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& pairs);

// A quoted strong entity tag: 64-bit FNV-1a over the content's three numbers (8 bytes each,
// little-endian) and the three texts (each preceded by its length, as an 8-byte number), in 16
// lower-case hex digits. `format` is the name of the answer's picture format: the same request
// answered in another format (chosen by the Accept header) is another entity. Nothing of where
// or when the file lies goes in, so the same bytes asked for the same way give the same tag in
// any process of any machine.
std::string StrongEtag(const FileContent& content, std::string_view canonicalQuery,
                       std::string_view moduleVersion, std::string_view format);

// IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT". Times outside the years 0001..9999, which the
// format cannot spell, are clamped to its first or last second.
std::string HttpDate(int64_t unixSeconds);

// Any of the three forms a recipient must accept (IMF-fixdate, RFC 850, asctime), spelled with
// the exact case of the grammar; surrounding spaces are allowed. An RFC 850 two-digit year is
// in the century of `nowSeconds`, or the one before when it would lie more than 50 years ahead.
// Null for anything else, including dates that do not exist.
std::optional<int64_t> ParseHttpDate(std::string_view text, int64_t nowSeconds);
std::optional<int64_t> ParseHttpDate(std::string_view text);  // now from the system clock

// Whether a GET or HEAD may be answered 304. If-None-Match, when present, decides alone: "*",
// or any listed tag equal to `etag` by weak comparison. Otherwise a valid If-Modified-Since
// holds when the file is not newer than it; an invalid one is ignored.
bool NotModified(std::optional<std::string_view> ifNoneMatch,
                 std::optional<std::string_view> ifModifiedSince, std::string_view etag,
                 int64_t lastModifiedSeconds);

}  // namespace fw::command
