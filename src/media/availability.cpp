#include "media/availability.h"

// No media service is part of this build yet: both paths are unavailable.
bool IsQuickTimeAvailable() {
  return false;
}
bool IsDirectShowAvailable() {
  return false;
}
