/*
 * Holds an exception's code and its own copy of the text; a null text becomes empty, and what()
 * and GetText return the same string.
 */
#include "core/text_exception.h"

CTextException::CTextException(int32_t code, const char* text)
    : m_code(code), m_text(text != nullptr ? text : "") {}

int32_t CTextException::GetCode() const {
  return m_code;
}

const char* CTextException::GetText() const {
  return m_text.c_str();
}

const char* CTextException::what() const noexcept {
  return m_text.c_str();
}
