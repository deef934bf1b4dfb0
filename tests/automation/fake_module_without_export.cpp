// A loadable module that is no class server: it lacks DllGetClassObject.

#include "framewright/com.h"

FW_API int FakeModuleWithoutClassObjects() {
  return 1;
}
