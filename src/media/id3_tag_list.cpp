#include "media/id3_tag_list.h"

#include <algorithm>
#include <cstdio>

#include "media/id3_memory.h"
#include "media/id3_v1_reader.h"
#include "media/id3_v2_reader.h"

namespace fw {
namespace {

// Assembles the list from the start of the file (the ID3v2 tag, or fewer bytes when the file is
// shorter) and the last 128 bytes (null when the file is shorter than that).
std::optional<Id3TagList> BuildTagList(const uint8_t* head, size_t headSize,
                                       const uint8_t* last128) {
  Id3TagList list;
  if (std::optional<Id3Tag> v2 = ReadId3v2(head, headSize)) list.push_back(std::move(*v2));
  if (last128 != nullptr) {
    if (std::optional<Id3v1Tag> v1 = ReadId3v1(last128)) {
      Id3Tag entry;
      entry.version = 1;
      entry.v1 = std::move(*v1);
      list.push_back(std::move(entry));
    }
  }
  if (list.empty()) return std::nullopt;
  return list;
}

class File {
 public:
  explicit File(const char* path) : m_file(path != nullptr ? std::fopen(path, "rb") : nullptr) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (m_file != nullptr) std::fclose(m_file);
  }
  bool IsOpen() const { return m_file != nullptr; }

  // The file's length, or -1 when it cannot be learnt.
  int64_t Length() {
    if (fseeko(m_file, 0, SEEK_END) != 0) return -1;
    return ftello(m_file);
  }

  bool ReadAt(int64_t position, uint8_t* out, size_t size) {
    return fseeko(m_file, position, SEEK_SET) == 0 && std::fread(out, 1, size, m_file) == size;
  }

 private:
  std::FILE* m_file;
};

}  // namespace

std::optional<Id3TagList> TagListFromFile(const char* path) {
  File file(path);
  if (!file.IsOpen()) return std::nullopt;
  const int64_t length = file.Length();
  if (length < 0) return std::nullopt;
  const uint64_t fileSize = static_cast<uint64_t>(length);

  Id3Bytes head;
  size_t headSize = 0;
  uint8_t header[kId3v2HeaderSize];
  if (fileSize >= kId3v2HeaderSize && file.ReadAt(0, header, sizeof header)) {
    // The tag declares at most 256 MB; the file may hold less of it.
    const uint64_t end = std::min(Id3v2TagEnd(header), fileSize);
    if (end >= kId3v2HeaderSize) {
      head = Id3Allocate(static_cast<size_t>(end));
      if (head && file.ReadAt(0, head.get(), static_cast<size_t>(end))) {
        headSize = static_cast<size_t>(end);
      }
    }
  }

  uint8_t last[kId3v1Size];
  const bool haveLast = fileSize >= kId3v1Size &&
                        file.ReadAt(static_cast<int64_t>(fileSize - kId3v1Size), last, sizeof last);
  return BuildTagList(head.get(), headSize, haveLast ? last : nullptr);
}

std::optional<Id3TagList> TagListFromBytes(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  size_t headSize = 0;
  if (size >= kId3v2HeaderSize) {
    headSize = static_cast<size_t>(std::min<uint64_t>(Id3v2TagEnd(data), size));
  }
  return BuildTagList(data, headSize, size >= kId3v1Size ? data + size - kId3v1Size : nullptr);
}

}  // namespace fw
