/*
 * Reads the whole text as one JSON array of objects whose values are strings or numbers, and
 * returns nullopt on anything else. ReadArray drives the parse and calls ReadObject for each
 * element; ReadObject calls ReadString for keys and ReadValue for values. All of them share one
 * cursor, m_pos, and every token read goes through Peek, which skips whitespace first. Text after
 * the closing bracket fails the whole read. The reader holds a reference to the text, so the
 * string must outlive it.
 */
#pragma once

// A strict reader for the JSON that `framewright info --json` prints: an array of objects whose
// values are strings or numbers. Anything else, or anything malformed, is an error.

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fwtest {

struct JsonValue {
  bool isString = false;
  std::string text;   // strings, unescaped (UTF-8)
  double number = 0;  // numbers
};
using JsonObject = std::map<std::string, JsonValue>;

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : m_text(text) {}

  std::optional<std::vector<JsonObject>> ReadArray() {
    std::vector<JsonObject> objects;
    if (!Take('[')) return std::nullopt;
    // An empty array is accepted only as "[]". After an element, a comma must be followed by
    // another object, so a trailing comma fails.
    if (!Peek(']')) {
      do {
        std::optional<JsonObject> object = ReadObject();
        if (!object) return std::nullopt;
        objects.push_back(*object);
      } while (Take(','));
    }
    if (!Take(']')) return std::nullopt;
    Space();
    if (m_pos != m_text.size()) return std::nullopt;
    return objects;
  }

 private:
  void Space() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
      ++m_pos;
  }
  bool Peek(char c) {
    Space();
    return m_pos < m_text.size() && m_text[m_pos] == c;
  }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++m_pos;
    return true;
  }

  // An object needs at least one key, and a repeated key fails the read instead of overwriting the
  // earlier value.
  std::optional<JsonObject> ReadObject() {
    JsonObject object;
    if (!Take('{')) return std::nullopt;
    do {
      std::optional<std::string> key = ReadString();
      if (!key || !Take(':') || object.count(*key) != 0) return std::nullopt;
      std::optional<JsonValue> value = ReadValue();
      if (!value) return std::nullopt;
      object[*key] = *value;
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return object;
  }

  std::optional<JsonValue> ReadValue() {
    JsonValue value;
    if (Peek('"')) {
      std::optional<std::string> text = ReadString();
      if (!text) return std::nullopt;
      value.isString = true;
      value.text = *text;
      return value;
    }
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    const size_t start = m_pos;
    auto digits = [&] {
      const size_t from = m_pos;
      while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
        ++m_pos;
      return m_pos > from;
    };
    if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '0') {
      ++m_pos;
    } else if (!digits()) {
      return std::nullopt;
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
      ++m_pos;
      if (!digits()) return std::nullopt;
    }
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
      ++m_pos;
      if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
      if (!digits()) return std::nullopt;
    }
    value.number = std::strtod(m_text.substr(start, m_pos - start).c_str(), nullptr);
    return value;
  }

  std::optional<std::string> ReadString() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos++];
      if (c == '"') return out;
      // Raw control bytes must be escaped. Bytes of 0x80 and above pass through, so UTF-8 text is
      // kept as it is.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_text.size()) return std::nullopt;
      const char e = m_text[m_pos++];
      const std::string simple = "\"\\/bfnrt";
      const std::string meaning = "\"\\/\b\f\n\r\t";
      if (const size_t k = simple.find(e); k != std::string::npos) {
        out += meaning[k];
      } else if (e == 'u' && m_pos + 4 <= m_text.size()) {
        const unsigned long unit = std::strtoul(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
        m_pos += 4;
        if (unit >= 0x80) return std::nullopt;  // the command escapes only control characters
        out += static_cast<char>(unit);
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  const std::string& m_text;
  size_t m_pos = 0;
};

}  // namespace fwtest
