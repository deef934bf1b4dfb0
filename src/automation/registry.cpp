/*
 * Keeps the class registry in memory as a map from key path to that key's named values, and moves
 * it to and from a line-based text file. KeyOrder sorts paths so that each key's descendants sit
 * right after it, which DeleteTree and ListSubkeys rely on. Create builds any missing ancestors
 * and reuses their stored spellings. Serialize writes [key] sections of quoted name=data lines,
 * and Parse reads them back strictly, replacing the contents only when the whole text is valid.
 * Update holds a lock file, loads the file afresh, applies the change and writes back only when
 * the text changed.
 */
#include "automation/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>

#include "core/ascii_case.h"
#include "core/file_io.h"
#include "core/utf.h"

namespace fw {
namespace {

// Far beyond any real registry; a larger file is damaged or not ours, and reading it whole
// would only cost memory.
constexpr off_t kMaxFileSize = 16 << 20;

constexpr std::string_view kFileHeading = "; Framewright class registry (HKEY_CLASSES_ROOT)\n";

// Bytes 0x00 to 0x1F and 0x7F count as control characters; bytes from 0x80 up do not, so UTF-8
// sequences pass.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Every key is stored under its whole path and every key above it is too, so a path of n names
// costs the square of its length: a damaged file of 64 KB holding one path of 32,000 names took
// a minute to read. The class registry's deepest keys have five names
// (TypeLib\{...}\1.0\0\linux64); with this bound reading stays linear in the file's size.
constexpr size_t kMaxKeyDepth = 16;

bool IsValidKeyPath(std::string_view key) {
  // Rejects an empty path, a leading or trailing '\', empty names (two '\' in a row), control
  // characters, more than kMaxKeyDepth names and bad UTF-8; "CLSID\{X}" counts as two names.
  if (key.empty() || key.front() == '\\' || key.back() == '\\') return false;
  size_t names = 1;
  for (size_t i = 0; i < key.size(); ++i) {
    if (IsControl(static_cast<unsigned char>(key[i]))) return false;
    if (key[i] != '\\') continue;
    if (key[i + 1] == '\\') return false;  // key.back() is not '\'
    if (++names > kMaxKeyDepth) return false;
  }
  return IsValidUtf8(key);
}

// Names and data may hold any character but NUL: control characters are escaped in the file.
bool IsValidText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && IsValidUtf8(text);
}

// True when `path` lies strictly below `key`.
bool IsBelow(std::string_view path, std::string_view key) {
  // The '\' check keeps "AB" from counting as below "A"; the prefix is compared without ASCII
  // case, as KeyOrder compares it.
  return path.size() > key.size() && path[key.size()] == '\\' &&
         EqualsIgnoringAsciiCase(path.substr(0, key.size()), key);
}

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Other control bytes become two hex digits, for example 0x1B as \x1B, which ReadQuoted
        // reads back.
        if (IsControl(static_cast<unsigned char>(c))) {
          out += "\\x";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the quoted text starting at line[pos] == '"'; on success `pos` is past the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out, std::string& why) {
  out.clear();
  // Each character is copied, unescaped or rejected; `why` names the first problem, and UTF-8 is
  // checked once on the finished text.
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      if (!IsValidUtf8(out)) {
        why = "invalid UTF-8";
        return false;
      }
      return true;
    }
    if (IsControl(static_cast<unsigned char>(c))) {
      why = "unescaped control character";
      return false;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos == line.size()) break;
    switch (line[pos]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // Needs two hex digits plus at least one more character after them, which the closing
        // quote supplies; only 0x01 to 0x7F are accepted, so an escape can never produce NUL or a
        // byte above 0x7F.
        const int high = pos + 2 < line.size() ? HexValue(line[pos + 1]) : -1;
        const int low = high >= 0 ? HexValue(line[pos + 2]) : -1;
        const int value = high * 16 + low;
        if (low < 0 || value < 0x01 || value > 0x7F) {
          why = "bad \\x escape";
          return false;
        }
        out += static_cast<char>(value);
        pos += 2;
        break;
      }
      default:
        why = "unknown escape";
        return false;
    }
  }
  why = "missing closing quote";
  return false;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

void SkipBlanks(std::string_view line, size_t& pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
}

// Closes the descriptor it owns; closing a lock file's descriptor releases the lock.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool MakeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error;
}

// A missing file reads as empty text.
HRESULT ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
  text.clear();
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file reads as empty; any other open failure is an error, with `why` naming
    // the path.
    if (errno == ENOENT) return S_OK;
    why = "cannot open " + path;
    return REGDB_E_READREGDB;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    why = path + " is not a regular file";
    return REGDB_E_READREGDB;
  }
  if (info.st_size > kMaxFileSize) {
    why = path + " is too large";
    return REGDB_E_READREGDB;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      why = "cannot read " + path;
      return REGDB_E_READREGDB;
    }
    if (count == 0) break;
    // The file may grow after fstat: the limit holds for what is read, too.
    if (text.size() + static_cast<size_t>(count) > static_cast<size_t>(kMaxFileSize)) {
      why = path + " is too large";
      return REGDB_E_READREGDB;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  return S_OK;
}

// Readers open the file without the lock, so it is only ever replaced whole.
HRESULT WriteFileAtomically(const std::string& path, std::string_view text) {
  if (!MakeFolders(ParentFolder(path))) return REGDB_E_WRITEREGDB;
  return ReplaceFile(path, text, ModeForNewFile(0644)) == 0 ? S_OK : REGDB_E_WRITEREGDB;
}

}  // namespace

bool Registry::KeyOrder::operator()(std::string_view a, std::string_view b) const {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // '\' maps to 0, below every other byte of a valid path, so "A\B" sorts before "A-B" and "AB"
    // and every key below "A" follows it directly; letters compare lower-cased, so lookups ignore
    // ASCII case.
    const auto x = static_cast<unsigned char>(a[i] == '\\' ? 0 : ToAsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(b[i] == '\\' ? 0 : ToAsciiLower(b[i]));
    if (x != y) return x < y;
  }
  // When one path is a prefix of the other, the shorter comes first, so a key precedes its own
  // subkeys.
  return a.size() < b.size();
}

bool Registry::NameOrder::operator()(std::string_view a, std::string_view b) const {
  return CompareIgnoringAsciiCase(a, b) < 0;
}

// Takes the first that applies: FRAMEWRIGHT_REGISTRY as given when non-empty, then an absolute
// XDG_DATA_HOME plus "/framewright/registry", then the home folder plus
// "/.local/share/framewright/registry"; with no home folder the result is empty, which Update
// refuses.
std::string Registry::DefaultPath() {
  if (const char* path = std::getenv("FRAMEWRIGHT_REGISTRY"); path != nullptr && *path != '\0') {
    return path;
  }
  // Relative values are invalid by the XDG rules and must be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::string(data) + "/framewright/registry";
  }
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/.local/share/framewright/registry";
}

// Expects a path already checked by IsValidKeyPath and returns the entry of its last name; with
// "CLSID" stored, creating "clsid\{X}" finds "CLSID", continues from that spelling and stores
// "CLSID\{X}".
Registry::KeyMap::iterator Registry::Create(std::string_view key) {
  // Walk down from the top so that every ancestor exists and the new key's path reuses the
  // spelling its ancestors were created with.
  std::string path;
  KeyMap::iterator entry = m_keys.end();
  size_t start = 0;
  for (;;) {
    const size_t end = key.find('\\', start);
    const std::string_view name = key.substr(start, end - start);
    if (!path.empty()) path += '\\';
    path += name;
    entry = m_keys.find(path);
    if (entry == m_keys.end()) {
      entry = m_keys.emplace(path, ValueMap{}).first;
    } else {
      path = entry->first;
    }
    if (end == std::string_view::npos) return entry;
    start = end + 1;
  }
}

HRESULT Registry::CreateKey(std::string_view key) {
  if (!IsValidKeyPath(key)) return E_INVALIDARG;
  Create(key);
  return S_OK;
}

HRESULT Registry::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  if (!IsValidKeyPath(key) || !IsValidText(name) || !IsValidText(data)) return E_INVALIDARG;
  // Creates the key and its ancestors when needed; an empty name is the key's default value.
  ValueMap& values = Create(key)->second;
  const auto existing = values.find(name);
  // Name lookup ignores ASCII case, so setting "Foo" over a stored "foo" replaces the data but
  // keeps the stored spelling.
  if (existing != values.end()) {
    existing->second = data;
  } else {
    values.emplace(name, data);
  }
  return S_OK;
}

std::optional<std::string> Registry::GetValue(std::string_view key, std::string_view name) const {
  // The path is not validated here, so a malformed one is simply not found; the key and the name
  // both match without ASCII case.
  const auto entry = m_keys.find(key);
  if (entry == m_keys.end()) return std::nullopt;
  const auto value = entry->second.find(name);
  if (value == entry->second.end()) return std::nullopt;
  return value->second;
}

bool Registry::KeyExists(std::string_view key) const {
  return IsValidKeyPath(key) && m_keys.find(key) != m_keys.end();
}

HRESULT Registry::DeleteTree(std::string_view key) {
  if (!IsValidKeyPath(key)) return E_INVALIDARG;
  const auto first = m_keys.find(key);
  // An absent key gives S_FALSE rather than an error; otherwise the key and the run of descendants
  // that follows it in KeyOrder are erased together.
  if (first == m_keys.end()) return S_FALSE;
  auto last = std::next(first);
  while (last != m_keys.end() && IsBelow(last->first, first->first)) ++last;
  m_keys.erase(first, last);
  return S_OK;
}

std::vector<std::string> Registry::ListSubkeys(std::string_view key) const {
  std::vector<std::string> names;
  if (key.empty()) {
    for (const auto& [path, values] : m_keys) {
      if (path.find('\\') == std::string::npos) names.push_back(path);
    }
    return names;
  }
  const auto parent = m_keys.find(key);
  if (parent == m_keys.end()) return names;
  for (auto entry = std::next(parent); entry != m_keys.end() && IsBelow(entry->first, key);
       ++entry) {
    // IsBelow matched the first key.size() characters, so the rest starts after that prefix and
    // its '\'; only direct children, whose rest holds no further '\', are listed, in their stored
    // spelling.
    const std::string_view rest = std::string_view(entry->first).substr(key.size() + 1);
    if (rest.find('\\') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

std::vector<std::string> Registry::Keys() const {
  std::vector<std::string> paths;
  paths.reserve(m_keys.size());
  for (const auto& [path, values] : m_keys) paths.push_back(path);
  return paths;
}

std::vector<std::pair<std::string, std::string>> Registry::Values(std::string_view key) const {
  const auto entry = m_keys.find(key);
  if (entry == m_keys.end()) return {};
  // Pairs come in NameOrder; a missing key and a key without values both give an empty list.
  return {entry->second.begin(), entry->second.end()};
}

std::string Registry::Serialize() const {
  // Every key gets its own section even when it has no values, so empty keys survive a round trip;
  // the default value is written as '@'.
  std::string text(kFileHeading);
  for (const auto& [path, values] : m_keys) {
    text += '\n';
    text += '[';
    text += path;
    text += "]\n";
    for (const auto& [name, data] : values) {
      if (name.empty()) {
        text += '@';
      } else {
        AppendQuoted(text, name);
      }
      text += '=';
      AppendQuoted(text, data);
      text += '\n';
    }
  }
  return text;
}

// Stops at the first bad line and puts its number into `problem`. Everything is built in a
// separate Registry and swapped in only on success, so a failed parse leaves the current contents
// untouched. Running out of memory gives E_OUTOFMEMORY.
HRESULT Registry::Parse(std::string_view text, std::string* problem) try {
  Registry parsed;
  // Holds only explicitly declared headers, compared as KeyOrder compares them, so "[A]" and "[a]"
  // count as one key declared twice; ancestors created implicitly are not held here, so "[A\B]"
  // may be followed by "[A]".
  std::set<std::string, KeyOrder> declared;
  ValueMap* current = nullptr;
  std::string why;
  std::string name;
  std::string data;
  size_t lineNumber = 0;
  while (!text.empty() && why.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A trailing CR is dropped, so files with CRLF line ends read the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') {
        why = "key header without closing ']'";
        // A `continue` with `why` set ends the loop, so lineNumber stays at the bad line.
        continue;
      }
      const std::string_view path = line.substr(1, line.size() - 2);
      if (!IsValidKeyPath(path)) {
        why = "invalid key path";
      } else if (!declared.emplace(path).second) {
        why = "key declared twice";
      } else {
        current = &parsed.Create(path)->second;
      }
      continue;
    }

    size_t pos = 0;
    if (line.front() == '@') {
      name.clear();
      pos = 1;
    } else if (line.front() == '"') {
      if (!ReadQuoted(line, pos, name, why)) continue;
      if (name.empty()) {
        why = "empty value name (the default value is written @)";
        continue;
      }
    } else {
      why = "expected a [key], a value or a comment";
      continue;
    }
    SkipBlanks(line, pos);
    if (pos == line.size() || line[pos] != '=') {
      why = "expected '=' after the value name";
      continue;
    }
    ++pos;
    SkipBlanks(line, pos);
    if (pos == line.size() || line[pos] != '"') {
      why = "expected a quoted value";
      continue;
    }
    if (!ReadQuoted(line, pos, data, why)) continue;
    if (pos != line.size()) {
      why = "text after the value";
    } else if (current == nullptr) {
      why = "value before the first key";
    } else if (!current->emplace(name, data).second) {
      why = "value named twice in one key";
    }
  }
  if (!why.empty()) {
    if (problem != nullptr) *problem = "line " + std::to_string(lineNumber) + ": " + why;
    return REGDB_E_READREGDB;
  }
  m_keys.swap(parsed.m_keys);
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT Registry::Load(const std::string& path, std::string* problem) try {
  std::string text;
  std::string why;
  // A missing file reads as empty and parses to an empty registry, so Load then clears any earlier
  // contents.
  const HRESULT hr = ReadWholeFile(path, text, why);
  if (FAILED(hr)) {
    if (problem != nullptr) *problem = why;
    return hr;
  }
  const HRESULT parsed = Parse(text, problem);
  if (FAILED(parsed) && problem != nullptr) *problem = path + ": " + *problem;
  return parsed;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT Registry::Update(const std::string& path,
                         const std::function<HRESULT(Registry&)>& change) try {
  if (path.empty()) return E_INVALIDARG;
  if (!MakeFolders(ParentFolder(path))) return REGDB_E_WRITEREGDB;
  // The lock lives on a file of its own: the registry file is replaced by rename, and a lock on
  // a replaced file would no longer exclude anyone. The lock file is never removed for the same
  // reason.
  const std::string lockPath = path + ".lock";
  const FileDescriptor lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) return REGDB_E_WRITEREGDB;
  int locked;
  do {
    // Blocks until no other writer holds the lock on the same lock file; a signal only restarts
    // the wait.
    locked = flock(lock.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return REGDB_E_WRITEREGDB;

  Registry registry;
  // Loaded only after the lock is held, so changes another process wrote in the meantime are kept
  // rather than overwritten.
  const HRESULT loaded = registry.Load(path);
  if (FAILED(loaded)) return loaded;
  const std::string before = registry.Serialize();
  const HRESULT changed = change(registry);
  // A failed change writes nothing; the lock is released when `lock` closes on return.
  if (FAILED(changed)) return changed;
  const std::string after = registry.Serialize();
  // Comparing serialized text skips the write when the change left the registry as it was, even if
  // it called setters.
  if (after != before) {
    const HRESULT written = WriteFileAtomically(path, after);
    if (FAILED(written)) return written;
  }
  // Returns the change's own result, so a success code other than S_OK, such as S_FALSE, reaches
  // the caller.
  return changed;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

}  // namespace fw
