#include "work_slots.h"

namespace fw::command {

WorkSlots::WorkSlots(size_t workers, size_t queueLength)
    : m_workers(workers), m_queueLength(queueLength) {
  m_threads.reserve(workers);
  for (size_t i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
}

WorkSlots::~WorkSlots() {
  Finish();
}

bool WorkSlots::TrySubmit(Job job, Job then) {
  {
    std::lock_guard lock(m_mutex);
    // A job waits only behind others when no worker is free; the queue bounds that wait.
    const size_t free = m_workers - m_busy;
    if (m_finishing || m_queue.size() >= free + m_queueLength) return false;
    m_queue.push_back({std::move(job), std::move(then)});
  }
  m_ready.notify_one();
  return true;
}

void WorkSlots::Finish() {
  {
    std::lock_guard lock(m_mutex);
    if (m_finishing && m_threads.empty()) return;
    m_finishing = true;
  }
  m_ready.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
}

void WorkSlots::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_ready.wait(lock, [this] { return m_finishing || !m_queue.empty(); });
    if (m_queue.empty()) return;  // finishing, and nothing left to run
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_busy;
    lock.unlock();
    task.job();
    task.job = nullptr;  // what the job holds goes before the slot is free again
    lock.lock();
    --m_busy;
    lock.unlock();
    task.then();
    lock.lock();
  }
}

}  // namespace fw::command
