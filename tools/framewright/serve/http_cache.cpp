/*
 * Works out, for HTTP caching, whether a file changed, what one rendering of it is called, and how
 * to read and write HTTP dates. stat and fstat results both pass through IdentityOfStatus, so
 * identities from a path and from an open descriptor compare with ==. StrongEtag hashes a file's
 * content numbers together with the canonical query from CanonicalQuery, the module version and
 * the format. NotModified first matches If-None-Match through OpaqueTag and ListHasTag. Failing
 * that, it parses If-Modified-Since with the date readers and ToUnixSeconds and compares it with
 * the value LastModifiedSeconds gives.
 */
#include "http_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>

namespace fw::command {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// ---- identity ---------------------------------------------------------------------------------

int64_t SaturatedNs(int64_t seconds, int64_t nanoseconds) {
  int64_t scaled = 0;
  int64_t total = 0;
  // An overflow in either the multiply or the add saturates in the direction of `seconds`, so a
  // time beyond about 292 years from 1970 still orders correctly against ordinary times.
  if (__builtin_mul_overflow(seconds, kNsPerSecond, &scaled) ||
      __builtin_add_overflow(scaled, nanoseconds, &total)) {
    return seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return total;
}

// Rounds toward negative infinity for a positive divisor: FloorDiv(-1, 86400) has quotient 0 and
// remainder -1, so it gives -1 and a second before 1970 lands on the day before, not on day 0.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// ---- query ------------------------------------------------------------------------------------

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Each byte outside the unreserved set becomes '%' and two upper-case hex digits from its high and
// low nibble: a space (0x20) gives "%20". Bytes of 0x80 and above are escaped the same way, one by
// one.
void AppendEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// ---- entity tag -------------------------------------------------------------------------------

class Fnv1a64 {
 public:
  void Bytes(std::string_view bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 1099511628211ull;
    }
  }
  // Writes the value low byte first whatever the host's byte order, so the hash, and with it the
  // tag, is the same on every machine.
  void Number(uint64_t value) {
    std::array<char, 8> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    Bytes(std::string_view(bytes.data(), bytes.size()));
  }
  // The length prefix keeps the texts apart: ("ab", "c") and ("a", "bc") hash different byte
  // streams.
  void Text(std::string_view text) {
    Number(text.size());
    Bytes(text);
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

// ---- calendar (proleptic Gregorian, no time zone) ---------------------------------------------

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilDate {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1970-01-01 (after H. Hinnant's days_from_civil).
int64_t DaysFromCivil(CivilDate date) {
  // Years are counted from March, so that February, with its leap day, falls last: 1970-01-01
  // gives y = 1969, month index 10 and day of year 306. Tracing through, 584388 + 135080 - 719468
  // = 0.
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t monthIndex = date.month > 2 ? date.month - 3 : date.month + 9;
  const int64_t dayOfYear = (153 * monthIndex + 2) / 5 + date.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  // The inverse of DaysFromCivil: day 0 becomes 1970-01-01 again. The March-based year is moved
  // forward by one for January and February.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool IsLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t YearOf(int64_t unixSeconds) {
  return CivilFromDays(FloorDiv(unixSeconds, kSecondsPerDay)).year;
}

// ---- date parsing -----------------------------------------------------------------------------

// Reads the fixed-width fields of the three date forms left to right; any mismatch sticks.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  // Once a step fails, ok_ stays false and every later step does nothing, so a parser can run all
  // its steps and check Finished only once.
  void Literal(std::string_view literal) {
    if (ok_ && text_.substr(pos_, literal.size()) == literal) {
      pos_ += literal.size();
    } else {
      ok_ = false;
    }
  }
  // Returns the index of the first name found at the position. On failure it returns 0, which the
  // caller turns into month 1, but Finished then reports the failure anyway.
  template <size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; ok_ && i < N; ++i) {
      if (text_.substr(pos_, names[i].size()) == names[i]) {
        pos_ += names[i].size();
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }
  // Exactly `count` digits are read, so a fixdate day written "6" instead of "06" fails.
  int Digits(size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!ok_ || pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // asctime's day of month: two digits, or a space and one digit.
  int PaddedDay() {
    // " 6" and "06" both give 6, and "6" alone fails.
    if (ok_ && pos_ < text_.size() && text_[pos_] == ' ') {
      ++pos_;
      return Digits(1);
    }
    return Digits(2);
  }
  // Leftover text after the last field is also a failure, so each reader accepts only its whole
  // form.
  bool Finished() const { return ok_ && pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
};

struct DateFields {
  CivilDate date{};
  int hour = 0, minute = 0, second = 0;
};

void ReadTime(DateReader& reader, DateFields& fields) {
  fields.hour = reader.Digits(2);
  reader.Literal(":");
  fields.minute = reader.Digits(2);
  reader.Literal(":");
  fields.second = reader.Digits(2);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateFields> ReadImfFixdate(std::string_view text) {
  DateReader reader(text);
  DateFields fields;
  reader.Name(kDayNames);
  reader.Literal(", ");
  fields.date.day = reader.Digits(2);
  reader.Literal(" ");
  fields.date.month = reader.Name(kMonthNames) + 1;
  reader.Literal(" ");
  fields.date.year = reader.Digits(4);
  reader.Literal(" ");
  ReadTime(reader, fields);
  reader.Literal(" GMT");
  if (!reader.Finished()) return std::nullopt;
  return fields;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; the year is two digits until resolved by the caller.
std::optional<DateFields> ReadRfc850Date(std::string_view text) {
  DateReader reader(text);
  DateFields fields;
  reader.Name(kLongDayNames);
  reader.Literal(", ");
  fields.date.day = reader.Digits(2);
  reader.Literal("-");
  fields.date.month = reader.Name(kMonthNames) + 1;
  reader.Literal("-");
  fields.date.year = reader.Digits(2);
  reader.Literal(" ");
  ReadTime(reader, fields);
  reader.Literal(" GMT");
  if (!reader.Finished()) return std::nullopt;
  return fields;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<DateFields> ReadAsctimeDate(std::string_view text) {
  DateReader reader(text);
  DateFields fields;
  reader.Name(kDayNames);
  reader.Literal(" ");
  fields.date.month = reader.Name(kMonthNames) + 1;
  reader.Literal(" ");
  fields.date.day = reader.PaddedDay();
  reader.Literal(" ");
  ReadTime(reader, fields);
  reader.Literal(" ");
  fields.date.year = reader.Digits(4);
  if (!reader.Finished()) return std::nullopt;
  return fields;
}

// The year of the current century ending in `twoDigits`, or of the century before when that
// would lie more than 50 years ahead.
int64_t ResolveTwoDigitYear(int twoDigits, int64_t nowSeconds) {
  // Example: with the current year 2030, "94" gives 2094, which is more than 50 years ahead, so
  // the result is 1994. "70" gives 2070 and stays.
  const int64_t nowYear = YearOf(nowSeconds);
  const int64_t year = FloorDiv(nowYear, 100) * 100 + twoDigits;
  return year > nowYear + 50 ? year - 100 : year;
}

// A second of 60 is allowed by the grammar for a leap second and counts into the next minute.
std::optional<int64_t> ToUnixSeconds(const DateFields& fields) {
  const CivilDate& date = fields.date;
  // Rejects dates that do not exist, such as 31 April or 29 February of a year that is not a leap
  // year. Fields a failed read left at 0 never get this far, because the readers return null
  // first.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month) || fields.hour > 23 || fields.minute > 59 ||
      fields.second > 60) {
    return std::nullopt;
  }
  // 23:59:60 on a day adds 86400 seconds to the day's start, which is the next day's 00:00:00.
  return DaysFromCivil(date) * kSecondsPerDay + fields.hour * 3600 + fields.minute * 60 +
         fields.second;
}

std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  // Text made only of spaces and tabs gives an empty view.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// ---- entity tag lists -------------------------------------------------------------------------

bool IsEtagChar(unsigned char c) {
  // Allows '!' and everything from '#' up except DEL. This leaves out the quote, the space and
  // control characters, and lets bytes of 0x80 and above through.
  return c == 0x21 || (c >= 0x23 && c != 0x7F);
}

// The opaque part (with its quotes) of W/"x" or "x"; empty when `tag` is not one.
std::string_view OpaqueTag(std::string_view tag) {
  // Dropping the weak prefix is what makes the comparison weak: W/"a" and "a" both yield "a" with
  // its quotes. A lone '"' fails the size check.
  if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return {};
  for (const char c : tag.substr(1, tag.size() - 2)) {
    if (!IsEtagChar(static_cast<unsigned char>(c))) return {};
  }
  return tag;
}

// One list member starting at `pos`: an entity tag followed by spaces, a comma or the end.
// Returns its opaque part and moves `pos` past it, or returns empty and leaves `pos`.
std::string_view ReadListTag(std::string_view list, size_t& pos) {
  size_t end = pos;
  if (list.substr(end, 2) == "W/") end += 2;
  if (end >= list.size() || list[end] != '"') return {};
  // The tag ends at the first quote after the opening one, and the character after it must be a
  // separator or the end. Otherwise the whole member counts as junk.
  const size_t close = list.find('"', end + 1);
  if (close == std::string_view::npos) return {};
  const size_t after = close + 1;
  if (after < list.size() && list[after] != ',' && list[after] != ' ' && list[after] != '\t') {
    return {};
  }
  // The slice starts at `pos`, so OpaqueTag sees, and strips, the W/ prefix itself.
  const std::string_view opaque = OpaqueTag(list.substr(pos, after - pos));
  if (!opaque.empty()) pos = after;
  return opaque;
}

// Skips a member that is not an entity tag: up to the next comma outside quotes.
size_t SkipJunkMember(std::string_view list, size_t pos) {
  // Every quote toggles `quoted`, so a comma inside a quoted run does not end the member. The
  // returned position is the comma or the end, and the caller's loop steps over the comma.
  bool quoted = false;
  for (; pos < list.size(); ++pos) {
    if (list[pos] == '"') quoted = !quoted;
    if (list[pos] == ',' && !quoted) break;
  }
  return pos;
}

// Example: in `W/"x", junk, "y"` the spaces and commas are skipped and "x" is compared. The loop
// then skips junk up to its comma and finds "y". Each pass moves pos forward by at least one,
// because a member that fails to read does not start with a comma, so the loop ends.
bool ListHasTag(std::string_view list, std::string_view opaqueWanted) {
  size_t pos = 0;
  while (pos < list.size()) {
    if (list[pos] == ' ' || list[pos] == '\t' || list[pos] == ',') {
      ++pos;
      continue;
    }
    const std::string_view opaque = ReadListTag(list, pos);
    if (opaque.empty()) {
      pos = SkipJunkMember(list, pos);
    } else if (opaque == opaqueWanted) {
      return true;
    }
  }
  return false;
}

std::optional<FileIdentity> IdentityOfStatus(const struct stat& status) {
  // Directories, devices, FIFOs and sockets have no identity, so a caller gets null for them just
  // as for a missing path.
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  identity.size = static_cast<uint64_t>(status.st_size);
  identity.modifiedNs = SaturatedNs(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOfStatus(status);
}

std::optional<FileIdentity> IdentityOfOpenFile(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return IdentityOfStatus(status);
}

int64_t LastModifiedSeconds(const FileIdentity& identity, int64_t nowSeconds) {
  // A time half a second before 1970 floors to -1, not 0. A time later than now is cut to now.
  return std::min(FloorDiv(identity.modifiedNs, kNsPerSecond), nowSeconds);
}

std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Only an exact "sig" name is dropped; "Sig" is kept. The '&' goes before every pair but the
    // first one written, so {("fit","160x120"), ("sig","s"), ("q","a b")} gives
    // "fit=160x120&q=a%20b".
    if (name == "sig") continue;
    if (!out.empty()) out += '&';
    AppendEncoded(out, name);
    out += '=';
    AppendEncoded(out, value);
  }
  return out;
}

std::string StrongEtag(const FileContent& content, std::string_view canonicalQuery,
                       std::string_view moduleVersion, std::string_view format) {
  Fnv1a64 hash;
  hash.Number(content.size);
  hash.Number(content.digestHigh);
  hash.Number(content.digestLow);
  hash.Text(canonicalQuery);
  hash.Text(moduleVersion);
  hash.Text(format);
  // Two quotes, 16 hex digits and the terminator take 19 bytes of the 24.
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash.Value()));
  return text;
}

std::string HttpDate(int64_t unixSeconds) {
  // Both bounds are computed once, on the first call: midnight of 1 January of year 1 and the last
  // second of 31 December 9999.
  static const int64_t kFirst = DaysFromCivil({1, 1, 1}) * kSecondsPerDay;
  static const int64_t kLast = DaysFromCivil({9999, 12, 31}) * kSecondsPerDay + kSecondsPerDay - 1;
  const int64_t clamped = std::clamp(unixSeconds, kFirst, kLast);
  const int64_t days = FloorDiv(clamped, kSecondsPerDay);
  const int64_t secondOfDay = clamped - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  // Adding 7 before the second modulo keeps days before 1970 in range. Day -1 gives (3 % 7 + 7) %
  // 7 = 3, a Wednesday.
  const int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  // The clamp keeps every field within its width; the buffer is sized for the compiler's view.
  char text[96];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[weekday].data(),
                date.day, kMonthNames[date.month - 1].data(), static_cast<int>(date.year),
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  return text;
}

std::optional<int64_t> ParseHttpDate(std::string_view text, int64_t nowSeconds) {
  text = TrimSpaces(text);
  // At most one reader can accept a given text, since each needs the whole of it. RFC 850 is tried
  // last because only it needs `nowSeconds` to settle the century.
  if (auto fields = ReadImfFixdate(text)) return ToUnixSeconds(*fields);
  if (auto fields = ReadAsctimeDate(text)) return ToUnixSeconds(*fields);
  if (auto fields = ReadRfc850Date(text)) {
    fields->date.year = ResolveTwoDigitYear(static_cast<int>(fields->date.year), nowSeconds);
    return ToUnixSeconds(*fields);
  }
  return std::nullopt;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  // Reads the wall clock on each call. Tests pass their own time to the other overload.
  return ParseHttpDate(text, static_cast<int64_t>(std::time(nullptr)));
}

bool NotModified(std::optional<std::string_view> ifNoneMatch,
                 std::optional<std::string_view> ifModifiedSince, std::string_view etag,
                 int64_t lastModifiedSeconds) {
  if (ifNoneMatch) {
    const std::string_view list = TrimSpaces(*ifNoneMatch);
    // A header that is present decides even when it is empty or malformed: it then matches
    // nothing, and If-Modified-Since is not looked at.
    if (list == "*") return true;
    const std::string_view wanted = OpaqueTag(etag);
    // An `etag` that is not itself a valid tag never matches, so no 304 can rest on it.
    return !wanted.empty() && ListHasTag(list, wanted);
  }
  if (ifModifiedSince) {
    const std::optional<int64_t> since = ParseHttpDate(*ifModifiedSince);
    // An equal time counts as not modified. A date that does not parse gives false here, which
    // means a full answer.
    return since && lastModifiedSeconds <= *since;
  }
  return false;
}

}  // namespace fw::command
