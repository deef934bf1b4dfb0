#!/usr/bin/env bash
# `framewright serve` against slow clients and bursts, side by side in one run, with the default
# settings unless a part says otherwise. It measures and reports; it never fails on a figure.
#
#   bench/serve_attack_bench.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR defaults to build/release,
#                                                        SECONDS, the length of a load, to 10)
#
#   1. Slow clients: 1000 connections from 127.0.0.2, each a request line and then one header
#      byte every 2 s (bench/slow_clients.py; a connection the server ends comes back a second
#      later). Eight ordinary clients from 127.0.0.1 (wrk, thumbnails of varying sizes) quiet and
#      then during the attack: their requests/s, errors, and how long the longest slow
#      connection lived. The same through deploy/local-cluster (two instances behind nginx),
#      with what the instances saw of the attack.
#   2. Bursts: a gallery page of 48 pictures whose thumbnails are fetched at once over 16
#      connections; wrk with 64 connections on thumbnails of varying sizes.
#   3. --max-wait 0.2 under 256 connections: the excess is refused at once, nothing times out.
#   4. Two servers over copies of one folder (new inodes and times): the same tags, and a
#      revalidation with one's tag answered 304 by the other.
# Everything listens on loopback and is stopped on exit.
set -euo pipefail
export LC_ALL=C  # wrk's and awk's decimal points

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$root_dir/bench
build=${1:-$root_dir/build/release}
seconds=${2:-10}
command=$build/tools/framewright/framewright
convert=/usr/bin/convert
pictures=48
slow_count=1000

# shellcheck source=bench/serve_processes.sh
. "$bench_dir/serve_processes.sh"
check_load_bench serve_attack_bench "$seconds"
# The slow clients and the server each hold a thousand sockets and more.
if ! ulimit -n 16384 2>/dev/null; then
  echo "serve_attack_bench: cannot raise the limit on open files to 16384 (ulimit -n)" >&2
  exit 2
fi

work=$(mktemp -d)
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do stop_process "$pid"; done
  stop_cluster
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# shellcheck source=bench/wrk_report.sh
. "$bench_dir/wrk_report.sh"
export XDG_CACHE_HOME=$work/cache FRAMEWRIGHT_REGISTRY=$work/registry

# --- the pictures -----------------------------------------------------------------------------
# 48 photographs from 400 to 1340 pixels wide (4:3, 2 x 2 chroma, as cameras write them), all
# different, in the root for the loads and in gallery/ for the page.
mkdir -p "$work/root/gallery"
for i in $(seq -w 1 $pictures); do
  width=$((400 + (10#$i - 1) * 20))
  "$convert" "$root_dir/tests/fixtures/jpeg/hopper.jpg" -resize "${width}x$((width * 3 / 4))!" \
    -modulate 100,$((80 + 10#$i)) -strip -sampling-factor 2x2 -quality 90 \
    "$work/root/photo-$i.jpg"
  cp "$work/root/photo-$i.jpg" "$work/root/gallery/"
done

# --- reporting --------------------------------------------------------------------------------
summary=()
report() {  # LABEL VALUE TARGET
  summary+=("$(printf '  %-58s %14s   %s' "$1" "$2" "$3")")
  printf '  => %s: %s%s\n' "$1" "$2" "${3:+   ($3)}"
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "nan" || b == "nan" || b == 0) print "n/a"; else printf "%.2f", a / b }'
}
status_count() {  # FILE STATUS, from the lines of status_count.lua
  awk -v s="$2" '$1 == "status" && $2 == s ":" { print $3; exit }' "$1" | grep . || echo 0
}
# Answers other than 200, from the lines of status_count.lua.
other_statuses() {
  awk '$1 == "status" && $2 != "200:" { n += $3 } END { print n + 0 }' "$1"
}
errors() {  # FILE: wrk's socket errors of every kind (it prints the line only when there are some)
  awk '/Socket errors:/ { for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+,?$/) n += $i }
       END { print n + 0 }' "$1"
}

# wrk on thumbnails of varying sizes from the 48 pictures, with the answers counted by status, at
# Quality 75 or QUALITY (see thumbnail_sizes.lua).
run_wrk() {  # FILE CONNECTIONS SECONDS URL [QUALITY]
  local file=$1 connections=$2 length=$3 url=$4 quality=${5:-75} threads=2
  ((connections >= 2)) || threads=1
  # In the background: bash runs the INT or TERM trap at once during `wait`.
  wrk -t$threads -c"$connections" -d"${length}s" --timeout 2s --latency \
    -s "$bench_dir/thumbnail_sizes.lua" "$url" -- $threads $pictures "$quality" >"$file" 2>&1 &
  local pid=$!
  children+=("$pid")
  wait "$pid" || true
  forget_child "$pid"
  grep -E 'requests in|Requests/sec|^ +(50|99)%|Socket errors|^status ' "$file" | sed 's/^ */    /'
}

# A sample of a server's /metrics.
metric() {  # URL SAMPLE
  curl --noproxy '*' -s --max-time 5 "${1}metrics" | awk -v s="$2" '$1 == s { print $2; exit }' |
    grep . || echo nan
}

# --- 1. slow clients ---------------------------------------------------------------------------
# Ordinary clients quiet, then while the slow ones attack; NAME labels the figures.
slow_client_run() {  # NAME URL
  local name=$1 url=$2 hostport
  hostport=${url#http://}
  hostport=${hostport%/}
  echo "== 1. $name: 8 ordinary clients, quiet"
  run_wrk "$work/$name-quiet.txt" 8 "$seconds" "$url"
  echo "== 1. $name: the same while $slow_count slow connections come from 127.0.0.2"
  # The slow clients share this machine's processors: their own time is reported beside.
  /usr/bin/time -f 'attacker cpu %U user %S system %e elapsed' -o "$work/$name-time.txt" \
    /usr/bin/python3 "$bench_dir/slow_clients.py" --to "$hostport" --count $slow_count \
    --interval 2 --seconds $((seconds + 20)) --grace 15 >"$work/$name-slow.txt" 2>&1 &
  local slow=$!
  children+=("$slow")
  sleep 5  # every slow connection open and trickling before the ordinary clients start
  # The same work as the quiet run's under other names, so that a cache in front misses it too.
  run_wrk "$work/$name-attacked.txt" 8 "$seconds" "$url" 76
  wait "$slow" || true
  forget_child "$slow"
  sed 's/^/    /' "$work/$name-slow.txt" "$work/$name-time.txt"
  local quiet attacked
  quiet=$(requests_per_s "$work/$name-quiet.txt")
  attacked=$(requests_per_s "$work/$name-attacked.txt")
  report "1. $name: requests/s quiet / attacked" "$quiet / $attacked" ""
  report "1. $name: attacked / quiet" "$(ratio "$attacked" "$quiet") x" "target >= 0.7"
  report "1. $name: errors and non-200 while attacked" \
    "$(($(errors "$work/$name-attacked.txt") + $(other_statuses "$work/$name-attacked.txt")))" \
    "target 0"
  local longest past
  longest=$(awk '{ for (i = 1; i < NF; i++) if ($i == "longest") print $(i + 1) }' \
    "$work/$name-slow.txt")
  past=$(awk '{ for (i = 1; i < NF; i++) if ($i == "open-past-grace") print $(i + 1) }' \
    "$work/$name-slow.txt")
  report "1. $name: longest slow connection, s" "${longest:-nan}" "target <= 15 (10 + 5)"
  report "1. $name: slow connections open past 15 s at the end" "${past:-nan}" "target 0"
  report "1. $name: the slow clients' own processor time, s" \
    "$(awk '{ printf "%.1f", $3 + $5 }' "$work/$name-time.txt")" \
    "of $(awk '{ print $7 }' "$work/$name-time.txt") s on $(nproc) cores"
}

echo "serve_attack_bench: $pictures photographs, ${seconds} s loads, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
if start_serve direct; then
  slow_client_run "one server" "$serve_url"
  report "1. one server: closed for the header deadline" \
    "$(metric "$serve_url" 'framewright_http_connections_closed_total{reason="header_deadline"}')" ""
  report "1. one server: refused for the per-address limit" \
    "$(metric "$serve_url" 'framewright_http_connections_closed_total{reason="per_address_limit"}')" ""
  stop_child "$serve_pid"
fi

echo "== 1. through deploy/local-cluster (two instances behind nginx)"
if start_cluster 2; then
  slow_client_run "the front" "$front"
  seen=0
  for admin in "${instance_admins[@]}"; do
    n=$(metric "$admin" 'framewright_http_connections_closed_total{reason="header_deadline"}')
    seen=$((seen + ${n%.*}))
  done
  report "1. the front: instances' connections cut for the deadline" "$seen" \
    "target 0: nginx holds the slow clients"
  stop_cluster
fi

# --- 2. bursts --------------------------------------------------------------------------------
echo "== 2. a gallery page of $pictures pictures, its thumbnails over 16 connections at once"
if start_serve bursts; then
  /usr/bin/python3 "$bench_dir/gallery_burst.py" "${serve_url}gallery/" --connections 16 \
    >"$work/gallery.txt" 2>&1 || true
  sed 's/^/    /' "$work/gallery.txt"
  report "2. gallery thumbnails answered" \
    "$(awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^200:/) print substr($i, 5) }' \
      "$work/gallery.txt" | grep . || echo 0) of $pictures" "target all 200"
  echo "== 2. wrk, 64 connections, thumbnails of varying sizes"
  run_wrk "$work/burst64.txt" 64 8 "$serve_url"
  report "2. 64 connections: answers other than 200" "$(other_statuses "$work/burst64.txt")" \
    "target 0 (200: $(status_count "$work/burst64.txt" 200))"
  report "2. 64 connections: timeouts (2 s)" "$(timeouts "$work/burst64.txt")" "target 0"
  report "2. 64 connections: p99 / median" "$(ratio "$(percentile_ms "$work/burst64.txt" 99%)" \
    "$(percentile_ms "$work/burst64.txt" 50%)") x" "target <= 4"
  stop_child "$serve_pid"
fi

# --- 3. a short longest wait ------------------------------------------------------------------
echo "== 3. --max-wait 0.2, 256 connections"
if start_serve maxwait --max-wait 0.2; then
  start_probes "${serve_url}photo-24.jpg?fit=320x240&Quality=77" 16 "$work/probe.txt"
  run_wrk "$work/maxwait.txt" 256 8 "$serve_url"
  wait_probes
  report "3. answered 200 / refused 503" \
    "$(status_count "$work/maxwait.txt" 200) / $(status_count "$work/maxwait.txt" 503)" ""
  report "3. socket errors, timeouts (2 s) included" "$(errors "$work/maxwait.txt")" "target 0"
  report "3. median ms of a refusal (our own requests beside)" \
    "$(refusal_median_ms "$work/probe.txt" 16)" "at once"
  report "3. p99 ms, refusals included" "$(percentile_ms "$work/maxwait.txt" 99%)" \
    "a queued request waits 0.2 s at most"
  stop_child "$serve_pid"
fi

# --- 4. tags across servers -------------------------------------------------------------------
echo "== 4. two servers over copies of one folder"
mkdir -p "$work/copy"
cp "$work/root/"photo-*.jpg "$work/copy/"  # new inodes, new times
same=0 revalidated=0 asked=0
if start_serve first; then
  first_url=$serve_url first_pid=$serve_pid
  if serve_root=$work/copy start_serve second; then
    for i in 01 17 33 48; do
      for query in 'fit=320x240' 'fit=160x120&Quality=75&format=webp'; do
        target="photo-$i.jpg?$query"
        tag=$(curl --noproxy '*' -s -D - -o /dev/null "$first_url$target" |
          awk 'tolower($1) == "etag:" { print $2 }' | tr -d '\r')
        other=$(curl --noproxy '*' -s -D - -o /dev/null "$serve_url$target" |
          awk 'tolower($1) == "etag:" { print $2 }' | tr -d '\r')
        status=$(curl --noproxy '*' -s -o /dev/null -w '%{http_code}' \
          -H "If-None-Match: $tag" "$serve_url$target")
        asked=$((asked + 1))
        [ -n "$tag" ] && [ "$tag" = "$other" ] && same=$((same + 1))
        [ "$status" = 304 ] && revalidated=$((revalidated + 1))
      done
    done
    stop_child "$serve_pid"
  fi
  stop_child "$first_pid"
fi
report "4. the same tag on both servers" "$same of $asked" "target all"
report "4. one's tag answered 304 by the other" "$revalidated of $asked" "target all"

echo
echo "== side by side (load at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%s\n' "${summary[@]}"
