#include "media/id3_v2_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/byte_order.h"

namespace fw {
namespace {

uint32_t Syncsafe(const uint8_t* p) {
  return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | uint32_t{p[3]};
}

// Undoes unsynchronisation: the writer put a zero after every 0xFF that could be mistaken for
// an MPEG sync, so every 0xFF 0x00 pair stands for a single 0xFF.
std::vector<uint8_t> Resynchronise(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
  }
  return out;
}

bool IsIdentifierCharacter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The extended header of a version 2.4 tag: flag bytes, then one data block per set flag. A CRC
// of other than 5 bytes, restrictions of other than 1 byte, or a header cut by the end of the
// tag mean the tag cannot be trusted.
bool ReadExtendedHeader24(const uint8_t* p, size_t n, size_t& pos, Id3v2ExtendedHeader& out) {
  if (n - pos < 5) return false;
  out.size = Syncsafe(p + pos);
  out.flagBytes = p[pos + 4] == 0 ? 1 : p[pos + 4];
  pos += 5;
  if (n - pos < out.flagBytes) return false;
  const uint8_t flags = p[pos];
  pos += out.flagBytes;
  out.update = (flags & 0x40) != 0;
  out.crc = (flags & 0x20) != 0;
  out.restrictions = (flags & 0x10) != 0;
  if (out.update) {
    if (n - pos < 1) return false;
    pos += 1;
  }
  if (out.crc) {
    if (n - pos < 6 || p[pos] != 5) return false;
    std::memcpy(out.crcData.data(), p + pos + 1, 5);
    pos += 6;
  }
  if (out.restrictions) {
    if (n - pos < 2 || p[pos] != 1) return false;
    out.restrictionsData = p[pos + 1];
    pos += 2;
  }
  return true;
}

// The extended header of a version 2.3 tag has a different layout: a plain 32-bit size that does
// not count itself (6 or 10), two flag bytes, the padding size and an optional 4-byte CRC.
// Reading it with the 2.4 layout would start the frames in the middle of it, so it is skipped by
// its size.
bool ReadExtendedHeader23(const uint8_t* p, size_t n, size_t& pos, Id3v2ExtendedHeader& out) {
  if (n - pos < 4) return false;
  out.size = GetBE32(p + pos);
  if (out.size < 6 || out.size > n - pos - 4) return false;
  out.flagBytes = 2;
  out.crc = (p[pos + 4] & 0x80) != 0;
  pos += 4 + out.size;
  return true;
}

// Frame content as the caller gets it. Version 2.4 unsynchronises per frame (the tag's flag
// says all frames are) and may put a 4-byte data length before the content.
bool TakeContent(const Id3v2Header& header, const uint8_t* p, size_t size, Id3v2Frame& frame) {
  std::vector<uint8_t> resynchronised;
  if (header.major == 4) {
    if (header.unsynchronisation || (frame.flags2 & 0x02) != 0) {
      resynchronised = Resynchronise(p, size);
      p = resynchronised.data();
      size = resynchronised.size();
    }
    if ((frame.flags2 & 0x01) != 0 && size >= 4) {
      p += 4;
      size -= 4;
    }
  }
  frame.content = Id3Allocate(size);
  if (!frame.content) return false;
  if (size > 0) std::memcpy(frame.content.get(), p, size);
  frame.size = static_cast<uint32_t>(size);
  return true;
}

void ReadFrames(const Id3v2Header& header, const uint8_t* p, size_t n, size_t pos,
                std::vector<Id3v2Frame>& frames) {
  while (n - pos >= 10) {
    const uint8_t* id = p + pos;
    if ((id[0] | id[1] | id[2] | id[3]) == 0) break;  // padding
    if (!std::all_of(id, id + 4, IsIdentifierCharacter)) break;
    Id3v2Frame frame;
    std::memcpy(frame.id.data(), id, 4);
    // Version 2.4 writes frame sizes syncsafe; version 2.3 as plain 32-bit numbers.
    const uint32_t size = header.major == 4 ? Syncsafe(p + pos + 4) : GetBE32(p + pos + 4);
    frame.flags1 = p[pos + 8];
    frame.flags2 = p[pos + 9];
    pos += 10;
    // A frame that runs past the tag is damaged, and so is everything after it.
    if (size > n - pos) break;
    if (header.major == 4) {
      frame.compressed = (frame.flags2 & 0x08) != 0;
      frame.encrypted = (frame.flags2 & 0x04) != 0;
    } else {
      frame.compressed = (frame.flags2 & 0x80) != 0;
      frame.encrypted = (frame.flags2 & 0x40) != 0;
    }
    if (!TakeContent(header, p + pos, size, frame)) break;
    pos += size;
    frames.push_back(std::move(frame));
  }
}

}  // namespace

uint64_t Id3v2TagEnd(const uint8_t* header) {
  if (std::memcmp(header, "ID3", 3) != 0) return 0;
  const bool footer = (header[5] & 0x10) != 0;
  return uint64_t{Syncsafe(header + 6)} + kId3v2HeaderSize + (footer ? 10 : 0);
}

std::optional<Id3Tag> ReadId3v2(const uint8_t* data, size_t size) {
  if (size < kId3v2HeaderSize || std::memcmp(data, "ID3", 3) != 0) return std::nullopt;
  Id3Tag tag;
  Id3v2Header& header = tag.header;
  header.major = data[3];
  header.revision = data[4];
  header.flags = data[5];
  header.unsynchronisation = (header.flags & 0x80) != 0;
  header.extended = (header.flags & 0x40) != 0;
  header.experimental = (header.flags & 0x20) != 0;
  header.footer = (header.flags & 0x10) != 0;
  header.end = Id3v2TagEnd(data);
  if (header.major != 3 && header.major != 4) {
    tag.version = -1;
    return tag;
  }
  tag.version = 2;

  // The body: what follows the header up to the declared size, as far as the file holds it.
  const uint8_t* body = data + kId3v2HeaderSize;
  size_t bodySize = std::min<uint64_t>(Syncsafe(data + 6), size - kId3v2HeaderSize);
  // Version 2.3 unsynchronises the whole tag, frame headers included.
  std::vector<uint8_t> resynchronised;
  if (header.major == 3 && header.unsynchronisation) {
    resynchronised = Resynchronise(body, bodySize);
    body = resynchronised.data();
    bodySize = resynchronised.size();
  }

  size_t pos = 0;
  if (header.extended) {
    Id3v2ExtendedHeader extended;
    const bool good = header.major == 4 ? ReadExtendedHeader24(body, bodySize, pos, extended)
                                        : ReadExtendedHeader23(body, bodySize, pos, extended);
    if (!good) return std::nullopt;
    header.extendedHeader = extended;
  }
  ReadFrames(header, body, bodySize, pos, tag.frames);
  return tag;
}

}  // namespace fw
