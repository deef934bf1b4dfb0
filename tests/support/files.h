#pragma once

// Files in tests: fixture paths and whole-file reads and writes.

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fwtest {

// The path of a file below tests/fixtures, e.g. FixturePath("png/basn2c08.png").
inline std::string FixturePath(std::string_view relative) {
  return std::string(FIXTURES_DIR) + "/" + std::string(relative);
}

// The whole file in a byte container (std::vector<uint8_t>, std::vector<char>, std::string);
// empty when it cannot be read.
template <typename Bytes = std::vector<uint8_t>>
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes of any contiguous container to a file, replacing it; returns the path.
template <typename Bytes>
std::string WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace fwtest
