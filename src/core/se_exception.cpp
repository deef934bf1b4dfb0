/*
 * Turns a processor fault code into a thrown SE_Exception, dropping the fault information.
 */
#include "core/se_exception.h"

void TranslateProcessorFault(uint32_t code, void* /*information*/) {
  throw SE_Exception(code);
}
