/*
 * Turns the server's atomic counters into Prometheus text and feeds the two latency histograms.
 * RequestDone and QueueWaited write through Observe, which adds to exactly one non-cumulative
 * bucket and to a nanosecond sum; Render reads every counter with relaxed loads and builds
 * cumulative bucket rows on the fly, so a scrape never blocks a request thread.
 */
#include "server_metrics.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace fw::command {
namespace {

// Longest duration one request may add to the sum, so that nanoseconds cannot overflow it.
constexpr double kLongestSeconds = 1e9;

// to_chars without a precision writes the shortest text that reads back as the same double, which
// fits well within 32 characters.
std::string NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Every family gets its HELP and TYPE lines before its samples.
void AppendFamily(std::string& out, std::string_view name, std::string_view type,
                  std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void AppendSample(std::string& out, std::string_view name, std::string_view labels,
                  std::string_view value) {
  out.append(name);
  // An empty label string gives a bare sample such as "name 5".
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(value).append("\n");
}

// Counts one observation: in the first bucket whose bound it does not exceed (the last bucket
// being +Inf), and in the sum in nanoseconds.
template <size_t N>
void Observe(const std::array<double, N>& bounds, std::array<std::atomic<uint64_t>, N + 1>& buckets,
             std::atomic<uint64_t>& nsSum, double seconds) {
  // NaN fails every comparison, so !(seconds > 0) catches it along with negatives and zero.
  if (!(seconds > 0)) seconds = 0;  // also NaN
  // Capped at 1e9 s, one request adds at most 1e18 ns, which fits in uint64_t.
  if (seconds > kLongestSeconds) seconds = kLongestSeconds;
  // The first bound not below `seconds` picks the bucket: 0.03 passes .005, .01 and .025, stops at
  // .05 and lands in index 3; anything above the last bound lands in index N, the +Inf bucket.
  size_t bucket = 0;
  while (bucket < bounds.size() && seconds > bounds[bucket]) ++bucket;
  buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  // Nanoseconds keep the sum an integer, so it can be a fetch_add on a uint64_t.
  nsSum.fetch_add(static_cast<uint64_t>(std::llround(seconds * 1e9)), std::memory_order_relaxed);
}

// The count is the sum of the buckets as read here, so +Inf equals _count even while other
// threads keep counting.
template <size_t N>
void AppendHistogram(std::string& out, std::string_view name, std::string_view help,
                     const std::array<double, N>& bounds,
                     const std::array<std::atomic<uint64_t>, N + 1>& buckets,
                     const std::atomic<uint64_t>& nsSum) {
  AppendFamily(out, name, "histogram", help);
  const std::string bucketName = std::string(name) + "_bucket";
  uint64_t cumulative = 0;
  // Stored buckets hold single counts, so the rows are running totals: stored counts 2, 0, 1 give
  // le rows 2, 2, 3 and a _count of 3.
  for (size_t i = 0; i < buckets.size(); ++i) {
    cumulative += buckets[i].load(std::memory_order_relaxed);
    const std::string bound = i < bounds.size() ? NumberText(bounds[i]) : "+Inf";
    AppendSample(out, bucketName, "le=\"" + bound + "\"", std::to_string(cumulative));
  }
  // Converted back to seconds for the exposition.
  const double sumSeconds = static_cast<double>(nsSum.load(std::memory_order_relaxed)) / 1e9;
  AppendSample(out, std::string(name) + "_sum", "", NumberText(sumSeconds));
  AppendSample(out, std::string(name) + "_count", "", std::to_string(cumulative));
}

}  // namespace

void ServerMetrics::RequestDone(int status, double seconds, uint64_t bytesOut) {
  // Status 404 counts at index 304; 700 or -1 falls outside 100..599 and goes to the extra slot at
  // index kStatusCount.
  const bool known = status >= kFirstStatus && status < kFirstStatus + kStatusCount;
  byStatus_[known ? status - kFirstStatus : kStatusCount].fetch_add(1, std::memory_order_relaxed);
  Observe(kBucketBounds, buckets_, durationNsSum_, seconds);
  bytesOut_.fetch_add(bytesOut, std::memory_order_relaxed);
}

void ServerMetrics::QueueWaited(double seconds) {
  Observe(kWaitBucketBounds, waitBuckets_, waitNsSum_, seconds);
}

std::string ServerMetrics::Render() const {
  std::string out;
  // Only a capacity hint; the text grows past it as needed.
  out.reserve(4096);

  constexpr std::string_view kRequests = "framewright_http_requests_total";
  AppendFamily(out, kRequests, "counter", "HTTP requests answered, by status code.");
  for (int i = 0; i <= kStatusCount; ++i) {
    const uint64_t count = byStatus_[i].load(std::memory_order_relaxed);
    // Status codes never seen are left out; the other families below always print every sample,
    // zeros included.
    if (count == 0) continue;
    const std::string code = i < kStatusCount ? std::to_string(kFirstStatus + i) : "other";
    AppendSample(out, kRequests, "code=\"" + code + "\"", std::to_string(count));
  }

  AppendHistogram(out, "framewright_http_request_duration_seconds",
                  "Time from request to response, in seconds.", kBucketBounds, buckets_,
                  durationNsSum_);
  AppendHistogram(out, "framewright_http_queue_wait_seconds",
                  "Time a request waited in the queue for a picture slot, in seconds.",
                  kWaitBucketBounds, waitBuckets_, waitNsSum_);

  constexpr std::string_view kInFlight = "framewright_http_requests_in_flight";
  AppendFamily(out, kInFlight, "gauge", "Requests holding a picture slot.");
  AppendSample(out, kInFlight, "", std::to_string(inFlight_.load(std::memory_order_relaxed)));

  constexpr std::string_view kQueued = "framewright_http_requests_queued";
  AppendFamily(out, kQueued, "gauge", "Requests waiting for a picture slot.");
  AppendSample(out, kQueued, "", std::to_string(queued_.load(std::memory_order_relaxed)));

  constexpr std::string_view kRefused = "framewright_http_requests_refused_total";
  AppendFamily(out, kRefused, "counter",
               "Requests answered 503 at once because their wait would have been too long.");
  AppendSample(out, kRefused, "", std::to_string(refused_.load(std::memory_order_relaxed)));

  constexpr std::string_view kPictures = "framewright_http_pictures_total";
  AppendFamily(out, kPictures, "counter", "Pictures sent, by format.");
  // Formats are listed by hand, in the index order of pictures_.
  for (const PictureFormat format :
       {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Webp, PictureFormat::Avif}) {
    AppendSample(
        out, kPictures, "format=\"" + std::string(FormatName(format)) + "\"",
        std::to_string(pictures_[static_cast<size_t>(format)].load(std::memory_order_relaxed)));
  }

  constexpr std::string_view kOpen = "framewright_http_connections_open";
  AppendFamily(out, kOpen, "gauge", "Client connections open.");
  AppendSample(out, kOpen, "", std::to_string(connections_.load(std::memory_order_relaxed)));

  constexpr std::string_view kCut = "framewright_http_connections_closed_total";
  AppendFamily(out, kCut, "counter",
               "Connections the server closed or refused: a request not read within the header "
               "deadline, an answer not taken within the send deadline, or the per-address "
               "limit reached.");
  // The labels here must stay in step with the three slots of cuts_.
  for (const auto& [reason, label] :
       {std::pair{ConnectionCut::HeaderDeadline, "header_deadline"},
        std::pair{ConnectionCut::SendDeadline, "send_deadline"},
        std::pair{ConnectionCut::PerAddressLimit, "per_address_limit"}}) {
    AppendSample(
        out, kCut, std::string("reason=\"") + label + "\"",
        std::to_string(cuts_[static_cast<size_t>(reason)].load(std::memory_order_relaxed)));
  }

  constexpr std::string_view kBytes = "framewright_http_response_bytes_total";
  AppendFamily(out, kBytes, "counter", "Response bytes sent.");
  AppendSample(out, kBytes, "", std::to_string(bytesOut_.load(std::memory_order_relaxed)));
  return out;
}

}  // namespace fw::command
