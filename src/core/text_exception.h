#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/root_object.h"

// The exception of the imaging code: an error code and the message text. Thrown by value; a copy
// holds a text of its own. what() is the text, for code that catches any std::exception.
class CTextException : public CRootObject, public std::exception {
 public:
  CTextException(int32_t code, const char* text);

  virtual int32_t GetCode() const;
  virtual const char* GetText() const;
  const char* what() const noexcept override;

 private:
  int32_t m_code;
  std::string m_text;
};
