// The class registry's file reader on arbitrary text, the way Load hands a file's contents to
// Parse. A refusal must say which line is wrong and leave the registry as it was; what is read
// must be written back by Serialize as a file that reads as the same keys and values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/registry.h"
#include "core/ascii_case.h"
#include "fuzz_base.h"

namespace {

constexpr std::string_view kKeptKey = "CLSID\\{00000000-0000-0000-0000-000000000001}";

bool SameContents(const fw::Registry& a, const fw::Registry& b) {
  const auto keys = a.Keys();
  if (keys != b.Keys()) return false;
  for (const std::string& key : keys) {
    if (a.Values(key) != b.Values(key)) return false;
  }
  return true;
}

void CheckLookups(const fw::Registry& registry) {
  for (const std::string& key : registry.Keys()) {
    fuzz::Require(registry.KeyExists(key), "a listed key does not exist");
    for (const auto& [name, data] : registry.Values(key)) {
      fuzz::Require(registry.GetValue(key, name) == data, "a listed value reads differently");
    }
    const size_t slash = key.rfind('\\');
    if (slash != std::string::npos) {
      fuzz::Require(registry.KeyExists(key.substr(0, slash)), "a key exists without its parent");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fw::Registry registry;
  fuzz::Require(registry.SetValue(kKeptKey, "", "kept") == S_OK, "the starting value is refused");
  std::string problem;
  const HRESULT parsed = registry.Parse(text, &problem);
  if (parsed != S_OK) {
    fuzz::Require(parsed == REGDB_E_READREGDB, "a malformed registry gave another code");
    fuzz::Require(problem.starts_with("line ") && problem.size() > 7,
                  "a malformed registry was refused without naming the line");
    fuzz::Require(registry.GetValue(kKeptKey, "") == "kept" && registry.Keys().size() == 2,
                  "a refused file changed the registry");
    return 0;
  }
  CheckLookups(registry);

  const std::string written = registry.Serialize();
  fw::Registry reread;
  fuzz::Require(reread.Parse(written, &problem) == S_OK, "a serialized registry does not read");
  fuzz::Require(SameContents(registry, reread), "a serialized registry reads as other contents");
  fuzz::Require(reread.Serialize() == written, "serializing a reread registry changes the file");

  // Deleting a key takes everything below it and nothing beside it.
  const auto keys = registry.Keys();
  if (!keys.empty()) {
    const std::string victim = keys[keys.size() / 2];
    fuzz::Require(registry.DeleteTree(victim) == S_OK, "deleting a listed key failed");
    fuzz::Require(!registry.KeyExists(victim), "a deleted key still exists");
    for (const std::string& key : keys) {
      const bool below = key.size() > victim.size() && key[victim.size()] == '\\' &&
                         fw::EqualsIgnoringAsciiCase(key.substr(0, victim.size()), victim);
      if (key == victim) continue;
      fuzz::Require(registry.KeyExists(key) != below, below
                                                          ? "a key below a deleted one still exists"
                                                          : "deleting a key took one beside it");
    }
  }
  return 0;
}
