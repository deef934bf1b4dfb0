#pragma once

// The server's counters for Prometheus: requests by status, how long they took and waited for a
// slot, how many are being worked on or waiting, how many were turned away, the connections open
// and those the server let go (deadlines, the per-address limit), and how many bytes went out.
// Every update is a relaxed atomic add, so request threads never wait on each other to count.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "connection_guard.h"
#include "picture_format.h"

namespace fw::command {

// The Content-Type of Render()'s text.
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

class ServerMetrics {
 public:
  // Upper bounds of the latency buckets in seconds, from a cached small thumbnail to a large
  // picture near the time limit.
  static constexpr std::array<double, 11> kBucketBounds = {.005, .01, .025, .05, .1, .25,
                                                           .5,   1,   2.5,  5,   10};
  // Upper bounds of the queue wait buckets in seconds: from a free slot to the longest wait a
  // request is queued for (--max-wait) and past it, for waits that ran long.
  static constexpr std::array<double, 11> kWaitBucketBounds = {.001, .005, .01, .025, .05, .1,
                                                               .25,  .5,   1,   2,    5};

  // A response was sent. A status outside 100..599 is counted under code="other", so that the
  // requests by status always add up to the histogram's count. A negative or NaN duration
  // counts as 0.
  void RequestDone(int status, double seconds, uint64_t bytesOut);

  // A request waited this long for a slot (NaN or negative: 0).
  void QueueWaited(double seconds);
  void ConnectionsOpen(int delta) { connections_.fetch_add(delta, std::memory_order_relaxed); }
  void Cut(ConnectionCut reason) {
    cuts_[static_cast<size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
  }

  void InFlight(int delta) { inFlight_.fetch_add(delta, std::memory_order_relaxed); }
  void Queued(int delta) { queued_.fetch_add(delta, std::memory_order_relaxed); }
  // A request answered 503 at once because its wait would have been too long or the queue was
  // full.
  void Refused() { refused_.fetch_add(1, std::memory_order_relaxed); }
  // A picture went out in `format` (a 200 with a body), as its media type names it: lossless
  // WebP counts as WebP.
  void PictureSent(PictureFormat format) {
    pictures_[static_cast<size_t>(format)].fetch_add(1, std::memory_order_relaxed);
  }

  // The Prometheus text exposition format 0.0.4.
  std::string Render() const;

 private:
  static constexpr int kFirstStatus = 100;
  static constexpr int kStatusCount = 500;  // 100..599, then one slot for "other"

  std::array<std::atomic<uint64_t>, kStatusCount + 1> byStatus_{};
  // Not cumulative here: each request adds to one bucket, the last being +Inf.
  std::array<std::atomic<uint64_t>, kBucketBounds.size() + 1> buckets_{};
  std::atomic<uint64_t> durationNsSum_{0};
  std::array<std::atomic<uint64_t>, kWaitBucketBounds.size() + 1> waitBuckets_{};
  std::atomic<uint64_t> waitNsSum_{0};
  std::array<std::atomic<uint64_t>, 3> cuts_{};  // by ConnectionCut
  std::atomic<int64_t> connections_{0};
  std::atomic<uint64_t> bytesOut_{0};
  std::atomic<uint64_t> refused_{0};
  std::array<std::atomic<uint64_t>, 4> pictures_{};  // by PictureFormat
  std::atomic<int64_t> inFlight_{0};
  std::atomic<int64_t> queued_{0};
};

}  // namespace fw::command
