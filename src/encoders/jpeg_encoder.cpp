#include "encoders/jpeg_encoder.h"
