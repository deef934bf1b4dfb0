#pragma once

// Told how far a decode has come, as a fraction from 0.0 to 1.0.
class CProgressListener {
 public:
  virtual ~CProgressListener() = default;
  virtual void ProgressTo(double fraction) = 0;
};
