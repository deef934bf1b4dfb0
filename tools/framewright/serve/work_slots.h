#pragma once

// The picture slots of the server: a fixed number of worker threads and a queue in front of
// them. Connections never hold a slot; a request takes one only for the work of making its
// answer. A request is queued while the wait it can expect stays short, and turned away at once
// otherwise, instead of waiting for an answer that would come too late: a burst of quick
// requests is taken whole, a pile of slow ones is not.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fw::command {

class WorkSlots {
 public:
  using Job = std::function<void()>;

  // `workers` threads start at once. A job is queued while its expected wait is at most
  // `maxWait`, and never more than `queueLength` wait at a time.
  WorkSlots(size_t workers, size_t queueLength, std::chrono::milliseconds maxWait);
  ~WorkSlots();
  WorkSlots(const WorkSlots&) = delete;
  WorkSlots& operator=(const WorkSlots&) = delete;

  struct Admission {
    bool admitted = false;
    double expectedWaitSeconds = 0;  // the wait the job was expected to have when it came
  };

  // Takes the job, or nothing at all when it would wait too long, the queue is full or after
  // Finish. The expected wait is the jobs ahead of it that no free worker takes at once (itself
  // included), times the mean time of the recent jobs, shared among the workers. `then` runs on
  // the same worker once the slot is free again, so that whatever it lets happen next (a
  // client's next request) already finds the slot free. Neither may throw.
  Admission TrySubmit(Job job, Job then);

  // Takes no more jobs, runs the ones queued and running to their end and joins the workers.
  void Finish();

 private:
  void Work();
  // Under the lock.
  double MeanWorkSeconds() const;
  void RecordWork(double seconds);

  // How many recent jobs the mean is taken over, and what is assumed before the first ends.
  static constexpr size_t kRecentJobs = 16;
  static constexpr double kFirstGuessSeconds = 0.1;

  const size_t m_workers;
  const size_t m_queueLength;
  const double m_maxWaitSeconds;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  struct Task {
    Job job;
    Job then;
  };
  std::deque<Task> m_queue;
  size_t m_busy = 0;  // workers running a job
  bool m_finishing = false;
  std::array<double, kRecentJobs> m_recent{};  // a ring of the last jobs' times
  size_t m_recorded = 0;                       // jobs timed so far
  std::vector<std::thread> m_threads;
};

}  // namespace fw::command
