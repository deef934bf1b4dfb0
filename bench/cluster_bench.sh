#!/usr/bin/env bash
# Load through the nginx front of deploy/local-cluster, from wrk on loopback: requests/s and the
# median and 99th percentile, for one instance reached directly, one and three instances behind
# the front (every request a picture size not asked for before, so a cache miss that an instance
# makes), and the front answering one picture from its cache. It measures and reports; it never
# fails on a figure.
#
#   bench/cluster_bench.sh [BUILD_DIR] [SECONDS]    (BUILD_DIR defaults to build/release,
#                                                    SECONDS, the length of each run, to 10)
#
# The picture is a 640 x 480 JPEG made here, fitted to sizes between 100 and 400 pixels at
# quality 75, by 8 connections: no more than one instance's default workers and queue hold on
# two cores, so that no run is a count of 503 refusals. On a machine with few cores the
# instances, nginx and wrk share them: three instances cannot make more pictures than one that
# already uses every core, so there the difference between the runs is mostly the cost of the
# extra hop through nginx.
set -euo pipefail
export LC_ALL=C  # wrk's and awk's decimal points

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root_dir/build/release}
seconds=${2:-10}
command=$build/tools/framewright/framewright
convert=/usr/bin/convert
connections=8
threads=2

# shellcheck source=bench/serve_processes.sh
. "$root_dir/bench/serve_processes.sh"
check_load_bench cluster_bench "$seconds"

work=$(mktemp -d)
cluster_pid=""
cleanup() {
  stop_cluster
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/root"
"$convert" "$root_dir/tests/fixtures/jpeg/hopper.jpg" -resize '640x480!' -strip \
  -sampling-factor 2x2 -quality 90 "$work/root/photo.jpg"
export XDG_CACHE_HOME=$work/cache FRAMEWRIGHT_REGISTRY=$work/registry

# --- parsing wrk's report ---------------------------------------------------------------------
# shellcheck source=bench/wrk_report.sh
. "$root_dir/bench/wrk_report.sh"

# Answers the front gave, by X-Cache-Status, from the lines of its access log.
cache_statuses() {
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^cache=/) n[substr($i, 7)]++ }
       END { for (s in n) { printf "%s%s %d", sep, s, n[s]; sep = ", " } }' "$access_log"
}

summary=()
run_wrk() {  # LABEL FILE WRK-ARGUMENTS... URL [-- SCRIPT-ARGUMENTS...]
  local label=$1 file=$2
  shift 2
  : >"$access_log"
  # In the background: bash runs the INT or TERM trap at once during `wait`.
  wrk -t$threads -c$connections -d"${seconds}s" --timeout 5s --latency "$@" >"$file" 2>&1 &
  wait $! || true
  grep -E '^ +Latency|requests in|Requests/sec|^ +(50|99)%|Socket errors|Non-2xx' "$file" |
    sed 's/^ */    /'
  local line
  line=$(printf '  %-44s %9s %9s %9s   %s' "$label" "$(requests_per_s "$file")" \
    "$(percentile_ms "$file" 50%)" "$(percentile_ms "$file" 99%)" \
    "non-2xx $(non_2xx "$file"); front: $(cache_statuses | grep . || echo none)")
  summary+=("$line")
}

echo "cluster_bench: 640 x 480 JPEG fitted to 100..400 px, $connections connections," \
  "${seconds} s runs, $(nproc) cores"

sizes=$root_dir/bench/cluster_sizes.lua
echo "== one instance: directly, then through the front"
if start_cluster 1; then
  run_wrk "1 instance, direct (no front)" "$work/direct.txt" -s "$sizes" "$first_instance" \
    -- $threads
  run_wrk "1 instance behind the front, cache misses" "$work/front1.txt" -s "$sizes" "$front" \
    -- $threads
  stop_cluster
fi

echo "== three instances through the front"
if start_cluster 3; then
  run_wrk "3 instances behind the front, cache misses" "$work/front3.txt" -s "$sizes" "$front" \
    -- $threads
  echo "== the front answering one picture from its cache"
  curl --noproxy '*' -s -o /dev/null "${front}photo.jpg?fit=320x240&Quality=75"
  run_wrk "cache hits (one picture)" "$work/hits.txt" "${front}photo.jpg?fit=320x240&Quality=75"
  stop_cluster
fi

echo
echo "== side by side"
printf '  %-44s %9s %9s %9s\n' "" "req/s" "p50 ms" "p99 ms"
printf '%s\n' "${summary[@]}"
if (($(nproc) <= 4)); then
  echo "  On $(nproc) cores the instances, nginx and wrk share the processors, so three instances"
  echo "  make no more pictures than one: the gap between the runs is mostly the hop through nginx."
fi
