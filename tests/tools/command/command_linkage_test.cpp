// The command must call the automation runtime of the module that made its object; a copy of
// the runtime linked into the command would keep error information and strings of its own.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "command_runner.h"

namespace {

TEST(CommandLinkageTest, CommandCarriesNoCopyOfTheRuntime) {
  const auto listing =
      fwtest::RunTool({"nm", "--defined-only", "--extern-only", FRAMEWRIGHT_COMMAND});
  if (!listing) GTEST_SKIP() << "nm is not available";
  const std::string& symbols = listing->out;
  ASSERT_EQ(listing->status, 0) << symbols;

  std::set<std::string> defined;
  std::istringstream lines(symbols);
  std::string address, type, name;
  while (lines >> address >> type >> name) defined.insert(name);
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
