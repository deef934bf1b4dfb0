#pragma once

#include <cstdint>

#include "core/root_object.h"

// The exception of the imaging code: an error code and an owned copy of a message text.
// Thrown by value; copies own independent text blocks.
class CTextException : public CRootObject {
 public:
  CTextException(int32_t code, const char* text);
  CTextException(const CTextException& other);
  CTextException& operator=(const CTextException& other);
  ~CTextException() override;

  virtual int32_t GetCode() const;
  virtual const char* GetText() const;

 private:
  int32_t m_code;
  char* m_text;
};
