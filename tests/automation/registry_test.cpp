/*
 * Tests the class registry. It is a tree of keys, with names that ignore case, holding named
 * string values. The tests cover its text form (Serialize, Parse, Load and the locked
 * read-modify-write Update), GUID text, class and type library registration, and the ProgID and
 * CLSID lookups, including the COM entry points that read the file at its default location.
 * Registered builds a registry from class entries, and Dump flattens any registry into comparable
 * lines, so whole trees can be compared with one EXPECT_EQ.
 */
#include "automation/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/creation.h"
#include "automation/guid.h"
#include "automation/prog_id.h"
#include "registry_test_util.h"

namespace {

using fw::Registry;

constexpr GUID kFramewrightClsid = {
    0xC4EF2DBF, 0x971D, 0x4F70, {0xAA, 0xF2, 0x7D, 0xFB, 0xA3, 0xBA, 0xCB, 0x1A}};
constexpr GUID kInfoRetrieverClsid = {
    0x0C0852D8, 0xCEDE, 0x4477, {0x82, 0x90, 0x96, 0x39, 0x69, 0xE9, 0xD9, 0x6C}};
constexpr GUID kLibid = {
    0x9AA643F1, 0x2968, 0x4148, {0x8E, 0xD2, 0x85, 0xD3, 0xF3, 0xD7, 0x2E, 0x93}};
// Registered nowhere. It serves as a class no lookup can find, and as a preset value that a failed
// parse must leave untouched.
constexpr GUID kUnknownClsid = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Both entries share one libid; the fields are, in order, CLSID, ProgID, version-independent
// ProgID, description, threading model and libid.
const fw::ClassRegistration kFramewright = {kFramewrightClsid,
                                            "Tessarine.Framewright.1",
                                            "Tessarine.Framewright",
                                            "Framewright Class",
                                            "Apartment",
                                            kLibid};
const fw::ClassRegistration kInfoRetriever = {kInfoRetrieverClsid,
                                              "Tessarine.InfoRetriever.1",
                                              "Tessarine.InfoRetriever",
                                              "InfoRetriever Class",
                                              "Apartment",
                                              kLibid};
// Written as the InprocServer32 default and as the type library's linux64 entry.
const std::string kModule = "/opt/framewright/lib/libframewright.so.0";

// The whole tree, one "[key]" line per key followed by "name=data" lines ("@" for the default).
std::vector<std::string> Dump(const Registry& registry) {
  std::vector<std::string> lines;
  for (const std::string& key : registry.Keys()) {
    lines.push_back("[" + key + "]");
    for (const auto& [name, data] : registry.Values(key)) {
      // Value names are shown as written, except the empty default name, which is shown as "@".
      lines.push_back((name.empty() ? "@" : name) + "=" + data);
    }
  }
  return lines;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
Registry Registered(std::initializer_list<const fw::ClassRegistration*> classes) {
  Registry registry;
  for (const auto* entry : classes) {
    EXPECT_EQ(fw::RegisterClass(registry, *entry, kModule), S_OK);
  }
  return registry;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// the next line reads or loads it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// --- GUID text -----------------------------------------------------------------------------------

TEST(GuidTextTest, RoundTripsInUpperCaseWithBraces) {
  struct Case {
    GUID guid;
    const char* text;
  };
  // All zeros and all Fs check the lowest and highest digit in every field; the last case checks
  // each field's byte order.
  const Case cases[] = {
      {kFramewrightClsid, "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}"},
      {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
       "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fw::GuidToString(c.guid), c.text);
    GUID parsed{};
    ASSERT_TRUE(fw::GuidFromString(c.text, parsed));
    EXPECT_EQ(parsed, c.guid);
  }
  // Parsing also accepts lower-case digits, though formatting always gives upper case.
  GUID lower{};
  ASSERT_TRUE(fw::GuidFromString("{c4ef2dbf-971d-4f70-aaf2-7dfba3bacb1a}", lower));
  EXPECT_EQ(lower, kFramewrightClsid);
}

// Anything other than braces around 8-4-4-4-12 hex digits must fail, including surrounding spaces,
// a wrong length, a wrong separator, a sign or a stray byte.
TEST(GuidTextTest, RejectsAnythingButTheExactShape) {
  const char* const cases[] = {
      "",
      "C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A",
      "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A",
      "(C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A)",
      "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A} ",
      " {C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}",
      "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1}",
      "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A0}",
      "{C4EF2DBF-971D-4F70-AAF27DFBA3BACB1A0}",
      "{C4EF2DBF+971D-4F70-AAF2-7DFBA3BACB1A}",
      "{C4EF2DBG-971D-4F70-AAF2-7DFBA3BACB1A}",
      "{+4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}",
      "{ C4EF2DB-971D-4F70-AAF2-7DFBA3BACB1A}",
      "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1\xC3}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Preset so the test can check that a failed parse leaves the output untouched.
    GUID guid = kUnknownClsid;
    EXPECT_FALSE(fw::GuidFromString(text, guid));
    EXPECT_EQ(guid, kUnknownClsid);
  }
}

// --- The registry file ---------------------------------------------------------------------------

TEST(RegistryTest, TextRoundTripsWithAwkwardCharacters) {
  Registry registry;
  ASSERT_EQ(registry.SetValue("Awkward\\Key \"with\" [brackets] = ; and spaces", "say \"hi\"",
                              "C:\\path\\to\\\"x\""),
            S_OK);
  ASSERT_EQ(registry.SetValue("Awkward", "lines", "one\ntwo\r\nthree\tend"), S_OK);
  ASSERT_EQ(registry.SetValue("Awkward", "controls", "\x01\x1f\x7f"), S_OK);
  ASSERT_EQ(registry.SetValue("Awkward", "", ""), S_OK);
  ASSERT_EQ(registry.SetValue("Ünïcode\\Ключ", "名前", "Grüße ✓ 𝄞"), S_OK);
  ASSERT_EQ(registry.CreateKey("Empty\\Key"), S_OK);

  // The expected fragments show the escaping: quotes and backslashes are escaped with a backslash,
  // newline, carriage return and tab become \n, \r and \t, other control bytes become \x with two
  // upper-case hex digits, and the default name is written as @.
  const std::string text = registry.Serialize();
  EXPECT_NE(text.find("\n@=\"\"\n\"controls\"=\"\\x01\\x1F\\x7F\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\"say \\\"hi\\\"\"=\"C:\\\\path\\\\to\\\\\\\"x\\\"\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n\"lines\"=\"one\\ntwo\\r\\nthree\\tend\"\n"), std::string::npos) << text;

  Registry reread;
  std::string problem;
  ASSERT_EQ(reread.Parse(text, &problem), S_OK) << problem;
  EXPECT_EQ(Dump(reread), Dump(registry));
  // Serializing the re-read registry gives identical text, so a load followed by a save changes
  // nothing.
  EXPECT_EQ(reread.Serialize(), text);
  EXPECT_EQ(reread.GetValue("awkward", "LINES"), "one\ntwo\r\nthree\tend");
}

// A later spelling of a key or value name reaches the same entry and replaces its value, but the
// name keeps its first spelling.
TEST(RegistryTest, KeysAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  Registry registry;
  ASSERT_EQ(registry.SetValue("Tessarine.Framewright\\CLSID", "", "first"), S_OK);
  ASSERT_EQ(registry.SetValue("TESSARINE.framewright\\clsid", "", "second"), S_OK);
  ASSERT_EQ(registry.SetValue("tessarine.FRAMEWRIGHT", "Name", "a"), S_OK);
  ASSERT_EQ(registry.SetValue("tessarine.framewright", "NAME", "b"), S_OK);
  ASSERT_EQ(registry.CreateKey("TESSARINE.FRAMEWRIGHT\\CurVer"), S_OK);

  EXPECT_EQ(Dump(registry), (std::vector<std::string>{
                                "[Tessarine.Framewright]",
                                "Name=b",
                                "[Tessarine.Framewright\\CLSID]",
                                "@=second",
                                "[Tessarine.Framewright\\CurVer]",
                            }));
  EXPECT_TRUE(registry.KeyExists("tessarine.framewright\\CURVER"));
  EXPECT_EQ(registry.GetValue("Tessarine.Framewright", "nAmE"), "b");
  EXPECT_EQ(registry.ListSubkeys("TESSARINE.FRAMEWRIGHT"),
            (std::vector<std::string>{"CLSID", "CurVer"}));
  // An empty path lists the top-level keys.
  EXPECT_EQ(registry.ListSubkeys(""), (std::vector<std::string>{"Tessarine.Framewright"}));
}

// Deletion matches whole names: "A\\BC" and "A\\B2" start with the same text as "A\\B" yet
// survive. A second delete finds nothing and gives S_FALSE.
TEST(RegistryTest, DeleteTreeRemovesTheKeyAndItsSubkeysOnly) {
  Registry registry;
  for (const char* key : {"A\\B\\C\\D", "A\\BC", "AB", "A\\B2"}) {
    ASSERT_EQ(registry.CreateKey(key), S_OK);
  }
  EXPECT_EQ(registry.DeleteTree("a\\b"), S_OK);
  EXPECT_EQ(registry.Keys(), (std::vector<std::string>{"A", "A\\B2", "A\\BC", "AB"}));
  EXPECT_EQ(registry.DeleteTree("A\\B"), S_FALSE);
}

TEST(RegistryTest, InvalidKeyPathsAndTextAreRefused) {
  // Covers an empty path, a separator at either end or doubled, and bytes the registry refuses in
  // a path.
  const char* const paths[] = {"", "\\A", "A\\", "A\\\\B", "A\nB", "A\x7F", "\xFF"};
  Registry registry;
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(registry.CreateKey(path), E_INVALIDARG);
    EXPECT_EQ(registry.SetValue(path, "", "x"), E_INVALIDARG);
    EXPECT_EQ(registry.DeleteTree(path), E_INVALIDARG);
    EXPECT_FALSE(registry.KeyExists(path));
  }
  EXPECT_EQ(registry.SetValue("A", "", std::string_view("a\0b", 3)), E_INVALIDARG);
  EXPECT_EQ(registry.SetValue("A", "\xC3\x28", "x"), E_INVALIDARG);
  EXPECT_EQ(registry.SetValue("A", "", "\xED\xA0\x80"),
            E_INVALIDARG);  // a surrogate
  EXPECT_TRUE(registry.Empty());
}

// Every key above a key is stored with its whole path, so deep paths cost the square of their
// length: the fixture, 4 KB holding one path of 2,000 names, made 2,000 keys of 2 KB on average,
// and 64 KB of such a path took a minute to read. A path holds at most 16 names.
TEST(RegistryTest, KeyPathsHoldAtMostSixteenNames) {
  // Builds "A\\2\\3\\...\\16", sixteen names, the most allowed; tooDeep adds a seventeenth.
  std::string deepest = "A";
  for (int name = 2; name <= 16; ++name) deepest += "\\" + std::to_string(name);
  const std::string tooDeep = deepest + "\\17";
  Registry registry;
  EXPECT_EQ(registry.CreateKey(deepest), S_OK);
  EXPECT_EQ(registry.CreateKey(tooDeep), E_INVALIDARG);
  EXPECT_EQ(registry.SetValue(tooDeep, "", "x"), E_INVALIDARG);
  EXPECT_FALSE(registry.KeyExists(tooDeep));

  std::string problem;
  EXPECT_EQ(registry.Parse("[" + deepest + "]\n[" + tooDeep + "]\n", &problem), REGDB_E_READREGDB);
  EXPECT_EQ(problem, "line 2: invalid key path");

  std::ifstream file(FIXTURES_DIR "/fuzz/registry/deep_key", std::ios::binary);
  ASSERT_TRUE(file);
  const std::string deepFile{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
  EXPECT_EQ(registry.Parse(deepFile, &problem), REGDB_E_READREGDB);
  EXPECT_EQ(problem, "line 1: invalid key path");
  // CreateKey(deepest) made A and its 15 descendants, 16 keys; neither failed Parse changed them,
  // because a failed parse keeps the registry as it was.
  EXPECT_EQ(registry.Keys().size(), 16u);  // what CreateKey made, kept
}

// Comment lines, blank lines, CRLF endings, whitespace around headers and around "=", and a final
// line without a newline are all accepted; "Top" and "Top\\Middle" are created as parents of the
// header's key.
TEST(RegistryTest, ParseAcceptsCommentsBlanksAndCrLfAndCreatesParentKeys) {
  Registry registry;
  std::string problem;
  ASSERT_EQ(registry.Parse("; written by hand\r\n"
                           "\r\n"
                           "  [Top\\Middle\\Leaf]  \r\n"
                           "@ = \"default\"\r\n"
                           "\t\"Named\"=\"value ; not a comment\"\n"
                           "[Other]",
                           &problem),
            S_OK)
      << problem;
  EXPECT_EQ(Dump(registry), (std::vector<std::string>{
                                "[Other]",
                                "[Top]",
                                "[Top\\Middle]",
                                "[Top\\Middle\\Leaf]",
                                "@=default",
                                "Named=value ; not a comment",
                            }));
}

// Each text must fail with REGDB_E_READREGDB and a problem starting "line N: " for the first bad
// line, while the registry keeps its earlier contents. A header repeated in any spelling, or a
// value name repeated within a key, fails on the line of the repeat.
TEST(RegistryTest, MalformedTextFailsCleanlyWithTheLineNumber) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"@=\"value before any key\"\n", 1},
      {"[Key]\n@=\"unterminated\n", 2},
      {"[Key]\n@=\"bad \\q escape\"\n", 2},
      {"[Key]\n@=\"\\x00\"\n", 2},
      {"[Key]\n@=\"\\x80\"\n", 2},
      {"[Key]\n@=\"\\x4\"\n", 2},
      {"[Key]\n@=\"ends in a backslash\\\n", 2},
      {"[Key]\n@=\"raw\ttab\"\n", 2},
      {"[Key]\n@=\"a\0b\"\n"s, 2},
      {"[Key]\n@\"no equals\"\n", 2},
      {"[Key]\n@=unquoted\n", 2},
      {"[Key]\n@=\"x\" trailing\n", 2},
      {"[Key]\n\"\"=\"empty name\"\n", 2},
      {"[Key]\nName=\"unquoted name\"\n", 2},
      {"[Key\n", 1},
      {"[]\n", 1},
      {"[A\\\\B]\n", 1},
      {"[\\A]\n", 1},
      {"[A\x01]\n", 1},
      {"[Key]\n[Other]\n[KEY]\n", 3},
      {"[Key]\n@=\"a\"\n@=\"b\"\n", 3},
      {"[Key]\n\"N\"=\"a\"\n\"n\"=\"b\"\n", 3},
      {"[Key]\n@=\"\xC3\x28\"\n", 2},
      {"[Key\xFF]\n", 1},
      {"[Key]\n\"\xE2\x82\"=\"x\"\n", 2},
      {"garbage\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Registry registry;
    ASSERT_EQ(registry.SetValue("Kept", "", "as it was"), S_OK);
    std::string problem;
    EXPECT_EQ(registry.Parse(c.text, &problem), REGDB_E_READREGDB);
    // rfind with start 0 can only match at position 0, so this checks that the problem begins with
    // the line prefix.
    EXPECT_EQ(problem.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << problem;
    EXPECT_EQ(Dump(registry), (std::vector<std::string>{"[Kept]", "@=as it was"}));
  }
}

// A missing file loads as an empty registry, while a folder or a damaged file is refused; the
// problem names the file before the line.
TEST(RegistryTest, LoadReadsMissingFilesAsEmptyAndRefusesWhatIsNoRegistry) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  Registry registry;
  EXPECT_EQ(registry.Load(folder.Path("missing/registry")), S_OK);
  EXPECT_TRUE(registry.Empty());

  std::string problem;
  EXPECT_EQ(registry.Load(folder.Path("")), REGDB_E_READREGDB);  // a folder
  WriteFile(folder.Path("damaged"), "[Key]\n@=\"half a val");
  EXPECT_EQ(registry.Load(folder.Path("damaged"), &problem), REGDB_E_READREGDB);
  EXPECT_NE(problem.find("damaged: line 2: "), std::string::npos) << problem;

  WriteFile(folder.Path("good"), "[Key]\n@=\"value\"\n");
  ASSERT_EQ(registry.Load(folder.Path("good")), S_OK);
  EXPECT_EQ(registry.GetValue("Key", ""), "value");
}

TEST(RegistryTest, DefaultPathFollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> registry, dataHome, home;
    std::string expected;
  };
  // The cases show the order: FRAMEWRIGHT_REGISTRY when set and not empty; otherwise XDG_DATA_HOME
  // plus "framewright/registry" when it is absolute; otherwise HOME plus
  // ".local/share/framewright/registry".
  const Case cases[] = {
      {"/etc/fw/registry", "/data", "/home/u", "/etc/fw/registry"},
      {"", "/data", "/home/u", "/data/framewright/registry"},
      {std::nullopt, "/data", "/home/u", "/data/framewright/registry"},
      {std::nullopt, "relative/data", "/home/u", "/home/u/.local/share/framewright/registry"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/framewright/registry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const ScopedEnvironment registry("FRAMEWRIGHT_REGISTRY", c.registry);
    const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(Registry::DefaultPath(), c.expected);
  }
}

// Update loads the file and runs the callback. It writes the whole file, with its header comment,
// only when both succeed, and it creates missing folders on the way.
TEST(RegistryTest, UpdateWritesTheFileWholeAndOnlyForSuccessfulChanges) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  const std::string path = folder.Path("nested/framewright/registry");
  ASSERT_EQ(Registry::Update(path, [](Registry& r) { return r.SetValue("Key", "", "one"); }), S_OK);
  const std::string written = ReadFile(path);
  EXPECT_EQ(written, "; Framewright class registry (HKEY_CLASSES_ROOT)\n\n[Key]\n@=\"one\"\n");

  // The callback changed the registry in memory but returned E_FAIL, so the file must keep the
  // earlier text.
  EXPECT_EQ(Registry::Update(path,
                             [](Registry& r) {
                               r.SetValue("Key", "", "two");
                               return E_FAIL;
                             }),
            E_FAIL);
  EXPECT_EQ(ReadFile(path), written);

  // A damaged file makes Update fail before the callback's change is saved, and the damaged text
  // stays as it was.
  WriteFile(path, "[Key]\n@=\"damaged");
  EXPECT_EQ(Registry::Update(path, [](Registry& r) { return r.SetValue("Key", "", "three"); }),
            REGDB_E_READREGDB);
  EXPECT_EQ(ReadFile(path), "[Key]\n@=\"damaged");

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path("nested/framewright"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Only the registry and its lock file remain, so no temporary file is left beside them.
  EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

// Each writer adds its own keys, one Update at a time, while the others do the same.
HRESULT AddKeys(const std::string& path, const std::string& writer, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string key = writer + "\\" + std::to_string(i);
    const HRESULT hr = Registry::Update(path, [&](Registry& r) { return r.CreateKey(key); });
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Each writer must own exactly count subkeys; an update lost to a concurrent write shows up as
// fewer.
void ExpectAllKeys(const std::string& path, const std::vector<std::string>& writers, int count) {
  Registry registry;
  ASSERT_EQ(registry.Load(path), S_OK);
  for (const std::string& writer : writers) {
    EXPECT_EQ(registry.ListSubkeys(writer).size(), static_cast<size_t>(count)) << writer;
  }
}

// Four threads make 4 * 25 = 100 updates of one file; every key survives only if the updates
// exclude each other.
TEST(RegistryTest, ConcurrentUpdatesFromThreadsKeepEveryChange) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  const std::string path = folder.Path("registry");
  const std::vector<std::string> writers = {"T0", "T1", "T2", "T3"};
  constexpr int kCount = 25;
  // Preset to E_FAIL so a thread that never stored its result fails the comparison.
  std::vector<HRESULT> results(writers.size(), E_FAIL);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < writers.size(); ++t) {
    threads.emplace_back([&, t] { results[t] = AddKeys(path, writers[t], kCount); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<HRESULT>(writers.size(), S_OK));
  ExpectAllKeys(path, writers, kCount);
}

TEST(RegistryTest, ConcurrentUpdatesFromProcessesKeepEveryChange) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  const std::string path = folder.Path("registry");
  const std::vector<std::string> writers = {"P0", "P1", "P2"};
  constexpr int kCount = 25;
  std::vector<pid_t> children;
  for (const std::string& writer : writers) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status and leaves with _exit, so it never returns into
    // the test framework and no exit handlers run in it.
    if (child == 0) _exit(AddKeys(path, writer, kCount) == S_OK ? 0 : 1);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectAllKeys(path, writers, kCount);
}

// --- Class and type library registration ---------------------------------------------------------

TEST(RegistrationTest, RegisterClassWritesExactlyTheClassEntries) {
  // A class produces its CLSID key with the description, InprocServer32 with the module and
  // ThreadingModel, ProgID, an empty Programmable, TypeLib and VersionIndependentProgID. It also
  // produces both ProgID keys pointing back at the CLSID, and CurVer only under the
  // version-independent one.
  const Registry registry = Registered({&kFramewright});
  EXPECT_EQ(Dump(registry), (std::vector<std::string>{
                                "[CLSID]",
                                "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}]",
                                "@=Framewright Class",
                                "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\InprocServer32]",
                                "@=" + kModule,
                                "ThreadingModel=Apartment",
                                "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\ProgID]",
                                "@=Tessarine.Framewright.1",
                                "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\Programmable]",
                                "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\TypeLib]",
                                "@={9AA643F1-2968-4148-8ED2-85D3F3D72E93}",
                                "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}"
                                "\\VersionIndependentProgID]",
                                "@=Tessarine.Framewright",
                                "[Tessarine.Framewright]",
                                "@=Framewright Class",
                                "[Tessarine.Framewright\\CLSID]",
                                "@={C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}",
                                "[Tessarine.Framewright\\CurVer]",
                                "@=Tessarine.Framewright.1",
                                "[Tessarine.Framewright.1]",
                                "@=Framewright Class",
                                "[Tessarine.Framewright.1\\CLSID]",
                                "@={C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}",
                            }));
}

// Registering over a damaged earlier set removes stale subkeys and resets changed values, so the
// result equals a single registration.
TEST(RegistrationTest, RegisteringAgainLeavesOneFreshSet) {
  const Registry once = Registered({&kFramewright});
  Registry twice = Registered({&kFramewright});
  const std::string classKey = "CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}";
  ASSERT_EQ(twice.SetValue(classKey + "\\Stale", "", "left by an older version"), S_OK);
  ASSERT_EQ(twice.SetValue(classKey + "\\Programmable", "", "not empty"), S_OK);
  ASSERT_EQ(twice.SetValue(classKey + "\\InprocServer32", "", "/old/path.so"), S_OK);
  ASSERT_EQ(fw::RegisterClass(twice, kFramewright, kModule), S_OK);
  EXPECT_EQ(Dump(twice), Dump(once));
}

// Unregistering removes the class's CLSID subkey and its ProgIDs but keeps the CLSID key shared by
// all classes; unregistering a class that is already gone still succeeds.
TEST(RegistrationTest, UnregisterRemovesTheClassButKeepsTheClsidKey) {
  Registry registry = Registered({&kFramewright, &kInfoRetriever});
  ASSERT_EQ(fw::UnregisterClass(registry, kFramewright), S_OK);
  EXPECT_EQ(Dump(registry), Dump(Registered({&kInfoRetriever})));
  ASSERT_EQ(fw::UnregisterClass(registry, kInfoRetriever), S_OK);
  EXPECT_EQ(registry.Keys(), std::vector<std::string>{"CLSID"});
  EXPECT_EQ(fw::UnregisterClass(registry, kInfoRetriever),
            S_OK);  // nothing left to remove
}

// The version-independent ProgID now names another class, so its key is left whole, while the
// versioned ProgID and the class key are removed.
TEST(RegistrationTest, UnregisterKeepsAProgIdThatNamesAnotherClass) {
  Registry registry = Registered({&kFramewright});
  ASSERT_EQ(
      registry.SetValue("Tessarine.Framewright\\CLSID", "", fw::GuidToString(kInfoRetrieverClsid)),
      S_OK);
  ASSERT_EQ(fw::UnregisterClass(registry, kFramewright), S_OK);
  EXPECT_TRUE(registry.KeyExists("Tessarine.Framewright\\CurVer"));
  EXPECT_FALSE(registry.KeyExists("Tessarine.Framewright.1"));
  EXPECT_FALSE(registry.KeyExists("CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}"));
}

// A null or empty field, a ProgID containing a backslash, or an empty module must be refused
// before anything is written.
TEST(RegistrationTest, RegisterClassRefusesIncompleteEntries) {
  fw::ClassRegistration noProgId = kFramewright;
  noProgId.progId = nullptr;
  fw::ClassRegistration nestedProgId = kFramewright;
  nestedProgId.progId = "CLSID\\Tessarine";
  fw::ClassRegistration noIndependent = kFramewright;
  noIndependent.versionIndependentProgId = "";
  fw::ClassRegistration noDescription = kFramewright;
  noDescription.description = nullptr;
  fw::ClassRegistration noModel = kFramewright;
  noModel.threadingModel = nullptr;
  struct Case {
    const fw::ClassRegistration* entry;
    std::string module;
  };
  const Case cases[] = {{&noProgId, kModule},      {&nestedProgId, kModule},
                        {&noIndependent, kModule}, {&noDescription, kModule},
                        {&noModel, kModule},       {&kFramewright, ""}};
  for (const Case& c : cases) {
    Registry registry;
    EXPECT_EQ(fw::RegisterClass(registry, *c.entry, c.module), E_INVALIDARG);
    EXPECT_TRUE(registry.Empty());
  }
}

// Registering the same version twice leaves one set of entries; removing a version keeps the
// others, and removing the last one removes the library's key too, though the TypeLib key stays.
TEST(RegistrationTest, TypeLibEntriesAreWrittenOnceAndRemovedWithTheirLastVersion) {
  const std::string libraryKey = "TypeLib\\{9AA643F1-2968-4148-8ED2-85D3F3D72E93}";
  Registry registry;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(fw::RegisterTypeLib(registry, kLibid, "1.0", "Tessarine Framewright 1.0 Type Library",
                                  kModule, "/opt/framewright/lib"),
              S_OK);
  }
  EXPECT_EQ(Dump(registry), (std::vector<std::string>{
                                "[TypeLib]",
                                "[" + libraryKey + "]",
                                "[" + libraryKey + "\\1.0]",
                                "@=Tessarine Framewright 1.0 Type Library",
                                "[" + libraryKey + "\\1.0\\0]",
                                "[" + libraryKey + "\\1.0\\0\\linux64]",
                                "@=" + kModule,
                                "[" + libraryKey + "\\1.0\\FLAGS]",
                                "@=0",
                                "[" + libraryKey + "\\1.0\\HELPDIR]",
                                "@=/opt/framewright/lib",
                            }));

  ASSERT_EQ(fw::RegisterTypeLib(registry, kLibid, "2.0", "Next", kModule, "/opt"), S_OK);
  ASSERT_EQ(fw::UnregisterTypeLib(registry, kLibid, "1.0"), S_OK);
  EXPECT_EQ(registry.ListSubkeys(libraryKey), std::vector<std::string>{"2.0"});
  ASSERT_EQ(fw::UnregisterTypeLib(registry, kLibid, "2.0"), S_OK);
  EXPECT_EQ(registry.Keys(), std::vector<std::string>{"TypeLib"});
}

// --- ProgID and CLSID lookups --------------------------------------------------------------------

TEST(ProgIdTest, ClsidFromProgIdFollowsCurVerAndRefusesTheRest) {
  Registry registry = Registered({&kFramewright});
  ASSERT_EQ(registry.SetValue("Only.CurVer\\CurVer", "", "Tessarine.Framewright.1"), S_OK);
  ASSERT_EQ(registry.SetValue("Loop.A\\CurVer", "", "Loop.B"), S_OK);
  ASSERT_EQ(registry.SetValue("Loop.B\\CurVer", "", "Loop.A"), S_OK);
  ASSERT_EQ(registry.SetValue("Bad.Clsid\\CLSID", "", "not a GUID"), S_OK);
  ASSERT_EQ(registry.SetValue("Bad.Clsid\\CurVer", "", "Tessarine.Framewright.1"), S_OK);
  ASSERT_EQ(registry.SetValue("Dangling\\CurVer", "", "Nowhere"), S_OK);
  ASSERT_EQ(registry.SetValue("Escaping\\CurVer", "", "Tessarine.Framewright.1\\..\\x"), S_OK);
  struct Case {
    const char* progId;
    HRESULT expected;
  };
  const Case cases[] = {
      {"Tessarine.Framewright.1", S_OK},
      {"tessarine.framewright", S_OK},
      {"Only.CurVer", S_OK},
      {"Unknown.Class", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
      {"CLSID", CO_E_CLASSSTRING},
      {"Tessarine.Framewright\\CurVer", CO_E_CLASSSTRING},
      {"Loop.A", CO_E_CLASSSTRING},
      {"Bad.Clsid", CO_E_CLASSSTRING},
      {"Dangling", CO_E_CLASSSTRING},
      {"Escaping", CO_E_CLASSSTRING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progId);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(fw::ClsidFromProgId(registry, c.progId, clsid), c.expected);
    // Every failure must also reset the output to GUID_NULL.
    EXPECT_EQ(clsid, c.expected == S_OK ? kFramewrightClsid : GUID_NULL);
  }
}

TEST(ProgIdTest, ComFunctionsReadTheRegistryAtItsDefaultLocation) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  const std::string path = folder.Path("registry");
  // FRAMEWRIGHT_REGISTRY comes first in DefaultPath, so pointing it at the temporary file makes
  // the COM functions below read what Update wrote.
  const ScopedEnvironment location("FRAMEWRIGHT_REGISTRY", path);
  ASSERT_EQ(Registry::Update(
                path, [](Registry& r) { return fw::RegisterClass(r, kFramewright, kModule); }),
            S_OK);

  OLECHAR* progId = nullptr;
  // The versioned ProgID is returned in memory the caller frees with CoTaskMemFree.
  ASSERT_EQ(ProgIDFromCLSID(kFramewrightClsid, &progId), S_OK);
  ASSERT_NE(progId, nullptr);
  EXPECT_EQ(std::u16string(progId), u"Tessarine.Framewright.1");
  CoTaskMemFree(progId);

  for (const char16_t* name : {u"Tessarine.Framewright", u"Tessarine.Framewright.1"}) {
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
    EXPECT_EQ(clsid, kFramewrightClsid);
  }

  // Preset to a non-null value so the test can see the failed call write null.
  progId = reinterpret_cast<OLECHAR*>(&progId);
  EXPECT_EQ(ProgIDFromCLSID(kUnknownClsid, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
  EXPECT_EQ(ProgIDFromCLSID(kFramewrightClsid, nullptr), E_POINTER);
  CLSID clsid = kUnknownClsid;
  EXPECT_EQ(CLSIDFromProgID(u"Unknown.Class", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, GUID_NULL);
  // A lone high surrogate cannot become a valid name, so the lookup fails as an unknown ProgID.
  const char16_t unpaired[] = {u'A', 0xD800, 0};
  EXPECT_EQ(CLSIDFromProgID(unpaired, &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(u"Tessarine.Framewright", nullptr), E_INVALIDARG);

  // A damaged file must be reported as a read error by both functions, not as an unregistered
  // class.
  WriteFile(path, "[CLSID\n");
  EXPECT_EQ(ProgIDFromCLSID(kFramewrightClsid, &progId), REGDB_E_READREGDB);
  EXPECT_EQ(CLSIDFromProgID(u"Tessarine.Framewright", &clsid), REGDB_E_READREGDB);
}

}  // namespace
