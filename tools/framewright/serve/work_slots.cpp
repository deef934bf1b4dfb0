/*
 * Runs jobs on a fixed pool of threads fed from one mutex-guarded queue. TrySubmit admits a job
 * only while its estimated wait, from a ring of recent job times, stays within limits; each worker
 * times its job, frees its slot, then runs the job's `then`.
 */
#include "work_slots.h"

#include <algorithm>
#include <numeric>

namespace fw::command {

WorkSlots::WorkSlots(size_t workers, size_t queueLength, std::chrono::milliseconds maxWait)
    : m_workers(std::max<size_t>(workers, 1)),
      m_queueLength(queueLength),
      m_maxWaitSeconds(std::chrono::duration<double>(maxWait).count()) {
  // At least one worker, so the wait division never divides by zero.
  m_threads.reserve(m_workers);
  for (size_t i = 0; i < m_workers; ++i) m_threads.emplace_back([this] { Work(); });
}

WorkSlots::~WorkSlots() {
  Finish();
}

WorkSlots::Admission WorkSlots::TrySubmit(Job job, Job then) {
  Admission admission;
  {
    std::lock_guard lock(m_mutex);
    const size_t free = m_workers - m_busy;
    // Jobs up to the number of free workers start at once; each one beyond them waits for its
    // share of the work queued ahead of it.
    const size_t behind = m_queue.size() >= free ? m_queue.size() - free + 1 : 0;
    // With 4 workers, 1 busy (3 free) and 5 queued, behind is 3; at a 0.2 s mean the expected wait
    // is 3 × 0.2 / 4 = 0.15 s.
    admission.expectedWaitSeconds =
        static_cast<double>(behind) * MeanWorkSeconds() / static_cast<double>(m_workers);
    if (m_finishing || m_queue.size() >= free + m_queueLength ||
        admission.expectedWaitSeconds > m_maxWaitSeconds) {
      return admission;
    }
    m_queue.push_back({std::move(job), std::move(then)});
  }
  m_ready.notify_one();
  admission.admitted = true;
  return admission;
}

void WorkSlots::Finish() {
  {
    std::lock_guard lock(m_mutex);
    // A second call, such as the destructor's after an explicit Finish, returns here.
    if (m_finishing && m_threads.empty()) return;
    m_finishing = true;
  }
  m_ready.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
}

double WorkSlots::MeanWorkSeconds() const {
  const size_t count = std::min(m_recorded, kRecentJobs);
  if (count == 0) return kFirstGuessSeconds;
  return std::accumulate(m_recent.begin(), m_recent.begin() + count, 0.0) /
         static_cast<double>(count);
}

void WorkSlots::RecordWork(double seconds) {
  m_recent[m_recorded % kRecentJobs] = seconds;
  ++m_recorded;
}

void WorkSlots::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_ready.wait(lock, [this] { return m_finishing || !m_queue.empty(); });
    // Workers drain the queue before exiting, so Finish runs every admitted job.
    if (m_queue.empty()) return;  // finishing, and nothing left to run
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_busy;
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    task.job();
    task.job = nullptr;  // what the job holds goes before the slot is free again
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    lock.lock();
    RecordWork(seconds);
    // Decremented before `then` runs, so `then` already sees the slot free.
    --m_busy;
    lock.unlock();
    task.then();
    lock.lock();
  }
}

}  // namespace fw::command
