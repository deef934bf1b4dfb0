// The media services live in libframewright-media.so, which libframewright.so opens from its own
// folder when a file is not a picture. Here the main module is copied into a folder of its own,
// with no media module beside it or with one of another build, and loaded from there through the
// client header: pictures must still load, and video and audio must fail as they do with every
// media service switched off (code 8, "Couldn't recognize the file type.").
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "module_client.h"

namespace {

namespace fs = std::filesystem;

const char* const kMediaFiles[] = {"video/colours_mjpeg.avi",      "video/colours_h264.mp4",
                                   "video/colours_moov_first.mov", "video/colours_mpeg1.mpg",
                                   "audio/plain_tone.wav",         "audio/plain_tone.mp3"};

// A folder per process holding a copy of libframewright.so and, when given, a file copied beside
// it under the media module's name. Removed when the process ends.
class ModuleCopy {
 public:
  ModuleCopy(const char* name, const char* mediaModule) {
    m_folder =
        fs::temp_directory_path() / ("fw-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    fs::copy_file(FRAMEWRIGHT_MODULE, Module());
    if (mediaModule != nullptr) fs::copy_file(mediaModule, MediaModule());
  }
  ~ModuleCopy() { fs::remove_all(m_folder); }

  std::string Module() const { return (m_folder / "libframewright.so.0").string(); }
  std::string MediaModule() const {
    return (m_folder / fs::path(FRAMEWRIGHT_MEDIA_MODULE).filename()).string();
  }
  std::string Trace() const { return (m_folder / "trace.txt").string(); }

 private:
  fs::path m_folder;
};

class MediaModuleTest : public fwtest::ModuleTest {
 protected:
  // The module is loaded by LoadCopy, once the test has chosen its copy.
  void SetUp() override {}

  // Each copy of the module reads its settings once, on first use: set them before loading it.
  void LoadCopy(const ModuleCopy& copy) {
    m_copy = &copy;
    ::setenv("FRAMEWRIGHT_TRACE_LEVEL", "1", 1);
    ::setenv("FRAMEWRIGHT_TRACE_FILE", copy.Trace().c_str(), 1);
    ::unsetenv("FRAMEWRIGHT_MEDIA_SERVICES");
    ModuleTest::SetUp();
    ASSERT_EQ(m.registerServer(), S_OK);
  }
  std::string ModulePath() const override { return m_copy->Module(); }

  std::pair<HRESULT, std::string> Load(IFramewright* object, const std::string& path) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = object->LoadFromFile(wide);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }

  std::pair<HRESULT, std::string> Retrieve(IInfoRetriever* info, const std::string& path) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = info->RetrieveInfo(wide);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }

  // QuickTimeInstalled and DirectXInstalled of a new object.
  std::pair<VARIANT_BOOL, VARIANT_BOOL> Availability() {
    IFramewright* object = CreateFramewright();
    VARIANT_BOOL quickTime = 1;
    VARIANT_BOOL directX = 1;
    if (object != nullptr) {
      EXPECT_EQ(object->get_QuickTimeInstalled(&quickTime), S_OK);
      EXPECT_EQ(object->get_DirectXInstalled(&directX), S_OK);
      object->Release();
    }
    return {quickTime, directX};
  }

  // Every media file fails to load as an unrecognised file; the picture still loads.
  void ExpectOnlyPicturesLoad(IFramewright* object) {
    ASSERT_EQ(Load(object, fwtest::FixturePath("bmp/g/pal8.bmp")).first, S_OK);
    int32_t width = 0;
    EXPECT_EQ(object->get_Width(&width), S_OK);
    EXPECT_EQ(width, 127);  // ImageMagick's identify: 127x64
    for (const char* file : kMediaFiles) {
      const std::string path = fwtest::FixturePath(file);
      EXPECT_EQ(Load(object, path),
                std::make_pair(FW_E_LOAD_FAILED, "Can't load picture from file: " + path +
                                                     ". Couldn't recognize the file type."));
    }
  }

  const ModuleCopy* m_copy = nullptr;
};

constexpr VARIANT_BOOL kNo = VARIANT_FALSE;
constexpr VARIANT_BOOL kYes = VARIANT_TRUE;

TEST_F(MediaModuleTest, WithoutTheMediaModulePicturesStillLoadAndMediaFilesAreUnknown) {
  static const ModuleCopy copy("without-media", nullptr);
  ASSERT_NO_FATAL_FAILURE(LoadCopy(copy));
  EXPECT_EQ(Availability(), std::make_pair(kNo, kNo));
  IFramewright* object = CreateFramewright();
  ASSERT_NE(object, nullptr);
  ExpectOnlyPicturesLoad(object);
  object->Release();

  IInfoRetriever* info = Create<IInfoRetriever>(CLSID_InfoRetriever, IID_IInfoRetriever);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Retrieve(info, fwtest::FixturePath("bmp/g/pal8.bmp")).first, S_OK);
  MediaTypes type = MT_Unknown;
  EXPECT_EQ(info->get_MediaType(&type), S_OK);
  EXPECT_EQ(type, MT_Image);
  const std::string video = fwtest::FixturePath("video/colours_h264.mp4");
  EXPECT_EQ(Retrieve(info, video), std::make_pair(static_cast<HRESULT>(0xE0000201),
                                                  "Can't read information from file: " + video +
                                                      ". Couldn't recognize the file type."));
  info->Release();

  // The trace tells where the module was looked for.
  const std::string trace = fwtest::ReadFileBytes<std::string>(copy.Trace());
  EXPECT_NE(trace.find(copy.MediaModule()), std::string::npos) << trace;
}

TEST_F(MediaModuleTest, AMediaModuleOfAnotherBuildIsRefused) {
  static const ModuleCopy copy("foreign-media", FRAMEWRIGHT_FOREIGN_MEDIA_MODULE);
  ASSERT_NO_FATAL_FAILURE(LoadCopy(copy));
  // Until a file needs the module, its presence is the answer.
  EXPECT_EQ(Availability(), std::make_pair(kYes, kYes));
  IFramewright* object = CreateFramewright();
  ASSERT_NE(object, nullptr);
  ExpectOnlyPicturesLoad(object);
  object->Release();
  // Once refused, no service is there.
  EXPECT_EQ(Availability(), std::make_pair(kNo, kNo));
  const std::string trace = fwtest::ReadFileBytes<std::string>(copy.Trace());
  EXPECT_NE(trace.find(copy.MediaModule()), std::string::npos) << trace;
}

// The DT_NEEDED entries of a shared object, read from its dynamic section; empty when the file
// is not a 64-bit ELF object or its tables lie outside it.
std::vector<std::string> NeededLibraries(const std::string& path) {
  const std::string file = fwtest::ReadFileBytes<std::string>(path);
  const auto fits = [&file](uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  std::vector<std::string> needed;
  Elf64_Ehdr header;
  if (!fits(0, sizeof header)) return needed;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr)) {
    return needed;
  }
  const auto section = [&](uint64_t index, Elf64_Shdr& out) {
    const uint64_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || !fits(at, sizeof out)) return false;
    std::memcpy(&out, file.data() + at, sizeof out);
    return true;
  };
  for (uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynamic, strings;
    if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC) continue;
    if (!section(dynamic.sh_link, strings) || !fits(dynamic.sh_offset, dynamic.sh_size) ||
        !fits(strings.sh_offset, strings.sh_size)) {
      return needed;
    }
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, file.data() + dynamic.sh_offset + at, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
      const char* name = file.data() + strings.sh_offset + entry.d_un.d_val;
      needed.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
    }
  }
  return needed;
}

bool IsFfmpeg(const std::string& library) {
  for (const char* prefix : {"libavformat", "libavcodec", "libavutil", "libswscale",
                             "libswresample", "libavfilter", "libavdevice", "libpostproc"}) {
    if (library.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(MediaModuleLinkage, OnlyTheMediaModuleNeedsFfmpeg) {
  const struct {
    const char* module;
    bool ffmpeg;
  } cases[] = {{FRAMEWRIGHT_MODULE, false}, {FRAMEWRIGHT_MEDIA_MODULE, true}};
  for (const auto& c : cases) {
    const std::vector<std::string> needed = NeededLibraries(c.module);
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end())
        << c.module << ": no dynamic section read";
    EXPECT_EQ(std::any_of(needed.begin(), needed.end(), IsFfmpeg), c.ffmpeg) << c.module;
  }
}

}  // namespace
