#include "fitted_sizes.h"

namespace fw::command {
namespace {

// A gallery page lists at most a thousand entries; this holds the pictures of many such pages.
constexpr size_t kSharedCapacity = 10000;

}  // namespace

std::optional<FittedSize> FittedSizes::SizeOf(const std::string& path, const Measure& measure) {
  const std::optional<FileIdentity> identity = IdentityOf(path);
  if (!identity) return std::nullopt;
  std::optional<FittedSize> size;
  if (Recall(path, *identity, size)) return size;
  const Measurement measured = measure(path);
  switch (measured.kind) {
    case Measurement::Kind::Fitted:
      size = measured.size;
      break;
    case Measurement::Kind::Unloadable:
      break;
    case Measurement::Kind::Unknown:
      return std::nullopt;
  }
  // Remembered under the identity seen before the load: should the file have changed while it
  // was measured, the next look sees another identity and measures again.
  Remember(path, *identity, size);
  return size;
}

size_t FittedSizes::remembered() const {
  const std::lock_guard lock(m_mutex);
  return m_entries.size();
}

FittedSizes& FittedSizes::Shared() {
  static FittedSizes shared(kSharedCapacity);
  return shared;
}

bool FittedSizes::Recall(const std::string& path, const FileIdentity& identity,
                         std::optional<FittedSize>& size) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_entries.find(path);
  if (found == m_entries.end() || !(found->second.identity == identity)) return false;
  size = found->second.size;
  return true;
}

void FittedSizes::Remember(const std::string& path, const FileIdentity& identity,
                           std::optional<FittedSize> size) {
  const std::lock_guard lock(m_mutex);
  const auto found = m_entries.find(path);
  if (found != m_entries.end()) {
    // A file that changed starts its age again, like one seen for the first time.
    m_oldestFirst.splice(m_oldestFirst.end(), m_oldestFirst, found->second.age);
    found->second.identity = identity;
    found->second.size = size;
    return;
  }
  if (m_entries.size() >= m_capacity) {
    m_entries.erase(m_oldestFirst.front());
    m_oldestFirst.pop_front();
  }
  m_oldestFirst.push_back(path);
  m_entries.emplace(path, Remembered{identity, size, std::prev(m_oldestFirst.end())});
}

}  // namespace fw::command
