#pragma once

// The test module's class and interface, made up for the creation tests.

#include "framewright/com.h"

FW_DEFINE_GUID(CLSID_FakeGreeter, 0x5A1E0C4B, 0x3F0D, 0x4E8A, 0x9B, 0x61, 0x2C, 0x7E, 0x14, 0xD0,
               0x88, 0x3A);
FW_DEFINE_GUID(IID_IFakeGreeter, 0x8D2B64F0, 0x61C3, 0x4B57, 0xA4, 0x0E, 0x93, 0x1F, 0x5C, 0x27,
               0xB8, 0x06);

FW_INTERFACE(IFakeGreeter) : IUnknown {
  FW_METHOD(Answer)(int32_t * value) FW_PURE;  // 42
};

// References held on the module's class object right now (exported for the tests).
FW_API ULONG FakeModuleFactoryReferences();
