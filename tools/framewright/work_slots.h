#pragma once

// The picture slots of the server: a fixed number of worker threads and a bounded queue in front
// of them. Connections never hold a slot; a request takes one only for the work of making its
// answer, and when every slot is busy and the queue is full it is turned away at once instead
// of waiting behind work it cannot overtake.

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

  // `workers` threads start at once; at most `queueLength` jobs wait for one of them.
  WorkSlots(size_t workers, size_t queueLength);
  ~WorkSlots();
  WorkSlots(const WorkSlots&) = delete;
  WorkSlots& operator=(const WorkSlots&) = delete;

  // False, with nothing taken, when every worker is busy and the queue is full, or after
  // Finish. `then` runs on the same worker once the slot is free again, so that whatever it
  // lets happen next (a client's next request) already finds the slot free. Neither may throw.
  bool TrySubmit(Job job, Job then);

  // Takes no more jobs, runs the ones queued and running to their end and joins the workers.
  void Finish();

 private:
  void Work();

  const size_t m_workers;
  const size_t m_queueLength;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  struct Task {
    Job job;
    Job then;
  };
  std::deque<Task> m_queue;
  size_t m_busy = 0;  // workers running a job
  bool m_finishing = false;
  std::vector<std::thread> m_threads;
};

}  // namespace fw::command
