/*
 * Turns the arguments of `framewright serve` into ServeOptions. Bare flags set booleans. Each
 * valued option must appear in a fixed list and is passed, together with the following argument,
 * to SetOption, which checks the value's range and writes the field. After the loop, two
 * environment variables fill the admin address and the signing key file only where the command
 * line left them unset. Workers still at 0 become the processor count, and the maximum wait is
 * capped at the time limit.
 */
#include "serve_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/settings.h"
#include "number_text.h"
#include "usage.h"

namespace fw::command {
namespace {

// `value` is left as it was when the number is refused.
bool ParseCount(const std::string& text, int low, int high, int& value) {
  const std::optional<int32_t> number = ParseWholeNumber(text, low, high);
  if (number) value = *number;
  return number.has_value();
}

// Seconds, whole or with a fraction ("2.5"), up to a day; 0 is allowed.
bool ParseSeconds(const std::string& text, int& milliseconds) {
  // Only digits with at most one inner dot pass. This rejects signs, exponents, "inf" and hex,
  // which strtod would accept. Twelve characters are enough for 86400 with a fraction.
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.') {
    return false;
  }
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (!(seconds >= 0 && seconds <= 86400)) return false;
  // "2.5" becomes 2500 ms. "0.0004" rounds to 0 ms.
  milliseconds = static_cast<int>(std::lround(seconds * 1000));
  return true;
}

bool SetOption(const std::string& name, const std::string& value, ServeOptions& options,
               std::string& problem) {
  if (name == "--root") {
    options.root = value;
  } else if (name == "--listen" || name == "--admin-listen") {
    HttpListen& listen = name == "--listen" ? options.listen : options.admin;
    if (!ParseListen(value, listen)) {
      problem = name + " takes HOST:PORT, not '" + value + "'";
      return false;
    }
    // A later --listen does not undo this, because only this option's name sets the flag.
    if (name == "--admin-listen") options.adminSeparate = true;
  } else if (name == "--workers" || name == "--threads") {
    if (!ParseCount(value, 1, 256, options.workers)) {
      problem = name + " takes a number from 1 to 256";
      return false;
    }
  } else if (name == "--queue") {
    if (!ParseCount(value, 0, 65536, options.queue)) {
      problem = "--queue takes a number from 0 to 65536";
      return false;
    }
  } else if (name == "--max-connections") {
    if (!ParseCount(value, 1, 65536, options.maxConnections)) {
      problem = "--max-connections takes a number from 1 to 65536";
      return false;
    }
  } else if (name == "--max-connections-per-address") {
    if (!ParseCount(value, 0, 65536, options.maxConnectionsPerAddress)) {
      problem = "--max-connections-per-address takes a number from 0 (no limit) to 65536";
      return false;
    }
  } else if (name == "--time-limit" || name == "--max-wait" || name == "--header-timeout" ||
             name == "--send-timeout") {
    int& milliseconds = name == "--time-limit"       ? options.timeLimitMs
                        : name == "--max-wait"       ? options.maxWaitMs
                        : name == "--header-timeout" ? options.headerTimeoutMs
                                                     : options.sendTimeoutMs;
    // A deadline of 0 would close every connection before its first byte.
    const bool zeroAllowed = name == "--time-limit" || name == "--max-wait";
    // Zero is tested after rounding, so "0.0004" is refused for --header-timeout and
    // --send-timeout just like "0".
    if (!ParseSeconds(value, milliseconds) || (!zeroAllowed && milliseconds == 0)) {
      problem = name + " takes seconds from " + (zeroAllowed ? "0" : "0.001") + " to 86400, not '" +
                value + "'";
      return false;
    }
  } else if (name == "--max-memory") {
    const std::optional<int64_t> bytes = ParseLargeWholeNumber(value, 1, kLargestMaxMemory);
    if (!bytes) {
      problem = "--max-memory takes a number of bytes from 1 to " +
                std::to_string(kLargestMaxMemory) + ", not '" + value + "'";
      return false;
    }
    options.maxMemory = *bytes;
  } else if (name == "--max-age") {
    if (!ParseCount(value, 0, 31536000, options.maxAgeSeconds)) {
      problem = "--max-age takes seconds from 0 to 31536000";
      return false;
    }
  } else if (name == "--name") {
    // A header value: printable ASCII only, so that nothing can end the header early.
    if (value.size() > 64 || std::any_of(value.begin(), value.end(),
                                         [](unsigned char c) { return c < 0x21 || c > 0x7e; })) {
      problem = "--name takes up to 64 printable characters without spaces";
      return false;
    }
    options.name = value;
  } else if (name == "--quality") {
    if (!ParseCount(value, 1, 100, options.quality)) {
      problem = "--quality takes a number from 1 to 100, not '" + value + "'";
      return false;
    }
  } else if (name == "--formats") {
    if (!ParseAutoFormats(value, options.autoFormats)) {
      problem =
          "--formats takes a comma list of avif and webp, each at most once (or none), "
          "not '" +
          value + "'";
      return false;
    }
  } else {
    // Only --signing-key-file reaches this branch, since the caller accepts just the names in
    // kValued and every other one has its own branch above.
    options.signingKeyFile = value;
  }
  return true;
}

}  // namespace

int ParseServeOptions(const std::vector<std::string>& arguments, ServeOptions& options) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") return ShowHelp("serve");
    if (argument == "--decode-lzw") {
      options.decodeLzw = true;
      continue;
    }
    if (argument == "--no-folder-pages") {
      options.folderPages = false;
      continue;
    }
    static constexpr std::string_view kValued[] = {
        "--root",           "--listen",          "--admin-listen",
        "--workers",        "--threads",         "--queue",
        "--max-wait",       "--max-connections", "--max-connections-per-address",
        "--header-timeout", "--send-timeout",    "--time-limit",
        "--max-memory",     "--max-age",         "--signing-key-file",
        "--name",           "--formats",         "--quality"};
    if (std::find(std::begin(kValued), std::end(kValued), argument) == std::end(kValued)) {
      return UsageError("serve", "unknown argument '" + argument + "'");
    }
    // An empty --formats is a value: no modern format.
    if (i + 1 >= arguments.size() || (arguments[i + 1].empty() && argument != "--formats")) {
      return UsageError("serve", argument + " needs a value");
    }
    std::string problem;
    // The increment consumes the value, so a value that looks like an option is never read as one.
    if (!SetOption(argument, arguments[++i], options, problem)) return UsageError("serve", problem);
  }
  if (options.root.empty()) return UsageError("serve", "--root is required");
  // A service manager gives each instance its admin address through the environment.
  if (!options.adminSeparate) {
    // An empty variable is ignored. --admin-listen given on the command line wins, because
    // adminSeparate is already true then.
    if (const char* admin = std::getenv("FRAMEWRIGHT_ADMIN_LISTEN"); admin != nullptr && *admin) {
      if (!ParseListen(admin, options.admin)) {
        return UsageError(
            "serve", std::string("FRAMEWRIGHT_ADMIN_LISTEN takes HOST:PORT, not '") + admin + "'");
      }
      options.adminSeparate = true;
    }
  }
  if (options.signingKeyFile.empty()) {
    // The command line wins here too. A variable that is set but empty leaves the file empty, so
    // no signature is required.
    if (const char* file = std::getenv("FRAMEWRIGHT_SIGNING_KEY_FILE"); file != nullptr) {
      options.signingKeyFile = file;
    }
  }
  if (options.workers == 0) {
    // hardware_concurrency may return 0 when unknown, hence the floor of 1. A value of 0 can only
    // remain when --workers was never given, since the option requires at least 1.
    options.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }
  // A request that waits longer than its time limit only to be refused then is better refused
  // at once.
  if (options.timeLimitMs > 0) options.maxWaitMs = std::min(options.maxWaitMs, options.timeLimitMs);
  // -1 tells ServeCommand to go on and run the server.
  return -1;
}

}  // namespace fw::command
