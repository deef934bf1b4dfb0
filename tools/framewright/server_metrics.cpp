/*
 * Counts answered HTTP requests in atomic counters and renders them as Prometheus text.
 * RequestDone records a request's status code, its duration as a histogram bucket and a nanosecond
 * sum, and the bytes sent. Render reads each counter with a relaxed load and writes every metric
 * family as HELP and TYPE lines followed by its samples. Counters are read one at a time, so a
 * render taken while requests finish is not one consistent snapshot.
 */
#include "server_metrics.h"

#include <charconv>
#include <cmath>

namespace fw::command {
namespace {

// Longest duration one request may add to the sum, so that nanoseconds cannot overflow it.
constexpr double kLongestSeconds = 1e9;

// Writes the shortest locale-free decimal text that reads back as the same double, so 0.25 gives
// "0.25".
std::string NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void AppendFamily(std::string& out, std::string_view name, std::string_view type,
                  std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void AppendSample(std::string& out, std::string_view name, std::string_view labels,
                  std::string_view value) {
  // Writes name{labels} value, leaving out the braces when labels are empty, as _sum, _count and
  // the gauges need.
  out.append(name);
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(value).append("\n");
}

}  // namespace

void ServerMetrics::RequestDone(int status, double seconds, uint64_t bytesOut) {
  // Codes from kFirstStatus up to but not including kFirstStatus + kStatusCount each have a
  // counter; every other code shares the extra slot at index kStatusCount, which Render labels
  // code="other".
  const bool known = status >= kFirstStatus && status < kFirstStatus + kStatusCount;
  byStatus_[known ? status - kFirstStatus : kStatusCount].fetch_add(1, std::memory_order_relaxed);

  if (!(seconds > 0)) seconds = 0;  // also NaN
  if (seconds > kLongestSeconds) seconds = kLongestSeconds;
  // Picks the first bucket whose bound is at least the duration, matching le (less or equal); a
  // duration above every bound lands in the slot one past the bounds, labelled +Inf. With bounds
  // 0.1 and 1, a 0.5 s request counts under le="1".
  size_t bucket = 0;
  while (bucket < kBucketBounds.size() && seconds > kBucketBounds[bucket]) ++bucket;
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  // Summed as whole nanoseconds so an integer atomic can hold it; after the clamp one request adds
  // at most 1e18, below the roughly 1.8e19 limit of uint64_t.
  durationNsSum_.fetch_add(static_cast<uint64_t>(std::llround(seconds * 1e9)),
                           std::memory_order_relaxed);
  bytesOut_.fetch_add(bytesOut, std::memory_order_relaxed);
}

std::string ServerMetrics::Render() const {
  std::string out;
  out.reserve(4096);

  constexpr std::string_view kRequests = "framewright_http_requests_total";
  AppendFamily(out, kRequests, "counter", "HTTP requests answered, by status code.");
  for (int i = 0; i <= kStatusCount; ++i) {
    const uint64_t count = byStatus_[i].load(std::memory_order_relaxed);
    // Codes never seen are left out of the output.
    if (count == 0) continue;
    const std::string code = i < kStatusCount ? std::to_string(kFirstStatus + i) : "other";
    AppendSample(out, kRequests, "code=\"" + code + "\"", std::to_string(count));
  }

  // The count is the sum of the buckets as read here, so +Inf equals _count even while other
  // threads keep counting.
  constexpr std::string_view kDuration = "framewright_http_request_duration_seconds";
  AppendFamily(out, kDuration, "histogram", "Time from request to response, in seconds.");
  const std::string bucketName = std::string(kDuration) + "_bucket";
  uint64_t cumulative = 0;
  // Each le sample is the running total of its own bucket and all lower ones, so bucket counts 3,
  // 2, 1 are written as 3, 5, 6.
  for (size_t i = 0; i < buckets_.size(); ++i) {
    cumulative += buckets_[i].load(std::memory_order_relaxed);
    const std::string bound = i < kBucketBounds.size() ? NumberText(kBucketBounds[i]) : "+Inf";
    AppendSample(out, bucketName, "le=\"" + bound + "\"", std::to_string(cumulative));
  }
  const double sumSeconds =
      static_cast<double>(durationNsSum_.load(std::memory_order_relaxed)) / 1e9;
  AppendSample(out, std::string(kDuration) + "_sum", "", NumberText(sumSeconds));
  AppendSample(out, std::string(kDuration) + "_count", "", std::to_string(cumulative));

  constexpr std::string_view kInFlight = "framewright_http_requests_in_flight";
  AppendFamily(out, kInFlight, "gauge", "Requests holding a picture slot.");
  AppendSample(out, kInFlight, "", std::to_string(inFlight_.load(std::memory_order_relaxed)));

  constexpr std::string_view kQueued = "framewright_http_requests_queued";
  AppendFamily(out, kQueued, "gauge", "Requests waiting for a picture slot.");
  AppendSample(out, kQueued, "", std::to_string(queued_.load(std::memory_order_relaxed)));

  constexpr std::string_view kRefused = "framewright_http_requests_refused_total";
  AppendFamily(out, kRefused, "counter",
               "Requests answered 503 at once because the queue was full.");
  AppendSample(out, kRefused, "", std::to_string(refused_.load(std::memory_order_relaxed)));

  constexpr std::string_view kPictures = "framewright_http_pictures_total";
  AppendFamily(out, kPictures, "counter", "Pictures sent, by format.");
  // All four formats are written even when their count is zero; each count is indexed by the
  // format's enum value.
  for (const PictureFormat format :
       {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Webp, PictureFormat::Avif}) {
    AppendSample(
        out, kPictures, "format=\"" + std::string(FormatName(format)) + "\"",
        std::to_string(pictures_[static_cast<size_t>(format)].load(std::memory_order_relaxed)));
  }

  constexpr std::string_view kBytes = "framewright_http_response_bytes_total";
  AppendFamily(out, kBytes, "counter", "Response bytes sent.");
  AppendSample(out, kBytes, "", std::to_string(bytesOut_.load(std::memory_order_relaxed)));
  return out;
}

}  // namespace fw::command
