// The frame at 30 seconds of a long H.264 movie: LoadFromFile of the Framewright object against
// the ffmpeg command doing the same grab (ffmpeg -ss 30 -i FILE -frames:v 1 out.bmp). Both run
// the same number of times in one program run; the medians and their ratio are printed.
//
// bench/frame_grab_bench.sh makes the movie and runs this program:
//   frame_grab_bench MOVIE [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/bstr.h"
#include "automation/unicode.h"
#include "component/framewright.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One LoadFromFile on a fresh object, as a script does it; false when the load fails.
bool LoadOnce(const std::string& movie, double seconds) {
  CFramewright* object = new CFramewright(nullptr);
  object->AddRef();
  object->put_StartTime(seconds);
  fw::Bstr name(fw::BstrFromUtf8(movie));
  const HRESULT result = object->LoadFromFile(name.get());
  int32_t width = 0;
  object->get_Width(&width);
  object->Release();
  return result == S_OK && width > 1;
}

// One run of the ffmpeg command; false when it fails.
bool FfmpegOnce(const std::string& movie, const std::string& output) {
  const pid_t child = fork();
  if (child == 0) {
    execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-ss", "30", "-i", movie.c_str(), "-frames:v",
           "1", output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Run>
double Seconds(Run run, bool& ok) {
  const Clock::time_point start = Clock::now();
  ok = run() && ok;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: frame_grab_bench MOVIE [RUNS]\n");
    return 2;
  }
  const std::string movie = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string output = movie + ".ffmpeg.bmp";
  std::vector<double> ours;
  std::vector<double> theirs;
  bool ok = true;
  // Alternate the two so that both see the same machine load.
  for (int i = 0; i < runs; ++i) {
    ours.push_back(Seconds([&] { return LoadOnce(movie, 30.0); }, ok));
    theirs.push_back(Seconds([&] { return FfmpegOnce(movie, output); }, ok));
  }
  if (!ok) {
    std::fprintf(stderr, "frame_grab_bench: a grab failed\n");
    return 1;
  }
  const double oursMedian = Median(ours);
  const double theirsMedian = Median(theirs);
  std::printf("runs: %d\n", runs);
  std::printf("LoadFromFile at 30 s:          median %.1f ms\n", oursMedian * 1000);
  std::printf("ffmpeg -ss 30 -frames:v 1 BMP: median %.1f ms\n", theirsMedian * 1000);
  std::printf("ratio (ours / ffmpeg): %.2f\n", oursMedian / theirsMedian);
  std::remove(output.c_str());
  return 0;
}
