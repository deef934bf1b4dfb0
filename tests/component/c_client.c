/* A client written in C: creates a Framewright object through the class object and uses it
 * through the C vtables. Returns 0 when every check holds, else the number of the failed one. */
#include "framewright/framewright.h"

typedef HRESULT (*GetClassObjectFunction)(const CLSID* clsid, const IID* iid, void** object);

int CClientCheck(void* getClassObjectAddress) {
  GetClassObjectFunction getClassObject = (GetClassObjectFunction)getClassObjectAddress;
  IClassFactory* factory = NULL;
  if (getClassObject(&CLSID_Framewright, &IID_IClassFactory, (void**)&factory) != S_OK) return 1;
  IFramewright* fw = NULL;
  HRESULT hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IFramewright, (void**)&fw);
  factory->lpVtbl->Release(factory);
  if (hr != S_OK || fw == NULL) return 2;
  int failed = 0;
  int16_t quality = 0;
  if (fw->lpVtbl->get_Quality(fw, &quality) != S_FALSE || quality != 100) failed = 3;
  if (!failed && fw->lpVtbl->put_FontHeight(fw, 33) != S_OK) failed = 4;
  int16_t height = 0;
  if (!failed && (fw->lpVtbl->get_FontHeight(fw, &height) != S_OK || height != 33)) failed = 5;
  VARIANT_BOOL flag = 1;
  if (!failed && (fw->lpVtbl->get_DirectXInstalled(fw, &flag) != S_OK ||
                  (flag != VARIANT_TRUE && flag != VARIANT_FALSE))) {
    failed = 6;
  }
  /* IFramewright2 through its own C vtable: IFramewright's entries, then LoadThumbnail. */
  IFramewright2* fw2 = NULL;
  if (!failed &&
      (fw->lpVtbl->QueryInterface(fw, &IID_IFramewright2, (void**)&fw2) != S_OK || fw2 == NULL)) {
    failed = 7;
  }
  if (!failed && (fw2->lpVtbl->get_FontHeight(fw2, &height) != S_OK || height != 33)) failed = 8;
  if (!failed && fw2->lpVtbl->LoadThumbnail(fw2, NULL, 0, 10) != E_INVALIDARG) failed = 9;
  /* TimeLimit's accessors follow LoadThumbnail. */
  int32_t limit = -1;
  if (!failed && fw2->lpVtbl->put_TimeLimit(fw2, 1500) != S_OK) failed = 10;
  if (!failed && (fw2->lpVtbl->get_TimeLimit(fw2, &limit) != S_OK || limit != 1500)) failed = 11;
  if (!failed && fw2->lpVtbl->put_TimeLimit(fw2, -1) != E_INVALIDARG) failed = 12;
  /* Then the newer saves: without a picture each file save fails with FW_E_NO_PICTURE, and a
   * format that is none fails before anything else. */
  if (!failed && fw2->lpVtbl->SaveToFileAsPng(fw2, NULL) != FW_E_NO_PICTURE) failed = 13;
  if (!failed && fw2->lpVtbl->SaveToFileAsWebp(fw2, NULL) != FW_E_NO_PICTURE) failed = 14;
  if (!failed && fw2->lpVtbl->SaveToFileAsAvif(fw2, NULL) != FW_E_NO_PICTURE) failed = 15;
  if (!failed && fw2->lpVtbl->SaveToASPDocumentAs(fw2, NULL) != E_INVALIDARG) failed = 16;
  /* KeepColorProfile's accessors follow the newer saves; False by default. */
  VARIANT_BOOL keep = 1;
  if (!failed && (fw2->lpVtbl->get_KeepColorProfile(fw2, &keep) != S_OK || keep != VARIANT_FALSE)) {
    failed = 17;
  }
  if (!failed && fw2->lpVtbl->put_KeepColorProfile(fw2, VARIANT_TRUE) != S_OK) failed = 18;
  if (!failed && (fw2->lpVtbl->get_KeepColorProfile(fw2, &keep) != S_OK || keep != VARIANT_TRUE)) {
    failed = 19;
  }
  /* WebpLossless's follow; False by default. */
  VARIANT_BOOL lossless = 1;
  if (!failed &&
      (fw2->lpVtbl->get_WebpLossless(fw2, &lossless) != S_OK || lossless != VARIANT_FALSE)) {
    failed = 20;
  }
  if (!failed && fw2->lpVtbl->put_WebpLossless(fw2, VARIANT_TRUE) != S_OK) failed = 21;
  if (!failed &&
      (fw2->lpVtbl->get_WebpLossless(fw2, &lossless) != S_OK || lossless != VARIANT_TRUE)) {
    failed = 22;
  }
  /* SaveToMemory comes last: a format that is none fails first, and the result is left empty. */
  VARIANT bytes;
  bytes.vt = VT_I4;
  if (!failed &&
      (fw2->lpVtbl->SaveToMemory(fw2, NULL, &bytes) != E_INVALIDARG || bytes.vt != VT_EMPTY)) {
    failed = 23;
  }
  if (fw2 != NULL) fw2->lpVtbl->Release(fw2);
  fw->lpVtbl->Release(fw);
  return failed;
}
