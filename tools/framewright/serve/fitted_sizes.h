#pragma once

// The sizes of pictures once fitted into a thumbnail box, remembered for as long as each file
// stays the same. Learning a size means loading the picture, so a gallery page would otherwise
// decode every picture it shows each time it is built; with the sizes remembered, a page that
// was built once costs one stat per picture. Several workers build pages at once, so every
// member is safe to call from several threads.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "file_memo.h"

namespace fw::command {

struct FittedSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const FittedSize&) const = default;
};

// The answer of one measurement. A picture that does not load stays so until its file changes,
// so that is remembered as well; a failure that says nothing about the file (no object could be
// made, memory ran out) is not, and the next page tries again.
struct Measurement {
  enum class Kind { Fitted, Unloadable, Unknown };
  Kind kind = Kind::Unknown;
  FittedSize size;
};

class FittedSizes {
 public:
  using Measure = std::function<Measurement(const std::string& path)>;

  // At most `capacity` files are remembered; beyond that the one remembered longest ago goes.
  explicit FittedSizes(size_t capacity) : m_memo(capacity) {}

  // The fitted size of the picture at `path`: the remembered one while the file is unchanged,
  // otherwise `measure`'s, which is then remembered. Null when the picture does not load or the
  // file cannot be looked at. `measure` runs without the lock held: pictures on several pages
  // are measured at once (a picture asked for by two pages at the same moment may be measured
  // twice, which costs time but gives the same answer).
  std::optional<FittedSize> SizeOf(const std::string& path, const Measure& measure);

  size_t remembered() const;

  // The one the server's gallery pages share.
  static FittedSizes& Shared();

 private:
  FileMemo<std::optional<FittedSize>> m_memo;
};

}  // namespace fw::command
