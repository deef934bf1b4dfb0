/*
 * Tests use this header to run the command as a child process and check its exit status, output
 * and files. SetUp must run before Run, since it creates the test directory and fills
 * m_environment with the registry, cache and media settings that Run lays over the inherited
 * environment. A test may change m_environment between SetUp and Run to add or override a setting.
 * Every Run call reuses the same .stdin, .stdout and .stderr files and truncates the output files,
 * so each result holds only that call's output. TearDown removes the whole directory, and RunTool
 * and Lines serve the tests that run other tools or split captured text.
 */
#pragma once

// Runs the framewright command as a user would: a separate process with an argument vector (no
// shell), standard input from a file, standard output and error captured, and a registry and
// cache folder of its own in a temporary directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fwtest {

// Holds one child run's result; out and err are the whole captured streams, read as raw bytes.
struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Reads the whole file in binary; a file that cannot be opened gives an empty string instead of an
// error.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's contents; binary mode writes CR and other bytes unchanged.
inline void WriteFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// std::filesystem::canonical throws when the path does not exist.
inline std::string RealPath(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps directories apart across parallel runs and tests; remove_all
    // first clears anything left under the same name.
    m_dir = std::filesystem::temp_directory_path() /
            ("fw-command-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // With the registry and cache inside the test directory, tests can check whether UserRegistry
    // and PrivateRegistry exist.
    m_environment["FRAMEWRIGHT_REGISTRY"] = Path("registry");
    m_environment["XDG_CACHE_HOME"] = Path("cache");
    // Only the AVI service: QuickTime and DirectX report themselves as not installed.
    m_environment["FRAMEWRIGHT_MEDIA_SERVICES"] = "avi";
  }

  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Path("") gives the directory itself, which the tests use to list it.
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  std::string UserRegistry() const { return Path("registry"); }
  std::string PrivateRegistry() const { return Path("cache/framewright/registry"); }

  CommandResult Run(const std::vector<std::string>& arguments, const std::string& input = {}) {
    const std::string in = Path(".stdin");
    const std::string out = Path(".stdout");
    const std::string err = Path(".stderr");
    WriteFile(in, input);

    std::vector<std::string> words = {FRAMEWRIGHT_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Starts from this process's environment, splitting each entry at its first '=', then lets
    // m_environment override any entry of the same name.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const size_t equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : m_environment) variables[name] = value;
    std::vector<std::string> pairs;
    for (const auto& [name, value] : variables) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so FRAMEWRIGHT_COMMAND must be a path to the executable.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CommandResult result;
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
    // A failed spawn has already failed the test through EXPECT_EQ, and the result keeps status -1
    // and empty output.
    if (spawned != 0) return result;
    int status = 0;
    // waitpid is retried while a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves status at -1.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  std::filesystem::path m_dir;
  std::map<std::string, std::string> m_environment;
};

// What a tool from PATH writes on standard output (its errors are dropped), with its exit status
// (-1 when it did not exit normally); null when the tool is not installed.
struct ToolOutput {
  int status = -1;
  std::string out;
};
// posix_spawnp finds the tool through PATH, and a spawn failure gives nullopt; standard output
// goes through a file named by pid, removed after it is read.
inline std::optional<ToolOutput> RunTool(const std::vector<std::string>& arguments) {
  const std::string listing =
      (std::filesystem::temp_directory_path() / ("fw-tool-" + std::to_string(::getpid()))).string();
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ToolOutput output;
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  output.out = ReadFile(listing);
  std::filesystem::remove(listing);
  return output;
}

// Splits text into lines without their '\n'.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A trailing newline ends the last line without adding an empty one: "a\nb\n" gives {"a","b"},
  // "a\n\nb" keeps the empty middle line, and empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace fwtest
