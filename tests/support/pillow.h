#pragma once

// Pictures read back by independent tools: Debian's Pillow (python3-pil) for PNG and WebP, and
// avifdec (libavif-bin) turning AVIF into PNG for Pillow. Each runs as a separate process.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fwtest {

// A command's standard output; empty when it cannot be run.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// A path as one word for the shell.
inline std::string ShellWord(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct PillowPicture {
  bool read = false;
  std::string mode;  // Pillow's mode of the file: "RGB", "RGBA", "P", ...
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // the pixels converted to red, green, blue, alpha, rows from the top
  std::vector<uint8_t> icc;   // info['icc_profile'], empty without one

  // The red, green, blue, alpha bytes of (x, y).
  const uint8_t* At(int x, int y) const { return rgba.data() + 4 * (size_t(y) * width + x); }
};

// The picture in the file as Pillow reads it.
inline PillowPicture ReadWithPillow(const std::string& path) {
  static const char kScript[] =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "im.load()\n"
      "icc = im.info.get('icc_profile') or b''\n"
      "out = sys.stdout.buffer\n"
      "out.write(('%s %d %d %d\\n' % (im.mode, im.width, im.height, len(icc))).encode())\n"
      "out.write(icc)\n"
      "out.write(im.convert('RGBA').tobytes())\n";
  const std::string output = CommandOutput("/usr/bin/python3 -c " + ShellWord(kScript) + " " +
                                           ShellWord(path) + " 2>/dev/null");
  PillowPicture picture;
  const size_t end = output.find('\n');
  if (end == std::string::npos) return picture;
  char mode[16] = {};
  size_t iccSize = 0;
  if (std::sscanf(output.substr(0, end).c_str(), "%15s %d %d %zu", mode, &picture.width,
                  &picture.height, &iccSize) != 4) {
    return picture;
  }
  const size_t pixels = 4 * size_t(picture.width) * size_t(picture.height);
  if (output.size() != end + 1 + iccSize + pixels) return picture;
  picture.mode = mode;
  const auto* bytes = reinterpret_cast<const uint8_t*>(output.data()) + end + 1;
  picture.icc.assign(bytes, bytes + iccSize);
  picture.rgba.assign(bytes + iccSize, bytes + iccSize + pixels);
  picture.read = true;
  return picture;
}

// An AVIF file decoded by avifdec into a PNG beside it, read by Pillow.
inline PillowPicture ReadAvif(const std::string& path) {
  const std::string png = path + ".avifdec.png";
  std::remove(png.c_str());
  CommandOutput("avifdec " + ShellWord(path) + " " + ShellWord(png) + " >/dev/null 2>&1");
  return ReadWithPillow(png);
}

// An ICC profile of sRGB as Little CMS makes it through Pillow; empty when that fails.
inline std::vector<uint8_t> SrgbProfileFromPillow() {
  const std::string out = CommandOutput(
      "/usr/bin/python3 -c \"import sys; from PIL import ImageCms; "
      "sys.stdout.buffer.write(ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB'))"
      ".tobytes())\" 2>/dev/null");
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace fwtest
