#include "decoders/png_decoder.h"
