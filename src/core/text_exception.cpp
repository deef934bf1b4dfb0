#include "core/text_exception.h"

#include <cstring>

namespace {

char* CopyText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

CTextException::CTextException(int32_t code, const char* text)
    : m_code(code), m_text(CopyText(text)) {}

CTextException::CTextException(const CTextException& other)
    : CRootObject(other), m_code(other.GetCode()), m_text(CopyText(other.GetText())) {}

CTextException& CTextException::operator=(const CTextException& other) {
  if (this != &other) {
    char* text = CopyText(other.GetText());
    delete[] m_text;
    m_text = text;
    m_code = other.GetCode();
  }
  return *this;
}

CTextException::~CTextException() {
  delete[] m_text;
}

int32_t CTextException::GetCode() const {
  return m_code;
}

const char* CTextException::GetText() const {
  return m_text;
}
