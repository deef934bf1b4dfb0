#pragma once

// Builds ID3 tags byte by byte, laid out as the ID3v2.3, ID3v2.4 and ID3v1 documents describe
// them, so that tests hold the reader to the formats rather than to its own output.

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline void Append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

inline Bytes Syncsafe(uint32_t value) {
  return {static_cast<uint8_t>((value >> 21) & 0x7F), static_cast<uint8_t>((value >> 14) & 0x7F),
          static_cast<uint8_t>((value >> 7) & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

inline Bytes BigEndian(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// A frame: identifier, size (syncsafe in version 4, plain in version 3), two flag bytes, content.
inline Bytes Frame(int major, const std::string& id, const Bytes& content, uint8_t flags2 = 0) {
  Bytes frame = BytesOf(id);
  const uint32_t size = static_cast<uint32_t>(content.size());
  Append(frame, major == 4 ? Syncsafe(size) : BigEndian(size));
  frame.push_back(0);
  frame.push_back(flags2);
  Append(frame, content);
  return frame;
}

// A text frame's content: encoding byte, then the encoded text bytes.
inline Bytes TextContent(uint8_t encoding, const Bytes& text) {
  Bytes content = {encoding};
  Append(content, text);
  return content;
}

// A tag header and body (extended header and frames as given), plus padding.
inline Bytes Tag(int major, const Bytes& body, uint8_t flags = 0, size_t padding = 16) {
  Bytes tag = {'I', 'D', '3', static_cast<uint8_t>(major), 0, flags};
  Append(tag, Syncsafe(static_cast<uint32_t>(body.size() + padding)));
  Append(tag, body);
  tag.insert(tag.end(), padding, 0);
  return tag;
}

// Some bytes that stand for the audio between the tags.
inline Bytes Audio(size_t size = 300) {
  Bytes audio(size);
  for (size_t i = 0; i < size; ++i) audio[i] = static_cast<uint8_t>(0x40 + i % 31);
  return audio;
}

struct V1Fields {
  std::string title{};
  std::string artist{};
  std::string album{};
  std::string year{};
  Bytes comment{};  // up to 30 bytes, zero-filled
  uint8_t genre = 255;
};

inline Bytes V1Tag(const V1Fields& f) {
  Bytes tag = BytesOf("TAG");
  const auto field = [&tag](const Bytes& value, size_t size) {
    Bytes padded = value;
    padded.resize(size, 0);
    Append(tag, padded);
  };
  field(BytesOf(f.title), 30);
  field(BytesOf(f.artist), 30);
  field(BytesOf(f.album), 30);
  field(BytesOf(f.year), 4);
  field(f.comment, 30);
  tag.push_back(f.genre);
  return tag;
}

// Unsynchronisation: a zero after every 0xFF that is followed by 0xE0 or more, or by a zero, or
// that ends the data.
inline Bytes Unsynchronise(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0)) {
      out.push_back(0);
    }
  }
  return out;
}

}  // namespace fwtest
