#pragma once

// Whether the media services behind the QuickTime and DirectShow frame paths can be used.
// Objects ask once, at construction, and keep the answers.
bool IsQuickTimeAvailable();
bool IsDirectShowAvailable();
