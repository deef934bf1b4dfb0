#pragma once

// The class registry: the keys and values that Windows keeps under HKEY_CLASSES_ROOT, held in
// one text file (the root of the file is HKEY_CLASSES_ROOT).
//
// File format (UTF-8, one item per line, '\n' line ends; a '\r' before it is tolerated):
//
//   ; Framewright class registry (HKEY_CLASSES_ROOT)
//
//   [CLSID]
//
//   [CLSID\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}]
//   @="Framewright Class"
//
//   [CLSID\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\InprocServer32]
//   @="/usr/lib/x86_64-linux-gnu/libframewright.so.0"
//   "ThreadingModel"="Apartment"
//
// - `[Path]` starts a key; the path is the key's names joined by '\', written as they are (a
//   name is never empty and holds no control character, so no escaping is needed there). A key
//   with no values is just its header. A header also creates the keys above it. A path has at
//   most 16 names.
// - `@="data"` is the key's default (unnamed) value; `"name"="data"` a named value. Only string
//   values exist, which is all the class registry needs. Blanks around '=' are allowed.
// - Inside quotes `\"`, `\\`, `\n`, `\r`, `\t` and `\xHH` (HH from 01 to 7F) stand for
//   themselves; every other character is literal, except that control characters must be
//   escaped. Text is UTF-8; NUL cannot be stored.
// - Lines that are empty, blank or start with ';' are ignored; blanks around a line are too.
// - Anything else is an error: a value before the first header, a key declared twice, a value
//   name twice in one key, `""` as a name (the default value is spelled `@`), a bad escape,
//   text after the closing quote, invalid UTF-8.
//
// Key and value names compare case-insensitively for ASCII letters, as on Windows; a key keeps
// the spelling it was first created with. The writer emits keys parent-first and values with
// the default first, so the file reads like the tree it holds.
//
// Writers go through Update(), which serialises them with an advisory lock (flock) on
// "<file>.lock" and replaces the file atomically (temporary file in the same folder, fsync,
// rename), so readers need no lock and never see half a file, and two registering processes
// never lose each other's entries.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/guid.h"  // keys of classes and type libraries are spelled with it
#include "framewright/com.h"

namespace fw {

class Registry {
 public:
  // FRAMEWRIGHT_REGISTRY, else $XDG_DATA_HOME/framewright/registry (an absolute
  // XDG_DATA_HOME only), else ~/.local/share/framewright/registry; empty when there is no home.
  // Read on every call, so a host that changes the variable is followed.
  static std::string DefaultPath();

  // Replaces the contents with the file's. A missing file is an empty registry. A file that
  // cannot be read or is malformed gives REGDB_E_READREGDB, leaves the contents as they were and
  // says why in `problem` (with the line number) when given.
  HRESULT Load(const std::string& path, std::string* problem = nullptr);
  HRESULT Parse(std::string_view text, std::string* problem = nullptr);
  std::string Serialize() const;

  // Under the lock: load the file, apply `change`, write the result back when `change`
  // succeeded and altered something. Returns the change's HRESULT, or the load or write error
  // (REGDB_E_READREGDB / REGDB_E_WRITEREGDB). Creates the file's folder when needed.
  static HRESULT Update(const std::string& path, const std::function<HRESULT(Registry&)>& change);

  // Key paths are names joined by '\' ("CLSID\{...}\InprocServer32"); "" is the root only where
  // said. Invalid paths (empty names, control characters, invalid UTF-8, more than 16 names)
  // give E_INVALIDARG from the changing operations and "absent" from the reading ones.
  HRESULT CreateKey(std::string_view key);  // with the keys above it
  // Creates the key when needed; `name` "" is the default value.
  HRESULT SetValue(std::string_view key, std::string_view name, std::string_view data);
  std::optional<std::string> GetValue(std::string_view key, std::string_view name) const;
  bool KeyExists(std::string_view key) const;
  // The key with everything below it; S_FALSE when it did not exist.
  HRESULT DeleteTree(std::string_view key);
  // Names (not paths) of the keys directly below `key`; `key` "" lists the top-level keys.
  std::vector<std::string> ListSubkeys(std::string_view key) const;

  // Every key path, parent-first, and the values of one key, default first: what a caller that
  // wants the whole tree (a listing, a comparison) walks.
  std::vector<std::string> Keys() const;
  std::vector<std::pair<std::string, std::string>> Values(std::string_view key) const;
  bool Empty() const { return m_keys.empty(); }

 private:
  // Case-insensitive for ASCII; '\' sorts before every other character so that a key is
  // followed by its subkeys, and all paths below a key form one contiguous range.
  struct KeyOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using ValueMap = std::map<std::string, std::string, NameOrder>;
  using KeyMap = std::map<std::string, ValueMap, KeyOrder>;

  // The stored entry for `key`, created with its ancestors when missing.
  KeyMap::iterator Create(std::string_view key);

  KeyMap m_keys;
};

}  // namespace fw
