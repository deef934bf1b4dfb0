#include "core/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "fw-file-io-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!m_folder.empty()) fs::remove_all(m_folder, ignored);
  }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string m_folder;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Limits the size of files the process may write, so that a write across the limit stops short
// and the next one fails with EFBIG (the signal that would otherwise end the process is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, m_saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = nullptr;
};

TEST(WriteAll, GoesOnAfterAShortWriteAndReportsTheFailureAfterIt) {
  Scratch folder;
  const std::string path = folder.Path("limited");
  const std::string text = Pattern(3000);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  int error;
  {
    FileSizeLimit limit(1000);
    error = fw::WriteAll(fd, text);
  }
  ::close(fd);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFile(path), text.substr(0, 1000));
}

void IgnoreSignal(int) {}

// Timer signals interrupt a large write into a pipe that a slow reader drains, which makes
// write() return early or fail with EINTR; every byte still arrives, once and in order.
TEST(WriteAll, DeliversEverythingThroughInterruptions) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  const std::string text = Pattern(4 << 20);

  struct sigaction interrupt {
  }, saved{};
  interrupt.sa_handler = IgnoreSignal;  // no SA_RESTART: the write comes back
  ::sigaction(SIGALRM, &interrupt, &saved);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the reader inherits the block
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) received.append(buffer, got);
  });
  ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  const itimerval every{{0, 50}, {0, 50}};
  ::setitimer(ITIMER_REAL, &every, nullptr);

  const int error = fw::WriteAll(pipeEnds[1], text.data(), text.size());

  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &saved, nullptr);
  ::close(pipeEnds[1]);
  reader.join();
  ::close(pipeEnds[0]);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(received == text) << received.size() << " bytes of " << text.size();
}

TEST(WriteAll, ReportsTheErrorOfAWriteThatFails) {
  Scratch folder;
  WriteFile(folder.Path("read-only"), "kept");
  const int fd = ::open(folder.Path("read-only").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fw::WriteAll(fd, "more"), EBADF);
  ::close(fd);
  EXPECT_EQ(ReadFile(folder.Path("read-only")), "kept");
}

TEST(ReplaceFile, ReplacesTheContentAndSetsTheModeGiven) {
  Scratch folder;
  const std::string path = folder.Path("registry");
  WriteFile(path, "old content that is longer than the new one");
  ::chmod(path.c_str(), 0600);
  ASSERT_EQ(fw::ReplaceFile(path, "new", 0640), 0);
  EXPECT_EQ(ReadFile(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"registry"});

  ASSERT_EQ(fw::ReplaceFile(folder.Path("fresh"), "", 0604), 0);
  EXPECT_EQ(ReadFile(folder.Path("fresh")), "");
  ASSERT_EQ(::stat(folder.Path("fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// Whatever step fails, the target keeps what it had and no temporary file stays behind.
TEST(ReplacementFile, AFailureLeavesTheTargetAsItWas) {
  Scratch folder;
  const std::string picture = folder.Path("picture.bmp");
  const std::string text = Pattern(3000);
  WriteFile(picture, "the original bytes");

  fw::ReplacementFile missingFolder;
  EXPECT_EQ(missingFolder.Create(folder.Path("missing/picture.bmp"), 0644), ENOENT);
  EXPECT_FALSE(missingFolder.IsOpen());

  {
    fw::ReplacementFile abandoned;
    ASSERT_EQ(abandoned.Create(picture, 0644), 0);
    const std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".picture.bmp.", 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), std::string(".picture.bmp.XXXXXX").size()) << names[0];
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.bmp"});

  fw::ReplacementFile tooLarge;
  ASSERT_EQ(tooLarge.Create(picture, 0644), 0);
  {
    FileSizeLimit limit(1000);
    EXPECT_EQ(tooLarge.Commit(text.data(), text.size()), EFBIG);
  }
  EXPECT_FALSE(tooLarge.IsOpen());

  const std::string folderTarget = folder.Path("a-folder");
  fs::create_directory(folderTarget);
  WriteFile(folderTarget + "/inside", "x");
  fw::ReplacementFile overFolder;
  ASSERT_EQ(overFolder.Create(folderTarget, 0644), 0);
  EXPECT_EQ(overFolder.Commit("new", 3), EISDIR);

  EXPECT_EQ(ReadFile(picture), "the original bytes");
  EXPECT_EQ(ReadFile(folderTarget + "/inside"), "x");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a-folder", "picture.bmp"}));
}

// Runs `work` without root's right to write anywhere: in a child that has become nobody when
// the tests run as root (as CI does), else right here. Its result, or -1 when it could not run.
template <typename Work>
int Unprivileged(Work&& work) {
  if (::geteuid() != 0) return work();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// A folder that takes no new file (mode 0555) holding a file that may be written: the file is
// written in place, whole, and nothing is left beside it; a file that may not be written either
// is refused with the reason.
TEST(ReplaceFile, WhereTheFolderTakesNoNewFileTheTargetIsWrittenInPlace) {
  Scratch folder;
  const std::string writable = folder.Path("picture.jpg");
  const std::string locked = folder.Path("locked.jpg");
  WriteFile(writable, "the old picture");
  WriteFile(locked, "kept");
  ::chmod(locked.c_str(), 0444);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(writable.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(fs::path(writable).parent_path().c_str(), 0555), 0);
  EXPECT_EQ(Unprivileged([&] { return fw::ReplaceFile(writable, "a new picture", 0600); }), 0);
  EXPECT_EQ(Unprivileged([&] { return fw::ReplaceFile(locked, "lost?", 0600); }), EACCES);
  ::chmod(fs::path(writable).parent_path().c_str(), 0700);
  EXPECT_EQ(ReadFile(writable), "a new picture");
  EXPECT_EQ(ReadFile(locked), "kept");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"locked.jpg", "picture.jpg"}));
}

TEST(ModeForNewFile, TakesTheUmaskAway) {
  const mode_t saved = ::umask(027);
  EXPECT_EQ(fw::ModeForNewFile(0666), 0640u);
  EXPECT_EQ(fw::ModeForNewFile(0644), 0640u);
  ::umask(0);
  EXPECT_EQ(fw::ModeForNewFile(0666), 0666u);
  ::umask(saved);
}

TEST(ParentFolder, NamesTheFolderOfAPath) {
  EXPECT_EQ(fw::ParentFolder("registry"), ".");
  EXPECT_EQ(fw::ParentFolder("/registry"), "/");
  EXPECT_EQ(fw::ParentFolder("/home/me/.local/registry"), "/home/me/.local");
  EXPECT_EQ(fw::ParentFolder("relative/registry"), "relative");
}

}  // namespace
