#pragma once

// Something learnt about a file (a thumbnail's size, a digest of its bytes), remembered by path
// for as long as the file keeps its identity: a file that changes gets another identity, and what
// was remembered of it no longer matches. The memo holds a bounded number of files; beyond that
// the one remembered longest ago goes. Safe to call from several threads.

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http_cache.h"

namespace fw::command {

template <class Value>
class FileMemo {
 public:
  explicit FileMemo(size_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

  // Whether `path` is remembered with this identity; `value` receives what was remembered.
  bool Recall(const std::string& path, const FileIdentity& identity, Value& value) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(path);
    if (found == m_entries.end() || !(found->second.identity == identity)) return false;
    value = found->second.value;
    return true;
  }

  void Remember(const std::string& path, const FileIdentity& identity, Value value) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(path);
    if (found != m_entries.end()) {
      // A file that changed starts its age again, like one seen for the first time.
      m_oldestFirst.splice(m_oldestFirst.end(), m_oldestFirst, found->second.age);
      found->second.identity = identity;
      found->second.value = std::move(value);
      return;
    }
    if (m_entries.size() >= m_capacity) {
      m_entries.erase(m_oldestFirst.front());
      m_oldestFirst.pop_front();
    }
    m_oldestFirst.push_back(path);
    m_entries.emplace(path, Entry{identity, std::move(value), std::prev(m_oldestFirst.end())});
  }

  size_t size() const {
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
  }

 private:
  struct Entry {
    FileIdentity identity;
    Value value;
    std::list<std::string>::iterator age;  // the path's place in m_oldestFirst
  };

  const size_t m_capacity;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, Entry> m_entries;
  std::list<std::string> m_oldestFirst;
};

}  // namespace fw::command
