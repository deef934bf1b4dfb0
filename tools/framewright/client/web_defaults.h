#pragma once

// What `serve` and `batch` set on every object before a request's or a batch's own statements.
// Their pictures are for the web: no smoothing before JPEG encoding (the object's default of 50
// blurs a thumbnail that is already smooth), and the quality the command was given instead of
// the object's 100, which makes JPEG answers several times the size they need and slows AVIF
// down. A query or a statement can still set both.

#include <vector>

#include "statement.h"

namespace fw::command {

inline constexpr int kDefaultWebQuality = 80;

// SmoothFactor = 0, then Quality = quality.
std::vector<Statement> WebDefaultStatements(int quality);

}  // namespace fw::command
