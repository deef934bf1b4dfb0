// A client built against the installed package only: it registers the installed module into the
// registry the environment names, creates a Framewright by ProgID, loads a picture, saves a JPEG
// and prints the description of a failing call.
#include <framewright/framewright.h>

#include <cstdio>
#include <string>

namespace {

BSTR Wide(const char* text) {
  std::u16string wide;
  for (; *text != 0; ++text) wide += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return SysAllocString(wide.c_str());
}

std::string Narrow(const OLECHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: client PICTURE OUTPUT.jpg\n");
    return 2;
  }
  if (DllRegisterServer() != S_OK) return 3;
  CLSID clsid{};
  if (CLSIDFromProgID(u"Tessarine.Framewright", &clsid) != S_OK) return 4;
  IFramewright* fw = nullptr;
  if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFramewright,
                       reinterpret_cast<void**>(&fw)) != S_OK) {
    return 5;
  }
  BSTR picture = Wide(argv[1]);
  BSTR output = Wide(argv[2]);
  BSTR missing = Wide("no-such-picture.bmp");
  int status = 0;
  int32_t width = 0;
  if (fw->LoadFromFile(picture) != S_OK || fw->get_Width(&width) != S_OK ||
      fw->SaveToFileAsJpeg(output) != S_OK) {
    status = 6;
  }
  std::printf("loaded %d pixels wide, saved %s\n", width, argv[2]);
  const HRESULT failed = fw->LoadFromFile(missing);
  IErrorInfo* info = nullptr;
  if (failed < 0 && GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::printf("0x%08X %s\n", static_cast<unsigned>(failed), Narrow(description).c_str());
    SysFreeString(description);
    info->Release();
  } else {
    status = 7;
  }
  SysFreeString(picture);
  SysFreeString(output);
  SysFreeString(missing);
  fw->Release();
  return status;
}
