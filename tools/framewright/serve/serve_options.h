#pragma once

// The command line of `framewright serve`.

#include <cstdint>
#include <string>
#include <vector>

#include "http_server.h"
#include "picture_format.h"
#include "web_defaults.h"

namespace fw::command {

struct ServeOptions {
  std::string root;
  HttpListen listen;
  bool adminSeparate = false;  // /healthz and /metrics on `admin` instead of `listen`
  HttpListen admin;
  int workers = 0;       // picture slots; 0: one per processor
  int queue = 1024;      // requests waiting for a slot at most, however short their wait
  int maxWaitMs = 2000;  // the longest expected wait a request is queued for; beyond it 503
  int maxConnections = 4096;
  int maxConnectionsPerAddress = 512;  // 0: no limit
  int headerTimeoutMs = 10000;         // to read a request, from its first byte
  int sendTimeoutMs = 60000;           // to send an answer, from its first byte
  int timeLimitMs = 10000;             // per request; 0: none
  int64_t maxMemory = 0;  // bytes one request's picture work may allocate; 0: the setting's
  int maxAgeSeconds = 3600;
  std::string signingKeyFile;  // empty: requests need no signature
  std::string name;            // this instance's name in X-Served-By; empty: none
  bool decodeLzw = false;
  bool folderPages = true;
  AutoFormats autoFormats = kDefaultAutoFormats;  // what format=auto may answer besides JPEG
  int quality = kDefaultWebQuality;               // every picture object's Quality to start with
};

// Fills `options` from the arguments; -1 when the server is to run, otherwise the exit status
// (help shown, or a usage error reported).
int ParseServeOptions(const std::vector<std::string>& arguments, ServeOptions& options);

}  // namespace fw::command
