#pragma once

// The command as the host of a page: before the statements it hands the object a page context
// whose Response writes to standard output or a file, after them it ends the page, the way a
// web server calls OnStartPage and OnEndPage around a page that uses the object.

#include <string>

#include "com_ptr.h"
#include "dispatch_client.h"

namespace fw::command {

// Where the bytes of Response.BinaryWrite go: a file descriptor, or a buffer that a server sends
// only once the page has succeeded. A write failure is kept for the command to report: the
// object does not look at the result of BinaryWrite.
class ResponseOutput {
 public:
  ResponseOutput(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
  explicit ResponseOutput(std::string& buffer, std::string name = "the response")
      : m_buffer(&buffer), m_name(std::move(name)) {}

  HRESULT Write(const uint8_t* data, size_t size);
  int error() const { return m_error; }  // the first errno, 0 when every write succeeded
  const std::string& name() const { return m_name; }

 private:
  int m_fd = -1;
  std::string* m_buffer = nullptr;
  std::string m_name;
  int m_error = 0;
};

class PageHost {
 public:
  // Calls OnStartPage when the object has it; an object without it (InfoRetriever) runs
  // without a page.
  bool Start(DispatchClient& client, ResponseOutput& output, Failure& failure);
  // OnEndPage, when the page was started.
  bool End(DispatchClient& client, Failure& failure);

 private:
  bool m_started = false;
};

}  // namespace fw::command
