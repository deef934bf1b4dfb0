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
  if (m_memo.Recall(path, *identity, size)) return size;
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
  m_memo.Remember(path, *identity, size);
  return size;
}

size_t FittedSizes::remembered() const {
  return m_memo.size();
}

FittedSizes& FittedSizes::Shared() {
  static FittedSizes shared(kSharedCapacity);
  return shared;
}

}  // namespace fw::command
