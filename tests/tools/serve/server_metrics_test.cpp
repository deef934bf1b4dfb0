// The server's metrics: exact counts under concurrent updates, and text that a Prometheus
// scraper accepts (checked line by line against the text exposition format 0.0.4).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server_metrics.h"

namespace {

using fw::command::ServerMetrics;

// Base name of the histogram family; its bucket, _sum and _count sample names are built by
// appending those suffixes to it.
constexpr const char* kDuration = "framewright_http_request_duration_seconds";
// The le labels exactly as rendered, ascending and ending with +Inf; ExpectHistogramConsistent
// relies on this order for its never-falling check, and CountsByStatusAndBucket indexes its
// expected counts in step with it.
const char* const kBounds[] = {"0.005", "0.01", "0.025", "0.05", "0.1", "0.25",
                               "0.5",   "1",    "2.5",   "5",    "10",  "+Inf"};

// Samples by "name{labels}" (or "name"), after checking every line's shape and order.
using Samples = std::map<std::string, double>;

// Maps a sample name to the family whose HELP and TYPE must come before it: a _bucket, _sum or
// _count suffix is stripped only when the base is declared a histogram. For example, "x_count"
// with x typed histogram gives "x", while "y_sum" with y typed counter stays "y_sum".
std::string FamilyOf(const std::string& name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    // The strict '>' keeps a name that is only the suffix from reducing to an empty base.
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      const std::string base = name.substr(0, name.size() - s.size());
      const auto type = types.find(base);
      if (type != types.end() && type->second == "histogram") return base;
    }
  }
  return name;
}

// Letters, '_' and ':' may appear anywhere, and digits only after the first character, so "2xx" is
// not a name.
bool IsNameChar(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         (!first && c >= '0' && c <= '9');
}

// A metric name (or, without ':', a label name) at the front of `text`, taken off it.
std::optional<std::string> TakeName(std::string_view& text, bool allowColon = true) {
  // Counts allowed characters from the front; with allowColon false a ':' ends a label name, and
  // the following "=\"" check then fails.
  size_t length = 0;
  while (length < text.size() && IsNameChar(text[length], length == 0) &&
         (allowColon || text[length] != ':')) {
    ++length;
  }
  // Nothing name-like at the front: text is left untouched.
  if (length == 0) return std::nullopt;
  std::string name(text.substr(0, length));
  text.remove_prefix(length);
  return name;
}

// Consumes the literal only on an exact prefix match; substr clamps, so text shorter than the
// literal simply mismatches and is left as it was.
bool TakeLiteral(std::string_view& text, std::string_view literal) {
  if (text.substr(0, literal.size()) != literal) return false;
  text.remove_prefix(literal.size());
  return true;
}

// {name="value",...}: label values here never need escapes, so none are allowed.
std::optional<std::string> TakeLabels(std::string_view& text) {
  // Kept so that the whole label block can be returned verbatim once it has been consumed.
  const std::string_view start = text;
  // No '{' means no labels: an empty string rather than nullopt, so "name value" still parses.
  if (!TakeLiteral(text, "{")) return "";
  do {
    if (!TakeName(text, false) || !TakeLiteral(text, "=\"")) return std::nullopt;
    // Only a quote may close the value; a backslash or newline before it rejects the line. An
    // empty value ("") is accepted.
    const size_t close = text.find_first_of("\"\\\n");
    if (close == std::string_view::npos || text[close] != '"') return std::nullopt;
    text.remove_prefix(close + 1);
  } while (TakeLiteral(text, ","));
  if (!TakeLiteral(text, "}")) return std::nullopt;
  // The exact text from '{' through '}', e.g. {code="200"}, so sample keys keep the spelling the
  // renderer wrote.
  return std::string(start.substr(0, start.size() - text.size()));
}

// The value stays text so that Parse can treat "+Inf" apart from numbers.
struct SampleLine {
  std::string name, labels, value;
};

// "name{labels} value"
std::optional<SampleLine> ParseSampleLine(std::string_view text) {
  SampleLine sample;
  // Metric names may contain ':', unlike label names.
  const auto name = TakeName(text);
  if (!name) return std::nullopt;
  const auto labels = TakeLabels(text);
  // Exactly one space before a non-empty value with no further blanks, so a trailing timestamp, as
  // in "x 1 5", is rejected.
  if (!labels || !TakeLiteral(text, " ") || text.empty() ||
      text.find_first_of(" \t") != std::string_view::npos) {
    return std::nullopt;
  }
  return SampleLine{*name, *labels, std::string(text)};
}

// "# HELP name text" or "# TYPE name type": the name, and the text or type.
std::optional<std::pair<std::string, std::string>> ParseComment(std::string_view text,
                                                                std::string_view keyword) {
  // The keyword must match exactly, so a TYPE line fails the HELP parse and falls through to the
  // TYPE branch in Parse.
  if (!TakeLiteral(text, "# ") || !TakeLiteral(text, keyword) || !TakeLiteral(text, " ")) {
    return std::nullopt;
  }
  const auto name = TakeName(text);
  // Requires a space and non-empty text after the name, so "# HELP x" with no help text is
  // rejected.
  if (!name || !TakeLiteral(text, " ") || text.empty()) return std::nullopt;
  return std::make_pair(*name, std::string(text));
}

// Checks every line and records failures with EXPECT, so parsing goes on and reports all bad
// lines; it returns the samples keyed by name plus label text.
Samples Parse(const std::string& text) {
  EXPECT_FALSE(text.empty());
  // The format requires the last line to end with a line feed; getline alone would accept a final
  // line without one.
  EXPECT_EQ(text.back(), '\n') << "the last line ends with a line feed";

  // Order state: each family gets at most one HELP and one TYPE, and both must appear before that
  // family's first sample.
  std::set<std::string> helped;
  std::map<std::string, std::string> types;
  std::set<std::string> sampledFamilies;
  Samples samples;
  std::istringstream lines(text);
  std::string line;
  // getline splits on '\n', so a blank line arrives as "", matches no parser and fails.
  while (std::getline(lines, line)) {
    if (const auto help = ParseComment(line, "HELP")) {
      EXPECT_TRUE(helped.insert(help->first).second) << "second HELP: " << line;
      EXPECT_FALSE(sampledFamilies.count(help->first)) << "HELP after samples: " << line;
    } else if (const auto type = ParseComment(line, "TYPE")) {
      EXPECT_TRUE(type->second == "counter" || type->second == "gauge" ||
                  type->second == "histogram")
          << line;
      // emplace returns false when the name already has a TYPE.
      EXPECT_TRUE(types.emplace(*type).second) << "second TYPE: " << line;
      EXPECT_FALSE(sampledFamilies.count(type->first)) << "TYPE after samples: " << line;
    } else if (const auto sample = ParseSampleLine(line)) {
      // FamilyOf can only strip histogram suffixes after the TYPE has been seen; a bucket line
      // before its TYPE maps to its own name and then fails the HELP/TYPE check.
      const std::string family = FamilyOf(sample->name, types);
      EXPECT_TRUE(helped.count(family) && types.count(family)) << "no HELP/TYPE before: " << line;
      sampledFamilies.insert(family);
      char* end = nullptr;
      // Only the exact spelling "+Inf" is accepted as infinite; strtod's other infinity and NaN
      // spellings are caught by isfinite below.
      const bool infinite = sample->value == "+Inf";
      const double number = infinite ? INFINITY : std::strtod(sample->value.c_str(), &end);
      // *end == '\0' requires the whole value to parse, so "12abc" fails. end is never read for
      // +Inf, because of the short-circuit.
      EXPECT_TRUE(infinite || (*end == '\0' && std::isfinite(number))) << line;
      // A repeated name-and-labels key fails here.
      EXPECT_TRUE(samples.emplace(sample->name + sample->labels, number).second)
          << "repeated sample: " << line;
    } else {
      // Any other line fails, including '#' comments other than HELP and TYPE.
      ADD_FAILURE() << "not a line of the format: '" << line << "'";
    }
  }
  return samples;
}

// Looks up a bucket by its le text exactly as rendered, so "0.1" must not appear as "0.10". A
// missing bucket yields -1 after the failure is recorded, so later comparisons fail instead of
// throwing.
double Bucket(const Samples& samples, const char* bound) {
  const auto it = samples.find(std::string(kDuration) + "_bucket{le=\"" + bound + "\"}");
  EXPECT_NE(it, samples.end()) << bound;
  return it == samples.end() ? -1 : it->second;
}

// Every bucket is present, counts never fall, and +Inf is the count.
void ExpectHistogramConsistent(const Samples& samples) {
  // Starting at 0 also makes a negative first bucket fail.
  double previous = 0;
  for (const char* bound : kBounds) {
    const double count = Bucket(samples, bound);
    EXPECT_GE(count, previous) << "le=" << bound;
    previous = count;
  }
  // at() throws if _count is absent, which also fails the test.
  EXPECT_EQ(Bucket(samples, "+Inf"), samples.at(std::string(kDuration) + "_count"));
  EXPECT_TRUE(samples.count(std::string(kDuration) + "_sum"));
}

// A fresh object must still render every family with zero values. requests_total is checked
// through its TYPE line, because no code-labelled sample is expected before any request.
TEST(ServerMetricsTest, EmptyRenderHasEveryFamily) {
  const ServerMetrics metrics;
  const Samples samples = Parse(metrics.Render());
  ExpectHistogramConsistent(samples);
  EXPECT_EQ(samples.at(std::string(kDuration) + "_count"), 0);
  EXPECT_EQ(samples.at(std::string(kDuration) + "_sum"), 0);
  EXPECT_EQ(samples.at("framewright_http_requests_in_flight"), 0);
  EXPECT_EQ(samples.at("framewright_http_requests_queued"), 0);
  EXPECT_EQ(samples.at("framewright_http_requests_refused_total"), 0);
  EXPECT_EQ(samples.at("framewright_http_response_bytes_total"), 0);
  const std::string text = metrics.Render();
  EXPECT_NE(text.find("# TYPE framewright_http_requests_total counter\n"), std::string::npos);
  EXPECT_NE(text.find("# TYPE framewright_http_request_duration_seconds histogram\n"),
            std::string::npos);
}

// Codes 100 and 599 are the edges of the range counted by code; 42 and 600 both fall outside it.
TEST(ServerMetricsTest, CountsByStatusAndBucket) {
  ServerMetrics metrics;
  metrics.RequestDone(200, 0.004, 1000);
  metrics.RequestDone(200, 0.005, 2000);  // on a bound: that bucket (le is "at most")
  metrics.RequestDone(304, 0.0051, 0);
  metrics.RequestDone(404, 0.3, 50);
  metrics.RequestDone(503, 12, 0);  // beyond the last bound: +Inf only
  metrics.RequestDone(599, 10, 0);
  metrics.RequestDone(100, -1, 0);  // a clock step back counts as 0
  metrics.RequestDone(42, NAN, 0);  // outside 100..599: "other"
  metrics.RequestDone(600, 1, 7);
  metrics.Refused();
  metrics.Refused();
  metrics.InFlight(3);
  metrics.InFlight(-1);
  metrics.Queued(-2);
  metrics.PictureSent(fw::command::PictureFormat::Avif);
  metrics.PictureSent(fw::command::PictureFormat::Avif);
  metrics.PictureSent(fw::command::PictureFormat::Jpeg);  // a gauge may be driven below zero by a
                                                          // caller's mistake: it shows it

  const Samples samples = Parse(metrics.Render());
  ExpectHistogramConsistent(samples);
  // 200 is sent twice, and 42 and 600 together make "other" 2.
  const std::map<std::string, double> byCode = {{"200", 2}, {"304", 1}, {"404", 1},  {"503", 1},
                                                {"599", 1}, {"100", 1}, {"other", 2}};
  size_t codeSamples = 0;
  for (const auto& [key, value] : samples) {
    // rfind with position 0 only tests for the prefix.
    if (key.rfind("framewright_http_requests_total{", 0) != 0) continue;
    ++codeSamples;
    // The code lies between the first and last quote, e.g. "404" from requests_total{code="404"}.
    const std::string code = key.substr(key.find('"') + 1, key.rfind('"') - key.find('"') - 1);
    ASSERT_TRUE(byCode.count(code)) << key;
    EXPECT_EQ(value, byCode.at(code)) << key;
  }
  // No extra code labels, such as separate "42" or "600" samples, may appear.
  EXPECT_EQ(codeSamples, byCode.size());

  // Durations 0, 0, 0.004, 0.005 | 0.0051 | 0.3 | 1 | 10 | 12, counted by hand.
  const double expected[] = {4, 5, 5, 5, 5, 5, 6, 7, 7, 7, 8, 9};
  // Buckets are cumulative: le="0.5" is 6 (0, 0, 0.004, 0.005, 0.0051, 0.3), and +Inf is all 9
  // requests.
  for (size_t i = 0; i < std::size(kBounds); ++i) {
    EXPECT_EQ(Bucket(samples, kBounds[i]), expected[i]) << kBounds[i];
  }
  // 0.004 + 0.005 + 0.0051 + 0.3 + 1 + 10 + 12 = 23.3141; the negative and NaN durations add 0.
  EXPECT_NEAR(samples.at(std::string(kDuration) + "_sum"), 23.3141, 1e-9);
  // 1000 + 2000 + 50 + 7 = 3057: bytes count whatever the status, even for codes outside the
  // range.
  EXPECT_EQ(samples.at("framewright_http_response_bytes_total"), 3057);
  EXPECT_EQ(samples.at("framewright_http_requests_refused_total"), 2);
  // In flight is 3 - 1 = 2; queued is -2, shown as it is.
  EXPECT_EQ(samples.at("framewright_http_requests_in_flight"), 2);
  EXPECT_EQ(samples.at("framewright_http_requests_queued"), -2);
  EXPECT_EQ(samples.at("framewright_http_pictures_total{format=\"avif\"}"), 2);
  EXPECT_EQ(samples.at("framewright_http_pictures_total{format=\"jpeg\"}"), 1);
  // Formats never sent still render, with 0.
  EXPECT_EQ(samples.at("framewright_http_pictures_total{format=\"webp\"}"), 0);
  EXPECT_EQ(samples.at("framewright_http_pictures_total{format=\"png\"}"), 0);
}

TEST(ServerMetricsTest, ConcurrentUpdatesGiveExactTotals) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100000;
  ServerMetrics metrics;
  std::atomic<bool> done{false};

  // A scraper reading while the workers count must always see a well-formed histogram.
  std::thread scraper([&] {
    int renders = 0;
    // Runs until the workers are done and at least once, even if they finish before the scraper's
    // first check.
    while (!done.load() || renders == 0) {
      ExpectHistogramConsistent(Parse(metrics.Render()));
      ++renders;
    }
  });
  // All workers start together, so their updates overlap instead of running one after another.
  std::latch start(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value; metrics and start by reference, and both outlive the joins below.
    workers.emplace_back([&metrics, &start, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        // Each +1 is followed by -1, so queued ends at 0 while scrapes in between may see other
        // values.
        metrics.Queued(1);
        metrics.Queued(-1);
        metrics.InFlight(1);
        // Half the threads answer 200 in 1 ms, the other half 304 in 20 ms.
        metrics.RequestDone(t % 2 == 0 ? 200 : 304, t % 2 == 0 ? 0.001 : 0.02, 3);
        // 25,000 of each thread's 100,000 iterations, so 200,000 in all.
        if (i % 4 == 0) metrics.Refused();
        metrics.InFlight(-1);
      }
      metrics.InFlight(1);  // one left in flight per thread
    });
  }
  // Workers are joined before done is set, so the scraper keeps rendering for the whole time they
  // update.
  for (std::thread& worker : workers) worker.join();
  done = true;
  scraper.join();

  const Samples samples = Parse(metrics.Render());
  ExpectHistogramConsistent(samples);
  // 8 / 2 * 100000 = 400,000 in integer arithmetic, then converted to double.
  constexpr double kHalf = kThreads / 2 * kPerThread;
  EXPECT_EQ(samples.at("framewright_http_requests_total{code=\"200\"}"), kHalf);
  EXPECT_EQ(samples.at("framewright_http_requests_total{code=\"304\"}"), kHalf);
  // 1 ms requests fall in the 0.005 and 0.01 buckets; 20 ms requests count only from 0.025 up.
  EXPECT_EQ(Bucket(samples, "0.005"), kHalf);
  EXPECT_EQ(Bucket(samples, "0.01"), kHalf);
  EXPECT_EQ(Bucket(samples, "0.025"), 2 * kHalf);
  EXPECT_EQ(Bucket(samples, "+Inf"), 2 * kHalf);
  // 400,000 × 0.001 + 400,000 × 0.02 = 8400; the tolerance absorbs rounding from adding many
  // inexact decimals.
  EXPECT_NEAR(samples.at(std::string(kDuration) + "_sum"), kHalf * 0.021, 1e-6);
  // 3 bytes × 800,000 requests = 2,400,000.
  EXPECT_EQ(samples.at("framewright_http_response_bytes_total"), 3.0 * kThreads * kPerThread);
  EXPECT_EQ(samples.at("framewright_http_requests_refused_total"), kThreads * kPerThread / 4);
  // Each thread ends with one extra +1, so 8.
  EXPECT_EQ(samples.at("framewright_http_requests_in_flight"), kThreads);
  EXPECT_EQ(samples.at("framewright_http_requests_queued"), 0);
}

}  // namespace
