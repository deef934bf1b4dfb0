#include "decoders/jpeg_decoder.h"
