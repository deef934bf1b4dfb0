#include "media/availability.h"

#include "media/media_services.h"

// QuickTime is there when its stand-in service is; DirectShow when a filter graph can be made.
// Neither question opens the media module: objects ask at construction, and most of them only
// ever see pictures.
bool IsQuickTimeAvailable() {
  return fw::MediaServiceExpected(fw::MediaService::QuickTime);
}
bool IsDirectShowAvailable() {
  return fw::MediaServiceExpected(fw::MediaService::Graph);
}
