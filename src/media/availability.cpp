#include "media/availability.h"

#include "media/media_services.h"

// QuickTime is there when its stand-in service is; DirectShow when a filter graph can be made.
bool IsQuickTimeAvailable() {
  return fw::GetMediaServices().quickTime != nullptr;
}
bool IsDirectShowAvailable() {
  return fw::GetMediaServices().graph != nullptr;
}
