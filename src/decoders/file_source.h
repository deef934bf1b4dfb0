#pragma once

#include "core/heap_block.h"
#include "decoders/data_source.h"

// A source over a whole file, read into one owned block. (Reading instead of mapping: a mapped
// file that another process truncates would fault the host process.)
class CFileSource : public CDataSource {
 public:
  explicit CFileSource(CProgressListener* notifier = nullptr) : CDataSource(notifier) {}
  ~CFileSource() override;

  // 0 on success; otherwise 4 (file missing), 3 (a directory of the path missing), 5 (access
  // denied), 9 (larger than 2 GiB - 1) or a system error number (1000 + errno). Empty files,
  // directories and anything but a regular file fail with a system error number.
  virtual int OpenFile(const char* path);
  void Close() override;

 private:
  fw::HeapBlock m_contents;
};
