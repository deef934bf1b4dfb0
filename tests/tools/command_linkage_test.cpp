// The command must call the automation runtime of the module that made its object; a copy of
// the runtime linked into the command would keep error information and strings of its own.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "command_runner.h"

namespace {

// Lists the command's defined external symbols and fails for each runtime entry point that the
// command itself defines.
TEST(CommandLinkageTest, CommandCarriesNoCopyOfTheRuntime) {
  // The pid in the name keeps the listings of concurrent test processes apart.
  const std::string listing =
      (std::filesystem::temp_directory_path() / ("fw-nm-" + std::to_string(getpid()))).string();
  std::vector<std::string> words = {"nm", "--defined-only", "--extern-only", FRAMEWRIGHT_COMMAND};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // nm's diagnostics are discarded; only the listing is read.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "nm", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp searches PATH, so a missing nm skips the test instead of failing it.
  if (spawned != 0) GTEST_SKIP() << "nm is not available";
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string symbols = fwtest::ReadFile(listing);
  std::filesystem::remove(listing);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << symbols;

  std::set<std::string> defined;
  std::istringstream lines(symbols);
  // Defined symbols list as address, type and name, so reading three words at a time yields the
  // names.
  std::string address, type, name;
  while (lines >> address >> type >> name) defined.insert(name);
  // main must be present, which confirms the listing was parsed in this three-word form.
  ASSERT_TRUE(defined.count("main")) << "unexpected listing:\n" << symbols;
  for (const char* runtime :
       {"SysAllocString",    "SysAllocStringLen",     "SysFreeString",       "SysStringLen",
        "SysStringByteLen",  "VariantInit",           "VariantClear",        "VariantCopy",
        "VariantChangeType", "SafeArrayCreateVector", "SafeArrayPutElement", "SafeArrayGetElement",
        "SafeArrayDestroy",  "CreateErrorInfo",       "SetErrorInfo",        "GetErrorInfo",
        "ProgIDFromCLSID",   "CLSIDFromProgID",       "CoTaskMemFree",       "DllGetClassObject",
        "DllRegisterServer"}) {
    EXPECT_EQ(defined.count(runtime), 0u) << runtime << " is linked into the command";
  }
}

}  // namespace
