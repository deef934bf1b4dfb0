#pragma once

// Root of every class of the imaging code: bitmaps, operations, decoders, sources, sinks,
// encoders and exceptions share one virtual destructor and one empty operation.
class CRootObject {
 public:
  virtual ~CRootObject() = default;
  virtual void Nothing() {}
};
