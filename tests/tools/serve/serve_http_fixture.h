#pragma once

// The fixture of the tests of framewright serve over HTTP (serve_http_test.cpp,
// serve_answer_test.cpp): a server over a folder that holds hopper.jpg, and the work its
// requests ask for.

#include <thread>

#include "serve_process.h"

namespace fwtest {

// Work that keeps a slot busy for a long time on any machine, loaded or not: a small picture
// made into 36 megapixels three times over, then written as JPEG.
const std::string kSlowTarget = "/hopper.jpg?Resize=6000,6000&Resize=6001,6000&Resize=6000,6001";
const std::string kQuickTarget = "/hopper.jpg?Resize=40,30";
// Work that takes a slot for some tens of milliseconds (an optimised build on an idle machine).
const std::string kMediumTarget = "/hopper.jpg?Resize=2000,2000&Resize=2001,2000";
// A time limit the slow work never reaches, for tests that need it to finish: they must not
// depend on the machine's speed, and a ThreadSanitizer build runs the work many times slower.
const char* const kAmpleTimeLimit = "600";

class ServeHttpTest : public ServeTestBase {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(m_dir / "root");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "jpeg/hopper.jpg",
                               m_dir / "root/hopper.jpg");
  }

  // The value of one sample of /metrics, -1 when it is missing.
  double Metric(const std::string& sample) { return MetricValue(m_server.port(), sample); }

  // Waits until the server reports `count` requests running in picture slots.
  void WaitForInFlight(int count) {
    for (int i = 0; i < 3000 && Metric("framewright_http_requests_in_flight") != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Metric("framewright_http_requests_in_flight"), count);
  }
};

}  // namespace fwtest
