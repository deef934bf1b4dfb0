#!/usr/bin/env bash
# Load on `framewright serve` from wrk on loopback, beside nginx's image_filter module doing the
# same resize, in one run. Prints each run's wrk summary and the figure it is about, then every
# figure again side by side with its target. It measures and reports; it never fails on a figure.
#
#   bench/serve_bench.sh [BUILD_DIR] [SECONDS]      (BUILD_DIR defaults to build/release,
#                                                    SECONDS, the length of each run, to 10)
#
# The picture is a 2000 x 1500 JPEG made here, asked for at 320 x 240, quality 75:
#   1. one connection, keep-alive against a fresh connection per request;
#   2. 8 connections: serve with fit=, serve with Resize=, and nginx (2 workers);
#   3. 64 connections against the default settings;
#   4. 64 connections against a server with --queue 2, which has to refuse the excess at once;
# then, as the floor, the same work done the CGI way (one `framewright run` per picture).
# Every server listens on 127.0.0.1 only and is stopped on exit.
set -euo pipefail
export LC_ALL=C  # wrk's and awk's decimal points

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$root_dir/bench
build=${1:-$root_dir/build/release}
seconds=${2:-10}
command=$build/tools/framewright/framewright
nginx_module=/usr/lib/nginx/modules/ngx_http_image_filter_module.so
convert=/usr/bin/convert

fail() {
  echo "serve_bench: $*" >&2
  exit 2
}
[ -x "$command" ] || fail "$command is missing (make release)"
for tool in wrk curl nginx python3; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/bootstrap)"
done
[ -x "$convert" ] || fail "$convert is missing (scripts/bootstrap)"
[ -f "$nginx_module" ] || fail "$nginx_module is missing (scripts/bootstrap)"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || fail "SECONDS must be a whole number, not '$seconds'"

work=$(mktemp -d)
children=()  # every process started here: servers, wrk, the probe
cleanup() {
  local pid
  for pid in "${children[@]}"; do stop_process "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# shellcheck source=bench/serve_processes.sh
. "$bench_dir/serve_processes.sh"

# --- the picture ------------------------------------------------------------------------------
mkdir -p "$work/root" "$work/cache" "$work/nginx-temp"
# Baseline with 2 x 2 chroma, the way cameras and most sites write JPEG, so shrink-on-load applies.
"$convert" "$root_dir/tests/fixtures/jpeg/hopper.jpg" -resize '2000x1500!' -strip \
  -sampling-factor 2x2 -quality 90 "$work/root/photo.jpg"
picture=photo.jpg
fit_query='fit=320x240&Quality=75'
resize_query='Resize=320,240&Quality=75'

# --- parsing wrk's report ---------------------------------------------------------------------
# shellcheck source=bench/wrk_report.sh
. "$root_dir/bench/wrk_report.sh"
status_count() {  # FILE STATUS, from the lines of status_count.lua
  awk -v s="$2" '$1 == "status" && $2 == s ":" { print $3; exit }' "$1" | grep . || echo 0
}

# A note for a run whose rate lost requests to wrk's 2 s timeout (their latency is not counted).
late() {  # FILE
  local n
  n=$([ -f "$1" ] && timeouts "$1" || echo 0)
  ((n == 0)) || echo "$n timed out"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "nan" || b == "nan" || b == 0) print "n/a"; else printf "%.2f", a / b }'
}

# Runs wrk with the given connections and arguments into FILE and shows its summary lines.
run_wrk() {  # FILE CONNECTIONS WRK-ARGUMENTS... URL
  local file=$1 connections=$2
  shift 2
  local threads=2
  ((connections >= 2)) || threads=1
  # In the background: bash runs an INT or TERM trap at once during `wait`, whereas a foreground
  # wrk that catches the signal itself would leave the script going on to the next run.
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 2s --latency "$@" >"$file" 2>&1 &
  local pid=$!
  children+=("$pid")
  wait "$pid" || true
  forget_child "$pid"
  grep -E '^ +Latency|requests in|Requests/sec|^ +(50|99)%|Socket errors|Non-2xx|^status ' "$file" |
    sed 's/^ */    /'
}

# --- starting servers -------------------------------------------------------------------------
export XDG_CACHE_HOME=$work/cache FRAMEWRIGHT_REGISTRY=$work/registry

# A port the kernel has just handed out and released; nginx takes it a moment later.
free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# Starts nginx with the image_filter module; sets $nginx_pid and $nginx_url.
start_nginx() {
  local port user_line=""
  # Run as root, nginx would hand its workers to "nobody", who cannot read this private folder.
  [ "$(id -u)" = 0 ] && user_line="user $(id -un) $(id -gn);"
  nginx_pid="" nginx_url=""
  for _ in 1 2 3; do
    port=$(free_port)
    sed -e "s|@MODULE@|$nginx_module|" -e "s|@USER@|$user_line|" -e "s|@WORK@|$work|g" \
      -e "s|@PORT@|$port|" -e "s|@ROOT@|$work/root|" \
      "$bench_dir/nginx_image_filter.conf.in" >"$work/nginx.conf"
    nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>>"$work/nginx-error.log" &
    local pid=$!
    children+=("$pid")
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      if curl --noproxy '*' -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
        nginx_pid=$pid nginx_url="http://127.0.0.1:$port/"
        return 0
      fi
      sleep 0.1
    done
    stop_child "$pid"
  done
  echo "    nginx did not start:"
  sed 's/^/      /' "$work/nginx-error.log" | tail -5
  return 1
}

# Fetches URL once and says what came back, so a run against a wrong answer is seen as such.
check_answer() {  # URL
  local out=$work/answer status size
  status=$(curl --noproxy '*' -s -o "$out" -w '%{http_code}' --max-time 30 "$1" || true)
  size=$("$convert" "$out" -format '%m %wx%h' info: 2>/dev/null || echo "not a picture")
  echo "    answer: HTTP $status, $size, $(stat -c %s "$out" 2>/dev/null || echo 0) bytes"
  [ "$status" = 200 ]
}

peak_memory_mib() {
  awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo nan
}

declare -A figure
summary=()
report() {  # LABEL VALUE TARGET
  summary+=("$(printf '  %-52s %10s   %s' "$1" "$2" "$3")")
  printf '  => %s: %s%s\n' "$1" "$2" "${3:+   ($3)}"
}

echo "serve_bench: 2000 x 1500 JPEG to 320 x 240 at quality 75, ${seconds} s runs, $(nproc) cores"

# --- 2. nginx first, so that its figure is there for the ratios -------------------------------
echo "== 2. nginx image_filter, 2 workers, 8 connections"
figure[nginx8]=nan
if start_nginx; then
  echo "    $nginx_url"
  if check_answer "${nginx_url}$picture"; then
    run_wrk "$work/nginx8.txt" 8 "${nginx_url}$picture"
    figure[nginx8]=$(requests_per_s "$work/nginx8.txt")
  fi
  stop_child "$nginx_pid"
fi
report "2. nginx image_filter: requests/s" "${figure[nginx8]}" "$(late "$work/nginx8.txt")"

# --- 1 to 3: the default server ---------------------------------------------------------------
echo "== starting framewright serve (default settings)"
if start_serve default; then
  main_pid=$serve_pid
  echo "    $serve_url"
  resize_url="${serve_url}$picture?$resize_query"
  fit_url="${serve_url}$picture?$fit_query"

  echo "== 1. one connection, GET ?$resize_query: keep-alive"
  check_answer "$resize_url" || true
  run_wrk "$work/keep.txt" 1 "$resize_url"
  echo "== 1. one connection: a fresh connection per request (Connection: close)"
  run_wrk "$work/fresh.txt" 1 -H 'Connection: close' "$resize_url"
  keep=$(percentile_ms "$work/keep.txt" 50%)
  fresh=$(percentile_ms "$work/fresh.txt" 50%)
  report "1. keep-alive median ms / fresh median ms" "$keep / $fresh" ""
  report "1. keep-alive / fresh median" "$(ratio "$keep" "$fresh") x" "target <= 1.3"

  for kind in fit Resize; do
    if [ $kind = fit ]; then url=$fit_url; else url=$resize_url; fi
    echo "== 2. 8 connections, GET ?${url#*\?}"
    # An error answer costs nothing to make; its rate would say nothing about pictures.
    if ! check_answer "$url"; then
      report "2. serve $kind: requests/s" "skipped" "the answer was not a picture"
      continue
    fi
    run_wrk "$work/${kind}8.txt" 8 "$url"
    figure[$kind]=$(requests_per_s "$work/${kind}8.txt")
    wrong=$(non_2xx "$work/${kind}8.txt")
    report "2. serve $kind: requests/s" "${figure[$kind]}" \
      "$( ((wrong == 0)) || echo "$wrong non-2xx ")$(late "$work/${kind}8.txt")"
    report "2. serve $kind / nginx" "$(ratio "${figure[$kind]}" "${figure[nginx8]}") x" \
      "target >= 6"
    report "2. serve $kind: p99 / median" "$(ratio "$(percentile_ms "$work/${kind}8.txt" 99%)" \
      "$(percentile_ms "$work/${kind}8.txt" 50%)") x" "target <= 2.5"
  done

  echo "== 3. 64 connections, GET ?$resize_query, default settings"
  logged=$(wc -l <"$work/default.err")
  run_wrk "$work/default64.txt" 64 -s "$bench_dir/status_count.lua" "$resize_url"
  report "3. timeouts (at 2 s)" "$(timeouts "$work/default64.txt")" "target 0"
  report "3. p99 / median, every answer (wrk)" "$(ratio "$(percentile_ms "$work/default64.txt" 99%)" \
    "$(percentile_ms "$work/default64.txt" 50%)") x" "503s included"
  # The default queue holds 8 of the 64 requests: the rest are refused at once and asked again
  # by wrk straight away, so wrk's percentiles mix refusals with pictures. The pictures' own
  # times, from arrival to answer, come from the server's log.
  tail -n +"$((logged + 1))" "$work/default.err" | awk '$4 == 200 { print $6 }' | sort -n \
    >"$work/served64.txt"
  served_p50=$(awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "nan" }' "$work/served64.txt")
  served_p99=$(awk '{ v[NR] = $1 } END { i = int(NR * 0.99 + 0.5); print NR ? v[i < 1 ? 1 : i] : "nan" }' \
    "$work/served64.txt")
  report "3. pictures served: median ms / p99 ms" "$served_p50 / $served_p99" \
    "$(wc -l <"$work/served64.txt") answered 200"
  report "3. p99 / median, pictures served" "$(ratio "$served_p99" "$served_p50") x" "target <= 4"
  total=$(awk '/requests in/ { print $1 }' "$work/default64.txt")
  report "3. non-2xx answers" "$(non_2xx "$work/default64.txt")" \
    "of ${total:-0}, 503: $(status_count "$work/default64.txt" 503)"
  report "3. server peak resident memory MiB" "$(peak_memory_mib "$main_pid")" ""
  stop_child "$main_pid"
else
  report "1 to 3. framewright serve" "skipped" "the server did not start"
fi

# --- 4. a short queue -------------------------------------------------------------------------
echo "== 4. 64 connections, GET ?$resize_query, server with --queue 2"
if start_serve queue2 --queue 2; then
  echo "    $serve_url"
  queue_url="${serve_url}$picture?$resize_query"
  # A few requests of our own during the load, for the time a refusal takes.
  probes=$((seconds * 2))
  start_probes "$queue_url" $probes "$work/probe.txt"
  run_wrk "$work/queue64.txt" 64 -s "$bench_dir/status_count.lua" "$queue_url"
  wait_probes
  served=$(status_count "$work/queue64.txt" 200)
  report "4. 503 answers" "$(status_count "$work/queue64.txt" 503)" \
    "served 200: $served, non-2xx in all: $(non_2xx "$work/queue64.txt")"
  report "4. timeouts (at 2 s)" "$(timeouts "$work/queue64.txt")" "target 0"
  refused_ms=$(refusal_median_ms "$work/probe.txt" $probes)
  report "4. median time of a refused request, ms" "$refused_ms" "should be tiny"
  report "4. server peak resident memory MiB" "$(peak_memory_mib "$serve_pid")" "target < 300"
  stop_child "$serve_pid"
else
  report "4. framewright serve --queue 2" "skipped" "the server did not start"
fi

# --- the CGI way ------------------------------------------------------------------------------
# One process per picture, two at a time: the floor a resident server has to be well above.
echo "== one framewright run per request, 2 at a time (the CGI way)"
runs=$((seconds * 5))
start=$(date +%s.%N)
seq $runs | xargs -P2 -I{} "$command" run 'LoadFromFile "'"$work/root/$picture"'"' \
  'Resize 320,240' 'Quality = 75' SaveToASPDocumentAsJpeg -o /dev/null ||
  echo "    some runs failed"
end=$(date +%s.%N)
cgi_rate=$(awk -v n=$runs -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", n / (b - a) }')
report "CGI way: requests/s ($runs runs)" "$cgi_rate" ""
report "serve Resize / CGI way" "$(ratio "${figure[Resize]:-nan}" "$cgi_rate") x" ""

echo
echo "== side by side"
printf '%s\n' "${summary[@]}"
