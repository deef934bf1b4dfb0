#!/usr/bin/env bash
# Load on `framewright serve`: thumbnail requests from wrk on loopback, against the same work
# done the CGI way (one `framewright run` process per picture), in one run.
#
#   bench/serve_bench.sh [BUILD_DIR] [SECONDS]      (BUILD_DIR defaults to build/release)
#
# Prints requests per second, latency and the server's peak resident memory, then the rate of
# the process-per-request way and the ratio.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root_dir/build/release}
seconds=${2:-10}
command=$build/tools/framewright/framewright
if [ ! -x "$command" ]; then
  echo "serve_bench: $command is missing (make release)" >&2
  exit 2
fi
for tool in wrk curl; do
  command -v $tool >/dev/null || { echo "serve_bench: $tool is missing (scripts/bootstrap)" >&2; exit 2; }
done

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/cache"
# A 512 x 512 photograph: the kind of picture a thumbnail service gets.
cp "$root_dir/tests/fixtures/jpeg/hopper.jpg" "$work/hopper.jpg"
XDG_CACHE_HOME=$work/cache FRAMEWRIGHT_REGISTRY=$work/registry "$command" run \
  'LoadFromFile "'"$work/hopper.jpg"'"' 'Resize 512,512' 'Quality = 90' \
  'SaveToFileAsJpeg "'"$work/root/photo.jpg"'"'
query='Resize=160,120&Quality=75'

export XDG_CACHE_HOME=$work/cache FRAMEWRIGHT_REGISTRY=$work/registry
"$command" serve --root "$work/root" --listen 127.0.0.1:0 \
  >"$work/serve.out" 2>/dev/null &
server=$!
for _ in $(seq 50); do
  grep -q '^Serving' "$work/serve.out" 2>/dev/null && break
  sleep 0.1
done
url=$(sed -n 's/^Serving .* on \(http:[^ ]*\)$/\1/p' "$work/serve.out")
curl --noproxy '*' -sf -o /dev/null "${url}photo.jpg?$query"

# One keep-alive connection against a fresh connection per request: the same work, so a median
# well above the fresh one means responses wait on the network, not on the picture.
median_ms() {
  awk '$1 == "50%" { v = $2; if (v ~ /ms$/) { sub(/ms$/, "", v); print v }
                     else if (v ~ /us$/) { sub(/us$/, "", v); print v / 1000 }
                     else { sub(/s$/, "", v); print v * 1000 } }'
}
keep=$(wrk -t1 -c1 -d"${seconds}s" --latency "${url}photo.jpg?$query" | median_ms)
fresh=$(wrk -t1 -c1 -d"${seconds}s" --latency -H 'Connection: close' "${url}photo.jpg?$query" |
  median_ms)
echo "== one connection: keep-alive median ${keep} ms, fresh connections ${fresh} ms"
printf '== keep-alive / fresh: %.2f x\n' "$(echo "$keep / $fresh" | bc -l)"

echo "== framewright serve: GET /photo.jpg?$query (8 connections, ${seconds} s)"
wrk -t2 -c8 -d"${seconds}s" --latency "${url}photo.jpg?$query" | tee "$work/wrk.txt" |
  grep -E 'requests in|Requests/sec|Latency|50%|99%|Socket errors|Non-2xx'
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$server/status")
echo "server peak resident memory: $((peak_kb / 1024)) MiB"
serve_rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")

echo "== framewright run per request (2 at a time), the CGI way"
runs=200
start=$(date +%s.%N)
seq $runs | xargs -P2 -I{} "$command" run 'LoadFromFile "'"$work/root/photo.jpg"'"' \
  'Resize 160,120' 'Quality = 75' SaveToASPDocumentAsJpeg -o /dev/null
end=$(date +%s.%N)
cgi_rate=$(echo "$runs / ($end - $start)" | bc -l)
printf 'requests/sec: %.1f (%d runs)\n' "$cgi_rate" "$runs"
printf '== serve / per-process: %.1f x\n' "$(echo "$serve_rate / $cgi_rate" | bc -l)"
