// framewright register / unregister, and where the command takes the object from: the registry
// first, the module beside the command when the class is not registered.
#include "command_runner.h"

namespace {

using fwtest::CommandResult;
using fwtest::CommandTest;
using fwtest::ReadFile;

// Plain substring search, used on whole registry and output texts, so an expected block must
// appear verbatim with its line ends and quotes.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RegisterCommandTest : public CommandTest {
 protected:
  // The command prints and records the module in this resolved form, so expectations compare
  // against the canonical path and not the raw build path.
  const std::string m_module = fwtest::RealPath(FRAMEWRIGHT_MODULE);
};

// One full cycle: register writes the ProgID and server entries, the object is then made through
// the user registry alone, unregister removes both, and the fallback to the module beside the
// command takes over.
TEST_F(RegisterCommandTest, RegisteredModuleMakesTheObjectUntilUnregistered) {
  CommandResult result = Run({"register", FRAMEWRIGHT_MODULE});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Registered " + m_module + " in " + UserRegistry() + "\n");
  EXPECT_EQ(result.err, "");
  const std::string registry = ReadFile(UserRegistry());
  // The versioned ProgID must map to the class id, and the server entry must name the canonical
  // module path.
  EXPECT_TRUE(Contains(registry,
                       "[Tessarine.Framewright.1\\CLSID]\n"
                       "@=\"{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\"\n"))
      << registry;
  EXPECT_TRUE(Contains(registry,
                       "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\InprocServer32]\n"
                       "@=\"" +
                           m_module + "\"\n"))
      << registry;

  // The assertion below that no private registry exists shows the object came from the user
  // registry and not from the fallback.
  result = Run({"--object", "Tessarine.Framewright.1", "run", "Quality"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Quality = 100\n");
  // Made through the user's registry: no private registry was needed.
  EXPECT_FALSE(std::filesystem::exists(PrivateRegistry()));

  result = Run({"unregister", FRAMEWRIGHT_MODULE});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Unregistered " + m_module + " from " + UserRegistry() + "\n");
  const std::string after = ReadFile(UserRegistry());
  // No trace of either the ProgID key or the server key may remain anywhere in the text.
  EXPECT_FALSE(Contains(after, "Tessarine.Framewright")) << after;
  EXPECT_FALSE(Contains(after, "InprocServer32")) << after;

  // Not registered any more: the module beside the command makes it now.
  result = Run({"--object", "Tessarine.Framewright.1", "run", "Quality"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Quality = 100\n");
  EXPECT_TRUE(std::filesystem::exists(PrivateRegistry()));
  // The fallback writes only the private registry; the user registry stays byte for byte as
  // unregister left it.
  EXPECT_EQ(ReadFile(UserRegistry()), after);
}

TEST_F(RegisterCommandTest, WithoutAModuleArgumentTheOneBesideTheCommandIsRegistered) {
  // With no module argument the module beside the command is registered, which is the same
  // canonical path as the build's module.
  CommandResult result = Run({"register"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Registered " + m_module + " in " + UserRegistry() + "\n");
  result = Run({"unregister"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Unregistered " + m_module + " from " + UserRegistry() + "\n");
}

TEST_F(RegisterCommandTest, UnregisteredClassComesFromTheModuleBesideTheCommand) {
  const CommandResult result = Run({"run", "Quality"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Quality = 100\n");
  // The user's registry is not touched; the module is registered in the private one.
  EXPECT_FALSE(std::filesystem::exists(UserRegistry()));
  // The fallback records the module in the private registry with the same entry form that register
  // writes to the user registry.
  const std::string registry = ReadFile(PrivateRegistry());
  EXPECT_TRUE(Contains(registry,
                       "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\InprocServer32]\n"
                       "@=\"" +
                           m_module + "\"\n"))
      << registry;
}

TEST_F(RegisterCommandTest, RegistrationNamingAMissingModuleIsReportedNotReplaced) {
  // The entry points the server at a module that does not exist, under a ProgID without a version
  // suffix; the error below names this ProgID, so a run without --object looks it up.
  fwtest::WriteFile(UserRegistry(),
                    "[Tessarine.Framewright\\CLSID]\n"
                    "@=\"{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\"\n"
                    "[CLSID\\{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}\\InprocServer32]\n"
                    "@=\"" +
                        Path("gone/libframewright.so") + "\"\n");
  const CommandResult result = Run({"run", "Quality"});
  // The stale entry is reported with status 1 and no output, and the module beside the command is
  // not used in its place, so no private registry appears.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(fwtest::Lines(result.err).at(0),
            "framewright: Tessarine.Framewright: The module of the class was not found. "
            "(0x800401F8)");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(PrivateRegistry()));
}

TEST_F(RegisterCommandTest, MalformedRegistryIsReported) {
  fwtest::WriteFile(UserRegistry(), "this is not a registry\n");
  const CommandResult result = Run({"run", "Quality"});
  EXPECT_EQ(result.status, 1);
  // Only the first error line is fixed; the registry path must appear somewhere in the error text
  // so the user can find the bad file.
  EXPECT_EQ(fwtest::Lines(result.err).at(0),
            "framewright: Tessarine.Framewright: Could not read the registry. (0x80040150)");
  EXPECT_TRUE(Contains(result.err, UserRegistry())) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(RegisterCommandTest, FilesThatAreNoModuleAreRefused) {
  // A picture is not a loadable module, so register fails with no output; only the command prefix
  // of the message is fixed.
  const std::string picture = FIXTURES_DIR "/bmp/g/pal8.bmp";
  CommandResult result = Run({"register", picture});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Contains(result.err, "framewright: ")) << result.err;

  // A missing path fails with the system's error text, and neither failing call creates the user
  // registry.
  result = Run({"unregister", Path("missing.so")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "framewright: cannot find " + Path("missing.so") + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(UserRegistry()));
}

}  // namespace
